// The catalogue over a real scan: Debian's plug-ins (scripts/packages.d/plugins.txt) found by
// the registry through the probing validator, each made into a module that opens its plug-in
// and runs one block.
#include "app/folders.h"
#include "app/plugin_services.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/tests/real_scan.h"
#include "engine/plugins/formats.h"
#include "engine/plugins/host_services.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/tests/adapter_support.h"
#include "nimbrel/tests/nimbrel_fixture.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
using namespace Tessaline;
using Strova::u32;
using Strova::u8;
namespace Field = Engine::PluginRecord;

// Scans a few installed plug-ins that are linked into the fixture's home, then checks the module
// database built over the findings and runs each plug-in once. SetUp installs the host services
// and the plug-in formats before any scan can start. The test calls Scan first and acquires the
// database only when the registry holds its plug-ins. TearDown lets go of the database and the
// registry before it withdraws the formats and puts the earlier host services back.
class RealPlugins : public NimbrelTest::NimbrelFixture
{
protected:
    void SetUp() override
    {
        // Some plug-ins reach for an X server when they load: name one nobody serves.
        setenv("DISPLAY", ":65535", 1);
        NimbrelFixture::SetUp();
        // Read before InstallPluginHostServices puts its own services in place, so that TearDown
        // can restore what was there.
        previousHost = Engine::PluginHost::Get();
        InstallPluginHostServices();
        Engine::RegisterPluginFormats();
        vst = Home("plugins/");
        // A missing plug-in file returns only from the helper, but a fatal failure during SetUp
        // still makes GoogleTest skip the test body.
        ModulesTest::LinkRealPlugins(Home("shared/"), vst);
    }
    void TearDown() override
    {
        database = Strova::Reference<ModuleDatabase>();
        registry = Strova::Reference<Engine::PluginRegistry>();
        Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
        Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST3"));
        Engine::PluginHost::Install(previousHost);
        NimbrelFixture::TearDown();
    }
    // The registry's start-up scan of the stored folder, to its end.
    bool Scan()
    {
        const char* const before = std::getenv("ASAN_OPTIONS");
        // Copied into a string because the scan calls setenv, after which the pointer from getenv
        // may no longer be valid. An unset variable becomes "none" on both sides of the
        // comparison.
        const std::string options = before ? before : "none";
        registry = ModulesTest::RunRealScan(library->GetSettings(), vst, [this] { Tick(); });
        const char* const after = std::getenv("ASAN_OPTIONS");
        EXPECT_EQ(after ? after : "none", options) << "the scan keeps the caller's sanitizer options";
        // RunRealScan gives an empty reference when the scan stalled, having already recorded the
        // failure with the jobs that held it.
        return !registry.IsNull();
    }
    // Cuts each wide character to one char, so the result is exact for ASCII text only.
    static std::string Narrow(const Strova::Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

    Engine::PluginHost::Services previousHost;
    std::string vst;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
};

TEST_F(RealPlugins, EveryScannedPluginHasARecordAndItsDefaultVersionRuns)
{
    ASSERT_TRUE(Scan());
    ASSERT_GE(registry->GetPlugins().GetSize(), 3u) << "both forms of the maximiser and the synth";
    database = &ModuleDatabaseHolder::Acquire();
    ModuleDatabaseImpl& db = static_cast<ModuleDatabaseImpl&>(*database);

    // Points at a record the database owns. After DoRebuild the test looks the record up again
    // instead of using this pointer.
    const ModuleDatabase::Record* both = nullptr;
    for (const Strova::Data::Dynamic& scan : registry->GetPlugins())
    {
        const ModuleDatabase::Record* record = db.GetRecordByPluginID(ToInternalID(scan), nullptr);
        ASSERT_NE(record, nullptr) << Narrow(Field::GetPath(scan));
        if (record->versions.GetSize() == 2) both = record;
    }
    // The maximiser as VST2 and VST3 is one record; VST2 is its default unless marked.
    ASSERT_NE(both, nullptr) << "the two forms of one plug-in share vendor and name";
    const PluginID chosen = db.GetDefaultVersion(*both);
    EXPECT_EQ(Field::GetFormat(db.GetProperties(chosen)), Engine::kFormatVST2.value);
    // With two versions in the record, the loop leaves the id that is not the default.
    PluginID other = 0;
    for (const auto& version : both->versions)
        if (version.value != chosen) other = version.value;
    Strova::Data::Dynamic marked(db.GetProperties(other));
    const u8 on = 1;
    Field::SetField(marked, Strova::Key("Default"), {&on, 1});
    db.SetProperties(other, marked);
    ModuleDatabaseImpl::DoRebuild(&db);
    const ModuleDatabase::Record* again = db.GetRecordByPluginID(other, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(db.GetDefaultVersion(*again), other) << "the marked VST3 version";

    // Each record's default version opens its plug-in in a network and runs a block.
    EngineTest::Patch patch;
#if defined(__SANITIZE_ADDRESS__)
    // Leak tracking is off for what this thread allocates until the end of the test, so the whole
    // loop below is covered.
    __lsan::ScopedDisabler theirOwnLeaks;
#endif
    for (const auto& item : db.records)
    {
        if (item.value.origin != 1) continue;
        const PluginID id = db.GetDefaultVersion(item.value);
        const std::string name = Narrow(Field::GetPath(db.GetProperties(id)));
        Strova::Reference<Zove::Module> made = db.CreateModule(*patch.network, id);
        // The cast gives null both for a missing module and for one of another type, so the one
        // assertion covers both.
        auto* plugin = dynamic_cast<Engine::Plugin*>(made.Get());
        ASSERT_NE(plugin, nullptr) << name;
        plugin->Attach(patch.network->GetRoot().GetOwnAccess());
        // Asking what the module is runs the deferred open.
        Strova::ArrayViewOfType<const char> kind;
        plugin->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                               Strova::Key("ModuleType")),
                               &kind);
        EXPECT_EQ(plugin->GetProcessor().GetStatus(), 1u) << name;
        PluginTest::Block block(*plugin);
        // Block::Out needs outputs to read from, so a plug-in that opened without them stops the
        // test here.
        ASSERT_FALSE(block.outputs.empty()) << name;
        block.Run();
        // Only NaN and infinity fail; silence passes.
        for (u32 channel = 0; channel < 2; ++channel)
            for (u32 i = 0; i < PluginTest::Block::kFrames; ++i)
                ASSERT_TRUE(std::isfinite(block.Out(channel)[i])) << name;
    }
}
} // namespace
