// The plug-in view over a recording module database and hosted stand-in plug-ins in a project
// root: the information block and the tile, the parameter list, and the "File" menu's versions,
// properties, beta items and preset import.
#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/module_views/plugin/tests/plugin_rig.h"
#include "nimbrel/views/database_view.h"

#include "app/interface/tests/model_support.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/interface/structure.h"
#include "app/views/drag_cache.h"
#include "strova/glx/drag_payload.h"
#include "app/ui/control.h"
#include "strova/glx/selector.h"
#include "app/utilities.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/tests/fake_plugin_host.h"
#include "engine/plugins/tests/fake_plugin_processor.h"
#include "platform/startup/startup.h"
#include "quib/kit/notifications.h"
#include "strova/file/key_map.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/kit/tests/clock_window.h"
#include "strova/glx/enter_exit.h"
#include "strova/core/convert.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/style_record.h"
#include "strova/glx/focus.h"
#include "app/module_views/view_styles.h"
#include "app/views/root_view.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::PluginID;
using Tessaline::PluginViewImpl;
using Tessaline::Engine::Plugin;
using namespace PluginViewTesting;
using EditorTest::RecordingMenu;

// Emit hands back the object that took the message, or the null object when none did. Press
// therefore returns true only if the item reacted to the mouse press.
bool Press(RAZ::Object& item)
{
    RAZ::MouseDownMsg press;
    return !RAZ::Detail::IsNull(item.Emit(press));
}

// Records the folder events that rise from the view.
class Parent : public RAZ::Object
{
public:
    // Only the browse event counts as handled. Every other message gets false, so the recorder
    // does not swallow what else rises from the view.
    bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
    {
        if (message.key != PluginViewImpl::kBrowseToEvent) return false;
        const auto* path = RAZ::FindArgument<Strova::Array<wchar_t>>(message, Key("path"));
        folders.push_back(path ? Strova::ToCString(*path).GetData() : std::string("<none>"));
        return true;
    }
    std::vector<std::string> folders;
};

class PluginCommandsTest : public ::testing::Test, protected PluginRig
{
protected:
    // The kit's world must exist before a test makes any object, because default references rely
    // on its null instances.
    void SetUp() override { KitTest::World::Get(); }
    void TearDown() override
    {
        // The feature entries live outside the fixture. Left in place, the beta flag one test sets
        // would still be on in the next.
        Tessaline::GetFeatures().entries.clear();
        // Views and loose modules are released here, while the rig's other members are still
        // alive, instead of in the order in which the members are destroyed.
        views.clear();
        loose.clear();
    }
    // Each call fills a new menu from the state at that moment, so a test asks again after a
    // change to see new check marks. The menu owns the entries and submenus found in it, so the
    // reference must be held as long as they are used.
    Strova::Reference<RecordingMenu> Menu(PluginViewImpl& view)
    {
        Strova::Reference<RecordingMenu> menu = KitTest::Make<RecordingMenu>();
        view.PopulatePluginMenu(*menu, false);
        return menu;
    }
    // The record of the view's plug-in with a second version beside it.
    PluginID TwoVersions(PluginViewImpl& view, const std::string& otherPath)
    {
        // XOR with a non-zero constant always gives an ID different from the view's own, and the
        // same one on each run.
        const PluginID own = view.GetPluginID(), other = own ^ 0x55ull;
        database->Add(1, 2, L"Maker", L"Plug", {{Tessaline::ModulePins{}, own}, {Tessaline::ModulePins{}, other}}, 7);
        // The path differs from the hosted file's name on purpose: the menu test hosts Menu.so but
        // finds "Own.so", which shows that the label comes from the record.
        Tessaline::Engine::PluginRecord::SetPath(database->stored[own],
                                                 Strova::ToWString(Strova::ArrayViewOfType<const char>("/p/Own.so")).GetView());
        Properties& record = database->stored[other];
        Tessaline::Engine::PluginRecord::SetPath(record, Strova::ToWString(Strova::ArrayViewOfType<const char>(otherPath.c_str())).GetView());
        // Format and flags are set on the second record only. In the menu it reads "VSTi | VST3",
        // while the view's own record reads "FX | VST2".
        Tessaline::Engine::PluginRecord::SetU32(record, Tessaline::Engine::PluginRecord::kFormat, Key("VST3").value);
        Tessaline::Engine::PluginRecord::SetU32(record, Tessaline::Engine::PluginRecord::kFlags, 1);
        // The length 4 must be given, since a string built from the bare literal would end at its
        // first zero byte and hold one byte. The four bytes match the ID {2, 0, 0, 0} of the
        // plug-in described in the version test.
        Put(record, Tessaline::Engine::PluginRecord::kPluginID, std::string("\x02\x00\x00\x00", 4));
        return other;
    }
};

// Returns the lines from the first match to the end, so a comparison also catches an unexpected
// item at the bottom of the menu. If no line matches, the result is empty.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first)
{
    auto at = std::find(lines.begin(), lines.end(), first);
    return std::vector<std::string>(at, lines.end());
}

