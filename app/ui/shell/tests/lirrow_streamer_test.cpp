// The preview streamer against a loopback server of the test serving a chunk made by sox and
// lame; ffmpeg says what the decoded frames must be.
#include "app/ui/shell/lirrow_streamer.h"

#include "app/ui/shell/tests/chunk_server.h"
#include "app/ui/shell/tests/fake_audition_target.h"
#include "platform/http/http.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/data/dynamic.h"
#include "strova/system/files/system_info.h"
#include "testing/app_fixture.h"
#include "testing/loopback_server.h"
#include "testing/source_dir.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Strova;
using ShellTest::Chunk;
using ShellTest::ChunkServer;
using ShellTest::MakeChunk;
using Tessaline::Lirrow::Streamer;

// The streamer's locator has a record of its own, under the plain object, and a made locator has it.
TEST(LirrowLocator, CarriesTheLocatorRecord)
{
    const ObjectClass& record = Streamer::Locator::kObjectType;
    EXPECT_STREQ(record.name, "Tessaline::Lirrow::Streamer::Locator");
    EXPECT_EQ(record.key, Key("Tessaline::Lirrow::Streamer::Locator"));
    EXPECT_EQ(record.parent, &Strova::Object::kObjectType);
    EXPECT_EQ(Strova::Detail::FindClass(record.key), &record);
    Testing::FakeAuditionTarget bar(0);
    Reference<Streamer> streamer(new (*Strova::Detail::kStandardAllocator)
                                     Streamer(bar, MakeView(""), MakeView("x"), MakeView(L"/nowhere/x")));
    Reference<Streamer::Locator> locator(new (*Strova::Detail::kStandardAllocator)
                                             Streamer::Locator(*streamer));
    EXPECT_EQ(&locator->GetClass(), &record);
    EXPECT_EQ(locator->GetKey(), Key("Lirrow"));
}

// The formula of the estimate, from the stream's first frame: the length at the byte rate.
u32 ExpectedFrames(double rate, double length, double bitRate)
{
    return static_cast<u32>(std::floor(rate * length / (double(u32(bitRate) >> 3)))) + 1;
}

class LirrowStreamer : public Testing::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        System::Detail::SetPath(System::kPathUserSupport, home.Wide("support/").GetView());
        // The real client on the loopback, not the platform fake.
        Platform::Http::SetBackend(nullptr);
        library = Quib::Library::Acquire(0x00627554, Quib::kMorvaine, L"Tessaline", Key("Standard"));
    }
    void TearDown() override
    {
        library = Reference<Quib::Library>();
        Platform::Http::SetBackend(&fakes.http);
        AppFixture::TearDown();
    }

    Reference<Streamer> Make(Testing::FakeAuditionTarget& bar, const ChunkServer& server,
                             const std::string& name)
    {
        const std::string host = server.Host(), path = "lirrow/2a000000/7/" + name;
        Reference<Streamer> streamer(new (*Strova::Detail::kStandardAllocator) Streamer(
            bar, MakeView(host.c_str()), MakeView(path.c_str()), local.GetView()));
        streamer->Start();
        return streamer;
    }
    // Ticks the clock until the predicate holds (the task runs on a thread of its own).
    template <class P> bool TickUntilReady(P predicate)
    {
        return ShellTest::TickUntilStreamed(
            [&]
            {
                Tick();
                WaitBriefly();
            },
            predicate);
    }
    // Ticks the clock until the task has ended and the clock has nothing left to do.
    bool Settle(Streamer& streamer)
    {
        return TickUntilReady([&] { return !streamer.IsBusy() && !streamer.IsClockRunning(); });
    }
    std::vector<unsigned char> Read(const std::string& path) const
    {
        return home.Has(path) ? Testing::ReadWholeFile(home / path) : std::vector<unsigned char>();
    }
    std::vector<float> Frames(const DSP::Sample& sample) const
    {
        std::vector<float> frames;
        for (u32 i = 0; i < sample.GetFrameCount(); ++i)
            for (u32 ch = 0; ch < sample.GetChannelCount(); ++ch)
                frames.push_back(sample.GetChannel(ch)[i]);
        return frames;
    }
    const File::ResourcePool::Token* Pooled()
    {
        File::FileSystem::Lock lock(library->GetFileSystem());
        return library->GetResources().Query(lock, Data::Detail::TypeIndexOf<DSP::Sample>(), local.GetView());
    }

    Testing::TempFolder home;
    Testing::TempFolder dir;
    Reference<Quib::Library> library;
    // The chunk lands in folders that do not exist yet.
    const std::string localName = "cache/lirrow/42/7-1.chunk";
    const Array<wchar_t> local = home.Wide(localName);
};

