/*
 * Turns short descriptions into plug-in records and their stored bytes, and gives registry tests a
 * held registry to look into. Registry has to be called before FinishScan, RecordPaths or Failed,
 * since they work through the reference it keeps. Release or TearDown drops that reference.
 */
#include "plugin_support.h"

#include "strova/data/encoder.h"

#include <algorithm>

namespace PluginTest
{
using namespace Tessaline::Engine;

void Fill(Strova::Data::Dynamic& record, const RecordSpec& spec)
{
    // The fields hold only views, of this array and of the spec's own data, so both have to live
    // until PluginRecord::Fill returns.
    const Strova::Array<wchar_t> path = Wide(spec.path);
    PluginRecord::Fields fields;
    fields.format = spec.format;
    fields.id = Strova::ArrayViewOfType<const u8>(spec.id.data(), u32(spec.id.size()));
    fields.path = path.GetView();
    fields.io = spec.io;
    fields.flags = spec.flags;
    fields.vendor = Strova::ArrayViewOfType<const char>("Maker");
    fields.name = Strova::ArrayViewOfType<const char>(spec.name.data(), u32(spec.name.size()));
    fields.loadTime = 12;
    PluginRecord::Fill(record, fields);
}

std::string Encoded(const std::vector<RecordSpec>& specs)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    for (const RecordSpec& spec : specs)
    {
        Strova::Data::Dynamic record;
        Fill(record, spec);
        EXPECT_TRUE(PluginRecord::Encode(encoder, record));
    }
    return std::string(bytes.begin(), bytes.end());
}

void RegistryFixture::TearDown()
{
    Release();
    AppFixture::TearDown();
}

PluginRegistryImpl& RegistryFixture::Registry(bool writable)
{
    PluginRegistry& registry = PluginRegistry::Aquire(writable);
    // This reference keeps the registry awake. Once Release drops it, and no other holder is left,
    // the next Registry call builds a new one from the file.
    m_registry = &registry;
    return static_cast<PluginRegistryImpl&>(registry);
}

bool RegistryFixture::FinishScan()
{
    // IsAwake is asked first, so a registry that has gone counts as finished and is not asked
    // whether it scans.
    return TickUntil([&] { return !PluginRegistry::IsAwake() || !m_registry->IsScanning(); });
}

bool RegistryFixture::Posted(const std::wstring& line) const
{
    return std::find(host.posted.begin(), host.posted.end(), line) != host.posted.end();
}

std::vector<std::wstring> RegistryFixture::RecordPaths() const
{
    std::vector<std::wstring> paths;
    for (const Strova::Data::Dynamic& record : m_registry->GetPlugins())
        paths.push_back(W(PluginRecord::GetPath(record)));
    // Sorted, so that a test does not depend on the order in which a scan added the records.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::wstring> RegistryFixture::Failed() const
{
    std::vector<std::wstring> paths;
    // Failed paths are the keys of a set, so a path appears once however often it failed.
    for (const auto& item : static_cast<const PluginRegistryImpl&>(*m_registry).m_failed)
        paths.push_back(W(item.key));
    std::sort(paths.begin(), paths.end());
    return paths;
}
} // namespace PluginTest