TEST_F(PluginCommandsTest, TheMenusDatabaseItemsFollowTheRecordTheUserAndTheBetaFeature)
{
    PluginViewImpl& view = View(Hosted("Menu.so"));
    const PluginID id = view.GetPluginID();
    auto plain = Menu(view);
    // The first menu is read before the database has any record for the plug-in; the same view is
    // asked again below, after the records are added.
    EXPECT_EQ(plain->Find("Select Version >"), nullptr) << "no record";
    EXPECT_EQ(From(plain->Lines(), "Thumbnail >"),
              (std::vector<std::string>{"Thumbnail >", "Edit Properties", "Reset Properties (disabled)"}))
        << "no user values, no submitting, no beta items";

    // Each of the next steps unlocks something different: the two records bring the version
    // submenu, the user value enables "Reset Properties", canUpdate brings "Submit to Database",
    // and the feature entry brings the beta items.
    TwoVersions(view, "/p/Other.vst3");
    // The name goes into the user's values and not into the stored record, as only a user value
    // gives the reset something to clear.
    Put(database->user[id], Key("Name"), "Mine");
    database->canUpdate = true;
    Tessaline::GetFeatures().entries = {{PluginViewImpl::kBetaFeature.value, true}};
    auto full = Menu(view);
    const std::vector<std::string> lines = full->Lines();
    EXPECT_EQ(From(lines, "Select Version >").front(), "Select Version >");
    EXPECT_EQ(From(lines, "Thumbnail >"),
              (std::vector<std::string>{"Thumbnail >", "Edit Properties", "Reset Properties", "Submit to Database",
                                        "Export Plugin Info XML", "-", "Fast Recall (potentially unstable!)"}));
    EXPECT_NE(full->Find("Collect Presets"), nullptr) << "no programs, beta on";
    // This refers into the menu held by full, so full must outlive it.
    const RecordingMenu& versions = *full->Find("Select Version >")->submenu;
    ASSERT_EQ(versions.entries.size(), 2u);
    ASSERT_NE(versions.Find("Own.so (0 out | FX | VST2)"), nullptr);
    EXPECT_TRUE(versions.Find("Own.so (0 out | FX | VST2)")->object->CheckState(RAZ::Object::kSelected)) << "the current version";
    ASSERT_NE(versions.Find("Other.vst3 (0 out | VSTi | VST3)"), nullptr);
    EXPECT_FALSE(versions.Find("Other.vst3 (0 out | VSTi | VST3)")->object->CheckState(RAZ::Object::kSelected));

    Press(*full->Find("Reset Properties")->object);
    Press(*full->Find("Submit to Database")->object);
    // The whole list is compared: one press must give exactly one call, and for the view's own ID,
    // not for the other version's.
    EXPECT_EQ(database->cleared, std::vector<PluginID>{id});
    EXPECT_EQ(database->submitted, std::vector<PluginID>{id});
    Press(*full->Find("Fast Recall (potentially unstable!)")->object);
    EXPECT_EQ(Text(database->stored[id], "FastRecall"), std::string(1, '\x01'));
    // The path "/p/Own.so" has 9 characters of two bytes each, which makes 18. A toggle that
    // rewrote the record with its own value alone would lose them.
    EXPECT_EQ(Text(database->stored[id], "Path").size(), 18u) << "the other values stay";
    EXPECT_TRUE(Menu(view)->Find("Fast Recall (potentially unstable!)")->object->CheckState(RAZ::Object::kSelected));
    // Switching off stores a zero byte under the same key; the value is not removed from the
    // record.
    view.ToggleFastRecall();
    EXPECT_EQ(Text(database->stored[id], "FastRecall"), std::string(1, '\x00'));
}

TEST_F(PluginCommandsTest, ChoosingAVersionMarksTheDefaultAndReplacesTheModuleInOneUndoStep)
{
    Plugin& module = Hosted("Own.so");
    PluginViewImpl& view = View(module);
    const PluginID own = view.GetPluginID();
    const std::string otherPath = host.root.Native("Other.so");
    // The second version needs a file on disk as well as a description in the fake format, because
    // choosing it loads a real replacement module.
    host.root.Write("Other.so", "plug-in");
    Testing::FakePluginSpec other;
    other.format = Key("VST3").value;
    // Format and ID repeat what TwoVersions writes into the record, so that the record and the
    // plug-in behind its path agree.
    other.id = {2, 0, 0, 0};
    formats.Describe(otherPath, other);
    const PluginID chosen = TwoVersions(view, otherPath);

    auto menu = Menu(view);
    const RecordingMenu& versions = *menu->Find("Select Version >")->submenu;
    ASSERT_EQ(versions.entries.size(), 2u);
    // The check marks were set when the menu was filled. With two entries and the current one
    // selected, exactly one is pressed, and the held menu keeps the entries alive while the module
    // is replaced.
    for (const RecordingMenu::Entry& entry : versions.entries)
        if (!entry.object->CheckState(RAZ::Object::kSelected)) Press(*entry.object);
    // Both records are written, the old one with 0 and the new one with 1, so that two versions
    // are never marked as default together.
    EXPECT_EQ(Text(database->stored[own], "Default"), std::string(1, '\x00'));
    EXPECT_EQ(Text(database->stored[chosen], "Default"), std::string(1, '\x01'));
    // The replacement is looked up as the last child of the root and compared by address with the
    // module the test started with.
    Zove::Core::Module* now = rig.root->GetChildren().GetLast();
    ASSERT_NE(now, &module) << "a new plug-in module took its place";
    auto* replacement = dynamic_cast<Plugin*>(now);
    ASSERT_NE(replacement, nullptr);
    replacement->GetProcessor();
    // The step's description is read from the state before the newest one.
    const auto label = rig.network.GetHistoryDescription(*rig.network.GetNewest()->GetPrev());
    const std::string step = Strova::ToCString(label).GetData();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next line takes the last 8 characters, the length of " version" with its space. The
    // plug-in's name between them is left open.
    EXPECT_EQ(step.rfind("Select ", 0), 0u) << step;
    EXPECT_EQ(step.substr(step.size() - 8), " version") << step;

    // A single Undo is the point of the test: if the replacement were split over two steps, one
    // call would not bring back the earlier group.
    rig.network.Undo();
    std::vector<Zove::Core::Module*> left;
    for (Zove::Core::Module* m = rig.root->GetChildren().GetFirst(); m; m = m->GetNext()) left.push_back(m);
    ASSERT_EQ(left.size(), 1u) << "one undo, one plug-in again";
    // The restored plug-in is recognised by its ID and not by its address.
    EXPECT_EQ(Tessaline::PluginRecords::MakePluginID(dynamic_cast<Plugin&>(*left[0]).GetProcessor()), own);
}

