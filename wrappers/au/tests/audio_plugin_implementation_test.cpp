/*
 * Checks how a plug-in instance behaves from construction to destruction: its answers to device
 * questions, its hold on its client, and the merging of parameter reports into display refreshes.
 * Each test builds a heap-allocated plug-in, drives it directly and ends its life through Close. A
 * report only marks a refresh as pending and listens to the notification clock; the refresh itself
 * runs on a later Tick. Checks made after Close therefore read the instance list, the clock's
 * listener count, statics or the test's own locals, since the plug-in is gone by then.
 */
#include "wrappers/au/audio_plugin_implementation.h"

#include "testing/app_fixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace Strova;
using namespace Strova::System;
using Strova::System::Common::AudioPluginImplementation;

class CountingClient final : public Strova::System::Detail::PassiveClient
{
public:
    // The counter belongs to the test and is held by reference, so it can still be read once the
    // client is destroyed; it must outlive the client.
    explicit CountingClient(int& gone) : m_gone(gone) {}
    ~CountingClient() override { ++m_gone; }

private:
    int& m_gone;
};

// The parts each plug-in class supplies, counting the display refreshes.
class TestPlugin final : public AudioPluginImplementation
{
public:
    Object& GetLibrary() override { return OSX::App::Acquire(); }
    void OpenEditor() override {}
    void CloseEditor() override {}
    u32 GetBufferSize() const override { return 512; }
    float GetSampleRate() const override { return 44100; }
    void ReportProcessingDelay(u32) override {}
    void BeginAutomation(u32) override {}
    void Automate(u32, float) override {}
    void EndAutomation(u32) override {}
    bool OnSetSize(s32, s32) override { return true; }
    void OnUpdateDisplay() override
    {
        ++updates;
        // Runs inside the refresh, after the count has gone up, so a second refresh caused by this
        // report would show as one more update.
        if (reportInUpdate) ReportParametersChanged();
    }
    using AudioPluginImplementation::SetClient;

    int updates = 0;
    bool reportInUpdate = false;
};

class PluginBase : public Testing::AppFixture
{
protected:
    // Built on the heap as the wrappers build it; the instance list holds the only reference.
    TestPlugin& Make()
    {
        auto* plugin = new (*Strova::Detail::kStandardAllocator) TestPlugin();
        return *plugin;
    }
    // Leaving gives up the list's reference, which destroys the plug-in, so the caller's reference
    // dangles from here on.
    static void Close(TestPlugin& plugin) { plugin.Leave(); }
};

TEST_F(PluginBase, AnswersTheDeviceQuestionsAsAPluginAndJoinsTheInstanceList)
{
    const u32 before = Instance::GetList().GetCount();
    TestPlugin& plugin = Make();
    EXPECT_EQ(Instance::GetList().GetCount(), before + 1);
    EXPECT_EQ(Instance::GetList().GetLast(), &plugin);
    AudioPlugin& host = plugin;
    for (u32 index : {0u, 7u, 100000u})
    {
        EXPECT_TRUE(host.MidiPortEnabled(false, index));
        EXPECT_TRUE(host.MidiPortEnabled(true, index));
        EXPECT_TRUE(host.AudioChannelEnabled(false, index));
        EXPECT_TRUE(host.AudioChannelEnabled(true, index));
    }
    // Requests to disable a port or channel have no effect: both still answer as enabled below.
    host.EnableMidiPort(false, 0, false);
    host.EnableAudioChannel(true, 1, false);
    EXPECT_TRUE(host.MidiPortEnabled(false, 0));
    EXPECT_TRUE(host.AudioChannelEnabled(true, 1));
    EXPECT_TRUE(host.GetMidiPorts(false).Empty());
    EXPECT_TRUE(host.GetMidiPorts(true).Empty());
    EXPECT_TRUE(host.GetAudioDevices().Empty());
    EXPECT_TRUE(host.GetAudioDevice().Empty());
    EXPECT_TRUE(host.GetBufferSizes().Empty());
    EXPECT_TRUE(host.GetSampleRates().Empty());
    EXPECT_TRUE(host.GetAudioChannels(true).Empty());
    // The requested 64 and 96000 are ignored; the getters keep returning the 512 and 44100 that
    // TestPlugin supplies.
    host.SetBufferSize(64);
    host.SetSampleRate(96000);
    EXPECT_EQ(host.GetBufferSize(), 512u);
    EXPECT_EQ(host.GetSampleRate(), 44100.0f);
    EXPECT_EQ(host.GetClient(), nullptr);
    Close(plugin);
    EXPECT_EQ(Instance::GetList().GetCount(), before);
}

