// The MP3 loader against ffmpeg's decode of streams that lame makes at test time.
#include "dsp/mp3_iterator.h"
#include "engine/mp3_loader.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

Strova::File::InStream Over(const Bytes& bytes)
{
    return Strova::File::ReadMemory(Strova::ArrayViewOfType<const Strova::u8>(bytes.data(), static_cast<Strova::u32>(bytes.size())));
}

struct Made
{
    Bytes mp3;
    std::vector<float> reference; // ffmpeg's decode, interleaved by the stream's channels
};

// sox makes the signal, lame encodes it and ffmpeg decodes it.
Made Make(const std::string& signal, unsigned rate, unsigned channels, const std::string& lameOptions)
{
    Made made;
    const std::string sox = Testing::ToolPath("sox", "sox"), lame = Testing::ToolPath("lame", "lame"),
                      ffmpeg = Testing::ToolPath("ffmpeg", "ffmpeg");
    Testing::TempFolder dir;
    const std::string wav = dir / "in.wav", mp3 = dir / "in.mp3", pcm = dir / "out.f32";
    EXPECT_EQ(Testing::RunTool(sox + " -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " +
                               wav + " " + signal),
              0);
    EXPECT_EQ(Testing::RunTool(lame + " --quiet " + lameOptions + " " + wav + " " + mp3), 0);
    EXPECT_EQ(Testing::RunTool(ffmpeg + " -v error -y -c:a mp3float -i " + mp3 + " -f f32le " + pcm), 0);
    made.mp3 = Testing::ReadWholeFile(mp3);
    const Bytes raw = Testing::ReadWholeFile(pcm);
    made.reference.resize(raw.size() / 4);
    if (!raw.empty()) std::memcpy(made.reference.data(), raw.data(), made.reference.size() * 4);
    return made;
}

Strova::u32 CountFrameSamples(const Bytes& mp3)
{
    OpenMP3::Library library;
    OpenMP3::Iterator it(library, mp3.data(), static_cast<unsigned>(mp3.size()));
    OpenMP3::Frame frame;
    Strova::u32 n = 0;
    while (it.GetNext(frame))
        n += frame.samples;
    return n;
}

// ffmpeg drops the encoder delay that the stream's tag names; ours keeps it. The offset that fits
// best over a stretch with signal, then the largest difference over the whole overlap.
struct Fit
{
    Strova::u32 offset = 0;
    double max = INFINITY;
    std::size_t overlap = 0;
};
Fit Compare(const DSP::Sample& ours, const std::vector<float>& reference, unsigned channels)
{
    const std::size_t frames = reference.size() / channels;
    Fit fit;
    double best = INFINITY;
    const std::size_t probe = std::min<std::size_t>(frames / 3, 20000), span = 2048;
    for (Strova::u32 offset = 0; offset <= 2400 && probe + span + offset <= ours.GetFrameCount(); ++offset)
    {
        double e = 0;
        for (std::size_t i = probe; i < probe + span && e < best; ++i)
            for (unsigned c = 0; c < channels; ++c)
            {
                const double d = ours.GetChannel(c)[i + offset] - reference[channels * i + c];
                e += d * d;
            }
        if (e < best)
        {
            best = e;
            fit.offset = offset;
        }
    }
    fit.max = 0;
    for (std::size_t i = 0; i < frames && i + fit.offset < ours.GetFrameCount(); ++i, ++fit.overlap)
        for (unsigned c = 0; c < channels; ++c)
            fit.max = std::max<double>(fit.max, std::fabs(ours.GetChannel(c)[i + fit.offset] - reference[channels * i + c]));
    return fit;
}

TEST(LoadMP3, DecodesLameStreamsAsFfmpegDoes)
{
    struct Case
    {
        const char* name;
        const char* signal;
        unsigned rate, channels;
        const char* lame;
    } cases[] = {
        {"stereo 44.1k", "synth 1.5 sine 300-5000 pinknoise gain -8", 44100, 2, "-b 128 -m s"},
        {"mono 48k", "synth 1.5 sine 50-9000 gain -6", 48000, 1, "-b 64 -m m --resample 48"},
        {"vbr 32k", "synth 1.5 whitenoise sine 440 gain -10", 32000, 2, "-V 4 --resample 32"},
        // lame's tag frame declares a CRC but keeps its tag where it would be without one.
        {"crc joint", "synth 1.5 sine 200-7000 pinknoise gain -8", 44100, 2, "-b 160 -m j -p"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Made made = Make(c.signal, c.rate, c.channels, c.lame);
        ASSERT_FALSE(made.mp3.empty());
        DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 1.0f, 1, 1);
        Strova::File::InStream stream = Over(made.mp3);
        ASSERT_TRUE(Tessaline::Engine::LoadMP3(stream, sample));
        EXPECT_EQ(stream.remaining, 0u);
        EXPECT_EQ(sample.GetChannelCount(), 2u);
        EXPECT_EQ(sample.GetSampleRate(), float(c.rate));
        EXPECT_EQ(sample.GetFrameCount(), CountFrameSamples(made.mp3));
        const Fit fit = Compare(sample, made.reference, c.channels);
        EXPECT_GT(fit.overlap, made.reference.size() / c.channels * 9 / 10);
        EXPECT_LT(fit.max, 1e-4) << "at offset " << fit.offset;
        // Ours keeps the encoder's 576 frames of delay and the synthesis's 529, and no frame for
        // the tag that ffmpeg reads them from.
        EXPECT_EQ(fit.offset, 576u + 529u);
        if (c.channels == 1)
        {
            EXPECT_EQ(0, std::memcmp(sample.GetChannel(0), sample.GetChannel(1), 4 * sample.GetFrameCount()));
        }
    }
}

