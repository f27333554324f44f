/*
 * Drives the plug-in view and its thumbnail capture without a real plug-in, window or clock. The
 * fixture writes a file, describes it to the fake formats and opens it in a module on a test
 * network; tests then send messages to the view, run its update by hand and read back opacity,
 * text, states and menu lines. The thumbnail tests go on from there: they push seconds through the
 * desktop's clock signal and collect what arrives at a sink. The views and the registry are held
 * by the fixture, so they last for a whole test.
 */
#include "app/module_views/plugin/plugin_view.h"

#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_thumbnail.h"
#include "platform/startup/startup.h"
#include "platform/windowing/offscreen.h"
#include "strova/glx/desktop.h"

#include "app/editor_init.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "engine/interfaces.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/tests/fake_plugin_host.h"
#include "engine/plugins/tests/fake_plugin_processor.h"
#include "engine/plugins/tests/plugin_support.h"
#include "engine/tests/support.h"
#include "quib/interface_slot.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/core/convert.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::Engine::Plugin;

// Plug-in modules whose plug-ins the test describes, with the toolkit's world for their views.
class PluginViewTest : public ::testing::Test
{
protected:
    // Runs after the fixture's members are built but before the test body, so the toolkit's world
    // is there before the first view is made.
    void SetUp() override { KitTest::World::Get(); }
    Plugin& Hosted(const std::string& name, Testing::FakePluginSpec spec = {})
    {
        // The file must be written and described under the same path before Open, which is given
        // only that path, the format key and the id bytes. What the plug-in is comes from the
        // spec; the file's content is a filler.
        Plugin* module = Plugin::Create(*patch.network);
        module->Attach(patch.network->GetRoot().GetOwnAccess());
        const std::string path = host.root.Native(name);
        host.root.Write(name, "plug-in");
        formats.Describe(path, spec);
        module->Open(Strova::ToWString(Strova::ArrayViewOfType<const char>(path.data(), Strova::u32(path.size()))).GetView(), Key(spec.format),
                     Strova::ArrayViewOfType<const Strova::u8>(spec.id.data(), Strova::u32(spec.id.size())));
        return *module;
    }
    Tessaline::PluginViewImpl& View(Plugin& module)
    {
        // The factory returns a plain object reference, so the cast holds only because the
        // argument is a Plugin; for other modules the factory gives the shared null object. The
        // list keeps a reference, which lets tests use the result freely until the fixture goes.
        views.emplace_back(&Tessaline::CreatePluginView(module));
        return static_cast<Tessaline::PluginViewImpl&>(*views.back());
    }

    Testing::FakePluginHost host;
    Testing::FakePluginFormats formats;
    EngineTest::Patch patch;
    Strova::Reference<Tessaline::Engine::PluginRegistry> registry{&Tessaline::Engine::PluginRegistry::Aquire(true)};
    // Declared last so that it is destroyed first: the views let go of their modules while the
    // registry, the network and the fakes still exist.
    std::vector<Strova::Reference<Strova::Object>> views;
};

// A switch the test can flip behind the view's back. Enabled means the module is running, so false
// is the bypassed state that should dim the view.
struct Bypass : Tessaline::Engine::iBypass
{
    void Enable(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    bool enabled = true;
};

TEST_F(PluginViewTest, ItIsTheInstalledFactoryAndOnlyForPluginModules)
{
    EXPECT_EQ(Tessaline::GetModuleViewServices().createPluginView, &Tessaline::CreatePluginView);
    // A module of another type must give the null object itself, compared by address, not a view.
    EngineTest::Probe& other = patch.Add();
    EXPECT_EQ(&Tessaline::CreatePluginView(other), &Strova::Detail::gNullObject);
}

TEST_F(PluginViewTest, TheModulesPresetsAndTheVstBanksAreItsFileTypes)
{
    Tessaline::PluginViewImpl& view = View(Hosted("Types.so"));
    std::vector<std::string> types;
    for (const auto& type : view.GetSupportedFileTypes())
        types.push_back(KitTest::Narrow(type));
    EXPECT_EQ(types, (std::vector<std::string>{"tsvst", "fxp", "fxb"}));
}

TEST_F(PluginViewTest, ABypassedEffectDimsAndAnInstrumentWithoutBypassNever)
{
    Plugin& effect = Hosted("Effect.so");
    Bypass bypass;
    // Declared on the module before the view is made, so the view can find the interface from its
    // first update. The module keeps only a pointer to the local object.
    Quib::DeclareInterface<Tessaline::Engine::iBypass>(effect, &bypass);
    Tessaline::PluginViewImpl& view = View(effect);
    view.OnUpdate();
    EXPECT_EQ(RAZ::GetOpacity(view, Strova::kZeroKey), 1.0f);
    bypass.enabled = false;
    view.OnUpdate();
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(view, Strova::kZeroKey), 0.35f);
    bypass.enabled = true;
    view.OnUpdate();
    EXPECT_EQ(RAZ::GetOpacity(view, Strova::kZeroKey), 1.0f) << "full opacity again on the next pass";

