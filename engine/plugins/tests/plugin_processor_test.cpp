/*
 * Drives a running plug-in module from three sides: its parameter set, its audio process function
 * and the plug-in's own edit gestures. Running opens a recording plug-in, and Block plays one
 * audio pass, with the process pointer carried from call to call. Values sent on the main thread
 * land in mainCalls and those sent by an audio pass in realTimeCalls, so a test can tell which way
 * a value went.
 */
#include "plugin_module_support.h"

#include "testing/allocation_guard.h"
#include "zove/param.h"

#include <thread>

using namespace PluginTest;
using namespace Tessaline::Engine;

namespace
{
class PluginProcessorTest : public PluginModuleTest
{
protected:
    // A module running a plug-in with this many parameters.
    Plugin& Running(u32 parameters, u32 io = 0x02020000u)
    {
        FakePluginSpec spec;
        spec.parameters = parameters;
        spec.io = io;
        Plugin& module = Make();
        Open(module, File("Params.so", spec), spec);
        return module;
    }
    static Zove::Param::Component& Set(Plugin& module) { return module.GetProcessor().GetParameterSet(); }
    // A block as the compiled network runs it: the bound process function, once.
    static void Block(Plugin& module, iComponent::ProcessFunction& process)
    {
        // Both stream lists are passed with a count of 0, so the single null entry only gives the
        // pointers something to point at.
        Zove::Core::Stream* none[1] = {nullptr};
        iComponent::ProcessInfo info{&module, none, 0, none, 0, 64, nullptr, process, &module.GetProcessor()};
        (process ? process : PluginProcessor::OnPrepareRT)(info);
        // The call may replace info.process. Keeping the result makes the next Block run the
        // replacement; a null process, as on the first call, goes through OnPrepareRT instead.
        process = info.process;
    }
    static std::vector<std::pair<u32, float>> RealTime(RecordingProcessor& p)
    {
        // Copies only the entries counted so far. Nothing clears the list, so a test compares
        // everything sent since the plug-in opened.
        return std::vector<std::pair<u32, float>>(p.realTimeCalls, p.realTimeCalls + p.realTimeCount.load());
    }
};
} // namespace

TEST_F(PluginProcessorTest, ParametersAreTheModulesAndPreparePullsTheirValues)
{
    Plugin& module = Running(40);
    RecordingProcessor& plugin = Recording(module);
    Zove::Param::Allocation& storage = Set(module).GetStorage();
    ASSERT_EQ(storage.GetCount(), 40u);
    EXPECT_EQ(W(storage.GetProperties(3).GetName()), L"P3");
    EXPECT_EQ(storage.GetValue(3).AsFloat(), 0.25f) << "the plug-in's own values, not the defaults";
    EXPECT_EQ(storage.GetChanged(), 0) << "pulled values are not sent back";
    // The border between parameters 31 and 32 is what matters with 40 of them. The values fit one
    // bit per group of 32: 31 / 32 is 0, so bit 0 gives 1; 32 / 32 is 1, so bit 1 gives 2.
    EXPECT_EQ(storage.masks[31], 1u);
    EXPECT_EQ(storage.masks[32], 2u);
    // Text and value are converted both ways through the plug-in: "50" becomes 0.5 here, and 0.5
    // becomes "50" again below.
    EXPECT_FLOAT_EQ(plugin.ParameterStringToValue(0, PluginProcessor::WText(L"50")).AsFloat(), 0.5f);
    EXPECT_EQ(W(storage.GetProperties(1).GetValueLabel(DSP::Integral32(0.5f))), L"50") << "the plug-in's own text";

    // Opening has already prepared the plug-in, so the count is compared with this starting point
    // and not with 0.
    const u32 prepares = plugin.prepares;
    plugin.values[5] = 0.75f;
    // These are the rate, size and ticks already in force. The rebuild is skipped, yet the values
    // are still pulled, which is how 0.75 reaches the storage.
    plugin.Prepare(module.GetOwnAccess(), 44100.0f, 128, 384);
    EXPECT_EQ(plugin.prepares, prepares) << "same rate, size and pins: nothing rebuilt";
    EXPECT_EQ(storage.GetValue(5).AsFloat(), 0.75f);
    plugin.Prepare(module.GetOwnAccess(), 48000.0f, 256, 960);
    EXPECT_EQ(plugin.prepares, prepares + 1);
    // Index 255 is the last sample of the new 256-sample block, so the zero buffer has to have
    // grown from 128.
    EXPECT_EQ(plugin.GetZeroBuffer()[255], 0.0f);
    EXPECT_DOUBLE_EQ(plugin.GetTicksPerBeatReciprocal(), 1.0 / 960);
}