TEST_F(PluginCommandsTest, ImportWritesOneFilePerProgramInsideTheFolderAndLeavesTheModuleAsItWas)
{
    Plugin& module = Hosted("Bank.so");
    Parent parent;
    PluginViewImpl& view = View(module);
    // The view needs a parent here because the folder event rises from it, and the parent records
    // it.
    view.SetParent(parent);
    Tessaline::PluginRecords::ProgramNames& names = Tessaline::AquireProgramNames(module);
    // The size before each insertion serves as the program's index, so the five names get 0 to 4.
    // They cover a plain name, separators with and without a climb out of the folder, a bare "..",
    // and a dot that is no extension.
    for (const char* name : {"a", "../b", "c/d", "..", "Pad 1.2"})
        names.Insert(Strova::ToWString(Strova::ArrayViewOfType<const char>(name)), names.GetSize());
    // The window is opened first, so that the check at the end can tell whether the import
    // restored it.
    view.OpenEditor();
    ASSERT_TRUE(view.keeper.IsOpen());
    // The module's encoded state is taken before the import, as the reference for the comparison
    // afterwards.
    const ModelTest::Bytes before = ModelTest::Rig::Encode(module);

    const std::string folder = host.root.Native("import");
    std::filesystem::create_directories(folder);
    // The fake file panel takes its answers from this queue, so the answer must be waiting before
    // the import asks.
    Platform::Startup::GetFakes()->panels.answers.push_back({true, folder});
    view.ImportPresets(false);

    const std::string extension = Strova::ToCString(module.OnGetFileExtension()).GetData();
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) written.insert(entry.path().filename().string());
    // A separator in a name becomes "_", so "../b" gives ".._b" and "c/d" gives "c_d". The name
    // ".." gives no file, which is why five programs leave four files.
    EXPECT_EQ(written, (std::set<std::string>{"a." + extension, ".._b." + extension, "c_d." + extension, "Pad 1.2." + extension}))
        << "\"..\" is no file of the folder; nothing is written outside it; a dot in a name stays";
    // This is where "../b" would land if its separator were used as a path: one level above the
    // import folder, in the project root.
    EXPECT_FALSE(std::filesystem::exists(host.root.Native("b." + extension)));
    EXPECT_EQ(ModelTest::Rig::Encode(module), before) << "the module ends as it was";
    EXPECT_EQ(parent.folders, std::vector<std::string>{folder + "/"}) << "the chosen folder";
    EXPECT_TRUE(view.keeper.IsOpen()) << "the window was open, so it opens again";
    // The parent is a local of the test, while the view lives on until TearDown. The view must
    // leave it before it is destroyed.
    view.Detach();
}

TEST_F(PluginCommandsTest, ACancelledFolderChoiceImportsNothing)
{
    Plugin& module = Hosted("Quiet.so");
    Parent parent;
    PluginViewImpl& view = View(module);
    view.SetParent(parent);
    // One program is registered, so there is something to import and an empty result can only come
    // from the cancelled choice.
    Tessaline::AquireProgramNames(module).Insert(Strova::ToWString(Strova::ArrayViewOfType<const char>("x")), 0);
    // No answer was queued, which the fake panel treats as a cancelled dialog.
    view.ImportPresets(false);
    EXPECT_TRUE(parent.folders.empty());
    view.Detach();
}
// Puts the view into a context the way an editor would, by message, and then runs the update by
// hand, since no window drives frames in these tests. The panels are looked at only after that
// update.
void ShowIn(PluginViewImpl& view, Tessaline::ViewContext context)
{
    Tessaline::Editor::SetViewContext message(context, Strova::Flags<Strova::u8>(0));
    view.Send(message, view);
    view.OnUpdate();
}

TEST_F(PluginCommandsTest, TheRackShowsTheRecordsTextsOverTheThumbnailInAFrameOfItsProportions)
{
    PluginViewImpl& view = View(Hosted("Synth.so"));
    const PluginID id = view.GetPluginID();
    Put(database->stored[id], Key("Vendor"), "Échoware");
    Put(database->stored[id], Key("Name"), "Synth One");
    // The expected sizes are taken from the style sheet through the same nested styles, so the
    // test follows a change of the sheet instead of fixed numbers.
    const RAZ::Detail::CStyle& frame = RAZ::Detail::CompiledStyle(
        *RAZ::Detail::ChildStyle(*RAZ::Detail::ChildStyle(Tessaline::ModuleViewStyle(Key("Vst")), Key("Info")), Key("Frame")));
    const float fw = frame.min.width, across = frame.padding.left + frame.padding.right,
                along = frame.padding.top + frame.padding.bottom;
    // With no inner width left, the proportional heights below would be zero or negative and would
    // prove nothing.
    ASSERT_GT(fw - across, 0.0f) << "the sheet gives the frame a width";
    // The frame's height from the picture, a model of the rule: proportional, at most 344 inside.
    struct Case
    {
        RAZ::Size picture;
        float inner;
    };
    // With an inner width of 100, the 200 x 100 picture gives 50 and the 300 x 100 one gives
    // floor(33.3) = 33. The 100 x 400 picture would need 400 and is held at 344; that limit
    // applies for any inner width above 86.
    for (const Case& c : {Case{{100.0f, 400.0f}, 344.0f}, Case{{200.0f, 100.0f}, std::floor((fw - across) * 0.5f)},
                          Case{{300.0f, 100.0f}, std::floor((fw - across) / 3.0f)}})
    {
        database->imageSize = c.picture;
        // The picture's size changes between passes, so the view is refreshed and updated each
        // time, and the panel is fetched again from the view instead of being kept.
        view.Refresh();
        ShowIn(view, Tessaline::kViewContextRack);
        ASSERT_FALSE(view.infoPanel.IsNull());
        PluginViewImpl::InfoPanel& panel = *view.infoPanel;
        EXPECT_EQ(&panel.GetParent(), &view);
        const auto& bounds = panel.frame->SearchMod(Strova::kZeroKey);
        EXPECT_EQ(bounds.min.width, fw);
        // The frame's minimum height includes its padding, so the vertical padding is taken off
        // before comparing with the picture's height.
        EXPECT_EQ(bounds.min.height - along, c.inner) << c.picture.width << " x " << c.picture.height;
        // Equal minimum and maximum pin the height, so the layout can neither stretch nor squeeze
        // the frame.
        EXPECT_EQ(bounds.max.height, bounds.min.height);
        ASSERT_FALSE(view.image.IsNull());
        EXPECT_EQ(&view.image->GetParent(), panel.frame.Get()) << "the picture sits in the frame";
    }
    PluginViewImpl::InfoPanel& panel = *view.infoPanel;
    // The literal is split because a hex escape takes all hex digits that follow: in "\xC9choware"
    // the "c" would become part of the number. The two UTF-8 bytes of "É" must arrive as the one
    // wide character 0xC9.
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(*panel.vendor)), std::string("\xC9") + "choware") << "UTF-8 read as wide text";
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(*panel.product)), "Synth One");
    EXPECT_EQ(panel.GetFirstChild(), panel.footer.Get()) << "the summary goes in first";
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(*panel.footer)), KitTest::Narrow(Tessaline::Engine::MakeInfoString(database->stored[id])));
    EXPECT_FALSE(view.keeper.IsOpen());
    Press(*panel.frame);
    EXPECT_TRUE(view.keeper.IsOpen()) << "the frame opens the plug-in's window";
    view.Detach();
}

