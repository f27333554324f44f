// The plug-in browser over the catalogue's built-in rows and a few scanned plug-ins, without a
// window: updates are run by hand with animations off, clicks emitted from the pane's parts.
#include "app/interface/tests/model_support.h"
#include "app/folders.h"
#include "app/interface/insertion.h"
#include "app/plugin_services.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugin_browser.h"
#include "app/ui/modules/tests/menu_toolkit.h"
#include "app/ui/modules/tests/real_scan.h"
#include "app/ui/modules/tests/scanning_registry.h"
#include "app/ui/modules/user_properties.h"
#include "app/ui/shell/folder_dialog.h"
#include "quib/kit/prefs_dialog.h"
#include "app/ui/shell_hooks.h"
#include "app/utilities.h"
#include "engine/effects/effect_registrations.h"
#include "engine/effects/gate.h"
#include "engine/plugins/formats.h"
#include "engine/plugins/host_services.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "platform/panels/panels.h"
#include "quib/settings.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace Tessaline;
using Strova::u32;
using Strova::u8;

namespace
{
namespace RAZ = Strova::RAZ;
namespace Field = Engine::PluginRecord;
using Record = ModuleDatabase::Record;
using Bytes = std::vector<u8>;

// A row for Scan to turn into a registry record. Two rows with the same idWord get the same four
// id bytes, which is how the tests describe one plug-in present in two formats.
struct Plugin
{
    const char* vendor;
    const char* name;
    u32 format;
    Strova::u8 idWord;
    bool instrument;
};

// Cuts each wide character down to one char, so comparisons hold for ASCII text, which is what the
// literals in the tests use.
std::string Narrow(const Strova::Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }
Strova::Array<wchar_t> Wide(const std::string& text) { return Strova::Array<wchar_t>(std::wstring(text.begin(), text.end()).c_str()); }
// The view owns nothing. In Scan it looks into a temporary string made from the literal, which
// lasts until the end of the statement that calls SetField.
Strova::ArrayViewOfType<const u8> View(const std::string& text)
{
    return {reinterpret_cast<const u8*>(text.data()), u32(text.size())};
}

// The pane's view of the root: the modules it was asked to place.
class RootViewProbe : public RAZ::Object
{
public:
    bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
    {
        if (message.key != PluginBrowser::kOpenModule) return false;
        Strova::Object* module = nullptr;
        // The module is asked for by type and name. The pointer stays null when the message has
        // none, and both casts below then give null too.
        message.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Zove::Module>(), Strova::Key("module")),
                              module);
        auto* made = dynamic_cast<Engine::Module*>(module);
        // A request adds one entry to opened and one to pins, so the two lists stay in step and
        // their size counts the requests.
        opened.push_back(made ? made->GetClass().classID.value : 0);
        auto* plugin = dynamic_cast<Engine::Plugin*>(module);
        pins.push_back(plugin ? plugin->GetIO() : 0);
        if (made && keeper) *keeper = made;
        return true;
    }
    // The class of each module, 0 for a message without one; a plug-in's pins, else 0.
    std::vector<u32> opened, pins;
    // Where a test keeps the modules it is sent, while it keeps their network.
    Strova::Reference<Engine::Module, false>* keeper = nullptr;
};


using Testing::ScanningRegistry;

// Searches depth first, the object itself before its children, and returns the first match in that
// order or null when the tree has none.
const RAZ::Object* FindByID(const RAZ::Object& object, Strova::Key id)
{
    if (object.GetID() == id) return &object;
    for (const RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        if (const RAZ::Object* found = FindByID(static_cast<const RAZ::Object&>(*c), id)) return found;
    return nullptr;
}

// Looks at the direct children only, so it tells whether the entry has a star at this moment; null
// means it has none.
RAZ::Object* Star(PluginBrowser::Item& item)
{
    for (RAZ::Core::Object* c = item.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == PluginBrowser::kFavouriteKey) return static_cast<RAZ::Object*>(c);
    return nullptr;
}

// Reads the entries in child order and marks those that are disabled, so one comparison checks
// order, wording and state together.
std::vector<std::string> MenuTexts(RAZ::Menu& menu)
{
    std::vector<std::string> texts;
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        std::string text = Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c)));
        if (static_cast<RAZ::Object*>(c)->CheckState(RAZ::Object::kDisabled)) text += " (disabled)";
        texts.push_back(text);
    }
    return texts;
}

// Picks an entry by sending the menu its select event with the item attached, which needs no mouse
// position or window. The first entry with the text is taken, whether disabled or not, and a
// missing one fails the test without stopping it.
void Choose(RAZ::Menu& menu, const std::string& text)
{
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        if (Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c))) != text) continue;
        Strova::Data::Dynamic arguments;
        arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                                Strova::Reference<Strova::Object>(static_cast<RAZ::Object*>(c)));
        RAZ::Event::Emit(menu, RAZ::Keys::kMenuSelect, std::move(arguments));
        return;
    }
    ADD_FAILURE() << "no entry " << text;
}

// The hook for the property editor is a plain function pointer and can carry no state, so its
// calls are kept in a global that the test empties before use.
std::vector<std::vector<Strova::u64>> g_editorCalls;
void RecordEditor(RAZ::Object&, const Strova::Array<Strova::u64>& ids)
{
    g_editorCalls.emplace_back(ids.begin(), ids.end());
}

// Answers folder panels from one path (empty: cancelled) and keeps what was asked.
class ScriptedPanels : public Platform::Panels::Backend
{
public:
    Platform::Panels::Answer Run(const Platform::Panels::Request& request) override
    {
        // The request is kept even when the answer is a cancel, so a test can count the panels
        // asked for. An answer of /home/u/VST gives true with that path; an empty one gives false.
        asked.push_back(request);
        return {!answer.empty(), answer};
    }
    bool Open(const std::string&, bool) override { return false; }
    int Show(const Platform::Panels::Message&) override { return -1; }
    std::string answer;
    std::vector<Platform::Panels::Request> asked;
};

