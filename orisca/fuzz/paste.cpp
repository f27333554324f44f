// Group blobs as the clipboard may hand them over: a paste reads them within their bytes, and
// what a paste made copies out and pastes back to the same bytes.
#include "orisca/fuzz/rig.h"
#include "orisca/group_edit.h"
#include "sampler_v3/component.h"

#include <cstdint>

// The engine and its network, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OriscaFuzz::World::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace OriscaFuzz;
    World& world = World::Fresh();
    SamplerV3::ComponentImpl& c = world.engine->GetComponent();
    c.Clear();
    SamplerV3::Group& target = SamplerV3::Group::Create(c);
    Strova::Data::Decoder decoder(data, static_cast<Strova::u32>(size));
    if (OriscaX::Paste(target, decoder))
    {
        Strova::Array<Strova::u8> first;
        Strova::Data::Encoder out(first);
        OriscaX::Copy(target, out);
        SamplerV3::Group& again = SamplerV3::Group::Create(c);
        Strova::Data::Decoder back(first.GetView());
        Check(OriscaX::Paste(again, back));
        Strova::Array<Strova::u8> second;
        Strova::Data::Encoder out2(second);
        OriscaX::Copy(again, out2);
        Check(first.GetSize() == second.GetSize());
        for (Strova::u32 i = 0; i < first.GetSize(); ++i)
            Check(first[i] == second[i]);
    }
    world.network->Refresh();
    world.network->Process(64);
    return 0;
}