TEST_F(PluginProcessorTest, NetworkEditsReachThePluginOnBothThreads)
{
    Plugin& module = Running(300);
    RecordingProcessor& plugin = Recording(module);
    iComponent::ProcessFunction process = nullptr;
    // The first pass goes through OnPrepareRT; the passes after it are the ordinary ones under
    // test.
    Block(module, process);

    // A main-thread edit: the listener sends it at once; the audio pass then finds nothing new.
    Zove::SetReal(Set(module), 280, 0.5f);
    EXPECT_EQ(plugin.mainCalls.back(), std::make_pair(280u, 0.5f));
    Block(module, process);
    // An entry here would mean the plug-in got the same edit twice, once from the listener and
    // once from the audio pass.
    EXPECT_TRUE(RealTime(plugin).empty());

    // Values written without a notification reach the plug-in on the audio thread, parameters
    // past 255 included.
    Zove::Param::Allocation& storage = Set(module).GetStorage();
    storage.SetValueMT(10, DSP::Integral32(0.125f));
    storage.SetValueMT(280, DSP::Integral32(0.625f));
    storage.SetValueMT(299, DSP::Integral32(0.875f));
    Block(module, process);
    // One pass sends all three pending values, in rising order of index and not only the first one
    // found.
    EXPECT_EQ(RealTime(plugin), (std::vector<std::pair<u32, float>>{{10, 0.125f}, {280, 0.625f}, {299, 0.875f}}));
    Block(module, process);
    EXPECT_EQ(RealTime(plugin).size(), 3u) << "each value is sent once";
}

TEST_F(PluginProcessorTest, GestureIsOneUndoStepWithoutEcho)
{
    Plugin& module = Running(8);
    RecordingProcessor& plugin = Recording(module);
    std::vector<std::pair<int, u32>> heard;
    // Notes each notification as a pair of kind and index, in the order they arrive, so the course
    // of a gesture can be checked.
    Strova::SignalListener<Zove::Param::Notification, unsigned int> listener(
        Set(module).signal, [&](Zove::Param::Notification kind, unsigned int index) { heard.push_back({kind, index}); });
    // The network's item count stands for the undo history: three updates inside one gesture may
    // add only one item.
    const int before = patch.network->GetNumItem();
    plugin.BeginParameterEdit(2);
    plugin.UpdateParameter(2, 0.1f);
    plugin.UpdateParameter(2, 0.2f);
    plugin.UpdateParameter(2, 0.3f);
    plugin.EndParameterEdit();
    EXPECT_EQ(patch.network->GetNumItem(), before + 1);
    EXPECT_TRUE(plugin.mainCalls.empty()) << "the plug-in does not hear its own gesture";
    EXPECT_EQ(Set(module).GetStorage().GetValue(2).AsFloat(), 0.3f);
    // Kind 0 opens the gesture and kind 2 closes it, with one kind 1 between them for each of the
    // three updates.
    EXPECT_EQ(heard.front(), std::make_pair(0, 2u));
    EXPECT_EQ(heard.back(), std::make_pair(2, 2u));
    EXPECT_EQ(std::count(heard.begin(), heard.end(), std::make_pair(1, 2u)), 3);

    // Out of range and other threads: stored, never announced.
    plugin.BeginParameterEdit(99);
    // Index 99 lies past the 8 parameters. The echo of 0.8 at the end also shows that this pair
    // leaves no gesture open behind it.
    plugin.EndParameterEdit();
    heard.clear();
    // The join comes before the checks, so the storage and the heard list are read only once the
    // other thread has finished.
    std::thread([&] { plugin.UpdateParameter(4, 0.9f); }).join();
    EXPECT_EQ(Set(module).GetStorage().GetValue(4).AsFloat(), 0.9f);
    EXPECT_TRUE(heard.empty());
    plugin.UpdateParameter(4, 0.9f);
    EXPECT_TRUE(heard.empty()) << "an unchanged value notifies nobody";
    plugin.UpdateParameter(4, 0.8f);
    // Without a gesture there is a lone kind 1, with no kind 0 or 2 around it.
    EXPECT_EQ(heard, (std::vector<std::pair<int, u32>>{{1, 4}}));
    EXPECT_EQ(plugin.mainCalls.back(), std::make_pair(4u, 0.8f)) << "an edit without a gesture is echoed once";
}

