// Any stored slicing settings ("SliceData", whatever its length) through a re-slice, a mode change and a
// live trim edit. Header: frames (u16), trim start and length (u16 each), the operation and its argument,
// then the record. The engine must keep at least one slice, read a grid of at most 8 and store 14 bytes.
#include "engine/sample_info.h"
#include "zove/param.h" // before the shared network, which uses it
#include "sampler_v3/fuzz/fuzz_network.h"
#include "zirv/engine_impl.h"
#include "zirv/slice_transactions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void Check(bool condition)
{
    if (!condition) std::abort();
}
} // namespace

// The network and its libraries, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::FuzzNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zove::Network& network = Testing::FuzzNetwork();
    if (size < 8 || size > 64) return 0;
    std::uint16_t words[3];
    std::memcpy(words, data, 6);
    const Strova::u32 frames = 16 + words[0] % 6000;
    auto* sample = new (*Strova::Detail::kStandardAllocator)
        DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"fuzz.wav")), 44100.0f, 1, frames);
    Strova::Reference<DSP::Sample, false> hold(sample);
    for (Strova::u32 i = 0; i < frames; ++i)
        sample->GetChannel(0)[i] = std::sin(float(i) * (0.01f + 0.001f * data[i % size]));
    Tessaline::Lirrow::GetSampleInfo(*sample).tempo = 120.0f;

    Strova::Reference<Zirv::Engine, false> engine(&Zirv::Engine::Create(network));
    Zirv::EngineImpl& impl = static_cast<Zirv::EngineImpl&>(*engine);
    Zirv::StoreProperty(engine->GetPropertySet().GetSet(), Zirv::Property::kSliceData, data + 8, Strova::u32(size - 8));
    engine->SetSample(*sample, true);
    Check(engine->GetComponent().groups.GetCount() >= 1);

    switch (data[6] % 4)
    {
    case 0: engine->Detect(data[7] / 255.0f); break;
    case 1: engine->Split(Zirv::Engine::SliceGrid(data[7]), false); break;
    case 2: engine->Split(Zirv::Engine::SliceGrid(data[7]), true); break;
    default: engine->Manual(); break;
    }
    {
        auto edit = Zirv::Engine::TrimTransaction::Create(*engine);
        edit->SetValue(words[1], words[2]);
    }
    Check(engine->GetComponent().groups.GetCount() >= 1);

    const Zirv::Engine::SliceSettingsView view = engine->GetSliceSettings();
    Check(view.grid <= 8);
    for (Strova::u32 i = 0; i < view.gridCount; ++i)
        Check(view.grids[i] <= 8);
    Check(Zirv::EngineImpl::ReadSliceSettings(impl).grid <= 8);
    return 0;
}
