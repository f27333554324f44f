// The plug-in view's control panel over real record databases: a patch library of the
// namespace "Lirrow" served by the data layer's test back end, the user's presets in the local
// back end over a folder of the temporary home, and stand-in plug-ins in a project root.
#include "app/module_views/plugin/plugin_control_panel.h"
#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/module_views/plugin/tests/plugin_rig.h"

#include "app/folders.h"
#include "app/interface/tests/model_support.h"
#include "app/utilities.h"
#include "app/views/root_view.h"
#include "lirrow/library.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/tests/fake_plugin_host.h"
#include "engine/plugins/tests/fake_plugin_processor.h"
#include "engine/plugins/vst2.h"
#include "lirrow/views/local.h"
#include "nimbrel/local.h"
#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "platform/startup/startup.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/focus.h"
#include "strova/glx/library.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/plugins/vst2_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key, Strova::u8, Strova::u32;
using Tessaline::PluginControlPanel;
using Tessaline::PluginViewImpl;
using Tessaline::Engine::Plugin;
using namespace PluginViewTesting;

// The library's class key, which the panel also uses as the key of its cloud tab. The tests
// therefore compare it with database class keys, browser IDs and entries of the panel's key list.
constexpr u32 kLibraryClass = 0x32B3AB20u;
// The patch library's columns as far as the panel narrows them.
const char kLibrarySchema[] = R"(<Properties/>
<Structure>
  <UInt32 id="VSTs"/>
  <CString id="Name"/>
  <Enum id="Category"><Tag id="Bass"/><Tag id="Lead"/></Enum>
  <Tags id="Tags"><Tag id="warm"/></Tags>
</Structure>)";

// Copies the panel's tab keys into a vector, so that a test can compare both which tabs there are
// and their order. A tab's position in this list is also its index for Page and SelectTab.
std::vector<u32> Keys(const PluginControlPanel& panel) { return std::vector<u32>(panel.keys.begin(), panel.keys.end()); }

