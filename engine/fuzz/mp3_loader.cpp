// MP3 bytes load the way a user's file does, through the sample library with the product's
// loaders registered: a stream either decodes to two channels of whole frames or gives the
// silent fallback, and every frame is readable.
#include "dsp/sample.h"
#include "engine/registrations.h"
#include "strova/file/file_system.h"
#include "testing/fuzz_set_up.h"
#include "testing/memory_file.h"

#include <cstdlib>
#include <cstdint>
#include <vector>

namespace
{
// The sample library and its formats, made once.
struct Rig
{
    Strova::Reference<Strova::File::FileSystem> fileSystem = Strova::File::FileSystem::Create(true);
    Strova::Reference<Strova::File::ResourcePool> pool = Strova::File::ResourcePool::Create("Samples", *fileSystem);
    Strova::Reference<Strova::Object> library = [this] {
        Strova::Reference<Strova::Object> held = DSP::AquireLibrary(*pool, nullptr);
        Tessaline::Engine::RegisterSampleFormats();
        return held;
    }();
};
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Testing::Once<Rig>();
    DSP::Sample::Token token;
    token.path = Strova::Array<wchar_t>(L"fuzz.mp3");
    token.resolvedPath = token.path;
    Strova::File::InStream stream(
        Strova::Reference<Strova::System::File>(new (*Strova::Detail::kStandardAllocator)
                                                    Testing::MemoryFile(std::vector<unsigned char>(data, data + size))),
        size);
    Strova::Reference<DSP::Sample> sample(&DSP::Sample::Create(token, stream));
    const bool fallback = sample->GetChannelCount() == 1 && sample->GetFrameCount() == 1 && sample->GetSampleRate() == 1.0f;
    if (!fallback && (sample->GetChannelCount() != 2 || sample->GetFrameCount() % 1152 != 0)) std::abort();
    volatile float sum = 0;
    for (Strova::u32 c = 0; c < sample->GetChannelCount(); ++c)
        for (Strova::u32 f = 0; f < sample->GetFrameCount(); ++f)
            sum = sum + sample->GetChannel(c)[f];
    return 0;
}
