/*
 * Checks that module presets survive a round trip through files. A source module gets changed
 * parameters and is saved, a second module opens that file and is saved under another name, and
 * then the parameter values and the stored state of both are compared. The built-in kinds run
 * through one loop; a hosted VST2 plug-in takes the same path, with a fixture library that lets
 * the test plant the plug-in's own state and see what was handed back.
 */
#include "app/built_engines.h"
#include "app/engine_creation.h"
#include "app/utilities.h"
#include "app_support.h"
#include "engine/module.h"
#include "engine/plugins/formats.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_processor.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/plugins/vst2_fixture.h"
#include "zove/network.h"
#include "zove/param.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace AppTest;
using Strova::s32;

namespace
{
using PresetFiles = Fixture;
using ModuleRef = Strova::Reference<Tessaline::Engine::Module, false>;
using Bytes = std::vector<u8>;

std::vector<std::string> Kinds()
{
    std::vector<std::string> kinds = {"Group",     "AudioDeck", "EventPlayer",    "KeySplit", "EventMonitor",
                                      "Mixer",     "XFade",     "BandSplit",      "Scope",    "StereoWidth",
                                      "BeatDelay", "Gate",      "Filter",         "Chorus",   "Lofi",
                                      "SynVerb",   "Saturator", "ScriptProcessor"};
    if (Tessaline::kHasOrisca) kinds.push_back("Orisca");
    if (Tessaline::kHasZirv) kinds.push_back("Zirv");
    if (Tessaline::kHasFerrisk) kinds.push_back("Ferrisk");
    return kinds;
}

// Moves every parameter off its default to a value of its own within its range.
void Change(Tessaline::Engine::Module& module)
{
    // Counts on across the module's parameter sets, so that the sets do not repeat one another's
    // fractions from the start.
    u32 n = 0;
    for (auto& [set, name] : Tessaline::GetParameterSets(module))
        for (u32 i = 0; i < set->GetStorage().GetCount(); ++i)
        {
            const Zove::Param::Properties& p = set->GetStorage().GetProperties(i);
            // The numerator runs from 1 to 89, so the fraction stays strictly between 0 and 1, and
            // it repeats only after 89 parameters. The first is 38 / 91, about 0.42, the second 75
            // / 91, about 0.82.
            const float f = float((++n * 37) % 89 + 1) / 91.0f;
            Zove::Param::Component::Transaction edit(*set, i, true);
            if (p.GetType() == Zove::Param::kReal)
                edit.SetReal(p.min.AsFloat() + f * (p.max.AsFloat() - p.min.AsFloat()), true);
            else
            {
                const s32 lo = p.min.AsInt(), hi = p.max.AsInt(), def = p.def.AsInt();
                // The width hi - lo + 1 lets the top value be reached too: for 0 to 3 and a
                // fraction of 0.42, 0.42 x 4 = 1.67 gives 1.
                s32 v = lo + s32(f * float(hi - lo + 1));
                // Landing on the default steps up by one, or goes to the bottom if the default is
                // the top. A parameter with a single possible value stays where it is.
                if (v == def) v = v < hi ? v + 1 : lo;
                edit.SetDiscrete(std::min(v, hi));
            }
        }
}

// Takes the raw bits of the values, one list per parameter set, so comparing two modules is exact
// and allows no rounding.
std::vector<std::vector<u32>> Values(Tessaline::Engine::Module& module)
{
    std::vector<std::vector<u32>> values;
    for (auto& [set, name] : Tessaline::GetParameterSets(module))
    {
        values.emplace_back();
        for (u32 i = 0; i < set->GetStorage().GetCount(); ++i)
            values.back().push_back(set->GetStorage().GetValue(i).bits);
    }
    return values;
}

// The module's state as the file holds it; the metadata carries the time of saving.
Bytes Chunk(Zove::Network& network, const WText& path)
{
    // The bytes are copied out because the file object ends with this function. A failed open is
    // recorded but does not stop the test.
    Zove::Detail::PresetFile file;
    EXPECT_TRUE(file.Open(network.GetFileSystem(), path.GetView(), true));
    return Bytes(file.chunk.GetData(), file.chunk.GetData() + file.chunk.GetSize());
}
} // namespace