// Joins a record database session to the plug-in rig. SetUp registers the two sources the panel
// browses, and the helpers build a shown panel, fill the library or open the presets. What a test
// opens is held in the members below, so that TearDown can let it go in a fixed order.
class PluginControlPanelTest : public NimbrelTest::NimbrelFixture, protected PluginRig
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        // The toolkit of this test's application object.
        files = Strova::File::FileSystem::Create(false);
        // The file system comes first because the pool is created over it, and the toolkit library
        // is in turn acquired from the pool. TearDown releases the three the other way round.
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("panel"), *files);
        toolkit = &RAZ::AquireLibrary(*pool, RAZ::Core::Configuration());
        Open();
        // The schema is stored under the class key before any test retrieves the library. The
        // tests then wait for the "VSTs" column it declares to appear.
        NimbrelTest::TestDB::schemas[kLibraryClass] = kLibrarySchema;
        session->RegisterNamespace(NimbrelTest::View("Lirrow"), &Nimbrel::EnumNull, &Nimbrel::Create<NimbrelTest::TestDB>);
        // Registers the local back end's extension for the file ending "tsvst". The save tests
        // give their files this ending, and one of them later casts the presets database's first
        // extension to this type to ask for a file's path.
        Tessaline::Lirrow::RegisterLocal({Strova::Array<wchar_t>(Strova::MakeView(L"tsvst"))});
    }
    void TearDown() override
    {
        // Views go first: a test may have attached one to the window's content, so it leaves its
        // parent before its reference is dropped.
        for (auto& view : views)
            static_cast<RAZ::Object&>(*view).Detach();
        views.clear();
        // Tests that the optional is filled, which is so just in tests that called Window(). The
        // resets then run from the inside out: content, toolkit window, and last the platform
        // window that the toolkit window was built on.
        if (content) (*content)->Detach();
        content.reset();
        window.reset();
        platform.reset();
        // Let go before the base fixture's TearDown, because a database reference must not outlive
        // the session it was retrieved from.
        presets.reset();
        toolkit = Strova::Reference<RAZ::Library>();
        pool = Strova::Reference<Strova::File::ResourcePool>();
        files = Strova::Reference<Strova::File::FileSystem>();
        NimbrelFixture::TearDown();
    }
    // The view in the rack, its panel built.
    PluginViewImpl& Shown(Plugin& module)
    {
        // The panel is not there as soon as the view is. The view is first told that it sits in
        // the rack, and the OnUpdate after that builds the panel, so both calls have to come
        // before anything reads controlPanel. The check is an EXPECT because gtest's ASSERT macros
        // can't be used in a function that returns a value.
        PluginViewImpl& view = View(module);
        Tessaline::Editor::SetViewContext rack(Tessaline::kViewContextRack, Strova::Flags<u8>(0));
        view.Send(rack, view);
        view.OnUpdate();
        EXPECT_FALSE(view.controlPanel.IsNull());
        return view;
    }
    static Testing::FakePluginSpec Synth(std::vector<u8> id = {0x32, 0x58, 0x4D, 0x5A})
    {
        Testing::FakePluginSpec spec;
        spec.synth = true;
        spec.id = std::move(id);
        return spec;
    }
    static Nimbrel::DatabaseView& Page(PluginControlPanel& panel, u32 index)
    {
        // The index is a tab position. Tab 0 is the parameter list and not a database view, so
        // callers start at 1; the cast below relies on that.
        RAZ::Object& page = panel.pages->GetItem(index);
        EXPECT_TRUE(page.Is<Nimbrel::DatabaseView>()) << "tab " << index;
        return static_cast<Nimbrel::DatabaseView&>(page);
    }
    // A toolkit window the views attach to.
    RAZ::Object& Window()
    {
        // The platform window has to exist before the toolkit window that takes it, and the
        // content object before it is set. Attaching a view to the returned content is what makes
        // a panel count as shown.
        platform.emplace(Strova::System::Window::Create(3u | 4u, false));
        window.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Window(**platform, Strova::Detail::gNullObject));
        content.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        (*window)->SetContent(**content);
        (*content)->SetRect(RAZ::Rect(0, 0, 1200, 800));
        return **content;
    }
    // Adds one patch made for the plug-in with the given identifier word. The value types match
    // the schema's columns, UInt32 for "VSTs" and CString for "Name"; category and tags are left
    // out. Callers that go on to read query results mark the table as changed after their last
    // patch.
    static void Patch(Nimbrel::Database& library, u32 plugin, const std::string& name)
    {
        Strova::File::PropertySet metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Key("VSTs"), plugin, false);
        Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), NimbrelTest::View(name), false);
        Nimbrel::Database::Chunks chunks;
        chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(metadata));
        library.AddItem(chunks);
    }
    static Nimbrel::ConstRecord RecordAt(const Quib::Database::Table& table, u32 row)
    {
        // Records lie one after another in a single block, so a row's address is the start plus
        // row times record size: with 40-byte records, row 2 begins at byte 80. The row is widened
        // first so that the product is worked out in 64 bits.
        return Nimbrel::ConstRecord(table, const_cast<u8*>(table.GetRecords().GetData()) + Strova::u64(row) * table.GetRecordSize(),
                                    true);
    }
    // The names a browser lists at this moment, after its query's narrowing. The result rows are
    // indices into the table, not records, hence RecordAt. Sorting frees the expectations from the
    // order of the results, so expected lists must be written in alphabetical order.
    static std::vector<std::string> Names(const Nimbrel::DatabaseView& browser)
    {
        std::vector<std::string> names;
        const Nimbrel::Query::Results& results = browser.GetQuery().GetResults();
        for (u32 row : results.rows)
        {
            const auto text = Tessaline::Lirrow::GetRecordText(RecordAt(*results.table, row), Key("Name"));
            names.emplace_back(text.data, text.size);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the header slot holds now, or null when it is empty. Compared with Button below, it
    // tells whether the save button is on show; both return the same base pointer type for that
    // comparison.
    static const RAZ::Core::Object* InSlot(const PluginControlPanel& panel) { return panel.headerSlot->GetFirstChild(); }
    static const RAZ::Core::Object* Button(const PluginControlPanel& panel) { return panel.saveButton.Get(); }
    // The user presets' local database over the folder, scanned.
    Nimbrel::Database& Presets(const std::string& folder)
    {
        // The folder is made before its path is added, so that the scan finds it. There are two
        // waits: one for the database to settle after it is retrieved, and one for the work that
        // adding the path sets off. The member keeps the database alive until TearDown.
        std::filesystem::create_directories(Home(folder));
        presets.emplace(session->Retrieve(Key("local"), Key(2u)));
        Nimbrel::Database& local = **presets;
        EXPECT_TRUE(local.Is<Nimbrel::Local::Database>());
        EXPECT_TRUE(TickUntil([&] { return !local.IsBusy(); }));
        Nimbrel::Local::AddPath(static_cast<Nimbrel::Local::Database&>(local), Strova::ToWString(NimbrelTest::View(Home(folder) + "/")));
        EXPECT_TRUE(TickUntil([&] { return !local.IsBusy(); }));
        return local;
    }

    // The presets database with no folder of its own, and the default user presets folder made.
    Nimbrel::Local::Database& PresetsWithoutFolders(std::string& common)
    {
        // Starts from a database that has no paths, which is checked here because the tests count
        // the folders added later. The default folder's name comes back through the argument;
        // callers put a file name straight after it, so it has to end in a separator.
        presets.emplace(session->Retrieve(Key("local"), Key(2u)));
        Nimbrel::Database& local = **presets;
        EXPECT_TRUE(TickUntil([&] { return !local.IsBusy(); }));
        auto& folders = static_cast<Nimbrel::Local::Database&>(local);
        EXPECT_EQ(folders.GetPaths().size, 0u);
        common = Strova::ToCString(Tessaline::GetUserCommonPresetsFolder().GetView()).GetData();
        std::filesystem::create_directories(common);
        return folders;
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<RAZ::Library> toolkit;
    std::optional<Strova::Reference<Strova::System::Window>> platform;
    std::optional<Strova::Reference<RAZ::Window>> window;
    std::optional<Strova::Reference<RAZ::Object>> content;
    // Optional: a default reference holds the session's null database, which ends with it.
    std::optional<Strova::Reference<Nimbrel::Database>> presets;
};

TEST_F(PluginControlPanelTest, AnInstrumentBrowsesItsPatchesInTheCloudTabAndAnEffectHasFilesOnly)
{
    Nimbrel::Database& library = *session->Retrieve(Key("Lirrow"), Key(kLibraryClass));
    // The library is ready for patches once it is idle and its table has the "VSTs" column that
    // Patch fills and the panel narrows by.
    ASSERT_TRUE(TickUntil([&] { return !library.IsBusy() && library.GetTable().FindColumn(Key("VSTs")); }));
    // Two patches carry the instrument's own word 0x5A4D5832. The other two are one above and one
    // below it, so a comparison that was off by one or matched a range would let a wrong name
    // through.
    Patch(library, 0x5A4D5832u, "Own Bass");
    Patch(library, 0x5A4D5832u, "Own Lead");
    Patch(library, 0x5A4D5833u, "Neighbour");
    Patch(library, 0x5A4D5831u, "Other");
    library.GetTable().MarkChanged();

    PluginViewImpl& instrument = Shown(Hosted("Synth.so", Synth()));
    PluginControlPanel& panel = *instrument.controlPanel;
    ASSERT_EQ(Keys(panel), (std::vector<u32>{Key("Parameters").value, kLibraryClass, 2u}));
    Nimbrel::DatabaseView& cloud = Page(panel, 1);
    EXPECT_EQ(cloud.GetDatabase().GetDomain(), Key("Lirrow"));
    EXPECT_EQ(cloud.GetDatabase().GetClassKey(), Key(kLibraryClass));
    EXPECT_EQ(cloud.GetID(), Key(kLibraryClass));
    EXPECT_EQ(Names(cloud), (std::vector<std::string>{"Own Bass", "Own Lead"}))
        << "the plug-in's identifier word exactly, not its neighbours";
    // The first condition of a stage names the column it narrows. The plug-in's own stage must
    // come before category and tags, so that those choose among this plug-in's patches.
    const auto stages = cloud.GetQuery().GetStages();
    std::vector<u32> heads;
    for (const Nimbrel::Query::Stage& stage : stages) heads.push_back(stage[0].key.value);
    EXPECT_EQ(heads, (std::vector<u32>{Key("VSTs").value, Key("Category").value, Key("Tags").value}));
    Nimbrel::DatabaseView& files = Page(panel, 2);
    EXPECT_EQ(files.GetDatabase().GetDomain(), Key("local"));
    EXPECT_EQ(files.GetDatabase().GetClassKey(), Key(2u));

    // Hosted without a synth spec, so the panel has no cloud tab and the files tab moves up from
    // index 2 to index 1.
    PluginViewImpl& effect = Shown(Hosted("Fx.so"));
    ASSERT_EQ(Keys(*effect.controlPanel), (std::vector<u32>{Key("Parameters").value, 2u}));
    EXPECT_EQ(effect.controlPanel->pages->GetNumItems(), 2u);
    EXPECT_EQ(Page(*effect.controlPanel, 1).GetDatabase().GetClassKey(), Key(2u));
    EXPECT_EQ(effect.controlPanel->pages->GetItem(0).Is<Nimbrel::DatabaseView>(), false) << "the parameter list first";
}

TEST_F(PluginControlPanelTest, TheRecordingVst2PluginGetsItsPatchesInACloudTabOnlyAsASynth)
{
    Nimbrel::Database& library = *session->Retrieve(Key("Lirrow"), Key(kLibraryClass));
    ASSERT_TRUE(TickUntil([&] { return !library.IsBusy() && library.GetTable().FindColumn(Key("VSTs")); }));
    Patch(library, 0x5A4D5832u, "Fixture Keys");
    Patch(library, 0x5A4D5833u, "Another");
    library.GetTable().MarkChanged();
    VST2::RegisterFormat();
    const Strova::Array<wchar_t> path = Strova::ToWString(Strova::ArrayViewOfType<const char>(TESSALINE_VST2_FIXTURE));
    Strova::Reference<Strova::System::DynamicLibrary> fixture = Strova::System::DynamicLibrary::Create(path.GetView());
    ASSERT_TRUE(fixture->Status());
    reinterpret_cast<void (*)()>(fixture->GetFunction("FixtureReset"))();
    // Two steps: GetFunction gives the address of FixtureControl, and calling that gives the
    // control block inside the loaded library. Writing to the block changes what the plug-in
    // reports about itself.
    Testing::Vst2Fixture::Control& control =
        *reinterpret_cast<Testing::Vst2Fixture::ControlProc>(fixture->GetFunction("FixtureControl"))();
    const u8 id[] = {0x32, 0x58, 0x4D, 0x5A};
    std::vector<std::vector<u32>> tabs;
    for (bool synth : {true, false})
    {
        // Set before Open, so that the plug-in is loaded with these flags. Path and identifier are
        // the same in both rounds, which leaves the synth flag as the one difference that can
        // account for the cloud tab.
        control.flags = Platform::Vst2::effFlagsCanReplacing | (synth ? Platform::Vst2::effFlagsIsSynth : 0);
        Plugin* module = Plugin::Create(rig.network);
        module->Open(path.GetView(), Key("VST2"), Strova::ArrayViewOfType<const u8>(id, 4));
        rig.root->AddModule(*module);
        ASSERT_EQ(module->GetProcessor().IsSynth(), synth);
        PluginControlPanel& panel = *Shown(*module).controlPanel;
        tabs.push_back(Keys(panel));
        // The returned view is not needed here; the call is made for the check inside Page that
        // the tab is a database view.
        for (u32 i = 1; i < panel.pages->GetNumItems(); ++i) Page(panel, i);
        if (synth)
        {
            EXPECT_EQ(Names(Page(panel, 1)), std::vector<std::string>{"Fixture Keys"});
        }
    }
    EXPECT_EQ(tabs, (std::vector<std::vector<u32>>{{Key("Parameters").value, kLibraryClass, 2u}, {Key("Parameters").value, 2u}}));
    // Format registration is shared by the whole process, so it is taken back for the tests that
    // follow.
    Tessaline::Engine::PluginProcessor::UnregisterFormat(Key("VST2"));
}

TEST_F(PluginControlPanelTest, AnEmptyPatchLibraryWaitsWhileShownAndNarrowsAgainOnItsFirstResults)
{
    Nimbrel::Database& library = *session->Retrieve(Key("Lirrow"), Key(kLibraryClass));
    ASSERT_TRUE(TickUntil([&] { return !library.IsBusy() && library.GetTable().FindColumn(Key("VSTs")); }));
    // The library has no patches yet, so the panel starts out waiting. The identifier {7, 0} is
    // shorter than a word and is filled up with zeros, which makes it 7.
    PluginViewImpl& view = Shown(Hosted("Late.so", Synth({7, 0})));
    PluginControlPanel& panel = *view.controlPanel;
    EXPECT_TRUE(panel.waitingForLirrow);
    EXPECT_FALSE(panel.lirrowListener.IsConnected()) << "nothing listens before the panel is shown";
    view.SetParent(Window());
    EXPECT_TRUE(panel.lirrowListener.IsConnected());

    // The user's own narrowing is replaced by the plug-in's once results come.
    Nimbrel::DatabaseView& cloud = Page(panel, 1);
    cloud.GetQuery().RemoveStage(Key("VSTs"));
    // A notification alone doesn't end the wait: the library is still empty, so the panel must go
    // on waiting.
    library.messages.Notify(Strova::ArrayViewOfType<const wchar_t>());
    EXPECT_TRUE(panel.waitingForLirrow) << "still no results";
    // With the "VSTs" stage removed above, both patches would be listed. Finding "Seven" alone at
    // the end shows that the panel put its own stage back when the first results came.
    Patch(library, 7u, "Seven");
    Patch(library, 8u, "Eight");
    library.GetTable().MarkChanged();
    library.messages.Notify(Strova::ArrayViewOfType<const wchar_t>());
    EXPECT_FALSE(panel.waitingForLirrow);
    EXPECT_FALSE(panel.lirrowListener.IsConnected()) << "the wait ends for good";
    EXPECT_EQ(Names(cloud), std::vector<std::string>{"Seven"}) << "a two-byte identifier is its word with zeros";
}

TEST_F(PluginControlPanelTest, TheFilesTabsSaveButtonSavesAPresetThatIsListedAndLoadsBack)
{
    Nimbrel::Database& local = Presets("presets");
    Testing::FakePluginSpec spec;
    spec.state = {4, 5, 6};
    Plugin& module = Hosted("Saved.so", spec);
    PluginViewImpl& view = Shown(module);
    PluginControlPanel& panel = *view.controlPanel;
    ASSERT_EQ(panel.pages->GetNumItems(), 2u);
    Nimbrel::DatabaseView& files = Page(panel, 1);
    EXPECT_EQ(&files.GetDatabase(), &local);
    EXPECT_TRUE(Names(files).empty());

    EXPECT_EQ(InSlot(panel), nullptr) << "the parameters keep no button";
    panel.SelectTab(1);
    EXPECT_EQ(InSlot(panel), Button(panel)) << "the presets tab shows its save button";
    panel.SelectTab(0);
    EXPECT_EQ(InSlot(panel), nullptr) << "and takes it away again";
    panel.SelectTab(1);

    const std::string path = Home("presets/Warm Pad.tsvst");
    // The click opens the save dialog, and the fake takes its answer from this queue, so the
    // answer has to be there before the press is sent.
    Platform::Startup::GetFakes()->panels.answers.push_back({true, path});
    RAZ::MouseDownMsg press;
    EXPECT_FALSE(RAZ::Detail::IsNull(panel.saveButton->Emit(press)));
    EXPECT_TRUE(std::filesystem::exists(path));
    // Being idle is not enough, since the database may also be idle before the rescan has begun.
    // The wait therefore asks for a listed name as well.
    ASSERT_TRUE(TickUntil([&] { return !local.IsBusy() && !Names(files).empty(); })) << "the click rescans the presets";
    EXPECT_EQ(Names(files), std::vector<std::string>{"Warm Pad"});

    auto& extension = static_cast<Tessaline::Lirrow::Local&>(*local.GetExtensions()[0]);
    const Nimbrel::Query::Results& results = files.GetQuery().GetResults();
    // The path is worked out from the listed record and used for loading, so the test covers the
    // way from a row in the browser back to the file, not just the file that was written.
    const Strova::Array<wchar_t> listed = extension.GetItemPath(RecordAt(*results.table, results.rows[0]));
    EXPECT_EQ(Strova::ToCString(listed.GetView()).GetData(), path);
    ASSERT_TRUE(view.Open(listed.GetView()));
    const auto& processor = dynamic_cast<const Testing::RecordingProcessor&>(module.GetProcessor());
    EXPECT_EQ(processor.decoded, (std::vector<u8>{4, 5, 6})) << "the plug-in's state comes back from the file";

}

// A presets database without folders: the save dialog opens in the default user presets
// folder, and the first save there makes it the database's folder, so the preset is listed.
TEST_F(PluginControlPanelTest, APresetSavedIntoNoFolderOfTheDatabaseAddsTheOneItWentTo)
{
    std::string common;
    Nimbrel::Local::Database& folders = PresetsWithoutFolders(common);
    Nimbrel::Database& local = folders;
    PluginViewImpl& view = Shown(Hosted("Saved.so"));
    PluginControlPanel& panel = *view.controlPanel;
    panel.SelectTab(1);
    Nimbrel::DatabaseView& files = Page(panel, 1);
    RAZ::MouseDownMsg press;
    // The second round finds the folder already in the database and must not add it again. The
    // order of the names matters: the list is sorted, so "Dark Lead" comes last once it is listed,
    // and back() then shows the newest preset.
    for (const char* name : {"Bright Lead", "Dark Lead"})
    {
        Platform::Startup::GetFakes()->panels.answers.push_back({true, common + name + ".tsvst"});
        EXPECT_FALSE(RAZ::Detail::IsNull(panel.saveButton->Emit(press)));
        ASSERT_TRUE(TickUntil([&] { return !local.IsBusy() && !Names(files).empty() && Names(files).back() == name; }))
            << name << " is listed";
        ASSERT_EQ(folders.GetPaths().size, 1u) << "added once";
        EXPECT_EQ(Strova::ToCString(folders.GetPaths()[0].GetView()).GetData(), common);
    }
    EXPECT_EQ(Names(files), (std::vector<std::string>{"Bright Lead", "Dark Lead"}));
}

// Presets saved another way (a key, the file menu) into the user presets folder are listed
// once the Files tab is looked at, whether the database had that folder yet or not.
TEST_F(PluginControlPanelTest, PresetsSavedWithoutTheTabsButtonAreListedWhenTheTabIsShown)
{
    std::string common;
    Nimbrel::Local::Database& folders = PresetsWithoutFolders(common);
    PluginViewImpl& view = Shown(Hosted("Keyed.so"));
    PluginControlPanel& panel = *view.controlPanel;
    Nimbrel::DatabaseView& files = Page(panel, 1);
    // Saves through the view's own SaveAs and leaves the tab's button alone, so nothing done by
    // the button's click can explain a preset being listed later.
    auto saveAs = [&](const char* name)
    {
        Platform::Startup::GetFakes()->panels.answers.push_back({true, common + name + ".tsvst"});
        view.SaveAs(0u);
        EXPECT_TRUE(std::filesystem::exists(common + name + ".tsvst"));
    };
    auto listed = [&](std::vector<std::string> names)
    { return TickUntil([&] { return !folders.IsBusy() && Names(files) == names; }); };

    saveAs("Bright Lead");
    panel.SelectTab(1);
    EXPECT_TRUE(listed({"Bright Lead"})) << "the database takes in the folder it was saved to";
    ASSERT_EQ(folders.GetPaths().size, 1u);
    EXPECT_EQ(Strova::ToCString(folders.GetPaths()[0].GetView()).GetData(), common);

    // Saved while the tab shows: looking at it again lists it.
    saveAs("Dark Lead");
    // Leaves the tab and returns to it, because the new preset is looked for when the tab is
    // shown. The folder count must stay at one.
    panel.SelectTab(0);
    panel.SelectTab(1);
    EXPECT_TRUE(listed({"Bright Lead", "Dark Lead"}));
    EXPECT_EQ(folders.GetPaths().size, 1u);
}

TEST_F(PluginControlPanelTest, TheStoredRecordsHoldEachTabsStateAndComeBackWithTheModule)
{
    Presets("kept");
    Plugin& module = Hosted("Kept.so", Synth());
    PluginViewImpl& view = Shown(module);
    PluginControlPanel& panel = *view.controlPanel;
    panel.SelectTab(2);
    Strova::Array<wchar_t> text(Strova::MakeView(L"pad"));
    // The two browsers get different search texts, "pad" and "lead", so records stored under the
    // wrong tab would show up when they are read back.
    Page(panel, 2).GetQuery().SetQuickSearch(text);
    Strova::Array<wchar_t> lead(Strova::MakeView(L"lead"));
    Page(panel, 1).GetQuery().SetQuickSearch(lead);
    // Encoding the module makes the panel write its state into the module's metadata, where the
    // next lines look for it.
    ModelTest::Rig::Encode(module);

    const Strova::Array<u8>* stored = Tessaline::QueryBytes(module.GetMetaData(), Key("ControlPanel"));
    ASSERT_NE(stored, nullptr);
    // The stored bytes are nested: an outer frame holds the version and a body, and the body holds
    // the selected tab and one record per tab.
    Tessaline::PluginRecords::Chunk chunk;
    ASSERT_TRUE(Tessaline::PluginRecords::ReadChunk(stored->GetView(), chunk));
    EXPECT_EQ(chunk.version, 1u);
    Tessaline::PluginRecords::PanelState state;
    ASSERT_TRUE(Tessaline::PluginRecords::DecodePanel(chunk.body, state));
    EXPECT_EQ(state.tab, 2u);
    ASSERT_EQ(state.records.GetSize(), 3u);
    // Starts at 1 because record 0 belongs to the parameter list, which Page can't return.
    for (u32 i = 1; i < 3; ++i)
    {
        Strova::Array<u8> own;
        Strova::Data::Encoder encoder(own);
        Page(panel, i).Encode(encoder);
        EXPECT_EQ(state.records[i].key, panel.keys[i]);
        EXPECT_EQ(std::vector<u8>(state.records[i].body.begin(), state.records[i].body.end()),
                  std::vector<u8>(own.begin(), own.end()))
            << "tab " << i << " keeps the browser's own encoding";
        // Two empty encodings would also compare equal, so this makes sure the comparison above
        // was about real content.
        EXPECT_FALSE(own.Empty());
    }

    PluginViewImpl& again = Shown(module);
    EXPECT_EQ(again.controlPanel->GetTab(), 2u);
    EXPECT_EQ(KitTest::Narrow(Page(*again.controlPanel, 2).GetQuery().GetQuickSearch()), "pad");
    EXPECT_EQ(KitTest::Narrow(Page(*again.controlPanel, 1).GetQuery().GetQuickSearch()), "lead");
    EXPECT_EQ(InSlot(*again.controlPanel), Button(*again.controlPanel)) << "the restored tab shows its button";

    // A loaded chunk whose first record matches no tab leaves the records after it readable.
    const u8 junk[] = {1, 2, 3};
    Strova::Array<u8> files;
    Strova::Data::Encoder encoder(files);
    Strova::Array<wchar_t> other(Strova::MakeView(L"bass"));
    Page(*again.controlPanel, 2).GetQuery().SetQuickSearch(other);
    Page(*again.controlPanel, 2).Encode(encoder);
    // Key 99 belongs to no tab and its three bytes are no browser state; key 2 is the files tab.
    // The reader has to step over the first record by its length to reach the second. The selected
    // tab is given as 0, so that the change from tab 2 can be seen.
    const Tessaline::PluginRecords::PanelRecord records[] = {{99u, {junk, 3}}, {2u, files.GetView()}};
    const Strova::Array<u8> body = Tessaline::PluginRecords::EncodePanel(0, {records, 2});
    const Strova::Array<u8> framed = Tessaline::PluginRecords::FrameChunk(1, body.GetView());
    Tessaline::StoreBytes(module.GetMetaData(), Key("ControlPanel"), framed.GetView());
    // Tells listeners that the metadata has been decoded, as after a load. The check is made on
    // the first panel, whose files tab still searched for "pad", so "bass" can have reached it
    // just through the stored chunk.
    module.GetMetaData().GetSignal().Notify(PluginControlPanel::kDecoded);
    EXPECT_EQ(KitTest::Narrow(Page(panel, 2).GetQuery().GetQuickSearch()), "bass");
    EXPECT_EQ(panel.GetTab(), 0u);
}
} // namespace
