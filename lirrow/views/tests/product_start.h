#pragma once
// The product's start-up for a test, undone after it, and instances made by the product's
// plug-in hook on hosts of the process's list, as a host makes them.
#include "app/instance.h"
#include "app/services.h"
#include "app/standalone_services.h"
#include "engine/callback.h"
#include "engine/script/strova_vm.h"
#include "lirrow/file_metadata.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "testing/recording_audio_host.h"

#include <string>
#include <vector>

namespace LirrowViewsTest
{
class ProductStart
{
public:
    using Host = Testing::RecordingAudioHost;

    // The product's documents and shared folders go below the test's home folder.
    void Install(const std::string& home)
    {
        const auto wide = [&](const char* name) { return Strova::ToWString(Strova::ArrayViewOfType<const char>((home + name).c_str())); };
        Strova::System::Detail::SetPath(Strova::System::kPathDocuments, wide("/documents/").GetView());
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, wide("/shared/").GetView());
        namespace Lirrow = Tessaline::Lirrow;
        namespace Engine = Tessaline::Engine;
        previousWalk = Lirrow::InstallModuleWalk(nullptr);
        previousServices = Lirrow::GetServices();
        previousBindings = Engine::Script::InstallBindingSet({});
        Engine::Script::InstallBindingSet(previousBindings);
        previousLibrary = Engine::InstallPatchLibrary(Engine::PatchLibrary());
        Engine::InstallPatchLibrary(previousLibrary);
        Tessaline::InstallStandaloneServices();
        Strova::System::AudioPlugin::OnConfigure(configuration);
    }
    // Drops the instances (their hosts leave the list) and puts the earlier tables back.
    void Release()
    {
        for (Strova::Reference<Host>& host : hosts)
        {
            host->client = nullptr;
            Strova::System::Instance::GetList().Detach(*host);
        }
        instances.clear();
        hosts.clear();
        Tessaline::Lirrow::InstallModuleWalk(previousWalk);
        Tessaline::Lirrow::InstallServices(previousServices);
        Tessaline::Engine::Script::InstallBindingSet(previousBindings);
        Tessaline::Engine::InstallPatchLibrary(previousLibrary);
    }
    Tessaline::Instance& Create()
    {
        Strova::Reference<Host> host(new (*Strova::Detail::kStandardAllocator) Host());
        Strova::System::Instance::GetList().Append(*host);
        auto* instance = static_cast<Tessaline::Instance*>(Strova::System::AudioPlugin::OnCreate(*host, configuration));
        host->client = instance;
        hosts.push_back(host);
        instances.emplace_back(instance);
        return *instance;
    }

private:
    Strova::System::AudioPlugin::Configuration configuration;
    std::vector<Strova::Reference<Host>> hosts;
    std::vector<Strova::Reference<Tessaline::Instance>> instances;
    Tessaline::Lirrow::ModuleWalk previousWalk = nullptr;
    Tessaline::Lirrow::Services previousServices;
    Tessaline::Engine::Script::BindingSet previousBindings;
    Tessaline::Engine::PatchLibrary previousLibrary;
};
} // namespace LirrowViewsTest
