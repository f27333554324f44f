#pragma once
// The content tool: the editor in which a writer of the library keeps the product catalogue,
// each product's published content and its resources. It is the catalogue's browser over a
// tab group of panels; it restores its tab, the browser's state and the resources selection
// from the maker library's settings and stores them back when it goes. One exists at a time.
// Main thread only, apart from the web replies, which take the renderer's access bracket.
#include "lirrow/views/content_preparation.h"
#include "lirrow/views/shop.h"
#include "nimbrel/views/database_view.h"
#include "quib/web_client.h"
#include "strova/core/signal.h"
#include "strova/core/sequence.h"
#include "strova/system/tasks/task.h"
#include "strova/file/property_set.h"
#include "strova/glx/form.h"
#include "strova/glx/object.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/scroller.h"
#include "strova/glx/vector.h"

#include <atomic>
#include <memory>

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

    // The volume text of a product name: its djb2 key's bytes, least significant first, in hexadecimal.
    static Strova::Array<char> VolumeText(Strova::ArrayViewOfType<const char> name);
    // "Name" and "Volume" of a new product, as the service reads them.
    static void MakeProductPayload(Strova::ArrayViewOfType<const char> name, Strova::Data::Dynamic& payload);
    // Adds "db" and the schema code and sends; nothing is sent without a two-character code.
    bool CreateRequest(Strova::Key request, Strova::Data::Dynamic& payload);
    // The answer of a request: "msg" and "status"; then the items are synchronised.
    void OnReply(Strova::Data::Dynamic& reply);
    void OnRequestFailed();
    bool HasRequest() const { return !m_request.IsNull(); }

    // Shows the form as the page of the tool's wizard; its OK closes the wizard and runs the
    // action, enabled while the test holds (checked on each change of the form). Gives the OK.
    Strova::RAZ::Button& ShowWizard(Strova::RAZ::Object& form, const Strova::FnOfType<bool()>& test,
                                    const Strova::FnOfType<void()>& action);
    // The "Add Product" form: a name, sent with its volume to the service.
    struct AddProductForm
    {
        Strova::Reference<Strova::RAZ::Object> form;
        Strova::Reference<Strova::RAZ::TextEdit> name;
        Strova::RAZ::Button* ok;
    };
    AddProductForm ShowAddProduct();

    // The "Name" of the product's catalogue record; empty when there is none.
    Strova::Array<wchar_t> GetProductName(Strova::u32 product) const;
    iShop& GetShop() const { return *m_shop; }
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
    // What a collection found: full paths in collection order and their total size.
    struct CollectData
    {
        Strova::Array<Strova::Array<wchar_t>> files;
        Strova::u64 total = 0;
    };
    using Types = Strova::Sequence<Strova::Array<wchar_t>, Strova::Detail::Null, Strova::CaseInsensitive, false>;
    // What a preparation made of the source files, ready to publish.
    struct PublishData
    {
        struct Item
        {
            Strova::Array<char> name;
            Strova::Array<char> fileType;
            Strova::Array<Strova::u8> content;
            Strova::Array<Strova::u8> preview;
            Strova::u64 hash = 0;
        };
        Strova::u32 productID = 0;
        Strova::Array<Item> items;
    };

    explicit ContentPanel(Admin& tool);
    ~ContentPanel() override;
    void OnRefresh() override;
    void OnUpdate() override;
    void OnClock(float elapsed) override;
    // The footer takes the style's "Footer".
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    // The files below the folder whose extensions the set holds (letter case aside): each
    // sub-folder's files before the folder's own, names in case-insensitive order, hidden
    // files included. False when the run flag was cleared before the end.
    static bool CollectFilesBG(const Strova::System::Task::RunFlagStruct& run,
                               Strova::ArrayViewOfType<const wchar_t> folder, const Types& types, CollectData& data);
    // What the overlay says while a job runs: "Encoding 42.5%", or "Please wait..." at 0.
    static Strova::Array<wchar_t> ProgressText(float progress);
    // "12 files, 3.50 mb".
    static Strova::Array<wchar_t> Summary(Strova::u32 files, Strova::u64 bytes);
    // Adds each item to the items database, or updates the item of its name; an item whose
    // hash is published already sends its metadata alone.
    void Publish(const PublishData& data);
    // One item's chunks: its metadata, and its content and preview unless its hash is known.
    static Strova::Sequence<Strova::Key, Strova::Array<Strova::u8>> ItemChunks(const PublishData::Item& item,
                                                                             Strova::ArrayViewOfType<const char> product,
                                                                             bool known);
    // Each file the module class of its extension opens becomes an item: its saved preset
    // (pointing at MP3 copies of its samples), an MP3 preview of its demonstration pattern,
    // its name, type and hash. Works in a private folder removed at the end; the progress
    // grows by 1 / (files + 1) a file. False, with no items, when the run flag was cleared.
    static bool PrepareContentBG(const Strova::System::Task::RunFlagStruct& run, std::atomic<float>& progress,
                                 Strova::u32 productID, const Strova::Array<wchar_t>& encoder,
                                 Strova::ArrayViewOfType<const Strova::Array<wchar_t>> files, PublishData& data,
                                 const Preparation::OpenModuleFn& open = Preparation::OpenThroughDispatcher);
    // The publish button for the product: finds LAME (the stored "LAME" path; asks "Where is
    // LAME?" when it is missing or Shift is held) and starts the preparation.
    void PublishProduct(Strova::u32 product);
    // Prepares the collected files on a worker, unless a job runs; the list moves into the
    // job. Its items are published when the job ends.
    bool StartPreparation(Strova::u32 product, const Strova::Array<wchar_t>& encoder);
    // The stored path of LAME.
    static Strova::Array<wchar_t> EncoderPath();
    // Starts the collection of the product's source folder on a worker, unless a job runs.
    bool StartCollection(Strova::u32 product);
    bool IsBusy() const;
    // A click on the source: the right button forgets the folder, any other asks for one
    // ("Select Source Folder", from the folder or the desktop). Either way it is collected again.
    void ChooseSource(bool rightButton);
    // A folder dropped from outside becomes the source; files are ignored. False for no paths.
    bool OnDropExternal(Strova::ArrayViewOfType<const Strova::Array<wchar_t>> paths);

    Strova::Reference<Property<Strova::RAZ::Button>> source;
    Strova::Reference<Property<Strova::RAZ::Object>> summary;
    // One label a collected file, showing its full path.
    Strova::Reference<Strova::RAZ::ScrollerType<Strova::RAZ::Vector>> list;
    Strova::RAZ::Object& OnCreateItem(Strova::u32 index);
    Strova::Reference<Strova::RAZ::Object> footer;
    Strova::Reference<Strova::RAZ::Button> publish;
    Strova::u32 collected = 0;
    CollectData data;
    // The module classes that open the source files.
    Preparation::OpenModuleFn modules = Preparation::OpenThroughDispatcher;

