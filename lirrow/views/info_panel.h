#pragma once
// The "Info" panel of the shop's browsers: the "Description" of the product chosen in the
// browser's "Product" filter, from the local copy at once and fetched again from the cloud,
// redrawn only when what arrives differs from what was shown. Main thread only.
#include "lirrow/views/shop.h"
#include "nimbrel/query.h"
#include "nimbrel/views/database_view.h"
#include "strova/glx/object.h"

namespace Tessaline::Lirrow
{
class InfoPanel : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    InfoPanel(iShop& shop, Nimbrel::DatabaseView& view);
    ~InfoPanel() override;

    void OnClock(float) override;
    void OnUpdate() override;
    // The description file arrived at the path.
    void OnDownload(const Strova::Array<wchar_t>& path);

    // The product's unique id the query's "Product" filter selects; 0 for none.
    Strova::u32 GetSelectedProduct() const;
    Strova::RAZ::Object& GetContent() const { return *m_content; }
    Strova::u32 GetRedrawCount() const { return m_redraws; }

private:
    Strova::Reference<iShop> m_shop;
    // The description's request, also while the shop's hold has moved to a later one.
    Strova::Reference<Nimbrel::Request> m_request;
    Strova::Reference<Nimbrel::Query> m_query;
    Strova::u32 m_lastRevision;
    Strova::u32 m_lastChecksum = 0;
    Strova::RAZ::Object* m_content;
    // Updates asked for by an arrived description that differed from the last.
    Strova::u32 m_redraws = 0;
};
} // namespace Tessaline::Lirrow