TEST_F(PluginCommandsTest, WithoutARecordThePanelSaysMissingAndTheStructureShowsTheTile)
{
    PluginViewImpl& view = View(Hosted("Lost.so"));
    database->imageSize = {64.0f, 64.0f};
    // The information panel appears without a particular context too, not only in the rack.
    ShowIn(view, Tessaline::kViewContextNone);
    ASSERT_FALSE(view.infoPanel.IsNull());
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(*view.infoPanel->vendor)), "Missing Plugin");
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(*view.infoPanel->product)), "Lost.so") << "the file name with its extension";
    // The footer object still exists without a record; it is just not placed in the panel, so the
    // test checks its parent and not a null reference.
    EXPECT_NE(&view.infoPanel->footer->GetParent(), view.infoPanel.Get()) << "no summary";

    // The same view is moved from one context to the other, which also shows that the old panel is
    // taken away.
    ShowIn(view, Tessaline::kViewContextStructure);
    EXPECT_TRUE(view.infoPanel.IsNull());
    ASSERT_FALSE(view.image.IsNull());
    EXPECT_EQ(view.GetFirstChild(), view.image.Get()) << "the tile is the picture alone";
    EXPECT_EQ(database->pictured.back(), view.GetPluginID());
}
// A 24-bit bottom-up BMP of the size, every pixel grey.
std::string Bitmap(int width, int height)
{
    // BMP rows are padded to a multiple of four bytes. A width of 3 needs 9 bytes: (9 + 3) & ~3 =
    // 12, so two rows take 24.
    const int row = (width * 3 + 3) & ~3, pixels = row * height;
    std::string bytes = "BM";
    // The integers are written lowest byte first, as BMP requires, whatever the byte order of the
    // machine.
    auto u32le = [&bytes](Strova::u32 v) { for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i))); };
    auto u16le = [&bytes](Strova::u32 v) { bytes.push_back(char(v)); bytes.push_back(char(v >> 8)); };
    // The 54 bytes before the pixels are the 14-byte file header and the 40-byte information
    // header. A 3 x 2 picture makes a file of 54 + 24 = 78 bytes.
    u32le(Strova::u32(54 + pixels)); u32le(0); u32le(54);
    // A positive height marks the rows as stored from the bottom up. The rest declares one plane,
    // 24 bits per pixel and no compression.
    u32le(40); u32le(Strova::u32(width)); u32le(Strova::u32(height)); u16le(1); u16le(24); u32le(0); u32le(Strova::u32(pixels));
    u32le(2835); u32le(2835); u32le(0); u32le(0);
    bytes.append(std::string(std::size_t(pixels), char(0x80)));
    return bytes;
}

TEST_F(PluginCommandsTest, SelectImageStoresAPictureFileAsTheCustomThumbnail)
{
    PluginViewImpl& view = View(Hosted("Pic.so"));
    host.root.Write("thumb.bmp", Bitmap(3, 2));
    // The extension is one the dialog offers but the contents are text, so the refusal must come
    // from reading the file and not from its name.
    host.root.Write("notes.png", "not a picture");
    auto& panels = Platform::Startup::GetFakes()->panels;
    // The answers are used in order: the menu item gets the text file, the first direct call gets
    // the bitmap, and the second finds the queue empty, which counts as cancelled.
    panels.answers.push_back({true, host.root.Native("notes.png")});
    panels.answers.push_back({true, host.root.Native("thumb.bmp")});
    Press(*Menu(view)->Find("Thumbnail >")->submenu->Find("Select Image")->object);
    EXPECT_TRUE(database->thumbnails.empty()) << "a file that is no picture stores nothing";
    view.SelectThumbnail();
    // The full list is compared, so this also shows that the earlier failed choice left no entry
    // behind. The size 3 x 2 is that of the bitmap written above.
    EXPECT_EQ(database->thumbnails, (std::vector<RecordingDatabase::Stored>{{view.GetPluginID(), 3, 2, Key("Custom").value}}));
    view.SelectThumbnail();
    EXPECT_EQ(database->thumbnails.size(), 1u) << "a cancelled choice stores nothing";
    ASSERT_FALSE(panels.requests.empty());
    EXPECT_EQ(panels.requests.back().types, (std::vector<std::string>{"png", "bmp"}));
}
// The beta item writes the record's XML where the user chose; a place that cannot be written,
// or a plug-in without a record to write, says so instead of passing in silence.
TEST_F(PluginCommandsTest, ExportPluginInfoWritesTheRecordOrSaysItCouldNotSave)
{
    PluginViewImpl& view = View(Hosted("Info.so"));
    TwoVersions(view, "/p/Other.vst3");
    Tessaline::GetFeatures().entries = {{PluginViewImpl::kBetaFeature.value, true}};
    std::vector<std::string> notes;
    // The handler collects the text of each notification and reports it as handled. A message
    // without text adds an empty string, which still shows up in the comparison.
    RAZ::SetEventHandler(view, Quib::kNotification, [&notes](RAZ::Object&, RAZ::Msg& message) {
        const Strova::Array<wchar_t> text = RAZ::ReadArgument<Strova::Array<wchar_t>>(message, Key(), Strova::Array<wchar_t>());
        notes.push_back(Strova::ToCString(text).GetData());
        return true;
    });
    database->info = Strova::Reference<Strova::Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
    Strova::Data::Dynamic& keymap = Strova::File::PropertySheet::Format::InitaliseKeyMap(*database->info);
    // The lengths 6 and 5 count the characters without the terminating zero, which must not get
    // into the attribute's name or value.
    Strova::File::PropertySheet::Format::SetAttribute(keymap, *database->info, Strova::ArrayViewOfType<const char>("vendor", 6),
                                                      Strova::Array<char>(Strova::ArrayViewOfType<const char>("Maker", 5)));
    // "plain" is an ordinary file, so "plain/info.xml" names a place inside something that is no
    // folder, and writing there fails.
    host.root.Write("plain", "x");
    auto& panels = Platform::Startup::GetFakes()->panels;
    struct Case
    {
        std::string file;
        bool record;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"info.xml", true, {}},
        {"plain/info.xml", true, {"Could not save " + host.root.Native("plain/info.xml")}},
        {"none.xml", false, {"Could not save " + host.root.Native("none.xml")}},
    };
    for (const Case& c : cases)
    {
        notes.clear();
        // The record is dropped and not put back, so the case without one has to stay last in the
        // table.
        if (!c.record) database->info = nullptr;
        panels.answers.push_back({true, host.root.Native(c.file)});
        ASSERT_TRUE(Press(*Menu(view)->Find("Export Plugin Info XML")->object)) << c.file;
        EXPECT_EQ(notes, c.notes) << c.file;
        // A file must exist exactly when no note is expected: a reported failure leaves no file
        // behind, and a silent success leaves one.
        EXPECT_EQ(std::filesystem::exists(host.root.Native(c.file)), c.notes.empty()) << c.file;
    }
    const std::string written = host.root.Read("info.xml");
    EXPECT_NE(written.find("vendor=\"Maker\""), std::string::npos) << written;
}