TEST_F(PluginBase, HoldsItsClientUntilDestroyed)
{
    int gone = 0;
    TestPlugin& plugin = Make();
    auto* client = new (*Strova::Detail::kStandardAllocator) CountingClient(gone);
    plugin.SetClient(client);
    EXPECT_EQ(plugin.GetClient(), client);
    // A count of 1 means the plug-in holds the sole reference, so closing it must destroy the
    // client exactly once.
    EXPECT_EQ(client->GetRetainCount(), 1u);
    Close(plugin);
    EXPECT_EQ(gone, 1);
}

TEST_F(PluginBase, ReportsBeforeATickGiveOneRefreshOnThatTick)
{
    TestPlugin& plugin = Make();
    // Taken before the first report, as the clock may have other listeners. Three reports must
    // then add one listener, not three.
    const u32 listeners = GetApp().GetSignal(kNotificationClock).GetCount();
    plugin.ReportParametersChanged();
    plugin.ReportParametersChanged();
    plugin.ReportParametersChanged();
    EXPECT_TRUE(plugin.IsDisplayRefreshPending());
    EXPECT_EQ(GetApp().GetSignal(kNotificationClock).GetCount(), listeners + 1);
    EXPECT_EQ(plugin.updates, 0);
    Tick();
    EXPECT_EQ(plugin.updates, 1);
    EXPECT_FALSE(plugin.IsDisplayRefreshPending());
    EXPECT_EQ(GetApp().GetSignal(kNotificationClock).GetCount(), listeners);
    // Further ticks without a new report must leave the count at 1.
    Tick(3);
    EXPECT_EQ(plugin.updates, 1);

    // A report made while the host is told is covered by that refresh.
    plugin.reportInUpdate = true;
    plugin.ReportParametersChanged();
    Tick();
    EXPECT_EQ(plugin.updates, 2);
    EXPECT_FALSE(plugin.IsDisplayRefreshPending());
    // The count went from 1 to 2 on the previous tick; a refresh queued from within that one would
    // make it 3 here.
    Tick(2);
    EXPECT_EQ(plugin.updates, 2);
    Close(plugin);
}

TEST_F(PluginBase, DestroyedWhileARefreshIsPendingNeverRunsIt)
{
    TestPlugin& plugin = Make();
    const u32 listeners = GetApp().GetSignal(kNotificationClock).GetCount();
    plugin.ReportParametersChanged();
    Close(plugin);
    // Back at the baseline, which shows that destruction removed the pending listener from the
    // clock.
    EXPECT_EQ(GetApp().GetSignal(kNotificationClock).GetCount(), listeners);
    // A run of the freed object's refresh would be a use after free (ASan).
    Tick(2);
}

TEST_F(PluginBase, TheEditorsPluginIsClearedWhenItGoes)
{
    TestPlugin& plugin = Make();
    // This pointer is static and outlives the instance, so it would dangle if destruction did not
    // reset it.
    AudioPluginImplementation::st_plugin = &plugin;
    Close(plugin);
    EXPECT_EQ(AudioPluginImplementation::st_plugin, nullptr);
    EXPECT_TRUE(kPluginHost.size == 0);
}
} // namespace
