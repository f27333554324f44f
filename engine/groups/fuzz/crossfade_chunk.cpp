// Reads outside bytes as a crossfade body (the first byte picks the version) or, with the
// high bit of that byte, as an older module chunk; then mixes a block with what was read.
#include "component_body.h"
#include "engine/groups/crossfade.h"
#include "fuzz_world.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<GroupFuzz::World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GroupFuzz::World& world = Testing::Once<GroupFuzz::World>();
    using Tessaline::Engine::Xfade;
    if (size < 1) return 0;
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data + 1, Strova::u32(size - 1));
    Strova::Reference<Xfade, false> fade(new (GroupFuzz::Heap()) Xfade(*world.network));
    if (data[0] & 0x80)
    {
        Strova::Data::Decoder decoder(bytes);
        Strova::Array<wchar_t> error;
        fade->OnDecodeChunk(data[0] & 3, decoder, false, error);
    }
    else
        GroupFuzz::DecodeBody(fade->GetComponent(), data[0] & 3, bytes);
    const Strova::u32 n = fade->GetNumChannels();
    if (n < 2 || n > Xfade::kMaxChannels || fade->GetGrids().Empty()) __builtin_trap();

    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    fade->GetComponent().OnRefresh(process, processor);
    Zove::StereoStream inputs[Xfade::kMaxChannels], output;
    Zove::Core::Stream* in[Xfade::kMaxChannels];
    for (Strova::u32 i = 0; i < Xfade::kMaxChannels; ++i)
    {
        inputs[i].OnSetVariable(Zove::kBufferSize, 16u);
        in[i] = &inputs[i];
    }
    output.OnSetVariable(Zove::kBufferSize, 16u);
    Zove::Core::Stream* out[] = {&output};
    for (Strova::u32 frames : {3u, 16u, 16u})
    {
        Tessaline::Engine::iComponent::ProcessInfo info{fade.Get(), in, n, out, 1, frames, &fade->GetComponent(), process,
                                                        processor.Get()};
        process(info);
        process = info.process;
    }

    Strova::Reference<Xfade, false> copy(new (GroupFuzz::Heap()) Xfade(*world.network));
    GroupFuzz::CheckRoundTrip(fade->GetComponent(), copy->GetComponent(), 1);
    return 0;
}