    Testing::FakePluginSpec synth;
    synth.synth = true;
    Tessaline::PluginViewImpl& instrument = View(Hosted("Synth.so", synth));
    // 0.8 is neither the full 1.0 nor the dimmed 0.35, so an update that wrote either value would
    // show up here.
    RAZ::SetOpacity(instrument, Strova::kZeroKey, 0.8f);
    instrument.OnUpdate();
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(instrument, Strova::kZeroKey), 0.8f) << "kept as it is";
}

TEST_F(PluginViewTest, AMissingPluginsTileNamesItsFileOrSaysMissing)
{
    // Created and attached but never opened, so the module has no plug-in behind it.
    Plugin& lost = *Plugin::Create(*patch.network);
    lost.Attach(patch.network->GetRoot().GetOwnAccess());
    Tessaline::PluginViewImpl& view = View(lost);
    // Context 1 gives the tile with its text and Missing state. The same view is later switched to
    // context 2, where the next update has to clear the state again, not just leave it unset.
    Tessaline::Editor::SetViewContext structure(Tessaline::ViewContext(1), Strova::Flags<Strova::u8>(0));
    EXPECT_TRUE(view.Send(structure, view));
    view.OnUpdate();
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(view)), "Missing Plugin");
    EXPECT_TRUE(view.CheckState(Key("Missing")));
    // The panel says it in its labels; the tile's look (its size too) is not the panel's.
    Tessaline::Editor::SetViewContext rack(Tessaline::ViewContext(2), Strova::Flags<Strova::u8>(0));
    EXPECT_TRUE(view.Send(rack, view));
    view.OnUpdate();
    EXPECT_FALSE(view.CheckState(Key("Missing")));
}

// The database tells of each of its rebuilds, many in a scan: every plug-in module's view not
// shown that marked a change each time drew the whole window again on every one.
TEST_F(PluginViewTest, DatabaseNoticesWhileNotShownMarkOneChangeUntilTheUpdateRuns)
{
    Tessaline::PluginViewImpl& view = View(Hosted("Quiet.so"));
    ASSERT_FALSE(view.HasWindow());
    // Runs the update left waiting since the view was built. Without it the first notice would
    // find one already waiting, and the count below would stay at zero.
    RAZ::Core::Object::BringUpToDate(view);
    ASSERT_FALSE(view.IsUpdateWaiting());
    const Strova::u32 before = *RAZ::Core::desktop->changeWatch;
    // Three notices in a row with no update between them: the first marks the change, the other
    // two find it already waiting, so the counter goes from n to n + 1.
    for (int i = 0; i < 3; ++i) view.database->GetChangeSignal().Notify();
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(view.IsUpdateWaiting()) << "the view would stay as it was when shown";
    RAZ::Core::Object::BringUpToDate(view);
    const Strova::u32 updated = *RAZ::Core::desktop->changeWatch;
    // The update has run, so this notice has to mark a change anew. A waiting flag that was never
    // cleared would swallow it.
    view.database->GetChangeSignal().Notify();
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}

