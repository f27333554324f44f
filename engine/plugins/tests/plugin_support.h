#pragma once
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "testing/app_fixture.h"
#include "engine/plugins/tests/fake_plugin_host.h"

#include <string>
#include <vector>

namespace PluginTest
{
using Strova::u32;
using Strova::u8;

inline std::wstring W(Strova::ArrayViewOfType<const wchar_t> text) { return std::wstring(text.data, text.size); }
inline std::wstring W(const Strova::Array<wchar_t>& text) { return W(text.GetView()); }
inline Strova::Array<wchar_t> Wide(const std::string& text)
{
    return Strova::Array<wchar_t>(std::wstring(text.begin(), text.end()).c_str());
}

// A module's whole chunk as a project stores it, and read back into a module.
inline std::vector<u8> EncodeComponentChunk(Tessaline::Engine::Plugin& module, u32& version)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    version = module.OnEncodeChunk(encoder);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

inline bool DecodeChunk(Tessaline::Engine::Plugin& module, const std::vector<u8>& bytes, u32 version)
{
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    Strova::Array<wchar_t> error;
    return module.OnDecodeChunk(version, decoder, false, error) && !decoder.HasFailed();
}

struct RecordSpec
{
    std::string path;
    u32 format = Tessaline::Engine::kFormatVST2.value;
    std::vector<u8> id = {1, 2, 3, 4};
    u32 io = 0x02020000u;
    u32 flags = 0;
    std::string name = "Name";
};

void Fill(Strova::Data::Dynamic& record, const RecordSpec& spec);
// The records' stored forms back to back, as Scanlet writes its result.
std::string Encoded(const std::vector<RecordSpec>& specs);

// A platform and an application side on their fakes, and the registry built on them; the
// registry is let go before either.
class RegistryFixture : public Testing::AppFixture
{
protected:
    void TearDown() override;
    Tessaline::Engine::PluginRegistryImpl& Registry(bool writable = true);
    void Release() { m_registry = Strova::Reference<Tessaline::Engine::PluginRegistry>(); }
    std::string RegistryFile() const
    {
        return host.ProductFolder(Strova::System::kPathUserSupport) + "64bit" + "Plugins.dat";
    }
    // Ticks the UI clock until the scan has ended, within the patience.
    bool FinishScan();
    bool Posted(const std::wstring& line) const;
    // The registry's record paths and failed paths, each sorted.
    std::vector<std::wstring> RecordPaths() const;
    std::vector<std::wstring> Failed() const;

    Testing::FakePluginHost host;
    Strova::Reference<Tessaline::Engine::PluginRegistry> m_registry;
};
} // namespace PluginTest