// The parameter list of a plug-in with named parameters, shown in the rack.
class PluginParametersTest : public PluginCommandsTest
{
protected:
    // Builds a view in the rack and fills its parameter list. The panel gets its own OnUpdate,
    // because the rows are checked right after this call and no frame would run it. Each call
    // makes another view, even for the same module.
    Tessaline::PluginParameters& Panel(Plugin& module)
    {
        PluginViewImpl& view = View(module);
        ShowIn(view, Tessaline::kViewContextRack);
        // The fatal form of the check cannot be used here, since it returns without a value and
        // this function must return a reference.
        EXPECT_NE(view.parameters, nullptr);
        view.parameters->OnUpdate();
        return *view.parameters;
    }
    Plugin& Named(const std::string& file)
    {
        Testing::FakePluginSpec spec;
        // The names are chosen for the search "cut": "Cutoff" and "LOW CUT" hold it in different
        // case and place, "Cu" is only its beginning, and "Gain" has nothing of it.
        spec.names = {L"Cutoff", L"LOW CUT", L"Cu", L"Gain"};
        return Hosted(file, spec);
    }
    // Returns the first component that is a parameter component. If there is none it throws, which
    // fails the test at once, as a reference cannot say "not found".
    static Zove::Param::Component& Parameters(Plugin& module)
    {
        for (Zove::Component& c : module.GetComponents())
            if (auto* p = dynamic_cast<Zove::Param::Component*>(&c)) return *p;
        throw std::logic_error("no parameters");
    }
    static Strova::u32 Rows(Tessaline::PluginParameters& panel) { return panel.list->GetContent().GetNumItem(); }
    // Sets the text directly and then hands the panel the end-of-edit message the field would
    // send, since changing the text is not itself an edit. The update that follows applies the
    // filter to the rows.
    static void Search(Tessaline::PluginParameters& panel, const wchar_t* text)
    {
        RAZ::SetText(panel.search->GetContent(), Strova::Array<wchar_t>(Strova::MakeView(text)));
        RAZ::TransactionMsg edit(RAZ::kTransactionEnd, 0u);
        EXPECT_TRUE(panel.OnMessage(*panel.search, edit));
        panel.OnUpdate();
    }
};

TEST_F(PluginParametersTest, TheSearchKeepsNamesHoldingItInAnyCaseAndClearShowsAllAgain)
{
    Tessaline::PluginParameters& panel = Panel(Named("Filter.so"));
    EXPECT_EQ(Rows(panel), 4u) << "no filter: every parameter";
    // An empty shown list goes with the unfiltered state here, while the row count gives all four
    // parameters. The two must not be taken for the same thing.
    EXPECT_TRUE(panel.shown.Empty());
    Search(panel, L"cut");
    // shown holds parameter indices, not row numbers: 0 is "Cutoff" and 1 is "LOW CUT".
    EXPECT_EQ(std::vector<Strova::u32>(panel.shown.begin(), panel.shown.end()), (std::vector<Strova::u32>{0, 1}))
        << "\"Cu\" is shorter than the text";
    EXPECT_EQ(Rows(panel), 2u);
    // A press focuses what it lands on, here the button.
    RAZ::Core::desktop->SetFocus(*panel.clear);
    Press(*panel.clear);
    panel.OnUpdate();
    EXPECT_TRUE(panel.GetSearchText().Empty());
    EXPECT_EQ(Rows(panel), 4u);
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), &panel.search->GetContent()) << "typing goes on in the field";
}

// A plug-in that could not be loaded has no parameters: its list shows no row, with or without
// a search.
TEST_F(PluginParametersTest, AMissingPluginListsNoParameters)
{
    // The module is made by hand and opened on a path where the test has put no file, so that
    // loading fails.
    Plugin* module = Plugin::Create(rig.network);
    const std::string gone = host.root.Native("Gone.so");
    module->Open(Strova::ToWString(Strova::ArrayViewOfType<const char>(gone.c_str())).GetView(),
                 Strova::Key(Testing::FakePluginSpec().format), {});
    rig.root->AddModule(*module);
    ASSERT_EQ(module->GetProcessor().GetStatus(), 0) << "the null processor stands in";
    Tessaline::PluginParameters& panel = Panel(*module);
    EXPECT_EQ(Rows(panel), 0u);
    Search(panel, L"a");
    EXPECT_EQ(Rows(panel), 0u);
}

TEST_F(PluginParametersTest, FavouritesBelongToThePluginAndTheSwitchShowsOnlyThem)
{
    Plugin& first = Named("Shared.so");
    Tessaline::PluginParameters& panel = Panel(first);
    Press(*panel.favourites);
    panel.OnUpdate();
    EXPECT_TRUE(panel.GetFavouritesOnly());
    EXPECT_TRUE(panel.favourites->CheckState(RAZ::Object::kSelected));
    // A filter that matches nothing must stay a filter: the list shows no rows, not the four of
    // the unfiltered state.
    EXPECT_EQ(Rows(panel), 0u) << "switched on with none marked";

    // The control's context menu offers "Favourite"; choosing it marks the parameter.
    Strova::Reference<Tessaline::Control> control(
        static_cast<Tessaline::Control*>(&panel.CreateItem(2, Parameters(first))));
    Strova::Reference<RecordingMenu> menu = KitTest::Make<RecordingMenu>();
    Tessaline::ControlPopulateMenu populate(*control, *menu);
    EXPECT_FALSE(panel.OnMessage(*control, populate)) << "other ancestors add theirs too";
    EXPECT_EQ(menu->Lines(), (std::vector<std::string>{"Favourite", "-"}));
    EXPECT_FALSE(menu->entries[0].object->CheckState(RAZ::Object::kSelected));
    Press(*menu->entries[0].object);
    panel.OnUpdate();
    // The switch is still on, so marking the parameter brings it into the list at the next update.
    EXPECT_EQ(std::vector<Strova::u32>(panel.shown.begin(), panel.shown.end()), std::vector<Strova::u32>{2});

    // A second instance of the same plug-in sees the same favourites and switch.
    Tessaline::PluginParameters& other = Panel(Named("Shared.so"));
    EXPECT_EQ(std::vector<Strova::u32>(other.shown.begin(), other.shown.end()), std::vector<Strova::u32>{2});
    Strova::Reference<RecordingMenu> again = KitTest::Make<RecordingMenu>();
    Tessaline::ControlPopulateMenu repopulate(*control, *again);
    // The first panel's control is passed to the second panel, which recognises its parameter as
    // marked.
    other.OnMessage(*control, repopulate);
    EXPECT_TRUE(again->entries[0].object->CheckState(RAZ::Object::kSelected)) << "shown as marked";
    // Choosing the item again takes the mark away. The switch remains on, so the list becomes
    // empty.
    Press(*again->entries[0].object);
    other.OnUpdate();
    EXPECT_EQ(Rows(other), 0u) << "unmarked again";
}

