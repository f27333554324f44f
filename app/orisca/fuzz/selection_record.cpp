// The stored selection comes back from saved patches: any bytes read without fault, select
// no more zones than the record can hold, and leave a group focused.
#include "app/orisca/interface.h"
#include "orisca/fuzz/rig.h"

#include <cstdint>

namespace
{
// The engine and its zones, made once.
SamplerV3::Component& Zones()
{
    using namespace OriscaFuzz;
    static SamplerV3::Component& component = []() -> SamplerV3::Component& {
        SamplerV3::Component& c = World::Get().engine->GetComponent();
        while (c.groups.GetCount() < 3)
            SamplerV3::Group::Create(c);
        static Strova::Reference<DSP::Sample, false> sample(
            new (*Strova::Detail::kStandardAllocator) DSP::Sample(Strova::Array<wchar_t>(L"/a.wav"), 44100.0f, 1, 16));
        for (SamplerV3::Group* g = c.groups.GetFirst(); g; g = g->GetNext())
            for (int k = 0; k < 3; ++k)
                OriscaX::AddZone(*g, *sample);
        return c;
    }();
    return component;
}
} // namespace

// The engine and its zones, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Zones();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace OriscaFuzz;
    Zones();
    // Held, as the editor holds it: the interface's own batches retain it while they run. A new
    // one for each input, so that a finding replays from its input alone.
    Strova::Reference<OriscaX::Interface, false> held(
        new (*Strova::Detail::kStandardAllocator) OriscaX::Interface(*World::Get().engine));
    OriscaX::Interface& ui = *held;
    Strova::Data::Decoder decoder(data, Strova::u32(size));
    ui.Decode(decoder, (size & 1) != 0);
    Check(decoder.GetCursor() <= data + size);
    Check(ui.GetSelectedZones().size <= (size > 9 ? (size - 9) / 4 : 0));
    Check(ui.GetFocusGroup() != nullptr);
    return 0;
}
