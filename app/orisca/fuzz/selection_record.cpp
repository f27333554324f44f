// The stored selection comes back from saved patches: any bytes read without fault, select
// no more zones than the record can hold, and leave a group focused.
#include "app/orisca/interface.h"
#include "orisca/fuzz/rig.h"

#include <cstdint>

namespace
{
// Held, as the editor holds it: the interface's own batches retain it while they run.
OriscaX::Interface& Ui()
{
    using namespace OriscaFuzz;
    World& world = World::Get();
    static Strova::Reference<OriscaX::Interface, false> ui = [&world] {
        SamplerV3::Component& component = world.engine->GetComponent();
        while (component.groups.GetCount() < 3)
            SamplerV3::Group::Create(component);
        static Strova::Reference<DSP::Sample, false> sample(
            new (*Strova::Detail::kStandardAllocator) DSP::Sample(Strova::Array<wchar_t>(L"/a.wav"), 44100.0f, 1, 16));
        for (SamplerV3::Group* g = component.groups.GetFirst(); g; g = g->GetNext())
            for (int k = 0; k < 3; ++k)
                OriscaX::AddZone(*g, *sample);
        return Strova::Reference<OriscaX::Interface, false>(
            new (*Strova::Detail::kStandardAllocator) OriscaX::Interface(*world.engine));
    }();
    return *ui;
}
} // namespace

// The engine, its zones and the interface, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Ui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace OriscaFuzz;
    OriscaX::Interface& ui = Ui();
    Strova::Data::Decoder decoder(data, Strova::u32(size));
    ui.Decode(decoder, (size & 1) != 0);
    Check(decoder.GetCursor() <= data + size);
    Check(ui.GetSelectedZones().size <= (size > 9 ? (size - 9) / 4 : 0));
    Check(ui.GetFocusGroup() != nullptr);
    return 0;
}
