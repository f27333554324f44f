// Writes the states of product instances, as their host would store them: the host tests
// restore them in the plug-in libraries, which they cannot reach otherwise. Run with
// TESSALINE_A4_SFZ (the instrument) and TESSALINE_A4_CHUNK (the file to write) for the one that
// opened an instrument (carrying its files too with TESSALINE_A4_EMBED), with TESSALINE_FX_CHUNK
// for the one whose chain is one mixer channel at half the amplitude (-6.02 dB, for the effect),
// with TESSALINE_MACRO_CHUNK for one whose root holds a page of macros that the host parameters
// are assigned to by default; with TESSALINE_CLOCK_CHUNK (and TESSALINE_A4_SFZ) for one whose
// instrument is played by an event player on the clock, a pattern of one beat; with
// TESSALINE_LATENCY_CHUNK and TESSALINE_LATENCY_PLUGIN (a VST2 library) for one whose chain is
// two of that plug-in in series; with TESSALINE_SLICER_WAV and TESSALINE_SLICER_CHUNK for one
// whose slicer loops that file as one looping slice on the host's clock.
#include "app/constants.h"
#include "app/tests/app_support.h"
#include "app/tests/program/instrument.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/macros.h"
#include "engine/plugins/formats.h"
#include "engine/plugins/plugin.h"
#include "engine/players/event_player.h"
#include "engine/utilities.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "zirv/engine.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace
{
using A4Chunk = AppTest::Fixture;
using FxChunk = AppTest::Fixture;
using MacroChunk = AppTest::Fixture;
using ClockChunk = AppTest::Fixture;
using LatencyChunk = AppTest::Fixture;
using SlicerChunk = AppTest::Fixture;
namespace Engine = Tessaline::Engine;

void WriteChunk(Tessaline::Instance& instance, const char* path)
{
    Strova::Array<Strova::u8> chunk;
    instance.OnGetPluginChunk(chunk);
    ASSERT_GT(chunk.GetSize(), 0u);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.GetData()), std::streamsize(chunk.GetSize()));
}

// The root's first stereo input and output (null when it has none), freed of whatever the
// new patch fed from the one or into the other.
std::pair<Zove::Core::Pin*, Zove::Core::Pin*> FreeFirstPair(Engine::Root& root)
{
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    const auto in = Engine::CollectPins(root, true, stereo);
    const auto out = Engine::CollectPins(root, false, stereo);
    if (in.Empty() || out.Empty()) return {nullptr, nullptr};
    root.RemoveDestinations(*in[0]);
    root.RemoveSource(*out[0]);
    return {in[0], out[0]};
}

TEST_F(A4Chunk, WritesTheStateOfAnInstanceThatOpenedTheInstrument)
{
    const char* sfz = std::getenv("TESSALINE_A4_SFZ");
    const char* out = std::getenv("TESSALINE_A4_CHUNK");
    if (!sfz || !out) GTEST_SKIP() << "run by the host tests";
    Tessaline::Instance& instance = Create(AddHost());
    // With TESSALINE_A4_EMBED the state carries the instrument's files.
    if (std::getenv("TESSALINE_A4_EMBED"))
        Quib::Detail::StoreFlag(Quib::Library::Get()->GetSettings(), Tessaline::kEmbedSamples, true);
    ASSERT_TRUE(SoundTest::AddInstrument(instance, sfz));
    Tick(4);
    WriteChunk(instance, out);
}

TEST_F(FxChunk, WritesTheStateOfAnInstanceWhoseChainIsOneMixerChannelAtHalfAmplitude)
{
    const char* out = std::getenv("TESSALINE_FX_CHUNK");
    if (!out) GTEST_SKIP() << "run by the host tests";
    Tessaline::Instance& instance = Create(AddHost());
    Engine::Root& root = instance.GetRoot();
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    const auto [rootIn, rootOut] = FreeFirstPair(root);
    ASSERT_TRUE(rootIn && rootOut);

    Engine::Mixer& mixer = Engine::Mixer::Create(instance.GetNetwork());
    root.AddModule(mixer);
    // A channel's amplitude is (1.4124 gain) squared: the output at unity, the input at half.
    const auto& set = mixer.GetParameters().GetStorage();
    set.SetValueMT(mixer.GetOutputChannel(0)->GetParameterIndex(Engine::Mixer::Channel::kGain), 1.0f / 1.4124f);
    set.SetValueMT(mixer.GetChannel(0)->GetParameterIndex(Engine::Mixer::Channel::kGain), std::sqrt(0.5f) / 1.4124f);
    const auto mixerIn = Engine::CollectPins(mixer, true, stereo);
    const auto mixerOut = Engine::CollectPins(mixer, false, stereo);
    ASSERT_FALSE(mixerIn.Empty());
    ASSERT_FALSE(mixerOut.Empty());
    ASSERT_TRUE(root.AddDestination(*rootIn, *mixerIn[0]));
    ASSERT_TRUE(root.AddDestination(*mixerOut[0], *rootOut));
    Tick(4);
    WriteChunk(instance, out);
}