// Our decoder's frames against ffmpeg's, at the offset of the encoder delay that fits best.
void ExpectFramesOfFfmpeg(const std::vector<float>& ours, u32 channels, const std::string& mp3,
                          const Testing::TempFolder& dir)
{
    const std::string ffmpeg = Testing::ToolPath("ffmpeg", "ffmpeg"), pcm = dir / "ref.f32";
    ASSERT_EQ(Testing::RunTool(ffmpeg + " -v error -y -c:a mp3float -i " + mp3 + " -f f32le " + pcm), 0);
    const std::vector<unsigned char> raw = Testing::ReadWholeFile(pcm);
    std::vector<float> reference(raw.size() / 4);
    std::memcpy(reference.data(), raw.data(), reference.size() * 4);
    const std::size_t frames = reference.size() / channels, ourFrames = ours.size() / channels;
    ASSERT_GT(frames, 44100u * 4);
    std::size_t best = 0;
    double bestError = INFINITY;
    for (std::size_t offset = 0; offset <= 2400 && 30000 + offset < ourFrames; ++offset)
    {
        double e = 0;
        for (std::size_t i = 20000; i < 22048; ++i)
            for (u32 ch = 0; ch < channels; ++ch)
                e += std::pow(ours[(i + offset) * channels + ch] - reference[i * channels + ch], 2);
        if (e < bestError) bestError = e, best = offset;
    }
    double sum = 0, max = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < frames && i + best < ourFrames; ++i)
        for (u32 ch = 0; ch < channels; ++ch, ++n)
        {
            const double d = ours[(i + best) * channels + ch] - reference[i * channels + ch];
            sum += d * d;
            max = std::max(max, std::fabs(d));
        }
    EXPECT_GT(n / channels, frames * 99 / 100) << "the sample ends early";
    // The ISO/IEC 11172-4 accuracy limits our decoder is held to.
    EXPECT_LE(std::sqrt(sum / double(n)), 8.8e-6) << "offset " << best;
    EXPECT_LE(max, 6.1e-5) << "offset " << best;
}

// The task fills the sample while the main thread publishes it and starts the audition.
TEST_F(LirrowStreamer, ConcurrentStreamWritesTheChunkAndDecodesWhatFfmpegDecodes)
{
    for (bool mono : {false, true})
    {
        SCOPED_TRACE(mono ? "mono" : "stereo");
        const Chunk chunk = MakeChunk(dir, mono);
        ChunkServer server(chunk.mp3);
        Testing::FakeAuditionTarget bar(1);
        const DSP::Sample* pooled = nullptr;
        bar.onCall = [&](const Array<wchar_t>& path)
        {
            // The bar finds the sample in the pool and any open through the file system succeeds.
            EXPECT_EQ(path, local);
            const File::ResourcePool::Token* token = Pooled();
            if (token) pooled = static_cast<const DSP::Sample*>(&*token->object);
            File::FileSystem& fs = library->GetFileSystem();
            File::FileSystem::Lock lock(fs);
            Array<wchar_t> any(L"/nowhere/else.mp3");
            u64 time = 7;
            Key key;
            File::InStream stream = fs.Open(lock, any, time, key);
            EXPECT_EQ(key, Key("Lirrow"));
            EXPECT_EQ(stream.remaining, 0u);
            EXPECT_EQ(time, 7u);
        };
        Reference<Streamer> streamer = Make(bar, server, "good");
        ASSERT_TRUE(Settle(*streamer));

        EXPECT_EQ(Read(localName), chunk.bytes) << "the chunk file holds the served bytes";
        EXPECT_FALSE(home.Has(localName + ".part"));
        const Streamer::Sample* sample = streamer->GetSample();
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->GetChannelCount(), mono ? 1u : 2u);
        EXPECT_EQ(sample->GetSampleRate(), 44100.0f);
        EXPECT_EQ(sample->GetFrameCount(), ExpectedFrames(44100, double(chunk.bytes.size()), 128000));
        EXPECT_EQ(pooled, sample);
        EXPECT_EQ(bar.calls,
                  std::vector<std::wstring>{L"audition " + std::wstring(local.GetData(), local.GetSize())});
        ExpectFramesOfFfmpeg(Frames(*sample), sample->GetChannelCount(), chunk.mp3, dir);

        streamer = Reference<Streamer>();
        std::filesystem::remove(home / localName);
    }
}

TEST_F(LirrowStreamer, TheBarsModeChoosesAuditionOpenOrNeither)
{
    const Chunk chunk = MakeChunk(dir, true);
    ChunkServer server(chunk.mp3);
    const std::wstring path(local.GetData(), local.GetSize());
    const std::map<u32, std::vector<std::wstring>> cases = {
        {0, {}}, {1, {L"audition " + path}}, {2, {L"open " + path}}, {3, {L"open " + path}}, {4, {}}};
    for (const auto& [mode, calls] : cases)
    {
        Testing::FakeAuditionTarget bar(mode);
        Reference<Streamer> streamer = Make(bar, server, "good");
        ASSERT_TRUE(Settle(*streamer)) << "mode " << mode;
        EXPECT_EQ(bar.calls, calls) << "mode " << mode;
        EXPECT_NE(streamer->GetSample(), nullptr) << "mode " << mode << " still decodes";
        streamer = Reference<Streamer>();
        std::filesystem::remove(home / localName);
    }
}