// Holds what the tests of the pane share: a library for the settings, the plug-in registry, the
// module database and the panes opened. Scan comes before Open in a test, because Open acquires
// the database that the panes list.
class Browser : public ModulesTest::MenuToolkit
{
protected:
    void SetUp() override
    {
        MenuToolkit::SetUp();
        library = OpenLibrary();
        registry = &Engine::PluginRegistry::Aquire(false);
        // Records left from elsewhere would show up as extra entries, so a test starts with none
        // and adds its own.
        Registry().m_records.Clear();
        // The backend is a member of the fixture, so TearDown must take it out again before the
        // fixture is destroyed.
        Platform::Panels::SetBackend(&panels);
        probe = new (*Strova::Detail::kStandardAllocator) RootViewProbe();
    }
    void TearDown() override
    {
        // The panes go before the probe they report to and before the database and registry they
        // read. The library goes after them, since its settings serve them.
        browsers.clear();
        probe = Strova::Reference<RootViewProbe>();
        database = Strova::Reference<ModuleDatabase>();
        registry = Strova::Reference<Engine::PluginRegistry>();
        Platform::Panels::SetBackend(nullptr);
        Tessaline::DropFeatures();
        library = Strova::Reference<Quib::Library>();
        MenuToolkit::TearDown();
    }
    Engine::PluginRegistryImplBase& Registry() { return static_cast<Engine::PluginRegistryImplBase&>(*registry); }
    // Writes the fields straight into the registry, as if a scan had found the files. Pad in VST2
    // format becomes /p/Pad.so and Duo in VST3 becomes /p/Duo.vst3; no file is made.
    void Scan(const std::vector<Plugin>& plugins)
    {
        for (const Plugin& p : plugins)
        {
            // The reference points into the record list and is used up before the next Push could
            // move it.
            Strova::Data::Dynamic& record = Registry().m_records.Push(Strova::Data::Dynamic());
            const std::wstring path = L"/p/" + std::wstring(p.name, p.name + std::strlen(p.name)) +
                                      (p.format == Engine::kFormatVST2.value ? L".so" : L".vst3");
            Field::SetPath(record, Strova::ArrayViewOfType<const wchar_t>(std::wstring_view(path)));
            Field::SetU32(record, Field::kFormat, p.format);
            const u8 id[4] = {p.idWord, 0, 0, 1};
            Field::SetField(record, Field::kPluginID, {id, 4});
            Field::SetField(record, Field::kVendor, View(p.vendor));
            Field::SetField(record, Field::kName, View(p.name));
            // An instrument differs from an effect in both the pins and the flag byte, so the two
            // are set from the same member.
            const ModulePins io = p.instrument ? ModulePins::Make(1, 0, 0, 1) : ModulePins::Make(0, 0, 1, 1);
            Field::SetU32(record, Field::kIO, u32(io.GetValue()));
            const u8 flags = p.instrument ? 1 : 0;
            Field::SetField(record, Field::kFlags, {&flags, 1});
        }
    }
    // Acquired on first use and then held, so that a test can add plug-ins or switch features on
    // before the catalogue exists.
    ModuleDatabase& Database()
    {
        if (database.IsNull()) database = &ModuleDatabaseHolder::Acquire();
        return *database;
    }
    // Makes a pane over the rig's root and runs its first update by hand, so the list is filled
    // when the call returns. The result stays valid when a later Open makes the vector grow, since
    // the vector holds references and not the panes themselves.
    PluginBrowser& Open(ModelTest::Rig& rig)
    {
        Database();
        browsers.push_back(CreatePluginBrowser(*probe, *rig.root, nullptr, *Strova::Detail::NullInstance<RAZ::Style>::instance));
        PluginBrowser& browser = *browsers.back();
        browser.OnUpdate();
        return browser;
    }
    static void Click(RAZ::Object& object, bool dbl = false)
    {
        RAZ::MouseDownMsg::Emit(object, false, dbl);
    }
    // Gives an empty list when the root has no filter setting, which differs from a stored filter
    // of four zero bytes. The first test relies on that difference.
    static Bytes StoredFilter(const ModelTest::Rig& rig)
    {
        const Zove::Module& root = *rig.root;
        Strova::File::ByteArray* stored = Quib::Detail::FindSetting(root.GetMetaData(), PluginBrowser::kFilterKey);
        if (!stored) return {};
        return Bytes(stored->GetValue().begin(), stored->GetValue().end());
    }
    // The names of the entries shown, by group title; a hidden title is marked "(hidden)".
    static std::map<std::string, std::vector<std::string>> Shown(const PluginBrowser& browser)
    {
        std::map<std::string, std::vector<std::string>> shown;
        for (const auto& vendor : browser.vendors)
        {
            std::string title = Narrow(RAZ::GetText(*vendor.value->header));
            // The mark becomes part of the key, so a test that looks up Zed does not find a hidden
            // Zed and must ask for "Zed (hidden)".
            if (RAZ::HasExited(*vendor.value->header)) title += " (hidden)";
            // The lookup makes an entry even for a group with no shown names, so count can tell an
            // empty group from a missing one.
            auto& names = shown[title];
            for (RAZ::Core::Object* c = vendor.value->body->GetFirstChild(); c; c = c->GetNextSibling())
            {
                auto& item = static_cast<RAZ::Object&>(*c);
                // An entry that the filter has taken out may still be a child of the body, so the
                // exit state decides and not the parent.
                if (!RAZ::HasExited(item)) names.push_back(Narrow(RAZ::GetText(item)));
            }
        }
        return shown;
    }
    // Searches hidden entries too, so a result says that the pane knows the module and not that it
    // is shown. Null means no such entry.
    static PluginBrowser::Item* ItemNamed(const PluginBrowser& browser, const std::string& name)
    {
        for (const auto& item : browser.items)
            if (Narrow(RAZ::GetText(*item.value)) == name) return item.value.Get();
        return nullptr;
    }
    // Returns the first record with the name, built-in or scanned. A miss fails the test but still
    // yields the null record, so the caller can go on reading fields. Ask again after a rebuild of
    // the database instead of keeping the reference.
    const Record& RecordOf(const std::string& name)
    {
        for (const auto& record : static_cast<ModuleDatabaseImpl&>(Database()).records)
            if (Narrow(record.value.name) == name) return record.value;
        ADD_FAILURE() << "no record " << name;
        return static_cast<ModuleDatabaseImpl&>(Database()).nullRecord;
    }

    ScriptedPanels panels;
    // With animations off an entry has left by the end of the update that hides it, so the tests
    // can check its exit state right after OnUpdate.
    RAZ::AnimationScope still{false};
    Strova::Reference<Quib::Library> library;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
    Strova::Reference<RootViewProbe> probe;
    // Declared last, so panes still held when the fixture goes are destroyed before the other
    // members.
    std::vector<Strova::Reference<PluginBrowser>> browsers;
};

// The rows cover the grouping cases: two vendors that differ in letter case alone, one plug-in
// without a vendor, and a vendor with a single effect. Pad is the one instrument, so it alone of
// the four passes the first filter.
const std::vector<Plugin> kPlugins = {
    {"Acme", "Pad", Engine::kFormatVST2.value, 1, true},
    {"acme", "Echo", Engine::kFormatVST2.value, 2, false},
    {"", "Lonely", Engine::kFormatVST2.value, 3, false},
    {"Zed", "Verb", Engine::kFormatVST2.value, 4, false},
};