TEST_F(PluginViewTest, TheViewContextChoosesWhereTheWindowIsRemembered)
{
    Plugin& module = Hosted("Place.so");
    Tessaline::PluginViewImpl& view = View(module);
    Tessaline::Editor::SetViewContext rack(Tessaline::ViewContext(2), Strova::Flags<Strova::u8>(0));
    // The context is sent before the editor opens, because the placement checked below should
    // carry the key of the context the view is in at that time.
    view.Send(rack, view);
    Tessaline::OpenPluginEditor(view);
    EXPECT_TRUE(view.keeper.IsOpen());
    ASSERT_EQ(view.keeper.GetPlacement().contexts.GetSize(), 1u);
    EXPECT_EQ(view.keeper.GetPlacement().contexts[0], Key("Rack").value);
}

TEST_F(PluginViewTest, TheFileMenuOffersKnownProgramsAndTheThumbnailCommands)
{
    Plugin& module = Hosted("Menu.so");
    Tessaline::PluginViewImpl& view = View(module);
    // Each call fills a fresh menu, so the lines from before and after the program names are
    // stored don't mix.
    auto lines = [&]
    {
        Strova::Reference<EditorTest::RecordingMenu> menu = KitTest::Make<EditorTest::RecordingMenu>();
        Tessaline::Editor::PopulateMenu file(Tessaline::Editor::kFileContext, *menu);
        EXPECT_TRUE(view.Send(file, view));
        return menu;
    };
    auto plain = lines();
    const std::vector<std::string> all = plain->Lines();
    ASSERT_GE(all.size(), 2u);
    const std::vector<std::string> tail(all.end() - 4, all.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"-", "Thumbnail >", "Edit Properties", "Reset Properties (disabled)"}))
        << "no programs known: no \"Presets\"";
    EXPECT_EQ(plain->Find("Thumbnail >")->submenu->Lines(), (std::vector<std::string>{"Capture", "Select Image", "-"}));

    using Names = Strova::ObjectOf<Tessaline::PluginRecords::ProgramNames>;
    Strova::Reference<Names> names = KitTest::Make<Names>();
    // Inserted with Lead first, and a plain character sort would also put capital L before small
    // b. The expected order, bass then Lead, therefore shows that neither is used; it fits both
    // the values 1 and 4 and a sort that ignores case.
    names->GetValue().Insert(Strova::Array<wchar_t>(Strova::MakeView(L"Lead")), 4);
    names->GetValue().Insert(Strova::Array<wchar_t>(Strova::MakeView(L"bass")), 1);
    // The names are stored on the module by type and key, and the next menu built from the same
    // view has to pick them up.
    module.OnStoreObject(Strova::Address(Names::GetTypeIndex(), Key("VstPresets")), Strova::Reference<Strova::Object>(names.Get()));
    auto known = lines();
    ASSERT_NE(known->Find("Presets >"), nullptr);
    EXPECT_EQ(known->Find("Presets >")->submenu->Lines(), (std::vector<std::string>{"Import", "-", "bass", "Lead"}));

    Tessaline::PluginViewImpl& lost = View(*Plugin::Create(*patch.network));
    Strova::Reference<EditorTest::RecordingMenu> none = KitTest::Make<EditorTest::RecordingMenu>();
    lost.PopulatePluginMenu(*none, false);
    EXPECT_EQ(none->Find("Thumbnail >"), nullptr) << "no editor, no thumbnail commands";
}

// Captures of the plug-in's window on the UI clock, into a recording sink.
class PluginThumbnailTest : public PluginViewTest
{
protected:
    // The few values the tests compare, copied out when the sink is called, so no picture has to
    // be kept.
    struct Stored
    {
        Tessaline::PluginID id;
        int width;
        Strova::u32 density;
        Strova::u32 source;
    };
    Tessaline::ThumbnailSink Sink()
    {
        // The sink captures the fixture, so a capture that is still waiting must not deliver after
        // the test has ended.
        return [this](Tessaline::PluginID id, const Tessaline::ModuleDatabase::Thumbnail& picture, Key source)
        { stored.push_back({id, Strova::Get<0>(picture).width, Strova::Get<0>(picture).density, source.value}); };
    }
    static void Tick(float seconds) { Strova::RAZ::Core::desktop->clockSignal.Notify(seconds); }
    static Platform::Windowing::OffscreenWindow& Native()
    {
        // Takes the last window in the fake's list, so an editor window must have been opened
        // first.
        return *Platform::Startup::GetFakes()->windows.GetWindows().back();
    }
    static void Paint()
    {
        Platform::Windowing::Image image;
        image.width = image.height = 64;
        image.bytesPerRow = 64 * 4;
        // Varied pixels: a nearly blank window is no picture.
        image.bytes.resize(64 * 64 * 4);
        // The bytes run 0, 7, 14 and so on, wrapping at 256: byte 37 is 259 - 256 = 3. As 7 is
        // odd, each row of 256 bytes holds every value once.
        for (std::size_t i = 0; i < image.bytes.size(); ++i)
            image.bytes[i] = static_cast<Strova::u8>(i * 7);
        // The picture is put on the window that exists now, so Paint comes after the capture has
        // opened its editor and before the tick that reads it.
        Native().capture = image;
    }
    std::vector<Stored> stored;
};

