#include "app/module_views/plugin/plugin_view.h"

#include "app/editor_init.h"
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
    void SetUp() override { KitTest::World::Get(); }
    Plugin& Hosted(const std::string& name, Testing::FakePluginSpec spec = {})
    {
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
        views.emplace_back(&Tessaline::CreatePluginView(module));
        return static_cast<Tessaline::PluginViewImpl&>(*views.back());
    }

    Testing::FakePluginHost host;
    Testing::FakePluginFormats formats;
    EngineTest::Patch patch;
    Strova::Reference<Tessaline::Engine::PluginRegistry> registry{&Tessaline::Engine::PluginRegistry::Aquire(true)};
    std::vector<Strova::Reference<Strova::Object>> views;
};

struct Bypass : Tessaline::Engine::iBypass
{
    void Enable(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    bool enabled = true;
};

TEST_F(PluginViewTest, ItIsTheInstalledFactoryAndOnlyForPluginModules)
{
    EXPECT_EQ(Tessaline::GetModuleViewServices().createPluginView, &Tessaline::CreatePluginView);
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
    RAZ::SetOpacity(instrument, Strova::kZeroKey, 0.8f);
    instrument.OnUpdate();
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(instrument, Strova::kZeroKey), 0.8f) << "kept as it is";
}

TEST_F(PluginViewTest, AMissingPluginsTileNamesItsFileOrSaysMissing)
{
    Plugin& lost = *Plugin::Create(*patch.network);
    lost.Attach(patch.network->GetRoot().GetOwnAccess());
    Tessaline::PluginViewImpl& view = View(lost);
    Tessaline::Editor::SetViewContext structure(Tessaline::ViewContext(1), Strova::Flags<Strova::u8>(0));
    EXPECT_TRUE(view.Send(structure, view));
    view.OnUpdate();
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(view)), "Missing Plugin");
    EXPECT_TRUE(view.CheckState(Key("Missing")));
}

TEST_F(PluginViewTest, TheViewContextChoosesWhereTheWindowIsRemembered)
{
    Plugin& module = Hosted("Place.so");
    Tessaline::PluginViewImpl& view = View(module);
    Tessaline::Editor::SetViewContext rack(Tessaline::ViewContext(2), Strova::Flags<Strova::u8>(0));
    view.Send(rack, view);
    Tessaline::OpenPluginEditor(view);
    EXPECT_TRUE(view.keeper.IsOpen());
    ASSERT_EQ(view.keeper.GetPlacement().contexts.GetSize(), 1u);
    EXPECT_EQ(view.keeper.GetPlacement().contexts[0], Key("Rack").value);
}
} // namespace
