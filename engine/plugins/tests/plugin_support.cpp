#include "plugin_support.h"

#include "strova/data/encoder.h"

#include <algorithm>

namespace PluginTest
{
using namespace Tessaline::Engine;

void Fill(Strova::Data::Dynamic& record, const RecordSpec& spec)
{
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
    m_registry = &registry;
    return static_cast<PluginRegistryImpl&>(registry);
}

bool RegistryFixture::FinishScan(unsigned ticks)
{
    return TickUntil([&] { return !PluginRegistry::IsAwake() || !m_registry->IsScanning(); }, ticks);
}

bool RegistryFixture::Posted(const std::wstring& line) const
{
    return std::find(host.posted.begin(), host.posted.end(), line) != host.posted.end();
}
} // namespace PluginTest