// Without a length taken (a lower-case name is not "Content-Length"; chunked transfer has
// none) the sample holds one frame and every later frame is dropped, not written past it.
TEST_F(LirrowStreamer, WithoutALengthTheSampleHasOneFrameAndTheFileIsStillComplete)
{
    const Chunk chunk = MakeChunk(dir, false);
    ChunkServer server(chunk.mp3);
    for (const char* name : {"lower", "chunked"})
    {
        Testing::FakeAuditionTarget bar(1);
        Reference<Streamer> streamer = Make(bar, server, name);
        ASSERT_TRUE(Settle(*streamer)) << name;
        ASSERT_NE(streamer->GetSample(), nullptr) << name;
        EXPECT_EQ(streamer->GetSample()->GetFrameCount(), 1u) << name;
        EXPECT_EQ(Read(localName), chunk.bytes) << name << ": a clean end without a length is complete";
        EXPECT_EQ(bar.calls.size(), 1u) << name;
        streamer = Reference<Streamer>();
        std::filesystem::remove(home / localName);
    }
}

// An error page, a connection closed half-way and a length no sample can hold never leave a
// file that a later audition would take for the finished chunk.
TEST_F(LirrowStreamer, FailedTransfersLeaveNothingAtTheLocalPath)
{
    const Chunk chunk = MakeChunk(dir, false);
    ChunkServer server(chunk.mp3);
    const std::vector<unsigned char> half(chunk.bytes.begin(), chunk.bytes.begin() + chunk.bytes.size() / 2);
    const struct
    {
        const char* name;
        std::vector<unsigned char> part; // what stays in the ".part" file; empty: no such file
        bool prefix;                     // only a start of it: the failure ended the transfer
        bool sample;
        bool failed;
    } cases[] = {
        {"missing", {}, false, false, false},
        {"cut", half, false, true, false},
        {"huge", chunk.bytes, true, false, true},
    };
    for (const auto& c : cases)
    {
        Testing::FakeAuditionTarget bar(1);
        Reference<Streamer> streamer = Make(bar, server, c.name);
        ASSERT_TRUE(TickUntilReady([&] { return !streamer->IsBusy(); })) << c.name;
        Tick(3);
        EXPECT_FALSE(home.Has(localName)) << c.name;
        EXPECT_EQ(home.Has(localName + ".part"), !c.part.empty()) << c.name;
        const std::vector<unsigned char> part = Read(localName + ".part");
        if (c.prefix)
        {
            ASSERT_LE(part.size(), c.part.size()) << c.name;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), c.part.begin())) << c.name;
        }
        else
        {
            EXPECT_EQ(part, c.part) << c.name;
        }
        EXPECT_EQ(streamer->GetSample() != nullptr, c.sample) << c.name;
        EXPECT_EQ(streamer->HasFailed(), c.failed) << c.name;
        EXPECT_EQ(bar.calls.size(), c.sample ? 1u : 0u) << c.name;
        if (!c.sample)
        {
            EXPECT_EQ(Pooled(), nullptr) << c.name;
        }
        streamer = Reference<Streamer>();
    }
}

// Replacing the streamer ends its transfer at the next piece; the bytes so far stay in the
// ".part" file, and the next streamer for the path writes that file afresh.
TEST_F(LirrowStreamer, ConcurrentReplacementEndsTheTransferAndKeepsWhatArrived)
{
    const Chunk chunk = MakeChunk(dir, false);
    ChunkServer server(chunk.mp3);
    Testing::FakeAuditionTarget bar(1);
    Reference<Streamer> streamer = Make(bar, server, "slow");
    ASSERT_TRUE(TickUntilReady([&] { return streamer->GetSample() != nullptr; }));
    const auto start = std::chrono::steady_clock::now();
    streamer = Make(bar, server, "missing");
    // Far less than the rest of the slow transfer (half a minute).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15))
        << "the old transfer was not ended";
    ASSERT_TRUE(TickUntilReady([&] { return !streamer->IsBusy(); }));
    EXPECT_FALSE(home.Has(localName));
    EXPECT_FALSE(home.Has(localName + ".part")) << "the 404 after it leaves no file";

    streamer = Make(bar, server, "slow");
    ASSERT_TRUE(TickUntilReady([&] { return streamer->GetSample() != nullptr; }));
    streamer = Reference<Streamer>();
    const std::vector<unsigned char> part = Read(localName + ".part");
    ASSERT_GE(part.size(), 8192u);
    ASSERT_LT(part.size(), chunk.bytes.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), chunk.bytes.begin())) << "the part is the chunk's start";
    EXPECT_FALSE(home.Has(localName));
}
} // namespace
