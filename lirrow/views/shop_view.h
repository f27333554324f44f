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

    // Opens the content tool in its "Admin" window when it is closed, closes it when open.
    void ToggleAdminPanel(Strova::Object& context);
    bool IsAdminOpen() const;

    class Thumbnail;
    // The tag cloud's chip of a "Product" tag: the product's thumbnail, or a plain object with
    // the thumbnail style for a tag no product has.
    Strova::RAZ::Object& CreateThumbnail(const Quib::Database::Column& column, Strova::Key tag);

private:
    Strova::Reference<Shop> m_shop;
    const Strova::RAZ::Style* m_thumbnailStyle;
};

// A product's cover art with its name; "Downloading" until the art has arrived or failed.
// It keeps the catalogue and the product's unique id itself, so it outlives the view that
// made it and any rebuild of the product list.
class Shop::View::Thumbnail : public Strova::RAZ::Label
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kDownloading{"Downloading"};

    Thumbnail(Shop& shop, const Library& product, const Strova::RAZ::Style& style);
    void OnUpdate() override;

private:
    Strova::Reference<Nimbrel::Database> m_products;
    Strova::u32 m_uniqueID;
    // Its own cover-art requests: the shop holds only the last one made for any thumbnail.
    Strova::Array<Strova::Reference<Nimbrel::Request>> m_requests;
};
} // namespace Tessaline::Lirrow
