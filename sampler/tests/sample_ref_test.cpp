/*
 * Checks how a SampleRef holds trim, loop, crossfade and fade-out within the sample it refers to,
 * and how these show up in the play mode word. The loop is kept inside the trim and the trim
 * inside the sample, whether the values come from a setter, from stored properties or from a loop
 * stored with the sample. Most tests build samples in memory with MakeSample and StoreLoop; the
 * last one reads wave files that sox and a Python script write to a temporary folder.
 */
#include "sampler/sample_ref.h"
#include "strova/core/convert.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace SamplerV2Test
{
namespace
{
using Sampler::SampleRef;
using Strova::s32;

Strova::Reference<DSP::Sample, false> MakeSample(Strova::u32 channels, Strova::u32 frames)
{
    return Strova::Reference<DSP::Sample, false>(new (*Strova::Detail::kStandardAllocator) DSP::Sample(
        Strova::Array<wchar_t>(Strova::MakeView(L"test")), 44100.0f, channels, frames));
}

// Puts a loop object on the sample under the kLoop key. A SampleRef built afterwards starts with
// this loop, so the call has to come before the ref is made.
void StoreLoop(DSP::Sample& sample, Strova::u32 start, Strova::u32 length)
{
    auto* loop = new (*Strova::Detail::kStandardAllocator) DSP::Sample::Loop();
    loop->GetValue() = Strova::Tuple<unsigned int, unsigned int>(start, length);
    loop->key = DSP::Sample::kLoop;
    sample.OnStoreObject(DSP::Sample::Loop::AddressOf(DSP::Sample::kLoop), Strova::Reference<Strova::Object>(loop));
}

using Range = std::pair<s32, s32>;
} // namespace

TEST(SamplerV2SampleRef, TrimLoopAndLengthsAreClamped)
{
    const auto sample = MakeSample(1, 1000);
    SampleRef ref(*sample);
    EXPECT_EQ(ref.GetTrim(), Range(0, 1000));
    EXPECT_EQ(ref.GetPlayMode(), 0u);
    EXPECT_TRUE(ref.LoopReleaseEnabled());

    struct Case
    {
        Range trim, loop, wantTrim, wantLoop;
    };
    // A range that runs past its bounds keeps its length and moves its start: trim (990, 100) in
    // 1000 frames becomes (900, 100). Only a length larger than the bounds is cut, and no length
    // falls below 1. The loop is bound by the trim: with trim (100, 200) the end is 300, so loop
    // (290, 50) starts at 250.
    const Case cases[] = {
        {{-5, 0}, {0, 0}, {0, 1}, {0, 1}},
        {{990, 100}, {0, 0}, {900, 100}, {900, 1}},
        {{100, 200}, {0, 5000}, {100, 200}, {100, 200}},
        {{100, 200}, {290, 50}, {100, 200}, {250, 50}},
        {{0, 5000}, {-7, -1}, {0, 1000}, {0, 1}},
    };
    for (const Case& c : cases)
    {
        // The trim goes first because SetLoop clamps against the trim in force. One ref serves all
        // cases, so each case also starts from the ranges the last one left.
        ref.SetTrim(c.trim.first, c.trim.second);
        ref.SetLoop(c.loop.first, c.loop.second);
        EXPECT_EQ(ref.GetTrim(), c.wantTrim) << c.trim.first << "," << c.trim.second;
        EXPECT_EQ(ref.GetLoop(), c.wantLoop) << c.loop.first << "," << c.loop.second;
    }

    // Negative and not-a-number lengths are stored as 0.
    for (float bad : {-3.0f, NAN, -INFINITY})
    {
        ref.SetLoopXFade(bad);
        ref.SetFadeOut(bad);
        EXPECT_EQ(ref.GetLoopXFade(), 0.0f);
        EXPECT_EQ(ref.GetFadeOut(), 0.0f);
    }
    // Properties written as a whole must pass the same length rule as the single setters.
    Sampler::Detail::SampleProperties p = ref.GetProperties();
    p.fadeOut = NAN;
    p.loopXFade = -1.0f;
    ref.SetProperties(p);
    EXPECT_EQ(ref.GetFadeOut(), 0.0f);
    EXPECT_EQ(ref.GetLoopXFade(), 0.0f);
}

// A sample without a loop starts with a loop of length 0, switched off; its properties read
// back as they were written, so a restored state writes the same bytes again.
TEST(SamplerV2SampleRef, APropertiesRoundTripOfANewRefKeepsItsUnsetLoop)
{
    const auto sample = MakeSample(2, 88200);
    const SampleRef fresh(*sample);
    const Sampler::Detail::SampleProperties stored = fresh.GetProperties();
    ASSERT_EQ(stored.loopLength, 0);
    ASSERT_FALSE(fresh.LoopEnabled());
    SampleRef restored(*sample);
    // Moves the ref away from its defaults, so that SetProperties has to bring back every field
    // for the comparison to hold.
    restored.SetTrim(100, 200);
    restored.SetProperties(stored);
    const Sampler::Detail::SampleProperties again = restored.GetProperties();
    EXPECT_EQ(std::memcmp(&again, &stored, sizeof stored), 0)
        << "loop " << again.loopStart << "," << again.loopLength << " trim " << again.trimStart << "," << again.trimLength;
    EXPECT_EQ(restored.GetPlayMode(), fresh.GetPlayMode());

    // A loop that is on is held to its length of at least 1, as every set loop is.
    Sampler::Detail::SampleProperties on = stored;
    on.loopFlags |= SampleRef::kLoopOn;
    restored.SetProperties(on);
    EXPECT_EQ(restored.GetLoop(), Range(0, 1));
}

TEST(SamplerV2SampleRef, LoopModesInThePlayModeWord)
{
    const auto stereo = MakeSample(2, 1000);
    StoreLoop(*stereo, 10, 100);
    SampleRef ref(*stereo);
    // 0x805 is bit 0, which a stereo sample sets even without a loop, loop mode 1 in bits 2 and 3,
    // and bit 11.
    EXPECT_EQ(ref.GetPlayMode(), 0x805u);
    EXPECT_EQ(ref.GetLoop(), Range(10, 100));

    // Reads the two loop mode bits: 1 is a loop without crossfade, 2 one with a crossfade, and 3
    // is what SetLoopMode(true, true) selects, whatever the crossfade is.
    auto mode = [&] { return (ref.GetPlayMode() >> 2) & 3; };
    ref.SetLoopXFade(-3.0f);
    EXPECT_EQ(mode(), 1u);
    ref.SetLoopXFade(8.0f);
    EXPECT_EQ(mode(), 2u);
    ref.SetLoopMode(true, true);
    EXPECT_EQ(mode(), 3u);
    ref.SetLoopXFade(0.0f);
    EXPECT_EQ(mode(), 3u);
    ref.SetLoopMode(false, false);
    EXPECT_EQ(ref.GetPlayMode() & (1u << 11), 0u);
    ref.SetFadeOut(50.0f);
    EXPECT_EQ(ref.GetPlayMode() & 2u, 2u);
    ref.EnableLoop(false);
    // With the loop off the mode bits drop out; what is left is bit 0 for stereo and bit 1 for the
    // fade-out of 50.
    EXPECT_EQ(ref.GetPlayMode(), 3u);
}

TEST(SamplerV2SampleRef, LibraryLoopOutsideTheSampleIsClamped)
{
    const auto sample = MakeSample(1, 1000);
    // The stored start is unsigned and too large for s32. It has to count as far past the end,
    // giving 1000 - 5 = 995, and not as a negative number, which would give 0.
    StoreLoop(*sample, 0x80000010u, 5);
    EXPECT_EQ(SampleRef(*sample).GetLoop(), Range(995, 5));
    StoreLoop(*sample, 20, 0x90000000u);
    EXPECT_EQ(SampleRef(*sample).GetLoop(), Range(0, 1000));
}

TEST(SamplerV2SampleRef, WaveFilesFromOutsideTools)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    Testing::TempFolder dir;
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    {
        // The locator is attached under the file system's lock, and the scope releases the lock
        // before the pool is created.
        Strova::File::FileSystem::Lock lock(*files);
        disk->Attach(lock, true);
    }
    Strova::Reference<Strova::File::ResourcePool> pool = Strova::File::ResourcePool::Create("Samples", *files);
    Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
    auto wide = [](const std::string& s) { return Strova::Array<wchar_t>(Strova::ToWString(Strova::MakeView(s.c_str()))); };

    const std::string sine = dir / "sine.wav";
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 2 -b 16 " + sine + " synth 1 sine 440"), 0);
    SampleRef plain(DSP::Sample::Retrieve(wide(sine)));
    EXPECT_EQ(plain.GetTrim(), Range(0, 44100));
    EXPECT_EQ(plain.GetPlayMode(), 1u);

    // A "smpl" chunk whose loop runs past the last frame.
    const std::string looped = dir / "looped.wav";
    // Writes 100 mono frames and one loop record that starts at 40 and ends at 500. The path is
    // spliced into the script text as the fallback for a missing argument.
    Testing::PythonOutput(R"(
import struct, sys
path = sys.argv[1] if len(sys.argv) > 1 else ')" + looped + R"('
frames = 100
data = b'\0\0' * frames
fmt = struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)
smpl = struct.pack('<9I', 0, 0, 0, 60, 0, 0, 0, 1, 0) + struct.pack('<6I', 0, 0, 40, 500, 0, 0)
body = b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data
body += b'smpl' + struct.pack('<I', len(smpl)) + smpl
open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
)");
    SampleRef ref(DSP::Sample::Retrieve(wide(looped)));
    EXPECT_TRUE(ref.LoopEnabled());
    const auto [start, length] = ref.GetLoop();
    EXPECT_EQ(start, 40);
    // Only the upper bound is pinned: from start 40 the length may be at most 60.
    EXPECT_LE(start + length, 100);
    // Releases the library ahead of the two refs; left to scope exit, they would be destroyed
    // before it, being declared later.
    library = Strova::Reference<Strova::Object>();
}
} // namespace SamplerV2Test