// A preset of every kind the insert menus offer, saved, opened into a fresh module of its kind
// and saved again, holds the same state and gives the same parameter values.
TEST_F(PresetFiles, EveryKindOpensBackWhatItSaved)
{
    Tessaline::Instance& instance = Create(AddHost());
    Zove::Network& network = instance.GetNetwork();
    std::filesystem::create_directories(home.Native("presets"));
    for (const std::string& kind : Kinds())
    {
        SCOPED_TRACE(kind);
        // As the insert menus make them: the class's init preset, or its defaults.
        auto make = [&]
        {
            ModuleRef made(Tessaline::Engine::CreateModule(network, Strova::Key(std::string_view(kind))));
            if (made.Get()) made->Initalise(Tessaline::Engine::GetInitPreset(*made));
            return made;
        };
        ModuleRef source = make();
        ASSERT_NE(source.Get(), nullptr);
        // Without this step a target that ignored the file could still match, since both modules
        // start from the same init preset or defaults.
        Change(*source);
        ASSERT_TRUE(source->Save(Wide(home.Native("presets/" + kind + " one")).GetView(), false));
        const WText saved = source->GetFileName();

        ModuleRef target = make();
        if (!target->Open(saved.GetView()))
        {
            // The network's message tells why the preset did not open; the loop then goes on with
            // the next kind.
            ADD_FAILURE() << Narrow(network.GetNextMessage());
            continue;
        }
        EXPECT_EQ(Values(*target), Values(*source));
        ASSERT_TRUE(target->Save(Wide(home.Native("presets/" + kind + " two")).GetView(), false));
        const Bytes a = Chunk(network, saved), b = Chunk(network, target->GetFileName());
        // Two empty chunks would compare equal, so the first has to hold something for the
        // comparison below to mean anything.
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << a.size() << " against " << b.size() << " bytes";
    }
}

// A hosted plug-in's preset carries the plug-in's own state and its parameters back.
TEST_F(PresetFiles, AHostedPluginOpensBackItsState)
{
    Tessaline::Instance& instance = Create(AddHost());
    Zove::Network& network = instance.GetNetwork();
    Tessaline::Engine::RegisterPluginFormats();
    // The test loads the plug-in's library itself to reach its control block. The reference has to
    // live as long as `c` is used, because `c` refers to memory the library provides.
    Strova::Reference<Strova::System::DynamicLibrary> library =
        Strova::System::DynamicLibrary::Create(Wide(TESSALINE_VST2_FIXTURE).GetView());
    ASSERT_TRUE(library->Status());
    reinterpret_cast<void (*)()>(library->GetFunction("FixtureReset"))();
    Testing::Vst2Fixture::Control& c =
        *reinterpret_cast<Testing::Vst2Fixture::ControlProc>(library->GetFunction("FixtureControl"))();
    // This VST2 flag tells a host that the plug-in saves its state as a block of its own, so it is
    // set before the plug-in is opened.
    c.flags |= Platform::Vst2::effFlagsProgramChunks;
    c.chunkSize[0] = 5;
    std::memcpy(c.chunk[0], "state", 5);
    const u8 id[] = {0x32, 0x58, 0x4D, 0x5A};
    std::filesystem::create_directories(home.Native("presets"));

    ModuleRef source(Tessaline::Engine::Plugin::Create(network));
    ASSERT_NE(static_cast<Tessaline::Engine::Plugin&>(*source).Open(Wide(TESSALINE_VST2_FIXTURE).GetView(),
                                                                    Strova::Key("VST2"),
                                                                    Strova::ArrayViewOfType<const u8>(id, 4)),
              0u);
    Change(*source);
    ASSERT_TRUE(source->Save(Wide(home.Native("presets/fixture one")).GetView(), false));
    // Cleared after the source is saved, so that the size checked below comes from opening the
    // target.
    c.restoredSize = 0;
    ModuleRef target(Tessaline::Engine::Plugin::Create(network));
    // The target is given neither the library's path nor the plug-in's id: the preset alone has to
    // lead to the plug-in.
    ASSERT_TRUE(target->Open(source->GetFileName().GetView())) << Narrow(network.GetNextMessage());
    // The state is five bytes with no terminator, so the string is built from the recorded size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.restored), size_t(c.restoredSize)), "state");
    EXPECT_EQ(Values(*target), Values(*source));
    ASSERT_TRUE(target->Save(Wide(home.Native("presets/fixture two")).GetView(), false));
    EXPECT_TRUE(Chunk(network, source->GetFileName()) == Chunk(network, target->GetFileName()));
    Tessaline::Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
}