TEST_F(Browser, ANewRootShowsInstrumentsAndTheTypeButtonsStoreTheFilter)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    EXPECT_TRUE(StoredFilter(rig).empty()) << "a new root holds no filter";
    EXPECT_EQ(browser.filterMask, 2);
    EXPECT_EQ(browser.filterType, 1);
    EXPECT_TRUE(browser.instrumentsButton.CheckState(RAZ::Object::kSelected));

    auto shown = Shown(browser);
    EXPECT_EQ(shown["Acme"], (std::vector<std::string>{"Pad"})) << "case-different vendors are one group";
    // Asking with count leaves the map unchanged, while square brackets would add the title they
    // look for.
    EXPECT_EQ(shown.count("acme"), 0u);
    EXPECT_EQ(shown.count("No Vendor (hidden)"), 1u) << "its only entry is an effect";
    EXPECT_EQ(shown.count("Zed (hidden)"), 1u);
    for (const auto& item : browser.items)
    {
        if (RAZ::HasExited(*item.value)) continue;
        // Covers the built-in rows as well as the plug-ins: whatever is shown must carry the bit
        // that the Instruments filter asks for.
        EXPECT_NE(RecordOf(Narrow(RAZ::GetText(*item.value))).typeFlags & 1, 0) << Narrow(RAZ::GetText(*item.value));
    }

    // A press on the active type button switches the type filter off. That choice is stored as
    // four zero bytes, which differs from the missing setting of a new root.
    Click(browser.instrumentsButton);
    browser.OnUpdate();
    EXPECT_EQ(StoredFilter(rig), (Bytes{0, 0, 0, 0}));
    u32 visible = 0;
    for (const auto& item : browser.items) visible += RAZ::HasExited(*item.value) ? 0 : 1;
    EXPECT_EQ(visible, browser.items.GetSize()) << "every module with the type filter off";
    EXPECT_FALSE(browser.instrumentsButton.CheckState(RAZ::Object::kSelected));

    Click(browser.fxButton);
    browser.OnUpdate();
    // The first two bytes are the mask 2 and the type 2 of the FX filter; the last two are the
    // length of the search text, 0 here.
    EXPECT_EQ(StoredFilter(rig), (Bytes{2, 2, 0, 0}));
    shown = Shown(browser);
    EXPECT_EQ(shown["Acme"], (std::vector<std::string>{"Echo"}));
    EXPECT_EQ(shown["No Vendor"], (std::vector<std::string>{"Lonely"}));
    EXPECT_TRUE(browser.fxButton.CheckState(RAZ::Object::kSelected));

    // The stored filter is what a second pane on the same root starts from.
    PluginBrowser& again = Open(rig);
    // A new root would give type 1, so the 2 must come from the stored filter.
    EXPECT_EQ(again.filterType, 2);
    EXPECT_EQ(Shown(again)["Acme"], (std::vector<std::string>{"Echo"}));
}

TEST_F(Browser, GroupsSurviveARebuildAndEmptyCategoriesAreUncategorised)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    // The address is what the test compares later: the same pointer after a rebuild shows that the
    // entry was reused, with whatever state it holds.
    PluginBrowser::Item* pad = ItemNamed(browser, "Pad");
    ASSERT_NE(pad, nullptr);
    browser.Rebuild();
    browser.OnUpdate();
    EXPECT_EQ(ItemNamed(browser, "Pad"), pad) << "an entry is kept across rebuilds";

    // Grouping by category moves the entries under other titles. Scan gives no plug-in a category,
    // so Pad lands under Uncategorised and its company title has nothing left to hold.
    browser.SetGrouping(true);
    browser.OnUpdate();
    std::vector<std::string> titles;
    for (const auto& vendor : browser.vendors) titles.push_back(Narrow(RAZ::GetText(*vendor.value->header)));
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Uncategorised"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Acme"), titles.end()) << "company groups are released";
    EXPECT_EQ(ItemNamed(browser, "Pad"), pad) << "re-parented, not made again";
    // The entry's own link to its group and its parent in the object tree must agree after the
    // move.
    EXPECT_EQ(&pad->GetParent(), pad->vendor->body.Get());
}

TEST_F(Browser, SearchFiltersAtOnceAndOnlyTheEndOfTheEditStoresIt)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    // Echo is an effect and a new root shows instruments, so the type filter has to go before a
    // search can find it.
    Click(browser.instrumentsButton);
    browser.OnUpdate();

    RAZ::Object& field = browser.searchField.GetContent();
    RAZ::SetText(field, Wide("ech"));
    // Setting the text is followed by the message of an edit in progress, which the pane filters
    // on; the end of the edit comes as a message of its own further down.
    RAZ::TransactionMsg::Emit(field, RAZ::kTransactionPerform, u32{0});
    browser.OnUpdate();
    auto shown = Shown(browser);
    EXPECT_EQ(shown["Acme"], (std::vector<std::string>{"Echo"})) << "a group matching in part keeps its title";
    EXPECT_EQ(shown.count("Zed (hidden)"), 1u) << "a group matching nothing hides its title";
    EXPECT_EQ(shown["Zed (hidden)"], std::vector<std::string>{});
    EXPECT_EQ(StoredFilter(rig), (Bytes{0, 0, 0, 0})) << "typing does not store";
    // The clear button follows the text in the field and not the stored filter, so it works while
    // the search is not stored yet.
    EXPECT_FALSE(browser.clearButton.CheckState(RAZ::Object::kDisabled));

    RAZ::TransactionMsg::Emit(field, RAZ::kTransactionEnd, u32{0});
    // Three letters give a length of 3 in the third and fourth bytes, low byte first, then two
    // bytes a letter: ten bytes in total.
    EXPECT_EQ(StoredFilter(rig), (Bytes{16, 0, 3, 0, 'e', 0, 'c', 0, 'h', 0}));

    // A press focuses what it lands on; the button hides with the text, so the field must
    // have the keys again or they reach the window's shortcuts.
    RAZ::Core::desktop->SetFocus(browser.clearButton);
    Click(browser.clearButton);
    browser.OnUpdate();
    // Clearing stores at once, without an end of edit: the ten bytes shrink to the four zero bytes
    // of no filter.
    EXPECT_EQ(StoredFilter(rig), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(browser.clearButton.CheckState(RAZ::Object::kDisabled));
    EXPECT_TRUE(RAZ::GetText(field).Empty());
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), &field) << "typing goes on in the field";
}

