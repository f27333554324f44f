// Reads outside bytes as a key split body (both forms), then runs a block over the layers
// read: no read outside the input, and the body writes and reads back alike.
#include "component_body.h"
#include "engine/groups/key_split.h"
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
    using Tessaline::Engine::KeySplit;
    Strova::Reference<KeySplit, false> split(new (GroupFuzz::Heap()) KeySplit(*world.network));
    GroupFuzz::DecodeBody(split->GetComponent(), 1, Strova::ArrayViewOfType<const Strova::u8>(data, Strova::u32(size)));
    if (split->GetNumLayer() > KeySplit::kMaxLayers) __builtin_trap();

    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    split->GetComponent().OnRefresh(process, processor);
    Zove::EventStream input, outputs[KeySplit::kMaxLayers];
    Zove::Core::Stream* in[] = {&input};
    Zove::Core::Stream* out[KeySplit::kMaxLayers];
    for (Strova::u32 i = 0; i < KeySplit::kMaxLayers; ++i)
        out[i] = &outputs[i];
    for (Strova::u16 k = 0; k < 40; ++k)
    {
        const Strova::u8 kinds[] = {Zove::kEventNoteOn, Zove::kEventNoteOff, Zove::kEventController, Zove::kEventChoke};
        input.Insert(Zove::ControlEvent(kinds[k % 4], 0, Strova::u16(k / 2), Strova::u16(k * 7), 1.0f));
    }
    Tessaline::Engine::iComponent::ProcessInfo info{split.Get(), in, 1, out, split->GetNumLayer(), 64,
                                                    &split->GetComponent(), process, processor.Get()};
    process(info);

    Strova::Reference<KeySplit, false> copy(new (GroupFuzz::Heap()) KeySplit(*world.network));
    GroupFuzz::CheckRoundTrip(split->GetComponent(), copy->GetComponent(), 1);
    return 0;
}
