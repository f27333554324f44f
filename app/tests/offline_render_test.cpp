// The offline renderer's WAV files with the product's metadata writer: the "acid" and "smpl"
// chunks it writes for each clock job.
#include "app_support.h"
#include "engine/players/tests/render_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using RenderTest::Peak;
using RenderTest::Source;
using Tessaline::Engine::OfflineRenderer;
using namespace AppTest;

namespace
{
using OfflineRendererConcurrent = Fixture;

struct Rig : RenderTest::Rig
{
    Rig(Tessaline::Instance& instance, u32 bits) : RenderTest::Rig(instance.GetNetwork().GetResourcePool(), bits) {}
};

// The chunks of a RIFF file by identifier, each body as written.
using Chunks = std::multimap<std::string, std::string>;
// Walks the file as a four-character identifier, a 32-bit little-endian size and a body per chunk.
// Identifiers may repeat, and the multimap keeps the repeats so that a test can count them.
Chunks ReadChunks(const std::string& path)
{
    const std::vector<unsigned char> file = Testing::ReadWholeFile(path);
    const std::string bytes(file.begin(), file.end());
    Chunks chunks;
    // The first 12 bytes are "RIFF", the file size and the form type, so chunks start after them.
    // A tail shorter than the 8-byte chunk header ends the walk.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        u32 size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // The loop condition guarantees 8 bytes past `at`, so this subtraction cannot wrap. A
        // chunk that claims more than is left ends the walk and is not listed.
        if (size > bytes.size() - at - 8) break;
        chunks.emplace(bytes.substr(at, 4), bytes.substr(at + 8, size));
        // Bodies are padded to an even length and the size leaves the pad byte out: a body of 5
        // bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return chunks;
}
// The offset counts from the chunk's body, not its header. The chunk must exist, which is why the
// tests assert its count first; an offset too near the body's end gives 0.
u32 Word(const Chunks& chunks, const std::string& id, size_t offset)
{
    const std::string& body = chunks.find(id)->second;
    u32 value = 0;
    if (offset + 4 <= body.size()) std::memcpy(&value, body.data() + offset, 4);
    return value;
}
float Float(const Chunks& chunks, const std::string& id, size_t offset)
{
    const u32 bits = Word(chunks, id, offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
} // namespace

TEST_F(OfflineRendererConcurrent, ClockJobsWriteWavFilesAtEachDepth)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    struct Case
    {
        u32 bits;
        const char* encoding;
    } cases[] = {{16, "Signed Integer PCM"}, {24, "Signed Integer PCM"}, {32, "Floating Point PCM"}};
    Tessaline::Instance& instance = Create(AddHost());
    for (const Case& c : cases)
    {
        Rig rig(instance, c.bits);
        auto* source = new (Heap()) Source(rig.renderer->GetNetwork(), 0.5f, 0.5f, true);
        // 4 beats at 2 beats a second last 2 seconds, or 88200 frames at 44100 a second.
        auto p = rig.Properties(2.0, 4.0);
        Rig::Store(*p, "Loop", Strova::Tuple<double, double>(1.0, 3.0));
        rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("sub/clock.wav"), p);
        EXPECT_EQ(rig.RenderAll(*source), 1.0f);
        const std::string path = rig.folder.Native("sub/clock.wav");
        EXPECT_EQ(rig.Soxi("-s", path), "88200");
        EXPECT_EQ(rig.Soxi("-e", path), c.encoding);
        EXPECT_EQ(rig.Soxi("-c", path), "1") << "left equals right: one channel";
        EXPECT_FALSE(std::filesystem::exists(path + ".raw"));
        EXPECT_FLOAT_EQ(Peak(*rig.renderer, 0), 0.5f);
        // Beats 1 to 3 at 2 beats a second: frames 22050 up to 66150.
        const Chunks chunks = ReadChunks(path);
        ASSERT_EQ(chunks.count("acid"), 1u);
        // In "acid" the beat count lies at byte 12 and the tempo at byte 20; 2 beats a second is
        // 120 a minute.
        EXPECT_EQ(Word(chunks, "acid", 12), 4u);
        EXPECT_EQ(Float(chunks, "acid", 20), 120.0f);
        ASSERT_EQ(chunks.count("smpl"), 1u);
        // The "smpl" header takes 36 bytes, and the first loop record has its start 8 bytes in and
        // its end 12 bytes in. The end is inclusive, hence 66150 - 1.
        EXPECT_EQ(Word(chunks, "smpl", 44), 22050u);
        EXPECT_EQ(Word(chunks, "smpl", 48), 66149u) << "the loop's last frame";
        EXPECT_GT(source->clocks.load(), 1000);
    }
}

TEST_F(OfflineRendererConcurrent, TailsFollowTheEndOfTheSound)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    Rig rig(Create(AddHost()), 16);
    auto* source = new (Heap()) Source(rig.renderer->GetNetwork(), 0.5f, 0.5f, true);
    // Sounding 30000 frames past its 4 beats: the clock file grows by whole beats to 6.
    source->stopAfter = 88200 + 30000;
    auto ringing = rig.Properties(2.0, 4.0);
    Rig::Store(*ringing, "Tail", true);
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("ringing.wav"), ringing);
    EXPECT_EQ(rig.RenderAll(*source), 1.0f);
    // 118200 frames of sound is about 5.4 beats of 22050 frames, rounded up to 6: 6 x 22050 =
    // 132300.
    EXPECT_EQ(rig.Soxi("-s", rig.folder.Native("ringing.wav")), "132300");
    const Chunks chunks = ReadChunks(rig.folder.Native("ringing.wav"));
    ASSERT_EQ(chunks.count("acid"), 1u);
    EXPECT_EQ(Word(chunks, "acid", 12), 6u);
    EXPECT_EQ(Float(chunks, "acid", 20), 120.0f) << "6 beats in 3 seconds";
    EXPECT_EQ(chunks.count("smpl"), 0u) << "no loop asked for";
    EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("ringing.wav.raw")));

    // Sound that ends before the length keeps the full length; a silent note job keeps all it rendered.
    rig.renderer->ClearJobs();
    // The source's frame count runs on from the first render, so the stop is set relative to it:
    // 1000 more frames, well inside the 88200 asked for.
    source->stopAfter = source->rendered + 1000;
    auto shortSound = rig.Properties(2.0, 4.0);
    Rig::Store(*shortSound, "Tail", true);
    rig.renderer->AddJob(OfflineRenderer::kJobClock, rig.folder.Wide("short.wav"), shortSound);
    auto silentNote = rig.Properties(2.0, 4.0);
    Rig::Store(*silentNote, "Tail", true);
    rig.renderer->AddJob(OfflineRenderer::kJobNote, rig.folder.Wide("silent.wav"), silentNote);
    source->left = source->right = 0.0f;
    EXPECT_EQ(rig.RenderAll(*source), 1.0f);
    EXPECT_EQ(rig.Soxi("-s", rig.folder.Native("short.wav")), "88200");
    EXPECT_GE(std::stoul(rig.Soxi("-s", rig.folder.Native("silent.wav"))), 88200u);
}
