// Record bodies through the component's undo hook, on a small model (three zones, two groups):
// the first byte picks undo or redo, the rest is the body (its key first). Whatever the body,
// the hook must neither crash nor read past it, and the model must still write a chunk that
// reads back.
#include "sampler/chunk.h"
#include "sampler/tests/support.h"
#include "sampler_v3/fuzz/fuzz_network.h"

#include <cstdint>
#include <cstdlib>

// The network and its libraries, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::FuzzNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zove::Network& network = Testing::FuzzNetwork();
    if (size == 0 || size > 16384) return 0;
    Sampler::Class& kind = SamplerV2Test::ClassOf<&Testing::FakeSlicerEngine::Configure>();
    Strova::Reference<Testing::FakeSlicer, false> engine(
        new (*Strova::Detail::kStandardAllocator) Testing::FakeSlicer(network, kind));
    engine->Attach(network.GetRoot().GetOwnAccess());
    Sampler::ComponentImpl& c = engine->GetComponent();
    for (const wchar_t* path : {L"a.wav", L"b.wav", L"c.wav"})
        new (*Strova::Detail::kStandardAllocator) Sampler::Zone(
            c, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(path)))));
    Sampler::Group::Create(*engine);

    Strova::Data::Decoder record(data + 1, static_cast<Strova::u32>(size - 1));
    c.OnUndo(record, (data[0] & 1) != 0);

    const Strova::Array<Strova::u8> bytes = Testing::WriteChunk(*engine);
    if (!Testing::ReadChunk(*engine, Sampler::kFileVersion, bytes.GetData(), bytes.GetSize())) std::abort();
    engine->Detach(network.GetRoot().GetOwnAccess());
    return 0;
}