// A frame whose side information is damaged is silence in its own place: what follows stays
// where it belongs.
TEST(LoadMP3, BadFrameKeepsTheTimingOfLaterFrames)
{
    const Made made = Make("synth 1 sine 440 gain -6", 44100, 2, "-b 192 -m s");
    ASSERT_FALSE(made.mp3.empty());
    Bytes damaged = made.mp3;
    OpenMP3::Library library;
    OpenMP3::Iterator it(library, damaged.data(), static_cast<unsigned>(damaged.size()));
    OpenMP3::Frame frame;
    Strova::u32 audio = 0, bad = 0;
    while (it.GetNext(frame))
    {
        if (frame.samples == 0) continue;
        if (++audio == 10)
        {
            // big_values of the first granule past 288: the side information is refused.
            unsigned char* side = const_cast<unsigned char*>(frame.data);
            side[4] = 0xFF;
            side[5] |= 0x80;
            break;
        }
        bad += frame.samples;
    }
    ASSERT_EQ(audio, 10u);

    DSP::Sample clean(Strova::Array<wchar_t>(L"c"), 1.0f, 1, 1), broken(Strova::Array<wchar_t>(L"b"), 1.0f, 1, 1);
    Strova::File::InStream a = Over(made.mp3), b = Over(damaged);
    ASSERT_TRUE(Tessaline::Engine::LoadMP3(a, clean));
    ASSERT_TRUE(Tessaline::Engine::LoadMP3(b, broken));
    ASSERT_EQ(broken.GetFrameCount(), clean.GetFrameCount());
    for (Strova::u32 i = bad; i < bad + 1152; ++i)
        ASSERT_EQ(broken.GetChannel(0)[i], 0.0f) << i;
    // Well after the damage the decoder has settled and both decodes agree sample for sample.
    double worst = 0;
    for (Strova::u32 i = bad + 6 * 1152; i < bad + 16 * 1152; ++i)
        worst = std::max<double>(worst, std::fabs(broken.GetChannel(0)[i] - clean.GetChannel(0)[i]));
    EXPECT_LT(worst, 1e-4);
}

// The sample library over a memory file system, with the loader registered as the product does.
class Mp3Library : public testing::Test
{
protected:
    void SetUp() override
    {
        m_library = DSP::AquireLibrary(*m_pool, nullptr);
        DSP::Sample::RegisterFormat(L"mp3", &Tessaline::Engine::LoadMP3);
    }
    void TearDown() override { m_library = Strova::Reference<Strova::Object>(); }
    Strova::Reference<DSP::Sample> Load(const Bytes& bytes, const wchar_t* name)
    {
        DSP::Sample::Token token;
        token.path = Strova::Array<wchar_t>(name);
        token.resolvedPath = token.path;
        Strova::File::InStream stream = Over(bytes);
        return Strova::Reference<DSP::Sample>(&DSP::Sample::Create(token, stream));
    }

    Strova::Reference<Strova::File::FileSystem> m_fileSystem = Strova::File::FileSystem::Create(true);
    Strova::Reference<Strova::File::ResourcePool> m_pool = Strova::File::ResourcePool::Create("Samples", *m_fileSystem);
    Strova::Reference<Strova::Object> m_library;
};

