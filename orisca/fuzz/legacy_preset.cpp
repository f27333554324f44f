// Older preset payloads: read within their bytes; a payload that fails to read changes nothing.
#include "orisca/engine_impl.h"
#include "orisca/fuzz/rig.h"

#include <cstdint>
#include <cstring>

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
    const Strova::u32 before = c.groups.GetCount();
    Strova::Data::Decoder decoder(data, Strova::u32(size));
    const bool imported = world.engine->ImportPreset(decoder);
    if (imported) Check(c.groups.GetCount() == 1);
    else Check(c.groups.GetCount() == before);
    Check(decoder.GetCursor() <= data + size);
    // The same payload as a preset file's chunk of the older class, body and version apart, as
    // the module's own open hands it on (the class key is the letters "Oris"): it reads alike.
    if (size >= 8)
    {
        Strova::u32 length = 0, version = 0;
        std::memcpy(&length, data, 4);
        std::memcpy(&version, data + 4, 4);
        // The reader may read sections past the body size when the payload holds more: the
        // chunk holds only the body, so only a payload of exactly its size compares.
        const Strova::u32 body = Strova::u32(size) - 8;
        if (body == length)
        {
            World& again = World::Fresh();
            Strova::Data::Decoder chunk(data + 8, body);
            Strova::Array<wchar_t> error;
            Check(again.engine->OnImportChunk(Strova::Key(0x7369724Fu), version, chunk, false, error) == imported);
        }
    }
    world.network->Refresh();
    world.network->Process(64);
    // Each import is an undo step; the history would grow with every run.
    static_cast<Strova::Data::History&>(*world.network).Reset();
    return 0;
}
