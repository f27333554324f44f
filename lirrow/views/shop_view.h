#pragma once
// What the shop adds to a browser of the item database: the view manager that finds an
// item's file inside its product (an engine's factory library, an installed sound pack, or
// the cloud), offers an uninstalled pack for download when one of its items is selected and
// names such downloads. Main thread only.
#include "lirrow/views/shop.h"
#include "lirrow/views/view_manager.h"

namespace Tessaline::Lirrow
{
class Shop::View : public ViewManager
{
public:
    static const Strova::ObjectClass kObjectType;

    View(Shop& shop, Nimbrel::DatabaseView& view);
    ~View() override;

    // The pack's name: the client data's first field.
    Strova::Array<wchar_t> GetDownloadDescription(Strova::Key kind, Strova::ArrayViewOfType<const Strova::u8> clientData) override;
    Strova::Array<wchar_t> GetItemPath(const Quib::Database::Table::ConstRecord& record, bool preview) override;
    void OnUpdateSelection(const Nimbrel::DatabaseView::Selection& selection) override;

private:
    Strova::Reference<Shop> m_shop;
};
} // namespace Tessaline::Lirrow