TEST_F(PluginProcessorTest, AudioPathsNeitherAllocateNorLock)
{
    Plugin& module = Running(64);
    iComponent::ProcessFunction process = nullptr;
    // The preparing pass runs before the guard exists, so only the ordinary passes are counted.
    Block(module, process);
    Zove::Param::Allocation& storage = Set(module).GetStorage();
    Testing::AllocationGuard guard;
    for (u32 i = 0; i < 64; ++i)
    {
        // Each parameter gets a value of its own inside 0 to 1: i = 0 gives 0.0078 and i = 63
        // gives 0.9922.
        storage.SetValueMT(i, DSP::Integral32((float(i) + 0.5f) / 64));
        Block(module, process);
    }
    // The count is read before RealTime is called, because that builds a vector and would allocate
    // under the guard.
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(RealTime(Recording(module)).size(), 64u);
}

TEST_F(PluginProcessorTest, ConcurrentEditsAndAudioPassesNeverMeetInThePlugin)
{
    Plugin& module = Running(64);
    RecordingProcessor& plugin = Recording(module);
    iComponent::ProcessFunction process = nullptr;
    // Sets process before the thread starts, since the audio loop calls it without a null check.
    Block(module, process);
    std::atomic<bool> stop{false};
    Zove::Param::Allocation& storage = Set(module).GetStorage();
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                Zove::Core::Stream* none[1] = {nullptr};
                iComponent::ProcessInfo info{&module, none, 0, none, 0, 64, nullptr, process, &plugin};
                process(info);
            }
        });
    for (int round = 0; round < 300; ++round)
    {
        storage.SetValueMT(u32(round % 64), DSP::Integral32(float(round) / 300));
        // Sends another parameter from this thread while the audio pass may be sending the one
        // just written. The step of 7 keeps the two apart: round 60 writes 60 and sends 67 % 64 =
        // 3.
        plugin.OnEditParameter(Zove::Param::kChange, u32((round + 7) % 64));
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(plugin.overlaps.load(), 0);
    // No overlaps would prove nothing if no audio block had run.
    EXPECT_GT(plugin.blocks.load(), 0u);
}

TEST_F(PluginProcessorTest, NetworkVariablesPrepareAndAResetShowsThePluginsValues)
{
    Plugin& module = Running(4);
    RecordingProcessor& plugin = Recording(module);
    const u32 prepares = plugin.prepares;
    patch.network->SetVariable(Zove::kSampleRate, DSP::Integral32(48000.0f));
    // The count is read straight after SetVariable, so the network has to prepare the plug-in
    // within that call, once for each variable changed.
    EXPECT_EQ(plugin.prepares, prepares + 1);
    patch.network->SetVariable(Zove::kBufferSize, DSP::Integral32(256u));
    EXPECT_EQ(plugin.prepares, prepares + 2);
    // No input is connected, so the channel points at the zero buffer. It is checked after the
    // size change because the pointer has to follow the buffer when that is rebuilt.
    EXPECT_EQ(plugin.GetInputChannels()[0], plugin.GetZeroBuffer());

    plugin.values[1] = 0.875f;
    // A reset asks the plug-in for its values, so 0.875, written straight into the plug-in, turns
    // up in the storage.
    Set(module).Reset();
    EXPECT_EQ(Set(module).GetStorage().GetValue(1).AsFloat(), 0.875f) << "not the default 0";
}
