#pragma once
// Stand-in plug-ins hosted in a project root whose network makes plug-in modules again by
// their class (for undo), and the plug-in views a test made over a recording module database.
#include "app/interface/tests/model_support.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/module_views/plugin/tests/recording_database.h"
#include "engine/interfaces.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/tests/fake_plugin_host.h"
#include "engine/plugins/tests/fake_plugin_processor.h"
#include "strova/core/convert.h"

#include <string>
#include <vector>

namespace PluginViewTesting
{
struct PluginRig
{
    PluginRig()
    {
        Tessaline::Engine::AquireModuleFactory(rig.network)
            .GetValue()
            .Insert(Tessaline::Engine::Plugin::kClass.classID.value, &MakePlugin);
    }
    static Tessaline::Engine::Module& MakePlugin(Zove::Network& network) { return *Tessaline::Engine::Plugin::Create(network); }

    // A hosted stand-in plug-in in the root group, or kept by the rig alone.
    Tessaline::Engine::Plugin& Hosted(const std::string& name, Testing::FakePluginSpec spec = {}, bool inRoot = true)
    {
        Tessaline::Engine::Plugin* module = Tessaline::Engine::Plugin::Create(rig.network);
        const std::string path = host.root.Native(name);
        host.root.Write(name, "plug-in");
        formats.Describe(path, spec);
        module->Open(Strova::ToWString(Strova::ArrayViewOfType<const char>(path.c_str())).GetView(), Strova::Key(spec.format),
                     Strova::ArrayViewOfType<const Strova::u8>(spec.id.data(), Strova::u32(spec.id.size())));
        if (inRoot)
            rig.root->AddModule(*module);
        else
            loose.emplace_back(module);
        return *module;
    }
    Tessaline::PluginViewImpl& View(Tessaline::Engine::Plugin& module)
    {
        views.emplace_back(new (*Strova::Detail::kStandardAllocator) Tessaline::PluginViewImpl(module, *database));
        return static_cast<Tessaline::PluginViewImpl&>(*views.back());
    }

    Testing::FakePluginHost host;
    Testing::FakePluginFormats formats;
    ModelTest::Rig rig;
    Strova::Reference<Tessaline::Engine::PluginRegistry> registry{&Tessaline::Engine::PluginRegistry::Aquire(true)};
    Strova::Reference<RecordingDatabase> database{new (*Strova::Detail::kStandardAllocator) RecordingDatabase()};
    std::vector<Strova::Reference<Strova::Object>> views;
    std::vector<Strova::Reference<Tessaline::Engine::Module>> loose;
};
} // namespace PluginViewTesting