// The rebuild that storing the search brings must not take the field's selection: an undone
// step shows again the selection that it replaced.
TEST_F(Browser, AnUndoInTheSearchFieldShowsTheSelectionItReplaced)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    RAZ::Object& field = browser.searchField.GetContent();
    RAZ::Core::desktop->SetFocus(field);
    // Runs an update after the key, so a rebuild that the key brings about has happened before the
    // next one arrives. Without it the test would miss the case it is for.
    auto press = [&](Strova::System::KeyCode code, u8 modifiers) {
        RAZ::KeyDownMsg key(code, false, Strova::Flags<u8>{modifiers});
        field.Emit(key);
        browser.OnUpdate();
    };
    auto type = [&](const std::wstring& text) {
        for (wchar_t c : text)
        {
            // Typed text comes as a key press followed by a character message; the press names no
            // key, since the character says what is typed.
            press(Strova::System::kKeyNone, 0);
            RAZ::KeyCharacterMsg character(c);
            field.Emit(character);
            browser.OnUpdate();
        }
    };
    // The steps are: type ech, select the h with Shift and Left, type o over it to get eco, undo
    // to get ech. The h sits at index 2, so the selection must start at 2 with length 1.
    type(L"ech");
    press(Strova::System::kKeyLeft, Strova::System::kModifierShift);
    type(L"o");
    EXPECT_EQ(Narrow(RAZ::GetText(field)), "eco");
    // The letter key codes are taken to follow one another from A, so Z is A plus 25.
    press(Strova::System::KeyCode(Strova::System::kKeyA + ('Z' - 'A')), Strova::System::kModifierCommand);
    EXPECT_EQ(Narrow(RAZ::GetText(field)), "ech");
    Strova::Object* found = nullptr;
    field.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::EditableTextState>(), Strova::Key()), found);
    ASSERT_NE(found, nullptr);
    const auto& state = *static_cast<RAZ::EditableTextState*>(found);
    EXPECT_EQ(state.selectionStart, 2);
    EXPECT_EQ(state.selectionLength, 1) << "the h that the o replaced is selected again";
}

TEST_F(Browser, ClosedGroupsAreSharedAndExpandAllClearsThem)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& first = Open(rig);
    // Search gives an index for the key that GroupKey makes from the title, and GetValue takes
    // that index. The group is held by reference because the test goes on using it.
    Strova::Reference<PluginBrowser::Vendor> zed = first.vendors.GetValue(first.vendors.Search(PluginBrowser::GroupKey(Wide("Zed").GetView())));
    zed->Close(false);
    EXPECT_FALSE(zed->IsOpen()) << "the pane grants the close";

    // The second rig has a root of its own, so the closed state cannot reach this pane through the
    // root's settings; it has to come through the library both share.
    ModelTest::Rig other;
    PluginBrowser& second = Open(other);
    const auto& secondZed = *second.vendors.GetValue(second.vendors.Search(PluginBrowser::GroupKey(Wide("Zed").GetView())));
    EXPECT_FALSE(secondZed.IsOpen()) << "another instance's pane shows it closed";
    const auto& secondAcme = *second.vendors.GetValue(second.vendors.Search(PluginBrowser::GroupKey(Wide("Acme").GetView())));
    EXPECT_TRUE(secondAcme.IsOpen());

    Strova::Reference<RAZ::Menu> menu = second.OpenMenu(second);
    ASSERT_FALSE(menu.IsNull());
    RAZ::Object* expand = nullptr;
    std::vector<std::string> texts;
    // The object of Expand All is needed for the event below, so the loop collects the texts and
    // remembers that entry on the way.
    for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        texts.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c))));
        if (texts.back() == "Expand All") expand = static_cast<RAZ::Object*>(c);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Expand All", "Collapse All", "", "Add VST Folder", "Manage VST Folders", "Refresh"}));
    ASSERT_NE(expand, nullptr);
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                            Strova::Reference<Strova::Object>(expand));
    ASSERT_TRUE(RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(arguments)));
    EXPECT_TRUE(secondZed.IsOpen());
    // Expanding the groups must also rewrite the list in the library's settings, or Zed would be
    // closed again in the next pane opened.
    const Strova::Array<u8> stored = Quib::Detail::GetSetting(library->GetSettings(), PluginBrowser::kCollapsedKey);
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), (Bytes{0, 0, 0, 0})) << "the stored list is empty";
}

// The database tells of each of its rebuilds, many in a scan: a browser not shown that marked a
// change each time drew the whole window again on every one.
TEST_F(Browser, DatabaseNoticesWhileNotShownMarkOneChangeUntilTheUpdateRuns)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    ASSERT_FALSE(browser.HasWindow());
    // The test needs a pane with no update waiting, or the first notice would find one already
    // there and mark no change.
    RAZ::Core::Object::BringUpToDate(browser);
    ASSERT_FALSE(browser.IsUpdateWaiting());
    // The counter belongs to the desktop and may have counted earlier changes, so the test looks
    // at the difference.
    const u32 before = *RAZ::Core::desktop->changeWatch;
    // The first notice marks the change and leaves an update waiting; the second and third find it
    // waiting and add nothing, so the count rises by 1 and not by 3.
    for (int i = 0; i < 3; ++i) Database().GetChangeSignal().Notify();
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(browser.IsUpdateWaiting()) << "the list would stay as it was when shown";
    // Running the update must let the next notice mark a change again, which the last check looks
    // for.
    RAZ::Core::Object::BringUpToDate(browser);
    const u32 updated = *RAZ::Core::desktop->changeWatch;
    Database().GetChangeSignal().Notify();
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}

TEST_F(Browser, ScanProgressText)
{
    // The percentage is rounded to a whole number, and a result of 0 drops the number. So 0.004,
    // which is 0.4 percent, gives the plain text, and 0.996, which is 99.6 percent, gives 100%.
    const std::vector<std::pair<float, std::string>> cases = {
        {0.25f, "Scanning 25%"}, {0.0f, "Scanning..."}, {0.004f, "Scanning..."}, {0.996f, "Scanning 100%"}, {0.5f, "Scanning 50%"}};
    for (const auto& [progress, text] : cases) EXPECT_EQ(Narrow(PluginBrowser::ScanText(progress)), text) << progress;
}

TEST_F(Browser, WithoutFoldersOrPluginsTheFolderPanelCoversThePaneAndAddingMovesADuplicateLast)
{
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    EXPECT_EQ(&browser.emptyPanel.GetParent(), &browser) << "no VST folders and no plug-ins";
    EXPECT_EQ(Narrow(RAZ::GetText(browser.addFolderButton)), "Add VST Folder");

    // Set before the click, because the panel is answered while the click is being handled.
    panels.answer = "/home/u/VST";
    Click(browser.addFolderButton);
    ASSERT_EQ(panels.asked.size(), 1u);
    EXPECT_EQ(panels.asked[0].kind, Platform::Panels::Kind::kFolder);
    EXPECT_EQ(panels.asked[0].title, "Add VST Folder");
    const std::string start = Narrow(GetDefaultUserPath(true));
    // Compares as many characters of the default path as the asked folder has, so the panel may
    // start at that path or at a folder above it.
    EXPECT_EQ(start.compare(0, panels.asked[0].folder.size(), panels.asked[0].folder), 0)
        << panels.asked[0].folder << " starts the way to " << start;
    EXPECT_TRUE(browser.dirty) << "a change of the store asks for a rebuild";
    browser.OnUpdate();
    // The panel may be gone from the tree or still linked in its exited state; both mean that it
    // no longer covers the list.
    EXPECT_TRUE(!browser.emptyPanel.IsLinked() || RAZ::HasExited(browser.emptyPanel)) << "a folder is set";

    FolderList folders = GetUserFolders(library->GetSettings(), true);
    ASSERT_EQ(folders.GetSize(), 1u);
    // A second folder after the first gives a list in which the first can be seen to move.
    folders.Push(Wide("/opt/vst/"));
    SetUserFolders(library->GetSettings(), true, folders);
    const auto listed = [&] {
        std::vector<std::string> now;
        for (const auto& folder : GetUserFolders(library->GetSettings(), true)) now.push_back(Narrow(folder));
        return now;
    };
    // The panel still answers /home/u/VST. With its closing slash that equals the first entry,
    // which leaves its place and goes to the end, so the list keeps two entries.
    browser.AddFolder();
    EXPECT_EQ(listed(), (std::vector<std::string>{"/opt/vst/", "/home/u/VST/"})) << "moved last, not added twice";
    // Another letter case names another folder here: both stay.
    panels.answer = "/HOME/u/vst";
    browser.AddFolder();
    EXPECT_EQ(listed(), (std::vector<std::string>{"/opt/vst/", "/home/u/VST/", "/HOME/u/vst/"}));

    panels.answer.clear();
    browser.AddFolder();
    EXPECT_EQ(GetUserFolders(library->GetSettings(), true).GetSize(), 3u) << "a cancelled dialog changes nothing";
}