TEST_F(PluginParametersTest, AnEditSelectsItsRowOnTheNextTickAlsoThroughAFilter)
{
    Tessaline::PluginParameters& panel = Panel(Named("Edit.so"));
    RAZ::Vector& rows = panel.list->GetContent();
    // An edit is only noted here; the row is selected by the following OnClock. Without a filter,
    // row and parameter index are the same, so parameter 3 is row 3.
    panel.OnEditParameter(Zove::Param::Notification(0), 3);
    panel.OnClock(0.0f);
    EXPECT_TRUE(rows.OnIsSelected(3));
    Search(panel, L"cut");
    panel.OnEditParameter(Zove::Param::Notification(0), 1);
    panel.OnClock(0.0f);
    EXPECT_TRUE(rows.OnIsSelected(1)) << "parameter 1 stands in row 1 of the filtered list";
    // The selection of row 1 is cleared first, as it would otherwise remain and make the last
    // check fail for the wrong reason.
    rows.SelectNone();
    panel.OnEditParameter(Zove::Param::Notification(0), 3);
    panel.OnClock(0.0f);
    EXPECT_FALSE(rows.OnIsSelected(0) || rows.OnIsSelected(1)) << "parameter 3 is not among the rows";
}

TEST_F(PluginParametersTest, TheSearchTextIsItsStateAndAnotherVersionIsRefused)
{
    Tessaline::PluginParameters& panel = Panel(Named("State.so"));
    Search(panel, L"cut");
    Tessaline::Streamable* streamable = nullptr;
    // The panel is asked for its streamable interface by type and writes the pointer to the
    // address given, so the null set above shows when the request went unanswered.
    panel.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Tessaline::Streamable*>::value, Key()), &streamable);
    ASSERT_EQ(streamable, static_cast<Tessaline::Streamable*>(&panel));
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(streamable->OnEncode(encoder), 1u);
    // After a leading zero byte come the length 3 as a 16-bit number, low byte first, and three
    // characters of two bytes each: 1 + 2 + 6 = 9 bytes.
    EXPECT_EQ(std::vector<Strova::u8>(bytes.begin(), bytes.end()),
              (std::vector<Strova::u8>{0, 3, 0, 'c', 0, 'u', 0, 't', 0}));

    Tessaline::PluginParameters& reopened = Panel(Named("State.so"));
    Strova::Data::Decoder refused(bytes.GetData(), bytes.GetSize());
    // Version 1 is what OnEncode returned. A refused version must leave the search text untouched.
    EXPECT_FALSE(reopened.OnDecode(2, refused));
    EXPECT_TRUE(reopened.GetSearchText().Empty());
    // A new decoder starts at the first byte again, whatever the refused attempt may have read.
    Strova::Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
    EXPECT_TRUE(reopened.OnDecode(1, decoder));
    reopened.OnUpdate();
    EXPECT_EQ(KitTest::Narrow(reopened.GetSearchText()), "cut");
    EXPECT_EQ(Rows(reopened), 2u) << "the filter comes back with the text";
}
TEST_F(PluginParametersTest, AnEffectHasTwoTabsAndAnInstrumentThree)
{
    PluginViewImpl& effect = View(Named("Fx.so"));
    ShowIn(effect, Tessaline::kViewContextRack);
    ASSERT_FALSE(effect.controlPanel.IsNull());
    EXPECT_EQ(std::vector<Strova::u32>(effect.controlPanel->keys.begin(), effect.controlPanel->keys.end()),
              (std::vector<Strova::u32>{Key("Parameters").value, 2u}));
    EXPECT_EQ(effect.controlPanel->pages->GetNumItems(), 2u);
    EXPECT_EQ(effect.controlPanel->GetTab(), 0u);

    Testing::FakePluginSpec synth;
    synth.synth = true;
    PluginViewImpl& instrument = View(Hosted("Synth.so", synth));
    ShowIn(instrument, Tessaline::kViewContextRack);
    // The instrument's extra page stands between the other two, so the page with key 2 is tab 1
    // for an effect and tab 2 for an instrument. Keys identify a page across both kinds, tab
    // positions do not.
    EXPECT_EQ(std::vector<Strova::u32>(instrument.controlPanel->keys.begin(), instrument.controlPanel->keys.end()),
              (std::vector<Strova::u32>{Key("Parameters").value, 0x32B3AB20u, 2u}));
    EXPECT_EQ(instrument.controlPanel->pages->GetNumItems(), 3u);
}

