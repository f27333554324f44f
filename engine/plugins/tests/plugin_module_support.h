/*
 * Gives module tests a patch and described plug-ins, so a hosted module can be opened without a
 * real binary. A test calls File to put a plug-in on disk and describe it, Make to attach a
 * module, then Open, and reads what the host asked through Recording. Members are destroyed in
 * reverse order, so the patch goes before the formats its modules opened from.
 */
#pragma once
#include "engine/tests/support.h"
#include "engine/plugins/editor.h"
#include "engine/plugins/plugin.h"
#include "plugin_support.h"
#include "engine/plugins/tests/fake_plugin_processor.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace PluginTest
{
using Tessaline::Engine::Plugin;
using Tessaline::Engine::PluginProcessor;
using Testing::FakePluginSpec;
using Testing::RecordingProcessor;

// A patch with hosted plug-in modules whose plug-ins are described by the test.
class PluginModuleTest : public Testing::AppFixture
{
protected:
    Plugin& Make()
    {
        Plugin* module = Plugin::Create(*patch.network);
        module->Attach(patch.network->GetRoot().GetOwnAccess());
        return *module;
    }
    // A plug-in file the stand-in format opens.
    std::string File(const std::string& name, const FakePluginSpec& spec = FakePluginSpec())
    {
        const std::string path = host.root.Native(name);
        // The folder has to exist before the write, as for a nested name such as new/Moved.so.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        host.root.Write(name, "plug-in");
        formats.Describe(path, spec);
        return path;
    }
    static Strova::u8 Open(Plugin& module, const std::string& path, const FakePluginSpec& spec = FakePluginSpec())
    {
        return module.Open(Wide(path).GetView(), Strova::Key(spec.format),
                           Strova::ArrayViewOfType<const u8>(spec.id.data(), u32(spec.id.size())));
    }
    static RecordingProcessor& Recording(Plugin& module)
    {
        RecordingProcessor* found = Testing::FakePluginFormats::Recording(module.GetProcessor());
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The description is read from the item before the newest; a history without one gives an
    // empty text.
    std::wstring NewestUndo() const
    {
        const auto* newest = patch.network->GetNewest();
        return newest && newest->GetPrev() ? W(patch.network->GetHistoryDescription(*newest->GetPrev())) : L"";
    }
    static u32 Count(const Zove::Core::Pin::PinList& pins, const Strova::ObjectClass& type)
    {
        u32 n = 0;
        for (const Zove::Core::Pin& pin : pins)
            n += pin.GetStreamClass().record == &type;
        return n;
    }

    Testing::FakePluginHost host;
    Testing::FakePluginFormats formats;
    EngineTest::Patch patch;
    Strova::Reference<Tessaline::Engine::PluginRegistry> registry{&Tessaline::Engine::PluginRegistry::Aquire(true)};
};
} // namespace PluginTest