TEST_F(Browser, TheVersionMadeFollowsTheFxFilterAndADoubleClickOpensTheModule)
{
    // One record of two versions: an effect as VST2 and an instrument as VST3.
    Scan({{"Acme", "Duo", Engine::kFormatVST2.value, 7, false}, {"Acme", "Duo", Engine::kFormatVST3.value, 7, true}});
    ModelTest::Rig rig;
    // A double click makes a real module, so the network's factory has to know the effects first.
    Engine::RegisterEffectModules(Engine::AquireModuleFactory(rig.network).GetValue());
    PluginBrowser& browser = Open(rig);
    const Record& duo = RecordOf("Duo");
    ASSERT_EQ(duo.versions.GetSize(), 2u);
    PluginID instrument = 0, effect = 0;
    // A version maps its pins to a plug-in id. The conditional picks the variable to assign:
    // instrument pins fill instrument and other pins fill effect. The checks below need both
    // filled.
    for (const auto& version : duo.versions) (version.key.GetValue() == ModulePins::Make(1, 0, 0, 1).GetValue() ? instrument : effect) = version.value;
    ASSERT_NE(instrument, 0u);
    ASSERT_NE(effect, 0u);
    EXPECT_EQ(browser.MakeTarget(duo), instrument);
    // Sets the two fields to the FX filter directly. No update is needed, since MakeTarget goes by
    // their current values.
    browser.filterMask = 2, browser.filterType = 2;
    EXPECT_EQ(browser.MakeTarget(duo), effect);
    // With a mask of 0 the type has no effect, although it still holds the value of the FX filter.
    browser.filterMask = 0, browser.filterType = 2;
    EXPECT_EQ(browser.MakeTarget(duo), instrument) << "only the FX filter asks for the effect";

    browser.OnUpdate();
    PluginBrowser::Item* gate = ItemNamed(browser, Narrow(RecordOf("Gate").name));
    ASSERT_NE(gate, nullptr);
    // The first click fills the drag record and sends the root nothing. The double click sends one
    // request and leaves the drag record empty.
    Click(*gate);
    EXPECT_EQ(browser.dragRecord.id, RecordOf("Gate").id) << "a single click readies a drag";
    EXPECT_TRUE(probe->opened.empty());
    Click(*gate, true);
    ASSERT_EQ(probe->opened.size(), 1u);
    EXPECT_EQ(probe->opened[0], Engine::Gate::kClass.classID.value);
    EXPECT_EQ(browser.dragRecord.versions.GetSize(), 0u) << "every click empties the drag record first";
}

TEST_F(Browser, TheStarOfABuiltInKeepsItsStoredUserValues)
{
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    Click(browser.instrumentsButton);
    browser.OnUpdate();
    const PluginID id = BuiltinPluginID(Engine::Gate::kClass.classID);
    ModuleDatabase::Properties user;
    const u8 image[4] = {1, 2, 3, 4};
    Field::SetField(user, UserProperties::kImage, {image, 4});
    // Stored before the star is pressed, so the press has to add its value to existing properties
    // and not write a fresh set.
    Database().SetProperties(id, user);

    PluginBrowser::Item* gate = ItemNamed(browser, Narrow(RecordOf("Gate").name));
    ASSERT_NE(gate, nullptr);
    gate->ShowFavouriteButton();
    RAZ::Object* star = nullptr;
    for (RAZ::Core::Object* c = gate->GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == PluginBrowser::kFavouriteKey) star = static_cast<RAZ::Object*>(c);
    ASSERT_NE(star, nullptr);
    Click(*star);
    const ModuleDatabase::Properties& after = Database().GetUserProperties(id);
    const auto favourite = Field::GetField(after, UserProperties::kFavourite);
    ASSERT_EQ(favourite.GetSize(), 1u);
    EXPECT_EQ(favourite[0], 1);
    EXPECT_EQ(Field::GetField(after, UserProperties::kImage).GetSize(), 4u) << "the thumbnail survives the star";
}
TEST_F(Browser, AScanShowsItsProgressOverTheListAndTheListWaitsForItsEnd)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    // Goes into the pane alone; the fixture's registry and the database stay as they were. The
    // reference held here lets the test change the progress and read the scanning flag afterwards.
    Strova::Reference<ScanningRegistry> scanning(new (*Strova::Detail::kStandardAllocator) ScanningRegistry());
    browser.registry = Strova::Reference<Engine::PluginRegistry>(scanning.Get());

    // Asks for another grouping during the scan. The pane must show the overlay and keep its
    // company groups; the new grouping waits until the scan has ended.
    browser.SetGrouping(true);
    browser.OnUpdate();
    const RAZ::Object* progress = FindByID(browser, Strova::Key("Progress"));
    ASSERT_NE(progress, nullptr);
    // A progress of 0.25 shows as 25%; setting it to 0 below gives the text without a number.
    EXPECT_EQ(Narrow(RAZ::GetText(*progress)), "Scanning 25%");
    // Search gives a negative index when the group is missing, so 0 is a hit.
    EXPECT_EQ(browser.vendors.Search(PluginBrowser::GroupKey(Wide("Acme").GetView())) >= 0, true)
        << "no rebuild while scanning";
    scanning->progress = 0;
    browser.Rebuild();
    browser.OnUpdate();
    EXPECT_EQ(Narrow(RAZ::GetText(*FindByID(browser, Strova::Key("Progress")))), "Scanning...");

    // A right press anywhere on the overlay offers to end the scan; the overlay keeps every press.
    RAZ::CloseContextMenu();
    RAZ::MouseDownMsg::Emit(const_cast<RAZ::Object&>(*FindByID(browser, Strova::Key("Progress"))), true, false);
    Strova::Object* held = nullptr;
    // The open context menu is asked for by type and name through the null object, so the test
    // needs no access to the place that holds it.
    Strova::Detail::NullInstance<RAZ::Object>::instance->OnQueryObject(
        Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Menu>(), Strova::Key("context-menu")), held);
    ASSERT_NE(held, nullptr) << "no menu on a right press over the scan";
    Strova::Reference<RAZ::Menu> menu(static_cast<RAZ::Menu*>(held));
    EXPECT_EQ(MenuTexts(*menu), std::vector<std::string>{"Abort Scan"});
    Choose(*menu, "Abort Scan");
    EXPECT_FALSE(scanning->scanning);
    RAZ::CloseContextMenu();

    // This is the first rebuild after the scan, so the grouping asked for at the start takes
    // effect here.
    browser.Rebuild();
    browser.OnUpdate();
    EXPECT_EQ(FindByID(browser, Strova::Key("Progress")), nullptr) << "the overlay goes with the scan";
    EXPECT_LT(browser.vendors.Search(PluginBrowser::GroupKey(Wide("Acme").GetView())), 0) << "grouped by category now";
}