TEST_F(Mp3Library, StreamsUpTo32MiBLoadOneByteMoreIsRefused)
{
    const Made made = Make("synth 0.3 sine 1000 gain -6", 44100, 2, "-b 128");
    ASSERT_FALSE(made.mp3.empty());
    Bytes big = made.mp3;
    big.resize(Tessaline::Engine::kMaxMP3Bytes, 0);

    DSP::Sample sample(Strova::Array<wchar_t>(L"t"), 1.0f, 1, 1);
    Strova::File::InStream exact = Over(big);
    EXPECT_TRUE(Tessaline::Engine::LoadMP3(exact, sample));
    EXPECT_EQ(sample.GetFrameCount(), CountFrameSamples(made.mp3));

    big.push_back(0);
    Strova::File::InStream over = Over(big);
    EXPECT_FALSE(Tessaline::Engine::LoadMP3(over, sample));
    EXPECT_EQ(over.remaining, big.size()) << "a refused stream is not read";

    Strova::Reference<DSP::Sample> loaded = Load(big, L"big.mp3");
    EXPECT_EQ(loaded->GetFrameCount(), 1u);
    EXPECT_EQ(loaded->GetSampleRate(), 1.0f);
}

// Low-rate streams fit many minutes in few bytes: the frame count, not the byte count, is
// what must stay within the longest sample taken.
TEST_F(Mp3Library, AStreamLongerThanTheLongestSampleTakenIsRefusedBeforeDecoding)
{
    // Silent mono frames of 32 kbit/s at 32 kHz: 144 bytes give 1152 frames of both channels.
    Bytes frame(144, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x18;
    frame[3] = 0xC0;
    const Strova::u64 fits = DSP::Sample::kMaxValues / (2 * 1152);
    Bytes stream;
    for (Strova::u64 i = 0; i <= fits; ++i)
        stream.insert(stream.end(), frame.begin(), frame.end());
    ASSERT_LT(stream.size(), Tessaline::Engine::kMaxMP3Bytes);
    ASSERT_EQ(CountFrameSamples(stream), (fits + 1) * 1152);

    Strova::Reference<DSP::Sample> loaded = Load(stream, L"long.mp3");
    EXPECT_EQ(loaded->GetSampleRate(), 1.0f);
    EXPECT_EQ(loaded->GetFrameCount(), 1u);
    ASSERT_NE(loaded->GetLoadFailure(), nullptr);
    EXPECT_STREQ(loaded->GetLoadFailure(), "longer than the longest sample taken");
}

TEST_F(Mp3Library, NoDecodableFrameGivesTheSilentFallback)
{
    const Made made = Make("synth 0.2 sine 1000 gain -6", 44100, 2, "-b 128");
    Strova::Reference<DSP::Sample> good = Load(made.mp3, L"good.mp3");
    EXPECT_EQ(good->GetChannelCount(), 2u);
    EXPECT_EQ(good->GetSampleRate(), 44100.0f);

    const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'm', 'p', '3', ' ', 'f', 'i', 'l', 'e'};
    // Only frames whose side information is refused.
    Bytes refused = made.mp3;
    OpenMP3::Library library;
    OpenMP3::Iterator it(library, refused.data(), static_cast<unsigned>(refused.size()));
    OpenMP3::Frame frame;
    while (it.GetNext(frame))
    {
        unsigned char* side = const_cast<unsigned char*>(frame.data);
        side[4] = 0xFF;
        side[5] |= 0x80;
    }
    for (const Bytes* bytes : {&text, static_cast<const Bytes*>(&refused)})
    {
        Strova::Reference<DSP::Sample> s = Load(*bytes, L"bad.mp3");
        EXPECT_EQ(s->GetChannelCount(), 1u);
        EXPECT_EQ(s->GetFrameCount(), 1u);
        EXPECT_EQ(s->GetSampleRate(), 1.0f);
        EXPECT_EQ(s->GetChannel(0)[0], 0.0f);
    }
}

// lame's low rates are MPEG-2 (16 to 24 kHz) and MPEG-2.5 (8 to 12 kHz): the user learns that
// rather than that the file is of no known format.
TEST_F(Mp3Library, LowerRateStreamsSayWhyTheyAreNotRead)
{
    for (const char* rate : {"22.05", "11.025"})
    {
        SCOPED_TRACE(rate);
        const Made made = Make("synth 0.3 sine 300 gain -6", 44100, 1, std::string("-b 32 --resample ") + rate);
        ASSERT_FALSE(made.mp3.empty());
        Strova::Reference<DSP::Sample> s = Load(made.mp3, L"low.mp3");
        EXPECT_EQ(s->GetFrameCount(), 1u);
        EXPECT_EQ(s->GetSampleRate(), 1.0f);
        ASSERT_NE(s->GetLoadFailure(), nullptr);
        EXPECT_NE(std::string(s->GetLoadFailure()).find("MPEG-2"), std::string::npos) << s->GetLoadFailure();
    }
    const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'm', 'p', '3', ' ', 'f', 'i', 'l', 'e'};
    EXPECT_STREQ(Load(text, L"text.mp3")->GetLoadFailure(), "unknown format");
}
} // namespace
