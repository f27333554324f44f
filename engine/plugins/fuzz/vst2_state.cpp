// A VST2 effect whose every answer comes from the input opens, restores the rest of the input
// as its state and encodes it again: no text, chunk or count may take the host past its bytes.
#include "engine/plugins/vst2.h"
#include "testing/fake_vst2_effect.h"
#include "engine/plugins/tests/plugin_world.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Testing::PluginWorld>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Testing::PluginWorld& world = Testing::Once<Testing::PluginWorld>();
    if (size < 2) return 0;
    // The first byte says how many of the following bytes are the effect's answers.
    const std::uint32_t answers = std::min<std::uint32_t>(std::uint32_t(data[0]) * 4, std::uint32_t(size - 1));
    Testing::FakeVst2Library library(data + 1, answers);
    const Strova::u8 id[4] = {1, 2, 3, 4};
    Strova::Reference<Tessaline::Engine::PluginProcessor> adapter =
        VST2::Create(world.network->GetRoot().GetOwnAccess(), library, Strova::ArrayViewOfType<const Strova::u8>(id, 4));
    if (adapter.IsNull()) return 0;
    Strova::Data::Decoder decoder(data + 1 + answers, std::uint32_t(size - 1 - answers));
    adapter->OnDecode(decoder);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    adapter->OnEncode(encoder);
    Strova::Array<wchar_t> text;
    adapter->ParameterValueToString(0, DSP::Integral32(0.5f), text);
    (void)adapter->GetProduct();
    return 0;
}