TEST_F(Browser, AFavouritesStarStaysWhenTheMouseLeavesAndAnotherEntrysGoes)
{
    Scan(kPlugins);
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    PluginBrowser::Item& pad = *ItemNamed(browser, "Pad");
    PluginBrowser::Item& echo = *ItemNamed(browser, "Echo");
    // Set on the entry itself and not through the database, so the test covers the display alone;
    // the update then makes the star.
    pad.favourite = 1;
    pad.OnUpdate();
    ASSERT_NE(Star(pad), nullptr);
    EXPECT_TRUE(Star(pad)->CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(Star(echo), nullptr);

    // Both entries go through the same enter and leave. Both have a star while the mouse is over
    // them, and they differ only after it has left.
    for (PluginBrowser::Item* item : {&pad, &echo})
    {
        RAZ::Event::Emit(*item, RAZ::Keys::kMouseEnter, Strova::Data::Dynamic());
        ASSERT_NE(Star(*item), nullptr);
        EXPECT_TRUE(item->frame.CheckState(RAZ::Object::kHover));
        RAZ::Event::Emit(*item, RAZ::Keys::kMouseLeave, Strova::Data::Dynamic());
        EXPECT_FALSE(item->frame.CheckState(RAZ::Object::kHover));
    }
    EXPECT_NE(Star(pad), nullptr) << "a favourite keeps its star";
    EXPECT_EQ(Star(echo), nullptr);
}

TEST_F(Browser, PluginEntriesOfTheMenuAndEditingTheirProperties)
{
    Scan({{"Acme", "Duo", Engine::kFormatVST2.value, 7, false}, {"Acme", "Duo", Engine::kFormatVST3.value, 7, true}});
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    Click(browser.instrumentsButton);
    browser.OnUpdate();

    // The object given to OpenMenu decides the entries. A built-in gets six; a plug-in gets nine,
    // the three extra being the two for its properties and a separator.
    Strova::Reference<RAZ::Menu> menu = browser.OpenMenu(*ItemNamed(browser, Narrow(RecordOf("Gate").name)));
    std::vector<std::string> expected = {"Expand All", "Collapse All", "", "Add VST Folder", "Manage VST Folders", "Refresh (disabled)"};
    EXPECT_EQ(MenuTexts(*menu), expected) << "a built-in has no plug-in entries";

    menu = browser.OpenMenu(*ItemNamed(browser, "Duo"));
    expected = {"Expand All", "Collapse All", "", "Reset Properties (disabled)", "Edit Properties", "",
                "Add VST Folder", "Manage VST Folders", "Refresh (disabled)"};
    EXPECT_EQ(MenuTexts(*menu), expected) << "no user properties: nothing to reset or contribute";

    g_editorCalls.clear();
    // The hook is set for this one choice and cleared right after, so later tests do not reach the
    // recorder.
    g_showpluginpropertyeditor = &RecordEditor;
    Choose(*menu, "Edit Properties");
    g_showpluginpropertyeditor = nullptr;
    ASSERT_EQ(g_editorCalls.size(), 1u);
    // Built in the order of the record's versions, so the ids must arrive complete and in that
    // order.
    std::vector<Strova::u64> versions;
    for (const auto& version : RecordOf("Duo").versions) versions.push_back(version.value);
    EXPECT_EQ(g_editorCalls[0], versions) << "every version of the plug-in";
}
TEST_F(Browser, ADragFromAClickedEntryCarriesANewModule)
{
    ModelTest::Rig rig;
    Engine::RegisterEffectModules(Engine::AquireModuleFactory(rig.network).GetValue());
    PluginBrowser& browser = Open(rig);
    Click(browser.instrumentsButton);
    browser.OnUpdate();
    PluginBrowser::Item& gate = *ItemNamed(browser, Narrow(RecordOf("Gate").name));
    // The desktop gives the null instance when nothing is dragged, so the test compares addresses
    // with it and not with a null pointer.
    const RAZ::Object& none = *Strova::Detail::NullInstance<RAZ::Object>::instance;

    // Ten points each way is further than the drag that starts below, yet the press was not on an
    // entry, so nothing may start.
    browser.searchField.OnMouseClick(0);
    browser.searchField.OnMouseDrag(RAZ::Point(10, 10));
    EXPECT_EQ(&RAZ::Core::desktop->GetDragSource(), &none) << "no entry was clicked";

    gate.OnMouseClick(0);
    // The offsets 1 and -1 count as two points by their sizes; added with their signs they would
    // give 0.
    gate.OnMouseDrag(RAZ::Point(1, -1));
    EXPECT_EQ(&RAZ::Core::desktop->GetDragSource(), &none) << "two points is not yet a drag";
    gate.OnMouseDrag(RAZ::Point(2, 1));
    RAZ::Object& source = RAZ::Core::desktop->GetDragSource();
    ASSERT_NE(&source, &none);
    auto* module = dynamic_cast<Engine::Module*>(RAZ::GetDragPayload<Zove::Module>(source));
    ASSERT_NE(module, nullptr) << "the payload is a retained module";
    EXPECT_EQ(module->GetClass().classID, Engine::Gate::kClass.classID);
    source.CancelDrag();
    // The pane keeps the picture, and with it the module, until the next drag: it goes before the network.
    browsers.clear();
}
// The main view as the browser's "Manage VST Folders" sees it.
class DialogOwner : public RAZ::Object, public PrefsDialogOwner
{
public:
    Quib::PrefsDialog* GetPrefsDialog() override { return dialog; }
    void ShowPrefsDialog() override { ++shown; }
    Quib::PrefsDialog* dialog = nullptr;
    int shown = 0;
};

TEST_F(Browser, ManageFoldersShowsTheVstListOfTheFolderPageOfTheMainViewsDialog)
{
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    // The pane is still under the probe, which owns no dialog, so the call finds none and must
    // simply return.
    browser.ManageFolders();
    // Nothing to reach outside a main view, and nothing breaks.

    QuibTest::FakeHost host;
    // The dialog takes references to the owner and the instance, and the instance one to the host,
    // so those are made before what refers to them and destroyed after it.
    Strova::Reference<QuibTest::TestInstance> instance(new (*Strova::Detail::kStandardAllocator) QuibTest::TestInstance(host));
    Strova::Reference<DialogOwner> owner(new (*Strova::Detail::kStandardAllocator) DialogOwner());
    Strova::Reference<Quib::PrefsDialog> dialog(new (*Strova::Detail::kStandardAllocator) Quib::PrefsDialog(*owner, *instance));
    owner->dialog = dialog.Get();
    // This page is added first and takes index 0. The folder page gets index 1, so the test can
    // see that the dialog was switched to it.
    Strova::Reference<Quib::PrefsDialog::Page> other(
        new (*Strova::Detail::kStandardAllocator) Quib::PrefsDialog::Page(*dialog, Strova::ArrayViewOfType<const wchar_t>(L"Audio")));
    Strova::Reference<FolderDialog> folders(new (*Strova::Detail::kStandardAllocator) FolderDialog(*dialog, *rig.root));
    ASSERT_EQ(dialog->GetNumPages(), 2u);
    folders->AddFolderList(Strova::ArrayViewOfType<const wchar_t>(L"Favourites"), FolderDialog::kUserPaths, Strova::Key());
    // Starts on the favourites list, so that a VST list shown afterwards must come from
    // ManageFolders.
    folders->ShowPaths(FolderDialog::kUserPaths, Strova::Key());
    ASSERT_EQ(folders->folderLists[folders->current].type, FolderDialog::kUserPaths);
    // A plain object between the owner and the pane makes the pane look further up than its direct
    // parent.
    RAZ::Object holder;
    holder.SetParent(*owner);
    browser.SetParent(holder);

    browser.ManageFolders();
    EXPECT_EQ(owner->shown, 1);
    EXPECT_EQ(dialog->page, 1u) << "the folder page";
    ASSERT_LT(folders->current, folders->folderLists.GetSize());
    EXPECT_EQ(folders->folderLists[folders->current].type, FolderDialog::kVstPaths);
    // The pane outlives this test body in the fixture, while the holder and the owner do not, so
    // it is taken out of their tree here.
    browser.Detach();
    holder.Detach();
}
} // namespace

