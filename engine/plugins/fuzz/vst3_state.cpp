// The VST3 state reader over outside bytes, then the read stream driven by the input as a
// plug-in would drive it (counts and seeks of any sign): nothing is read past the bytes.
#include "engine/plugins/vst3.h"
#include "engine/plugins/tests/plugin_world.h"
#include "testing/fuzz_set_up.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Testing::PluginWorld>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Testing::PluginWorld& world = Testing::Once<Testing::PluginWorld>();
    const Strova::u8 id[16] = {};
    Strova::Reference<VST3::Processor> processor(new (*Strova::Detail::kStandardAllocator) VST3::Processor(
        world.network->GetRoot().GetOwnAccess(), Strova::ArrayViewOfType<const Strova::u8>(id, 16)));
    Strova::Data::Decoder decoder(data, std::uint32_t(size));
    processor->OnDecode(decoder);

    // Operations from the front, the stream's bytes after them.
    const std::uint32_t ops = size ? std::min<std::uint32_t>(data[0], std::uint32_t(size - 1) / 9) : 0;
    const std::uint8_t* body = data + 1 + ops * 9;
    const std::uint32_t bodySize = std::uint32_t(size - std::min<std::size_t>(size, 1 + ops * 9));
    VST3::IBStreamImpl<false> stream(body, bodySize);
    std::uint8_t buffer[512];
    for (std::uint32_t i = 0; i < ops; ++i)
    {
        const std::uint8_t* op = data + 1 + i * 9;
        std::int64_t value;
        std::memcpy(&value, op + 1, 8);
        Platform::Vst3::int32 done = 0;
        Platform::Vst3::int64 pos = 0;
        switch (op[0] % 3)
        {
        case 0:
            // Negative counts too; never more than the plug-in's buffer holds.
            stream.read(buffer, Platform::Vst3::int32(std::clamp<std::int64_t>(value, -1024, sizeof(buffer))), &done);
            break;
        case 1:
            stream.seek(value, op[0] / 3 % 4, &pos);
            break;
        default:
            stream.tell(&pos);
            break;
        }
    }
    return 0;
}