TEST_F(PluginParametersTest, TheTabAndTheSearchTextAreSavedWithTheModuleAndComeBack)
{
    Plugin& module = Named("Kept.so");
    Tessaline::PluginParameters& panel = Panel(module);
    // Panel returns only the parameter list; the view it made is the last one added to views.
    PluginViewImpl& view = static_cast<PluginViewImpl&>(*views.back());
    Search(panel, L"cut");
    view.controlPanel->SelectTab(1);
    ModelTest::Rig::Encode(module); // saving announces itself to the property set
    const Strova::Array<Strova::u8>* stored = Tessaline::QueryBytes(module.GetMetaData(), Key("ControlPanel"));
    ASSERT_NE(stored, nullptr);
    // The bytes are copied, so the checks below do not depend on the stored array staying where it
    // is.
    const std::vector<Strova::u8> bytes(stored->begin(), stored->end());
    // [u32 total - 6][u16 1][tab 1][u32 size, u32 key "Parameters", nested chunk][u32 size, u32 2, the browser's state]
    auto u32at = [&bytes](std::size_t at) { return Strova::u32(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | Strova::u32(bytes[at + 3]) << 24); };
    Strova::Array<Strova::u8> files;
    Strova::Data::Encoder encoder(files);
    // The browser's state is encoded anew from page 1 for comparison, so the test need not know
    // that format, only that it is carried along unchanged.
    static_cast<const Nimbrel::DatabaseView&>(view.controlPanel->pages->GetItem(1)).Encode(encoder);
    // The fixed part is 6 + 1 + 23 + 8 = 38 bytes: the outer header, the tab, the parameters
    // record with its nested chunk, and the header of the last record. The browser's state begins
    // at byte 38.
    ASSERT_EQ(bytes.size(), 6u + 1u + (8u + 6u + 9u) + 8u + files.GetSize());
    EXPECT_EQ(u32at(0), bytes.size() - 6);
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 1);
    EXPECT_EQ(bytes[6], 1u) << "the selected tab";
    // The record's size counts the nested chunk with its own header, 6 + 9 = 15, but not the 8
    // bytes of the record's size and key.
    EXPECT_EQ(u32at(7), 15u);
    EXPECT_EQ(u32at(11), Key("Parameters").value);
    EXPECT_EQ(u32at(15), 9u) << "the nested chunk of the list: its body";
    EXPECT_EQ(std::vector<Strova::u8>(bytes.begin() + 21, bytes.begin() + 30), (std::vector<Strova::u8>{0, 3, 0, 'c', 0, 'u', 0, 't', 0}));
    EXPECT_EQ(u32at(30), files.GetSize());
    EXPECT_EQ(u32at(34), 2u) << "the presets tab keeps its browser's own state";
    EXPECT_EQ(std::vector<Strova::u8>(bytes.begin() + 38, bytes.end()), std::vector<Strova::u8>(files.begin(), files.end()));

    // A second view on the same module starts from the saved bytes; neither the tab nor the text
    // is set on it here.
    PluginViewImpl& again = View(module);
    ShowIn(again, Tessaline::kViewContextRack);
    EXPECT_EQ(again.controlPanel->GetTab(), 1u);
    again.parameters->OnUpdate();
    EXPECT_EQ(KitTest::Narrow(again.parameters->GetSearchText()), "cut");
    EXPECT_EQ(Rows(*again.parameters), 2u) << "and its filter";
}

TEST_F(PluginParametersTest, ALoadedChunkSkipsUnknownRecordsAndAShortOneIsIgnored)
{
    Plugin& module = Named("Loaded.so");
    Tessaline::PluginParameters& panel = Panel(module);
    namespace Records = Tessaline::PluginRecords;
    const Strova::Array<Strova::u8> text = Records::EncodeSearchText(Strova::MakeView(L"low"));
    const Strova::Array<Strova::u8> nested = Records::FrameChunk(1, text.GetView());
    const Strova::u8 junk[] = {1, 2, 3};
    // The unknown record stands first, so the reader gets to the known one only by stepping over
    // three bytes according to the stored size. The records merely view their data, so junk and
    // nested must live until EncodePanel has run.
    const Records::PanelRecord records[] = {{99u, {junk, 3}}, {Key("Parameters").value, nested.GetView()}};
    const Strova::Array<Strova::u8> body = Records::EncodePanel(0, {records, 2});
    const Strova::Array<Strova::u8> chunk = Records::FrameChunk(1, body.GetView());
    Tessaline::StoreBytes(module.GetMetaData(), Key("ControlPanel"), chunk.GetView());
    // The panel exists already, so storing the bytes is not enough. The notification announces
    // decoded metadata, as after a load, and makes it read them.
    module.GetMetaData().GetSignal().Notify(Tessaline::PluginControlPanel::kDecoded);
    EXPECT_EQ(KitTest::Narrow(panel.GetSearchText()), "low") << "the record after the unknown one is read";

    // These six bytes are a header alone: size 0, version 1, and no tab byte after it.
    const Strova::u8 shortChunk[] = {0, 0, 0, 0, 1, 0};
    Tessaline::StoreBytes(module.GetMetaData(), Key("ControlPanel"), {shortChunk, 6});
    module.GetMetaData().GetSignal().Notify(Tessaline::PluginControlPanel::kDecoded);
    // The earlier text stays, which shows that a chunk too short to read changes nothing instead
    // of resetting the panel.
    EXPECT_EQ(KitTest::Narrow(panel.GetSearchText()), "low") << "six bytes are no chunk";
}
// A module dragged over the view, through the patch's drag cache.
class PluginDragTest : public PluginCommandsTest
{
protected:
    // The base goes first, since it makes the world. The cache then needs the rig's network and is
    // published before a test starts a drag.
    void SetUp() override
    {
        PluginCommandsTest::SetUp();
        cache.emplace(rig.network);
        cache->Publish();
        source = KitTest::Make<RAZ::Object>().Get();
    }
    void TearDown() override
    {
        // The drag is ended while source and cache still exist. After that the cache is withdrawn
        // before it is destroyed, and the base releases the views last.
        RAZ::Core::desktop->dragEndSignal.Notify(*source);
        cache->Withdraw();
        cache.reset();
        source = nullptr;
        PluginCommandsTest::TearDown();
    }
    // Starts a drag as the desktop would see it. The payload is filled before the start signal, so
    // that whoever listens finds the module already there.
    void Drag(Tessaline::Engine::Module& module)
    {
        auto& slot = RAZ::Detail::AquireDragPayload(*source);
        // The key names the general module type and not the type of the dragged object, so probes
        // and plug-ins are offered in the same way.
        Strova::Get<0>(slot.GetValue()) = Key(Strova::RunTimeTypeIndex<Tessaline::Engine::Module>::value);
        Strova::Get<1>(slot.GetValue()) = Strova::Reference<Strova::Object, true>(&module);
        RAZ::Core::desktop->dragStartSignal.Notify(*source);
    }
    // Returns whether the view would accept the current drag, by sending it a drag-over event.
    static bool Over(PluginViewImpl& view)
    {
        RAZ::Event over(RAZ::Keys::kDragOver);
        return view.OnMessage(view, over);
    }
    // Optional, because it can be built only in SetUp, and TearDown has to destroy it at a set
    // point before the rig goes.
    std::optional<Tessaline::DragCache> cache;
    // Made after the world, whose null instances a default reference needs.
    Strova::Reference<RAZ::Object, false> source;
};