TEST_F(MacroChunk, WritesTheStateOfAnInstanceWhoseRootHoldsAPageOfMacros)
{
    const char* out = std::getenv("TESSALINE_MACRO_CHUNK");
    if (!out) GTEST_SKIP() << "run by the host tests";
    Tessaline::Instance& instance = Create(AddHost());
    auto* macros = static_cast<Engine::Macros*>(instance.GetRoot().EnableComponent2(Engine::Group::kMacros, Strova::Key("")));
    ASSERT_NE(macros, nullptr);
    // A root's macros start with one page.
    ASSERT_EQ(macros->GetNumPage(), 1u);
    macros->GetPage(0).GetControl(0).SetLabel(Strova::Array<wchar_t>(Strova::MakeView(L"Drive")));
    ASSERT_EQ(macros->GetNumPage(), 1u);
    // As an instance that starts with such a root (an init patch that holds macros) has them.
    Engine::AssignmentManager& assignments = instance.GetAssignments();
    assignments.Reset(Engine::AssignmentManager::kHost);
    Tick(4);
    ASSERT_EQ(assignments.GetAssignments(Engine::AssignmentManager::kHost).GetSize(), 8u);
    WriteChunk(instance, out);
}

// An event player in the root from the pin `from` to the pin `to`, playing a pattern of one
// beat with note 69 at its start and half way, 24 ticks each.
void PlayHalfBeats(Tessaline::Instance& instance, Zove::Core::Pin& from, Zove::Core::Pin& to)
{
    auto& player = *new (*Strova::Detail::kStandardAllocator) Engine::EventPlayer(instance.GetNetwork());
    instance.GetRoot().AddModule(player);
    Engine::EventPlayer::Pattern pattern;
    pattern.SetLength(384);
    for (const Strova::u32 step : {0u, 192u})
    {
        Engine::EventPlayer::Event note;
        note.note = 69;
        note.time = step;
        note.length = 24;
        note.value = 0.8f;
        pattern.AddEvent(note);
    }
    player.SetPattern(0, std::move(pattern));
    player.Play(true);
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const auto playerIn = Engine::CollectPins(player, true, events);
    const auto playerOut = Engine::CollectPins(player, false, events);
    ASSERT_FALSE(playerIn.Empty());
    ASSERT_FALSE(playerOut.Empty());
    Engine::Root& root = instance.GetRoot();
    ASSERT_TRUE(root.AddDestination(from, *playerIn[0]));
    ASSERT_TRUE(root.AddDestination(*playerOut[0], to));
}

TEST_F(ClockChunk, WritesTheStateOfAnInstanceWhoseEventPlayerPlaysTheInstrument)
{
    const char* sfz = std::getenv("TESSALINE_A4_SFZ");
    const char* out = std::getenv("TESSALINE_CLOCK_CHUNK");
    if (!sfz || !out) GTEST_SKIP() << "run by the host tests";
    Tessaline::Instance& instance = Create(AddHost());
    ASSERT_TRUE(SoundTest::AddInstrument(instance, sfz));
    Engine::Root& root = instance.GetRoot();
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const auto rootIn = Engine::CollectPins(root, true, events);
    ASSERT_FALSE(rootIn.Empty());
    ASSERT_FALSE(rootIn[0]->GetDestinations().Empty());
    Zove::Core::Pin& instrumentIn = *rootIn[0]->GetDestinations()[0];
    root.RemoveDestinations(*rootIn[0]);

    ASSERT_NO_FATAL_FAILURE(PlayHalfBeats(instance, *rootIn[0], instrumentIn));
    Tick(4);
    WriteChunk(instance, out);
}

