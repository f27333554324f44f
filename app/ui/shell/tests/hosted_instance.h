#pragma once
// A product instance made by the plug-in hook on a recording host, as a host makes it, and
// its release; for fixtures that keep the three themselves.
#include "app/instance.h"
#include "strova/system/osx/audio_plugin.h"
#include "testing/recording_audio_host.h"

namespace ShellTest
{
inline void CreateHostedInstance(Strova::System::AudioPlugin::Configuration& configuration,
                                 Strova::Reference<Testing::RecordingAudioHost>& host,
                                 Strova::Reference<Tessaline::Instance>& instance)
{
    using namespace Strova;
    System::AudioPlugin::OnConfigure(configuration);
    host = Reference<Testing::RecordingAudioHost>(new (*Strova::Detail::kStandardAllocator) Testing::RecordingAudioHost());
    System::Instance::GetList().Append(*host);
    instance = Reference<Tessaline::Instance>(static_cast<Tessaline::Instance*>(System::AudioPlugin::OnCreate(*host, configuration)));
    host->client = instance.Get();
}

inline void ReleaseHostedInstance(Strova::Reference<Testing::RecordingAudioHost>& host,
                                  Strova::Reference<Tessaline::Instance>& instance)
{
    if (host.Get())
    {
        host->client = nullptr;
        Strova::System::Instance::GetList().Detach(*host);
    }
    instance = nullptr;
    host = nullptr;
}
} // namespace ShellTest