TEST_F(PluginDragTest, AModuleOfFittingPinsReplacesThePluginAndAnotherIsRefused)
{
    Plugin& module = Hosted("Old.so");
    PluginViewImpl& view = View(module);
    EXPECT_FALSE(Over(view)) << "no drag";
    // The plug-in's audio feeds another module, so a replacement needs an audio output.
    ModelTest::Rig& r = rig;
    EngineTest::Probe& sink = r.Node(*r.root, "Sink", "s", "s");
    ModelTest::Rig::Connect(*r.root, ModelTest::Rig::Out(module), ModelTest::Rig::In(sink));

    EngineTest::Probe& eventsOnly = r.Node(*r.root, "Events", "e", "e");
    // Removing the module from the group gives up the group's hold on it, so this reference keeps
    // it alive to be dragged.
    Strova::Reference<Tessaline::Engine::Module> keep(&eventsOnly);
    r.root->RemoveModule(eventsOnly);
    Drag(eventsOnly);
    EXPECT_FALSE(Over(view)) << "other pin classes";

    Plugin& other = Hosted("New.so", {}, false);
    Drag(other);
    EXPECT_TRUE(Over(view));
    // The drop goes to the same view while the drag is still running; the drag ends only in
    // TearDown.
    RAZ::Event drop(RAZ::Keys::kDragDrop);
    EXPECT_TRUE(view.OnMessage(view, drop));
    EXPECT_EQ(other.GetParent(), static_cast<Zove::Core::Module*>(rig.root)) << "the dragged one in its place";
    EXPECT_NE(module.GetParent(), static_cast<Zove::Core::Module*>(rig.root)) << "the plug-in left the group";
}
TEST_F(PluginCommandsTest, TheStructureTileOffersEditWhileThePointerIsOverIt)
{
    PluginViewImpl& view = View(Hosted("Tile.so"));
    RAZ::Event enter(RAZ::Keys::kMouseEnter), leave(RAZ::Keys::kMouseLeave);
    ShowIn(view, Tessaline::kViewContextRack);
    EXPECT_TRUE(view.OnMessage(view, enter)) << "handled in every context";
    // DiscardOverlay tells whether an overlay was there and removes it, so it serves as the test
    // for one.
    EXPECT_FALSE(RAZ::DiscardOverlay(view, PluginViewImpl::kEditOverlay)) << "no overlay outside the structure";

    ShowIn(view, Tessaline::kViewContextStructure);
    EXPECT_TRUE(view.OnMessage(view, enter));
    EXPECT_TRUE(RAZ::DiscardOverlay(view, PluginViewImpl::kEditOverlay));
    // The check above already removed the overlay, so the pointer has to enter again before
    // leaving can be tested.
    view.OnMessage(view, enter);
    EXPECT_TRUE(view.OnMessage(view, leave));
    EXPECT_FALSE(RAZ::DiscardOverlay(view, PluginViewImpl::kEditOverlay)) << "the pointer left: it went";
}
// The search as the keyboard delivers it: typed into the field's content, which has the focus,
// in a window whose frames run the panel's updates.
class PluginParametersTyped : public KitTest::ClockWindow, protected PluginRig
{
protected:
    void TearDown() override
    {
        // The focus may still rest on the field inside a view. It is moved to the null object
        // before the views are destroyed, and the window is torn down last.
        RAZ::Core::desktop->SetFocus(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        views.clear();
        loose.clear();
        KitTest::ClockWindow::TearDown();
    }
    // Sends one keystroke and runs one frame, so the list is up to date on return. A key that
    // types nothing, such as backspace, passes character 0 and sends only the key-down message.
    void Type(Strova::System::KeyCode code, wchar_t character)
    {
        RAZ::Object& field = panel->search->GetContent();
        RAZ::KeyDownMsg key(code, false, Strova::Flags<Strova::u8>{0});
        field.Emit(key);
        if (character)
        {
            RAZ::KeyCharacterMsg typed(character);
            field.Emit(typed);
        }
        Tick();
    }
    Strova::u32 Rows() const { return panel->list->GetContent().GetNumItem(); }
    // The test must set this before it calls Type or Rows, as both use it unchecked.
    Tessaline::PluginParameters* panel = nullptr;
};

TEST_F(PluginParametersTyped, TypingNarrowsTheListAndTheClearButtonStaysWhileTheFieldHasTheFocus)
{
    Testing::FakePluginSpec spec;
    spec.names = {L"Cutoff", L"LOW CUT", L"Cu", L"Gain"};
    PluginViewImpl& view = View(Hosted("Typed.so", spec));
    ShowIn(view, Tessaline::kViewContextRack);
    ASSERT_NE(view.parameters, nullptr);
    panel = view.parameters;
    // Placed in the window, the panel gets its updates from Tick; nothing below calls OnUpdate by
    // hand.
    view.SetParent(**KitTest::ClockWindow::host);
    Tick();
    ASSERT_EQ(Rows(), 4u);
    // The button's state is read before the field gets the focus, as the opposite case to the two
    // checks below.
    EXPECT_FALSE(RAZ::HasEntered(*panel->clear)) << "no focus, no text";

    RAZ::Core::desktop->SetFocus(panel->search->GetContent());
    for (wchar_t c : std::wstring(L"cut")) Type(Strova::System::kKeyNone, c);
    EXPECT_EQ(KitTest::Narrow(panel->GetSearchText()), "cut");
    EXPECT_EQ(Rows(), 2u) << "each typed character narrows the list";
    EXPECT_TRUE(RAZ::HasEntered(*panel->clear));

    // Three backspaces take away the three typed characters one by one, each followed by its own
    // frame.
    for (int i = 0; i < 3; ++i) Type(Strova::System::KeyCode(Strova::System::kKeyBackspace), 0);
    EXPECT_TRUE(panel->GetSearchText().Empty());
    EXPECT_EQ(Rows(), 4u) << "an emptied field shows every parameter";
    // The text is empty again, so only the focus can account for the button still being there.
    EXPECT_TRUE(RAZ::HasEntered(*panel->clear)) << "the field still has the focus";
}
} // namespace
