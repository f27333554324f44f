#pragma once
#include "platform/vst/vst2.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/osx/osx_app.h"

namespace Strova::System::Osx
{
// What every VST instance of the process shares: the product's configuration, asked for
// once, and the application object. Made by the first VSTPluginMain, ended at process exit.
// The application object lives while instances do: a host that unloads the plug-in at its
// end finds nothing of it left to end after the libraries it stands on.
class VstPlugin
{
public:
    static VstPlugin& Get();

    AudioPlugin::Configuration& GetConfiguration() { return m_configuration; }
    // An instance begins and ends: the first takes the application object, the last lets go.
    OSX::App& Enter();
    void Leave();

private:
    VstPlugin();
    ~VstPlugin();

    OSX::App* m_app = nullptr;
    u32 m_instances = 0;
    AudioPlugin::Configuration m_configuration;
};

// The product build's start in a host's process, run once before the configuration is asked
// for (the platform backends, the product's services); absent in builds that need none.
__attribute__((weak)) void OnFirstVstInstance();
} // namespace Strova::System::Osx

// The plug-in's one entry: a new instance's effect record, or null for a host that gives no
// VST version. Host main thread.
extern "C" __attribute__((visibility("default"))) Platform::Vst2::AEffect* VSTPluginMain(
    Platform::Vst2::HostCallback host);
