// Reads outside bytes as every chunk version of the hosted plug-in module (the first byte picks
// the version) into a module whose plug-ins cannot load: no reader may read past its input, and
// what the module then saves reads back to the same bytes.
#include "engine/plugins/tests/plugin_world.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

using namespace Tessaline::Engine;

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Testing::PluginWorld>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Testing::PluginWorld& world = Testing::Once<Testing::PluginWorld>();
    if (size == 0) return 0;
    static const Strova::u32 kVersions[] = {0x3000000, 0x2000001, 0x2000000, 0x1000001, 0x1000000};
    Strova::Reference<Plugin, false> module(Plugin::Create(*world.network));
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data + 1, Strova::u32(size - 1));
    Strova::Data::Decoder decoder(bytes);
    const Strova::u8 choice = data[0] % 7;
    if (choice < 5)
    {
        Strova::Array<wchar_t> error;
        module->OnDecodeChunk(kVersions[choice], decoder, false, error);
    }
    else
    {
        // The component chunk alone, in its older and its current layout.
        for (Zove::Component& component : module->GetComponents())
        {
            if (component.GetKey() == Strova::Key("Plugin"))
            {
                component.OnDecode(choice == 5 ? 1 : 2, decoder, false);
                break;
            }
        }
    }
    // A module whose plug-in did not load writes back what it read: saved and read again, it
    // saves the same bytes.
    Strova::Array<Strova::u8> saved;
    Strova::Data::Encoder encoder(saved);
    const Strova::u32 version = module->OnEncodeChunk(encoder);
    Strova::Reference<Plugin, false> again(Plugin::Create(*world.network));
    Strova::Data::Decoder reader(saved.GetView());
    Strova::Array<wchar_t> error;
    again->OnDecodeChunk(version, reader, false, error);
    Strova::Array<Strova::u8> resaved;
    Strova::Data::Encoder second(resaved);
    again->OnEncodeChunk(second);
    if (!(resaved == saved.GetView())) __builtin_trap();
    return 0;
}
