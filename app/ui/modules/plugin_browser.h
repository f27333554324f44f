#pragma once
// The side pane that lists every insertable module of the catalogue, grouped by company (or
// category), filtered by type, favourites and a search text, and creates a module on a double
// click or a drag. While the registry scans, a progress overlay covers the list. Main thread only.
#include "app/ui/modules/module_database.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/data/legacy.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/scroller.h"
#include "strova/glx/text_edit.h"

namespace Zove
{
class Module;
}

namespace Tessaline
{
class HintFile;
namespace Engine
{
class PluginRegistry;
}

class PluginBrowser : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    using WText = Strova::Array<wchar_t>;
    using Record = ModuleDatabase::Record;

    // Where the stored filter lives in the root module's metadata, and the closed groups in the
    // global property store.
    static constexpr Strova::Key kFilterKey{0x99EC861Du}, kCollapsedKey{0xD07DAE0Du};
    // The event the root view places a new module on, and the feature that offers "Group By".
    static constexpr Strova::Key kOpenModule{"OpenModule"}, kGroupByFeature{0x67B14440u};
    static constexpr Strova::Key kItemKey{"Item"}, kFavouriteKey{"Favourite"};
    // The filter mask's bits the pane uses.
    static constexpr Strova::u8 kTypeBit = 2, kFavouritesBit = 8, kSearchBit = 16;

    class Vendor : public Strova::RAZ::Accordion
    {
    public:
        explicit Vendor(bool open) : Accordion(open) {}
        Strova::u8 alive = 0;
    };

    class Item : public Strova::RAZ::Object
    {
    public:
        Item(PluginBrowser& owner, PluginID id, Vendor& group, const Record& record);
        void OnUpdate() override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        void ShowFavouriteButton();
        // Lets the star fade out; a new one can be made meanwhile.
        void RemoveFavouriteButton();

        PluginBrowser& browser;
        PluginID pluginID;
        Vendor* vendor;
        Strova::RAZ::Object frame;
        Strova::u8 alive = 1;
        Strova::u8 favourite = 0;
    };

    // The pane's own styles (the product style "PluginBrowser") and its hint file.
    PluginBrowser(Strova::RAZ::Object& rootView, Zove::Module& root, HintFile* hints, const Strova::RAZ::Style& style);
    ~PluginBrowser() override;

    void Rebuild();
    void SetGrouping(bool byCategory);
    void StoreFilter();
    void AddFolder();
    void ManageFolders();
    void Refresh();

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // The version a click or drag creates: the effect version with the FX filter on, else the
    // instrument version.
    PluginID MakeTarget(const Record& record) const;
    // The right-click menu over the clicked object, filled; it opens on the next tick.
    Strova::Reference<Strova::RAZ::Menu> OpenMenu(Strova::RAZ::Object& clicked);
    // "Scanning 25%" or "Scanning...".
    static WText ScanText(float progress);
    // The group text's key: djb2 over the character codes, in 64 bits.
    static Strova::u64 GroupKey(Strova::ArrayViewOfType<const wchar_t> name);

    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::RAZ::Object& rootView;
    Zove::Module& root;
    Strova::Reference<ModuleDatabase> database;
    Strova::SignalListener<Strova::u32> settingsListener;
    Strova::SignalListener<> databaseListener;
    bool dirty = false;
    Strova::Sequence<Strova::Data::Legacy<WText>> collapsedGroups;
    Strova::RAZ::Object header;
    Strova::RAZ::Button instrumentsButton, fxButton;
    Strova::RAZ::Object separator;
    Strova::RAZ::TextEdit searchField;
    Strova::RAZ::Button clearButton;
    Strova::RAZ::Button favouritesButton;
    Strova::RAZ::ScrollerType<Strova::RAZ::Object> scroller;
    Strova::RAZ::Object emptyPanel;
    Strova::RAZ::Button addFolderButton;
    Strova::Sequence<Strova::u64, Strova::Reference<Vendor>> vendors;
    Strova::Sequence<Strova::u64, Strova::Reference<Item>> items;
    bool byCategory = false;
    Strova::u8 filterMask = kTypeBit;
    Strova::u8 filterType = 1;
    WText searchText;
    Record dragRecord;

    const Strova::RAZ::Style& paneStyle;

private:
    void RebuildList();
    void FilterPass();
    void StoreCollapsed();
    bool OnClick(Strova::RAZ::Object& source, Strova::u8 click);
    const Record* FindRecord(const Item& item) const;
};

// The pane for one root view: the root view receives "OpenModule", the root module's network the
// new modules and its metadata the filter. The caller holds the result.
Strova::Reference<PluginBrowser> CreatePluginBrowser(Strova::RAZ::Object& rootView, Zove::Module& root,
                                                     HintFile* hints, const Strova::RAZ::Style& style);
} // namespace Tessaline