TEST_F(PluginThumbnailTest, AClosedEditorOpensAtTheParkingPlaceForTwoSecondsAndGoes)
{
    Plugin& module = Hosted("Thumb.so");
    Tessaline::CapturePluginThumbnail(module, false, Sink());
    ASSERT_NE(&module.GetEditorWindow(), Strova::Detail::NullInstance<Strova::System::Window>::instance);
    EXPECT_EQ(module.GetEditorRect()->x, 16.0f);
    EXPECT_EQ(module.GetEditorRect()->y, 16.0f);
    Paint();
    Tick(1.0f);
    // 1.0 + 0.9 = 1.9 seconds is still short of the two; the next 0.2 makes 2.1 and sets off the
    // capture.
    Tick(0.9f);
    EXPECT_TRUE(stored.empty()) << "not before two seconds";
    Tick(0.2f);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, Tessaline::PluginRecords::MakePluginID(module.GetProcessor()));
    EXPECT_EQ(stored[0].source, Key("Capture").value);
    EXPECT_EQ(stored[0].width, 256) << "the editor window's width";
    EXPECT_EQ(&module.GetEditorWindow(), Strova::Detail::NullInstance<Strova::System::Window>::instance)
        << "the window it opened is let go";
    Tick(3.0f);
    EXPECT_EQ(stored.size(), 1u) << "captured once";
}

TEST_F(PluginThumbnailTest, AnOpenEditorIsBorrowedAndPutBackAndASecondCaptureEndsTheFirst)
{
    Plugin& module = Hosted("Open.so");
    // The test holds its own reference to the editor window, placed at x = 300, so the capture
    // finds it open and must neither close it nor leave it at 16.
    Strova::Reference<Strova::System::Window> open(&module.AquireEditor({300, 200}));
    Tessaline::CapturePluginThumbnail(module, true, Sink());
    EXPECT_EQ(Native().GetContentRect().x, 16);
    Tick(1.0f);
    // Starts one second into the first capture. The first must put the window back at 300 before
    // the second notes its place, or the second would later restore it to 16.
    Tessaline::CapturePluginThumbnail(module, true, Sink());
    EXPECT_EQ(Native().GetContentRect().x, 16) << "the first gave it back, the second parked it again";
    Paint();
    // 2.5 seconds after the first capture began but only 1.5 after the second: a first capture
    // still running would have stored a picture by now. The 0.6 that follows brings the second to
    // 2.1.
    Tick(1.5f);
    EXPECT_TRUE(stored.empty()) << "the second capture waits its own two seconds";
    Tick(0.6f);
    ASSERT_EQ(stored.size(), 1u);
    // Twice the 256 stored by the capture made with false in the test above.
    EXPECT_EQ(stored[0].width, 512) << "a low-density capture doubles its size fields";
    EXPECT_EQ(stored[0].density, 1u);
    EXPECT_EQ(Native().GetContentRect().x, 300) << "back where it was";
    EXPECT_EQ(&module.GetEditorWindow(), open.Get()) << "still open: it was borrowed";
}

TEST_F(PluginThumbnailTest, AModuleThatIsNoPluginIsIgnored)
{
    EngineTest::Probe& other = patch.Add();
    Tessaline::CapturePluginThumbnail(other, false, Sink());
    // Well past the two seconds, so a capture wrongly started for this module would have reached
    // the sink.
    Tick(3.0f);
    EXPECT_TRUE(stored.empty());
}
} // namespace