namespace
{
// The browser over Debian's plug-ins (scripts/packages.d/plugins.txt) as the registry's
// start-up scan finds them through the probing validator.
class RealScanBrowser : public Browser
{
protected:
    void SetUp() override
    {
        // Some plug-ins reach for an X server when they load: name one nobody serves.
        setenv("DISPLAY", ":65535", 1);
        Browser::SetUp();
        // Lets go of the registry that the base acquired, so that RunRealScan can start with a new
        // one; the check below makes sure that nothing else holds the old one.
        registry = Strova::Reference<Engine::PluginRegistry>();
        ASSERT_FALSE(Engine::PluginRegistry::IsAwake()) << "the scan needs a registry of its own";
        const std::string shared = home.Native("shared/");
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, Wide(shared).GetView());
        // Kept before the test's own services are installed, for TearDown to put back.
        previousHost = Engine::PluginHost::Get();
        InstallPluginHostServices();
        Engine::RegisterPluginFormats();
        const std::string vst = home.Native("plugins/");
        ModulesTest::LinkRealPlugins(shared, vst);
        // A fatal check inside LinkRealPlugins returns from that function alone, so its result has
        // to be asked for before the scan starts.
        if (HasFatalFailure()) return;
        registry = ModulesTest::RunRealScan(library->GetSettings(), vst, [this] { Tick(); });
        ASSERT_FALSE(registry.IsNull()) << "the scan ended";
        ASSERT_GE(registry->GetPlugins().GetSize(), 3u) << "both forms of the maximiser and the synth";
    }
    void TearDown() override
    {
        // The base goes first, so the panes, the database and the registry are released before the
        // formats and the host services are taken away.
        Browser::TearDown();
        Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
        Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST3"));
        Engine::PluginHost::Install(previousHost);
    }
    u32 Visible(const PluginBrowser& browser)
    {
        u32 visible = 0;
        for (const auto& item : browser.items) visible += RAZ::HasExited(*item.value) ? 0 : 1;
        return visible;
    }

    Engine::PluginHost::Services previousHost;
};

TEST_F(RealScanBrowser, ListsTheScannedPluginsBesideTheBuiltInsInTheirGroups)
{
    // With every optional module on, the catalogue has its 20 built-in rows.
    for (const char* feature : {"AudioPlayer", "EventProcessor", "Saturator"})
        GetFeatures().entries.push_back({Strova::Key(std::string_view(feature)).value, true});
    // The features were appended at the end, so the list is put in order again before Open
    // acquires the catalogue.
    std::sort(GetFeatures().entries.begin(), GetFeatures().entries.end());
    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    ModuleDatabaseImpl& db = static_cast<ModuleDatabaseImpl&>(Database());
    Click(browser.instrumentsButton);
    browser.OnUpdate();
    u32 builtIn = 0, scanned = 0;
    // Origin 0 marks a built-in row and other values count as scanned; the conditional picks the
    // counter to raise.
    for (const auto& record : db.records) (record.value.origin == 0 ? builtIn : scanned) += 1;
    EXPECT_EQ(builtIn, 20u);
    EXPECT_GE(scanned, 2u) << "the maximiser's two forms are one entry, the synth another";
    // The pane has one entry for a record. Two formats of a plug-in share a record, so scanned can
    // be lower than the number of plug-ins in the registry.
    EXPECT_EQ(browser.items.GetSize(), builtIn + scanned);
    EXPECT_EQ(Visible(browser), browser.items.GetSize()) << "every module with the type filter off";
    for (const Strova::Data::Dynamic& scan : registry->GetPlugins())
    {
        // Goes from the scanned plug-in to its record by id, so two forms of one plug-in lead to
        // the same entry and the same title.
        const Record* record = db.GetRecordByPluginID(ToInternalID(scan), nullptr);
        ASSERT_NE(record, nullptr) << Narrow(Field::GetPath(scan));
        PluginBrowser::Item* item = ItemNamed(browser, Narrow(record->name));
        ASSERT_NE(item, nullptr) << Narrow(record->name);
        // An entry sits under its company's title, or "No Vendor" without one.
        const std::string title = Narrow(RAZ::GetText(*item->vendor->header));
        EXPECT_EQ(title, record->vendor.GetSize() ? Narrow(record->vendor) : "No Vendor") << Narrow(record->name);
    }

    // Every plug-in here names its company; one whose vendor the user cleared has none.
    for (const Strova::Data::Dynamic& scan : registry->GetPlugins())
    {
        if (Narrow(Field::GetPath(scan)).find("amsynth") == std::string::npos) continue;
        // Changes the vendor in a copy and hands the full set back, so the other fields keep their
        // values.
        Strova::Data::Dynamic edited(db.GetProperties(ToInternalID(scan)));
        Field::SetField(edited, Field::kVendor, View(""));
        db.SetProperties(ToInternalID(scan), edited);
    }
    // Rebuilds the database at once instead of waiting for it. The pane is rebuilt after that,
    // since it lists what the records say.
    ModuleDatabaseImpl::DoRebuild(&db);
    browser.Rebuild();
    browser.OnUpdate();
    EXPECT_EQ(Shown(browser)["No Vendor"], (std::vector<std::string>{"amsynth"}));
    // Square brackets give an empty list for a title that is missing or marked hidden, so the
    // check holds in both cases.
    EXPECT_EQ(Shown(browser)["Nick Dowell"], (std::vector<std::string>{})) << "nothing left under its company";

    // Nothing scanned has a category: by category they are all "Uncategorised".
    browser.SetGrouping(true);
    browser.OnUpdate();
    for (const auto& record : db.records)
    {
        // Built-in rows may have a category of their own, so the check is for the scanned ones.
        if (record.value.origin == 0) continue;
        PluginBrowser::Item* item = ItemNamed(browser, Narrow(record.value.name));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Narrow(RAZ::GetText(*item->vendor->header)), "Uncategorised") << Narrow(record.value.name);
    }
}

