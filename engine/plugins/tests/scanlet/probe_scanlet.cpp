// A plug-in validator for tests that runs the plug-ins: it lists the file's plug-ins through our
// adapters, opens each in a network of its own and writes a record for each one that opened.
// It exits 0 with the records when at least one opened, else 2 with no output. The stand-in
// validator hands real plug-in files to it (see fake_scanlet.cpp).
#include "engine/plugins/formats.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/vst2.h"
#include "engine/plugins/vst3.h"
#include "platform/startup/startup.h"
#include "strova/core/convert.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/system/libraries/dynamic_library.h"
#include "strova/system/osx/osx_app.h"
#include "zove/tests/legacy_fakes.h"
#include "testing/scanlet/argument.h"
#include "zove/network.h"

#include <fstream>
#include <string>

namespace
{
using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;

// Passes the text as a C string, so the conversion sees it only up to the first NUL.
Strova::Array<wchar_t> Wide(const std::string& text) { return Strova::ToWString(Strova::MakeView(text.c_str())); }

// Every plug-in of the file that opens, as records.
Strova::Array<u8> Probe(const std::string& path)
{
    const Strova::Array<wchar_t> wide = Wide(path);
    // The match is case-sensitive and needs at least one character before the suffix: "/v/A.vst3"
    // takes the VST3 route, while "/v/A.VST3" and a bare ".vst3" go to VST2.
    const bool bundle = path.size() > 5 && path.compare(path.size() - 5, 5, ".vst3") == 0;
    Strova::Reference<Strova::System::DynamicLibrary> library =
        bundle ? VST3::CreateDynamicLibrary(wide.GetView()) : Strova::System::DynamicLibrary::Create(wide.GetView());
    PluginProcessor::Enumeration entries;
    // The order matters: the null test guards the calls on the library, and enumeration runs only
    // on one that loaded. Any failure returns an empty array, which main turns into exit code 2.
    if (library.IsNull() || !library->Status() ||
        !(bundle ? VST3::Processor::Enumurate(*library, entries) : VST2::Enumurate(*library, entries)))
        return {};

    // The network is built on the pool and the pool on the file system. Declared in this order,
    // the three references are dropped in reverse, the network's first.
    Strova::Reference<Strova::File::FileSystem> files(Strova::File::FileSystem::Create(false));
    Strova::Reference<Strova::File::ResourcePool> pool(
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("scanlet"), *files));
    Strova::Reference<Zove::Network, false> network(new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool));
    Zove::AquireLibrary(*pool);

    Strova::Array<u8> out;
    Strova::Data::Encoder encoder(out);
    // A file can list several plug-ins that share one path. Each gets its own module and, if it
    // opens, its own record, told apart by id.
    for (const auto& entry : entries.GetValue())
    {
        const u32 format = Strova::Get<0>(entry);
        const Strova::Array<u8>& id = Strova::Get<1>(entry);
        Plugin* module = Plugin::Create(*network);
        module->Attach(network->GetRoot().GetOwnAccess());
        // Only a result of 1 counts as open. Any other leaves no record, and the loop goes on to
        // the next entry.
        if (module->Open(wide.GetView(), Strova::Key(format), id.GetView()) == 1)
        {
            const PluginProcessor& processor = module->GetProcessor();
            const PluginProcessor::Product product = processor.GetProduct();
            // The fields take views of the id, the path and the product strings, so `product`
            // stays a named local until Fill has run.
            PluginRecord::Fields fields;
            fields.format = format;
            fields.id = id.GetView();
            fields.path = wide.GetView();
            fields.io = processor.GetIO();
            fields.flags = processor.IsSynth() ? 1 : 0;
            fields.vendor = Strova::Get<0>(product).GetView();
            fields.name = Strova::Get<1>(product).GetView();
            Strova::Data::Dynamic record;
            PluginRecord::Fill(record, fields);
            PluginRecord::Encode(encoder, record);
        }
        // Runs whether or not Open succeeded, since Attach came before it.
        module->Detach(network->GetRoot().GetOwnAccess());
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 3;
    const Testing::ScanletArgument argument(argv[1]);
    std::string error;
    Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
    Testing::InstallLegacyFakes();
    // Held across Probe and released after it returns, by which time Probe's own references to the
    // network, pool and library are gone.
    Strova::Detail::Retain<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
    RegisterPluginFormats();
    const Strova::Array<u8> records = Probe(argument.path);
    Strova::Detail::Release<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
    // Checked before the stream below is constructed, because opening it would already create the
    // output file.
    if (records.Empty()) return 2;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before main returns 0.
    std::ofstream(argument.output, std::ios::binary)
        .write(reinterpret_cast<const char*>(records.GetData()), std::streamsize(records.GetSize()));
    return 0;
}
