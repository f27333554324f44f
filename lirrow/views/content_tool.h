#pragma once
// The content tool: the editor in which a writer of the library keeps the product catalogue,
// each product's published content and its resources. It is the catalogue's browser over a
// tab group of panels; it restores its tab, the browser's state and the resources selection
// from the maker library's settings and stores them back when it goes. One exists at a time.
// Main thread only, apart from the web replies, which take the renderer's access bracket.
#include "lirrow/views/shop.h"
#include "nimbrel/views/database_view.h"
#include "quib/web_client.h"
#include "strova/core/signal.h"
#include "strova/file/property_set.h"
#include "strova/glx/form.h"
#include "strova/glx/object.h"

namespace Tessaline::Lirrow
{
class Admin : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    class AbstractPanel;
    class ContentPanel;
    class ResourcesPanel;
    template <class T> class Property;

    // The one tool that exists, or null.
    static Admin* st_self;
    // The products schema's two-character code, under its "Properties" element.
    static constexpr Strova::Key kSchemaCode{0xC8AD3A60u};

    // Over a browser of the products made for it, unless one is given (a test's).
    explicit Admin(iShop& shop, Strova::Reference<Nimbrel::DatabaseView> browser = {});
    ~Admin() override;

    void OnUpdate() override;

    // The catalogue browser's first selected record becomes the current product.
    void UpdateSelection();
    // Item events of the browser: "kSelected" updates the selection; every event is taken.
    bool OnItemEvent(Strova::u32 type);

    // Per-product texts kept on this computer only, in the tool's settings.
    static constexpr Strova::u32 LocalKey(Strova::u32 product, Strova::Key key)
    {
        return (Strova::Key("Local").value * 33u + product) * 33u + key.value;
    }
    Strova::Array<wchar_t> GetLocal(Strova::u32 product, Strova::Key key, const Strova::Array<wchar_t>& fallback) const;
    void SetLocal(Strova::u32 product, Strova::Key key, const Strova::Array<wchar_t>& text);

    // "Name" and "Volume" of a new product, as the service reads them.
    static void MakeProductPayload(Strova::ArrayViewOfType<const char> name, Strova::Data::Dynamic& payload);
    // Adds "db" and the schema code and sends; nothing is sent without a two-character code.
    bool CreateRequest(Strova::Key request, Strova::Data::Dynamic& payload);
    // The answer of a request: "msg" and "status"; then the items are synchronised.
    void OnReply(Strova::Data::Dynamic& reply);
    void OnRequestFailed();

    Strova::u32 GetCurrentProduct() const { return m_currentProduct; }
    Strova::u32 GetCurrentRecord() const { return m_currentRecord; }
    Strova::File::PropertySet& GetSettings() { return m_settings; }
    Nimbrel::Database& GetProducts() const { return *m_products; }
    Nimbrel::Database& GetItems() const { return *m_items; }
    Nimbrel::DatabaseView& GetBrowser() const { return *m_browser; }
    Strova::RAZ::TabGroup& GetTabs() const { return *m_tabs; }
    const Strova::RAZ::Style& GetPropertyStyle() const { return *m_propertyStyle; }
    const Strova::RAZ::Style& GetKeyStyle() const { return *m_keyStyle; }
    const Strova::RAZ::Style& GetValueStyle() const { return *m_valueStyle; }
    const Strova::RAZ::Style& GetTabStyle() const { return *m_tabStyle; }
    const Strova::RAZ::Style& GetTagStyle() const { return *m_tagStyle; }
    // The pages of the tab group in tab order.
    Strova::Array<AbstractPanel*> GetPanels() const;

private:
    Strova::Reference<iShop> m_shop;
    Strova::SignalListener<Strova::ArrayViewOfType<const wchar_t>> m_productsListener;
    Strova::File::PropertySet m_settings;
    Strova::Reference<Strova::Object> m_sheet;
    const Strova::RAZ::Style* m_propertyStyle;
    const Strova::RAZ::Style* m_tabStyle;
    const Strova::RAZ::Style* m_keyStyle;
    const Strova::RAZ::Style* m_valueStyle;
    const Strova::RAZ::Style* m_tagStyle;
    Strova::Reference<Nimbrel::Database> m_products;
    Strova::Reference<Nimbrel::Database> m_items;
    Strova::Reference<Nimbrel::DatabaseView> m_browser;
    Strova::Reference<Strova::RAZ::TabGroup> m_tabs;
    Strova::u32 m_currentProduct = 0;
    Strova::u32 m_currentRecord = 0;
    Strova::Reference<velmo::Detail::HttpRequest> m_request;
};

// A tab of the tool; the tool refreshes every panel on each of its updates.
class Admin::AbstractPanel : public Strova::RAZ::Object
{
public:
    explicit AbstractPanel(Admin& tool);
    virtual void OnRefresh() = 0;

    Admin& tool;
};

// A caption and a value widget in one row, in the tool's property styles.
template <class T> class Admin::Property : public Strova::RAZ::Object
{
public:
    Property(Admin& tool, const Strova::Array<wchar_t>& caption);

    Strova::Reference<Strova::RAZ::Label> key;
    Strova::Reference<T> value;
};

class Admin::ContentPanel : public AbstractPanel
{
public:
    explicit ContentPanel(Admin& tool);
    void OnRefresh() override;

    Strova::Reference<Property<Strova::RAZ::Button>> source;
};

class Admin::ResourcesPanel : public AbstractPanel
{
public:
    struct Resource
    {
        const wchar_t* name;
        // 0 an image, 1 a text.
        Strova::u8 type;
    };
    static const Resource kResourceIDs[5];

    explicit ResourcesPanel(Admin& tool);
    // Stores the selection ("Resources": the key and the view byte) into the tool's settings.
    ~ResourcesPanel() override;
    void OnRefresh() override;

    Strova::Key selected;
    // 0 the local version, 1 the server's.
    Strova::u8 view = 0;
};
} // namespace Tessaline::Lirrow