TEST_F(RealScanBrowser, ADoubleClickOnAnEffectWithAnInstrumentVersionMakesTheInstrumentUnlessFxIsOn)
{
    ModuleDatabaseImpl& db = static_cast<ModuleDatabaseImpl&>(Database());
    // The maximiser's VST3 form is given an instrument's pins, as a plug-in shipped as both.
    const Record* both = nullptr;
    // Looks for a scanned plug-in with exactly two versions; if several fit, the last one is
    // taken.
    for (const auto& record : db.records)
        if (record.value.origin == 1 && record.value.versions.GetSize() == 2) both = &record.value;
    ASSERT_NE(both, nullptr) << "the two forms of one plug-in are one entry";
    // The name is copied so that the record can be fetched again after the rebuild, without
    // relying on the old pointer.
    const std::string name = Narrow(both->name);
    const u32 instrument = u32(ModulePins::Make(1, 0, 0, 1).GetValue());
    for (const auto& version : both->versions)
    {
        Strova::Data::Dynamic edited(db.GetProperties(version.value));
        // The VST2 form keeps its own pins, so the record ends up with one instrument version and
        // one effect version.
        if (Field::GetFormat(edited) != Engine::kFormatVST3.value) continue;
        Field::SetU32(edited, Field::kIO, instrument);
        const u8 flags = 1;
        Field::SetField(edited, Field::kFlags, {&flags, 1});
        db.SetProperties(version.value, edited);
    }
    ModuleDatabaseImpl::DoRebuild(&db);
    const Record& duo = RecordOf(name);
    ASSERT_EQ(duo.versions.GetSize(), 2u);
    u32 effect = 0;
    // The other version's pins come from the real plug-in and are not known beforehand, so they
    // are read here for the comparison.
    for (const auto& version : duo.versions)
        if (u32(version.key.GetValue()) != instrument) effect = u32(version.key.GetValue());
    ASSERT_NE(effect, 0u);
    ASSERT_NE(effect, instrument);

    ModelTest::Rig rig;
    PluginBrowser& browser = Open(rig);
    Click(browser.instrumentsButton);
    browser.OnUpdate();
    // The cases run in this order on one pane, and a press builds on the one before. The type
    // filter is off at first, Instruments switches it on, and FX then takes its place. A null
    // button means no press.
    const struct
    {
        RAZ::Button* button;
        u32 pins;
        const char* why;
    } cases[] = {{nullptr, instrument, "no type filter"},
                 {&browser.instrumentsButton, instrument, "Instruments"},
                 {&browser.fxButton, effect, "FX asks for the effect"}};
    for (const auto& c : cases)
    {
        if (c.button)
        {
            Click(*c.button);
            browser.OnUpdate();
        }
        PluginBrowser::Item* item = ItemNamed(browser, name);
        ASSERT_NE(item, nullptr) << c.why;
        ASSERT_FALSE(RAZ::HasExited(*item)) << c.why;
        // Emptied for each case, so that one double click must leave exactly one entry.
        probe->pins.clear();
        Click(*item, true);
        ASSERT_EQ(probe->pins.size(), 1u) << c.why;
        EXPECT_EQ(probe->pins[0], c.pins) << c.why;
    }
}

// A plug-in made by a double click is named as the module database names it, so replacing
// the focused module by it is a step that names both.
TEST_F(RealScanBrowser, ADoubleClickedPluginIsNamedAndItsReplaceStepNamesBothModules)
{
    ModuleDatabaseImpl& db = static_cast<ModuleDatabaseImpl&>(Database());
    std::string name;
    // Takes a scanned record without the instrument bit; if several fit, the last one is taken.
    for (const auto& record : db.records)
        if (record.value.origin == 1 && (record.value.typeFlags & 1) == 0) name = Narrow(record.value.name);
    ASSERT_FALSE(name.empty()) << "an effect among the scanned plug-ins";

    ModelTest::Rig rig;
    Engine::Group& group = rig.NewGroup(0, 0, 1, 1);
    Engine::Mixer& mixer = rig.NewMixer(group, "Mixer 4", 4);
    // Holds the mixer through the replace, so it does not depend on the group that gives it up.
    const Strova::Reference<Zove::Module, false> keep(&mixer);
    PluginBrowser& browser = Open(rig);
    Click(browser.instrumentsButton);
    browser.OnUpdate();
    PluginBrowser::Item* item = ItemNamed(browser, name);
    ASSERT_NE(item, nullptr) << name;
    // Declared after the rig, so the module is released before the rig and its network.
    Strova::Reference<Engine::Module, false> made;
    // The keeper points at a local variable, so it is set for the one double click and cleared
    // right after.
    probe->keeper = &made;
    Click(*item, true);
    probe->keeper = nullptr;
    ASSERT_FALSE(made.IsNull());
    EXPECT_EQ(Narrow(Engine::GetLabel(*made, Strova::ArrayViewOfType<const wchar_t>())), name);

    iGroup& edit = iStructure::Aquire(rig.network)->AquireInterface(group);
    Replace(edit, mixer, *made);
    // The label was checked above, so a wrong text here points to the replace step and not to the
    // naming of the plug-in.
    EXPECT_EQ(ModelTest::LastStep(rig.network),
              L"Replace Mixer 4 with " + std::wstring(name.begin(), name.end()));
}
} // namespace
