// Sample metadata as a dropped file may carry it (a slice list with its source, a beat count,
// any frame count and rate) decides what module the sample becomes: whatever the bytes, the
// answer is an instrument, a slicer or an audio deck, made without a fault.
#include "app/views/module_from_sample.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "engine/players/audio_deck.h"
#include "engine/rex_loader.h"
#include "orisca/engine.h"
#include "strova/file/file_system.h"
#include "testing/fuzz_set_up.h"
#include "zirv/engine.h"
#include "zove/network.h"
#include "zove/param.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using Strova::u32;

// Reads little-endian fields off the front; zeros once the bytes run out.
struct Cursor
{
    const std::uint8_t* data;
    std::size_t size;
    template <class T> T Take()
    {
        T value{};
        const std::size_t n = std::min(size, sizeof(T));
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

struct World
{
    World()
    {
        Tessaline::Engine::InstallLegacyServices();
        {
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateStandardLocator()->Attach(lock, false);
        }
        Zove::AquireLibrary(*pool);
    }
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files);
    Strova::Reference<Strova::Object> samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
};
} // namespace

// The world, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World* world = &Testing::Kept<World>();
    Cursor in{data, size};
    const auto flags = in.Take<std::uint8_t>();
    const u32 frames = in.Take<std::uint16_t>() * 4u; // up to about 6 s at 44.1 kHz
    // Whole rates, as sample files carry them (0 included).
    const float rate = static_cast<float>(in.Take<std::uint32_t>());
    const u32 slices = in.Take<std::uint8_t>();
    const double beats = in.Take<double>();

    Strova::Reference<DSP::Sample, false> sample(
        new (*Strova::Detail::kStandardAllocator) DSP::Sample(Strova::Array<wchar_t>(L"fuzz.wav"), 1.0f, 1, 0));
    if (!sample->Allocate(1, frames ? frames : 1)) std::abort();
    sample->SetSampleRate(rate);
    // The rest of the bytes are the signal, repeated.
    float* channel = sample->GetChannel(0);
    for (u32 i = 0; i < sample->GetFrameCount(); ++i)
        channel[i] = in.size ? static_cast<float>(static_cast<std::int8_t>(in.data[i % in.size])) / 128.0f : 0.0f;
    if (flags & 1)
    {
        Strova::Reference<Tessaline::Engine::SliceList, false> list(new (*Strova::Detail::kStandardAllocator)
                                                                        Tessaline::Engine::SliceList());
        list->key = flags & 2 ? Tessaline::Engine::kREXSource.value : Strova::Key("Zirv").value;
        for (u32 i = 0; i < slices; ++i)
            list->GetValue().Push(Strova::Tuple<int, float>(static_cast<int>(i * 97), 1.0f));
        sample->OnStoreObject(Tessaline::Engine::SliceList::AddressOf(Strova::Key()),
                              Strova::Reference<Strova::Object>(list.Get()));
    }
    if (flags & 4)
        sample->OnStoreObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats),
                              Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                    DSP::Sample::Beats(beats)));

    Strova::Reference<Zove::Network, false> network(new (*Strova::Detail::kStandardAllocator) Zove::Network(*world->pool));
    {
        Strova::Reference<Tessaline::Engine::Module, false> made(&Tessaline::CreateModuleFromSample(*network, *sample));
        Tessaline::Engine::Module* module = made.Get();
        if (!dynamic_cast<OriscaX::Engine*>(module) && !dynamic_cast<Zirv::Engine*>(module) &&
            !dynamic_cast<Tessaline::Engine::AudioDeck*>(module))
            std::abort();
    }
    return 0;
}