private:
    struct Job;
    std::shared_ptr<Job> m_job;
    Strova::Reference<Strova::System::Task> m_worker;
};

class Admin::ResourcesPanel : public AbstractPanel
{
public:
    struct Resource
    {
        const wchar_t* name;
        // 1 an image, 0 a text.
        Strova::u32 type;
    };
    static const Resource kResourceIDs[5];

    explicit ResourcesPanel(Admin& tool);
    // Stores the selection ("Resources": the key and the view byte) into the tool's settings.
    ~ResourcesPanel() override;
    void OnRefresh() override;
    void OnUpdate() override;
    // The bar takes "Footer", its buttons its "Local", "Cloud" and "Match".
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    static Strova::Array<Strova::Array<wchar_t>> GetFileExtensionsForType(Strova::u32 type);
    // "Not found" for no data, else the checksum's bytes in hexadecimal and the size: "1a2b3c4d (3.50mb)".
    static Strova::Array<wchar_t> VersionText(Strova::ArrayViewOfType<const Strova::u8> data);
    // The extension "Save Local" offers for the server's data.
    static const wchar_t* SaveExtension(Strova::u32 type, Strova::ArrayViewOfType<const Strova::u8> data);
    // A file dropped on the resource's button: the resource's local file when its extension
    // is one of the type's (letter case counts), else a notification; true.
    bool OnDropExternal(Strova::Key resource, Strova::u32 type, Strova::ArrayViewOfType<const wchar_t> path);
    // The local file's bytes become the current record's chunk of the selected resource.
    bool UploadResource();
    // Writes the server's copy (more than 4 bytes) where the user says ("Save Resource") and
    // makes that file the local version.
    bool SaveLocal();
    Strova::u32 GetSelectedType() const;
    // "Open Resource": the chosen file becomes the local version.
    bool OpenResource();
    // An empty local version, shown.
    void ForgetLocal();
    // Empties the server's chunk of the resource.
    void DeleteOnServer();
    // The entries of the preview's context menu: "Open", then for the local view "Upload"
    // (and with Shift "Forget Local"), for the server's "Save Local" (with Shift "Delete on Server").
    struct MenuEntry
    {
        const wchar_t* text;
        bool enabled;
    };
    Strova::Array<MenuEntry> GetMenuEntries(bool shift) const;
    // Runs the entry of that text.
    void RunMenuEntry(Strova::ArrayViewOfType<const wchar_t> text);
    // The preview's context menu at the mouse.
    void OpenMenu();

    Strova::Key selected;
    // 0 the local version, 1 the server's.
    Strova::u8 view = 0;
    Strova::Array<Strova::u8> localData, serverData;
    Strova::Reference<Strova::RAZ::Object> types, body, bar;
    Strova::Reference<Property<Strova::RAZ::Button>> source;
    Strova::Reference<Strova::RAZ::Button> localButton, serverButton, match;
    Strova::u64 fetched;
    // The fetch's requests, also while the shop's hold has moved to a later one.
    Strova::Array<Strova::Reference<Nimbrel::Request>> requests;
};
} // namespace Tessaline::Lirrow