// An event player on the clock whose notes leave for the host: its output feeds the root's
// event output, as a patch that plays another instrument of the host does.
TEST_F(ClockChunk, WritesTheStateOfAnInstanceWhoseEventPlayerPlaysToTheHost)
{
    const char* out = std::getenv("TESSALINE_MIDI_OUT_CHUNK");
    if (!out) GTEST_SKIP() << "run by the host tests";
    Tessaline::Instance& instance = Create(AddHost());
    Engine::Root& root = instance.GetRoot();
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const auto rootIn = Engine::CollectPins(root, true, events);
    const auto rootOut = Engine::CollectPins(root, false, events);
    ASSERT_FALSE(rootIn.Empty());
    ASSERT_FALSE(rootOut.Empty());
    root.RemoveDestinations(*rootIn[0]);

    ASSERT_NO_FATAL_FAILURE(PlayHalfBeats(instance, *rootIn[0], *rootOut[0]));
    Tick(4);
    WriteChunk(instance, out);
}
// The loop player plays the file's one slice from the start of every pass of the host's clock,
// the slice looping.
TEST_F(SlicerChunk, WritesTheStateOfAnInstanceWhoseSlicerLoopsOnTheClock)
{
    const char* wav = std::getenv("TESSALINE_SLICER_WAV");
    const char* out = std::getenv("TESSALINE_SLICER_CHUNK");
    if (!wav || !out) GTEST_SKIP() << "run by the host tests";
    Tessaline::Instance& instance = Create(AddHost());
    Engine::Root& root = instance.GetRoot();
    Strova::Reference<Engine::Module, false> module(Engine::CreateModule(instance.GetNetwork(), Strova::Key("Zirv")));
    ASSERT_FALSE(module.IsNull());
    module->Initalise(Strova::ToWString(Strova::ArrayViewOfType<const char>(wav)).GetView());
    root.AddModule(*module);
    auto& slicer = static_cast<Zirv::Engine&>(*module);
    Sampler::Group* slice = slicer.GetComponent().groups.GetFirst();
    ASSERT_NE(slice, nullptr) << "the file opened as a slice";
    slicer.SetNumBeats(4.0);
    slicer.SetLoopFlag(*slice, Zirv::Engine::kLoopOn, true);
    slicer.SetMode(1);
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    const auto rootIn = Engine::CollectPins(root, true, events);
    const auto slicerIn = Engine::CollectPins(*module, true, events);
    const auto slicerOut = Engine::CollectPins(*module, false, stereo);
    const auto rootOut = Engine::CollectPins(root, false, stereo);
    ASSERT_FALSE(rootIn.Empty() || slicerIn.Empty() || slicerOut.Empty() || rootOut.Empty());
    root.RemoveDestinations(*rootIn[0]);
    root.RemoveSource(*rootOut[0]);
    ASSERT_TRUE(root.AddDestination(*rootIn[0], *slicerIn[0]));
    ASSERT_TRUE(root.AddDestination(*slicerOut[0], *rootOut[0]));
    Tick(4);
    WriteChunk(instance, out);
}
} // namespace

TEST_F(LatencyChunk, WritesTheStateOfAnInstanceWhoseChainIsTwoHostedPluginsInSeries)
{
    const char* out = std::getenv("TESSALINE_LATENCY_CHUNK");
    const char* path = std::getenv("TESSALINE_LATENCY_PLUGIN");
    if (!out || !path) GTEST_SKIP() << "run by the host tests";
    // As the product's start-up does.
    Engine::RegisterPluginFormats();
    Tessaline::Instance& instance = Create(AddHost());
    Engine::Root& root = instance.GetRoot();
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    const auto [rootIn, rootOut] = FreeFirstPair(root);
    ASSERT_TRUE(rootIn && rootOut);
    Zove::Core::Pin* from = rootIn;
    Strova::Array<wchar_t> wide;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(path), wide);
    // The recording fixture's identifier.
    const Strova::u32 id = 0x5A4D5832;
    for (int i = 0; i < 2; ++i)
    {
        Strova::Reference<Engine::Plugin, false> plugin(Engine::Plugin::Create(instance.GetNetwork()));
        ASSERT_NE(plugin->Open(wide.GetView(), Strova::Key("VST2"),
                               Engine::Plugin::Bytes(reinterpret_cast<const Strova::u8*>(&id), 4)),
                  0);
        root.AddModule(*plugin);
        const auto in = Engine::CollectPins(*plugin, true, stereo);
        const auto pluginOut = Engine::CollectPins(*plugin, false, stereo);
        ASSERT_FALSE(in.Empty());
        ASSERT_FALSE(pluginOut.Empty());
        ASSERT_TRUE(root.AddDestination(*from, *in[0]));
        from = pluginOut[0];
    }
    ASSERT_TRUE(root.AddDestination(*from, *rootOut));
    Tick(4);
    WriteChunk(instance, out);
}
