#pragma once
// The widget fixture's toolkit window and product library with one product instance made by
// the plug-in hook, as a host makes it: the shell's widgets reach its player and transport.
#include "app/instance.h"
#include "app/ui/shell/tests/hosted_instance.h"
#include "app/ui/tests/widget_fixture.h"
#include "strova/glx/scenes.h"
#include "strova/system/files/system_info.h"
#include "testing/recording_audio_host.h"

#include <vector>

namespace ShellTest
{
using namespace Strova;

class WindowedInstanceFixture : public WidgetTest::LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        System::Detail::SetPath(System::kPathDocuments, home.Wide("documents/").GetView());
        System::Detail::SetPath(System::kPathSharedSupport, home.Wide("shared/").GetView());
        CreateHostedInstance(configuration, host, instance);
        instance->OnSetBufferSize(64);
        instance->OnSetSampleRate(44100.0f);
        instance->OnSetIO(2, 2);
    }
    void TearDown() override
    {
        ReleaseHostedInstance(host, instance);
        LibraryTest::TearDown();
    }

    // One host block through the network.
    void Process(u32 frames = 64)
    {
        std::vector<float> in(frames, 0.0f), left(frames), right(frames);
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        System::AudioPlugin::EventBuffer events, out;
        instance->GetNetwork().Refresh();
        instance->OnProcess(frames, events, out, inputs, outputs);
    }
    // The object's pending update now, as the next frame would run it.
    static void UpdateNow(RAZ::Object& object) { RAZ::Detail::UpdateNow(object); }

    System::AudioPlugin::Configuration configuration;
    Reference<Testing::RecordingAudioHost> host;
    Reference<Tessaline::Instance> instance;
};
} // namespace ShellTest
