#include "dsp/sample.h"
#include "dsp/sample_loads.h"
#include "dsp/simd_dispatch.h"
#include "dsp/wav_reader.h"
#include "dsp/wav_writer.h"
#include "strova/file/log.h"
#include "strova/file/riff.h"
#include "testing/captured_channel.h"
#include "testing/counting_allocator.h"
#include "tools.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <xmmintrin.h>

namespace
{
using DSP::Sample;

const float k16 = std::bit_cast<float>(0x38000100u);

bool IsFallback(const Sample& s)
{
    return s.GetSampleRate() == 1.0f && s.GetChannelCount() == 1 && s.GetFrameCount() == 1 &&
           s.GetChannel(0)[0] == 0.0f;
}

// The interleaved floats sox decodes the file to.
std::vector<float> SoxFloats(const std::string& path, const Testing::TempFolder& dir)
{
    std::string sox = Testing::ToolPath("sox", "sox");
    std::string raw = dir / "sox.f32";
    EXPECT_EQ(Testing::RunTool(sox + " " + path + " -t f32 " + raw), 0) << path;
    return DspTest::ReadFloats(raw);
}

struct Made
{
    const char* name;
    const char* command; // {out} is the file to make
    Strova::u32 channels;
    float rate;
    int bits; // 0: float, 8: silence
};

class ReadersAgainstTools : public testing::TestWithParam<Made>
{
};

TEST_P(ReadersAgainstTools, EverySampleMatchesSox)
{
    const Made& made = GetParam();
    Testing::TempFolder dir;
    std::string out = dir / made.name;
    std::string command = made.command;
    command.replace(command.find("{out}"), 5, out);
    std::string tool = command.substr(0, command.find(' '));
    std::string path = Testing::ToolPath(tool, tool);
    ASSERT_EQ(Testing::RunTool(path + command.substr(tool.size())), 0) << command;

    Strova::Reference<Sample> sample = DspTest::LoadFile(out);
    std::vector<float> expected = SoxFloats(out, dir);
    ASSERT_EQ(sample->GetChannelCount(), made.channels);
    EXPECT_EQ(sample->GetSampleRate(), made.rate);
    ASSERT_EQ(std::size_t(sample->GetFrameCount()) * made.channels, expected.size());
    for (Strova::u32 f = 0; f < sample->GetFrameCount(); ++f)
        for (Strova::u32 c = 0; c < made.channels; ++c)
        {
            const float ours = sample->GetChannel(c)[f], theirs = expected[f * made.channels + c];
            switch (made.bits)
            {
            case 8:
                ASSERT_EQ(ours, 0.0f);
                break;
            case 16:
                // sox scales by 1/32768, we by 1/32767: the integer codes must agree exactly.
                ASSERT_EQ(ours, static_cast<float>(std::lround(theirs * 32768.0)) * k16) << f << "/" << c;
                break;
            case 24:
                ASSERT_NEAR(ours, theirs, 1.0 / 8388608.0) << f << "/" << c;
                break;
            default:
                ASSERT_EQ(ours, theirs) << f << "/" << c;
            }
        }
}

// Signals that reach full scale, so the extreme codes are read too.
#define SOX_SIGNAL " synth 0.05 sine 440 sine 1250 vol 1.5"
INSTANTIATE_TEST_SUITE_P(
    Files, ReadersAgainstTools,
    testing::Values(
        Made{"u8.wav", "sox -n -r 22050 -c 1 -b 8 {out}" SOX_SIGNAL, 1, 22050, 8},
        Made{"s16.wav", "sox -n -r 44100 -c 2 -b 16 {out}" SOX_SIGNAL, 2, 44100, 16},
        Made{"s24.wav", "sox -n -r 48000 -c 2 -b 24 {out}" SOX_SIGNAL, 2, 48000, 24},
        Made{"f32.wav", "sox -n -r 96000 -c 1 -e floating-point -b 32 {out}" SOX_SIGNAL, 1, 96000, 0},
        Made{"s16x6.wav", "sox -n -r 44100 -c 6 -b 16 {out}" SOX_SIGNAL, 6, 44100, 16},
        Made{"ext24.wav", "ffmpeg -v quiet -f lavfi -i sine=f=300:d=0.05 -ac 3 -c:a pcm_s24le {out}", 3,
             44100, 24},
        Made{"extf32.wav", "ffmpeg -v quiet -f lavfi -i sine=f=300:d=0.05 -ac 4 -c:a pcm_f32le {out}", 4,
             44100, 0},
        Made{"s16.aiff", "sox -n -r 44100 -c 2 -b 16 {out}" SOX_SIGNAL, 2, 44100, 16},
        Made{"s24.aiff", "sox -n -r 48000 -c 1 -b 24 {out}" SOX_SIGNAL, 1, 48000, 24},
        Made{"r22.aiff", "sox -n -r 22050 -c 1 -b 16 {out}" SOX_SIGNAL, 1, 22050, 16},
        Made{"r8.aiff", "sox -n -r 8000 -c 8 -b 16 {out}" SOX_SIGNAL, 8, 8000, 16},
        Made{"fl32.aifc", "sox -n -r 44100 -c 2 -e floating-point -b 32 {out}" SOX_SIGNAL, 2, 44100, 0}),
    [](const testing::TestParamInfo<Made>& info)
    {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '.') c = '_';
        return name;
    });

TEST(Readers, RefusedFilesGiveTheFallback)
{
    Testing::TempFolder dir;
    std::string sox = Testing::ToolPath("sox", "sox");
    std::string ffmpeg = Testing::ToolPath("ffmpeg", "ffmpeg");
    const std::string commands[] = {
        sox + " -n -r 44100 -c 1 -e floating-point -b 64 " + (dir / "f64.wav") + SOX_SIGNAL,
        sox + " -n -r 44100 -c 9 -b 16 " + (dir / "nine.wav") + SOX_SIGNAL,
        sox + " -n -r 44100 -c 1 -b 32 " + (dir / "s32.wav") + SOX_SIGNAL,
        ffmpeg + " -v quiet -f lavfi -i sine=f=300:d=0.05 -ac 3 -c:a pcm_s32le " + (dir / "exts32.wav"),
        sox + " -n -r 44100 -c 1 -b 32 " + (dir / "s32.aiff") + SOX_SIGNAL,
        sox + " -n -r 44100 -c 9 -b 16 " + (dir / "nine.aiff") + SOX_SIGNAL,
    };
    for (const std::string& command : commands)
    {
        ASSERT_EQ(Testing::RunTool(command), 0) << command;
        std::string path = command.substr(0, command.find(SOX_SIGNAL));
        path = path.substr(path.rfind(' ') + 1);
        EXPECT_TRUE(IsFallback(*DspTest::LoadFile(path))) << path;
    }
    // Cut short: the data chunk claims more than the file holds.
    ASSERT_EQ(
        Testing::RunTool(sox + " -n -r 44100 -c 1 -b 16 " + (dir / "whole.wav") + SOX_SIGNAL),
        0);
    std::vector<unsigned char> bytes = Testing::ReadWholeFile(dir / "whole.wav");
    bytes.resize(bytes.size() / 2);
    Testing::WriteWholeFile(dir / "cut.wav", bytes.data(), bytes.size());
    EXPECT_TRUE(IsFallback(*DspTest::LoadFile(dir / "cut.wav")));
    const char text[] = "not audio at all, just some text";
    Testing::WriteWholeFile(dir / "text.wav", text, sizeof text);
    EXPECT_TRUE(IsFallback(*DspTest::LoadFile(dir / "text.wav")));
}

// sox writes no 12- or 20-bit files (and reads a 20-bit WAV with a 2-byte stride), so these are made
// by python3, which also writes each point's code left-justified in 32 bits.
TEST(Readers, OddWidthsReadByTheirContainerAndRateZeroIsRefused)
{
    Testing::TempFolder dir;
    std::string script = R"(import math, struct, sys
def codes(bits, channels, frames):
    top = (1 << (bits - 1)) - 1
    return [max(-top - 1, min(top, round(1.2 * top * math.sin(2 * math.pi * (440 + 300 * c) * f / 44100))))
            for f in range(frames) for c in range(channels)]
def pack(values, bits, width, big):
    return b''.join(((v << (8 * width - bits)) & ((1 << 8 * width) - 1)).to_bytes(width, 'big' if big else 'little')
                    for v in values)
def extended(rate):
    if rate == 0:
        return b'\0' * 10
    e, m = 16383 + 31, rate
    while not m & 0x80000000:
        m <<= 1; e -= 1
    return struct.pack('>HIxxxx', e, m)
def make(path, bits, channels, rate, frames=2205):
    width = (bits + 7) // 8
    values = codes(bits, channels, frames)
    data = pack(values, bits, width, path.endswith('.aiff'))
    if path.endswith('.wav'):
        fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * width, channels * width, bits)
        body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
        open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
    else:
        comm = struct.pack('>hIh', channels, frames, bits) + extended(rate)
        ssnd = struct.pack('>II', 0, 0) + data + b'\0' * (len(data) % 2)
        body = b'AIFF' + b'COMM' + struct.pack('>I', len(comm)) + comm + b'SSND' + struct.pack('>I', len(ssnd)) + ssnd
        open(path, 'wb').write(b'FORM' + struct.pack('>I', len(body)) + body)
    open(path + '.s32', 'wb').write(struct.pack('<%di' % len(values), *[v << (32 - bits) for v in values]))
d = sys.argv[1]
make(d + '/s20.wav', 20, 2, 44100)
make(d + '/s20.aiff', 20, 2, 44100)
make(d + '/s12.aiff', 12, 1, 44100)
make(d + '/rate0.wav', 16, 1, 0)
make(d + '/rate0.aiff', 16, 1, 0)
)";
    Testing::WriteWholeFile(dir / "make.py", script.data(), script.size());
    ASSERT_EQ(Testing::RunTool("/usr/bin/python3 " + (dir / "make.py") + " " + dir.Path()), 0);

    struct Case
    {
        const char* name;
        Strova::u32 channels, width;
    } cases[] = {{"s20.wav", 2, 3}, {"s20.aiff", 2, 3}, {"s12.aiff", 1, 2}};
    for (const Case& c : cases)
    {
        Strova::Reference<Sample> sample = DspTest::LoadFile(dir / c.name);
        std::vector<unsigned char> raw = Testing::ReadWholeFile(dir / (std::string(c.name) + ".s32"));
        std::vector<Strova::s32> codes(raw.size() / 4);
        std::memcpy(codes.data(), raw.data(), raw.size());
        ASSERT_EQ(sample->GetChannelCount(), c.channels) << c.name;
        EXPECT_EQ(sample->GetSampleRate(), 44100.0f) << c.name;
        ASSERT_EQ(std::size_t(sample->GetFrameCount()) * c.channels, codes.size()) << c.name;
        for (Strova::u32 f = 0; f < sample->GetFrameCount(); ++f)
            for (Strova::u32 ch = 0; ch < c.channels; ++ch)
            {
                const Strova::s32 code = codes[f * c.channels + ch];
                const float expected = c.width == 3 ? static_cast<float>(code / 2147483647.0)
                                                    : static_cast<float>(code >> 16) * k16;
                ASSERT_EQ(sample->GetChannel(ch)[f], expected) << c.name << " " << f << "/" << ch;
            }
    }
    EXPECT_TRUE(IsFallback(*DspTest::LoadFile(dir / "rate0.wav")));
    EXPECT_TRUE(IsFallback(*DspTest::LoadFile(dir / "rate0.aiff")));
}

// Builds containers chunk by chunk for the cases no tool writes.
class Container
{
public:
    // A file's bytes as they stand.
    explicit Container(std::vector<unsigned char> bytes) : m_big(false), m_bytes(std::move(bytes)) {}
    explicit Container(const char* form, bool big) : m_big(big)
    {
        m_bytes.insert(m_bytes.end(), big ? "FORM" : "RIFF", (big ? "FORM" : "RIFF") + 4);
        Put32(0);
        m_bytes.insert(m_bytes.end(), form, form + 4);
    }
    Container& Chunk(const char* code, const std::vector<unsigned char>& body)
    {
        m_bytes.insert(m_bytes.end(), code, code + 4);
        Put32(static_cast<Strova::u32>(body.size()));
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        if (body.size() & 1) m_bytes.push_back(0);
        return *this;
    }
    Strova::Reference<Sample> Read()
    {
        // Through the format's copies; loading from a file reads the same chunks from it.
        Strova::Data::Dynamic chunks;
        Strova::File::kRIFF->OnUnpack({m_bytes.data(), static_cast<Strova::u32>(m_bytes.size())}, chunks,
                                      Strova::File::ErrorHandler());
        Strova::Reference<Sample> s(new (*Strova::Detail::kStandardAllocator)
                                        Sample(Strova::Array<wchar_t>(), 1.0f, 1, 1));
        try
        {
            const Strova::ArrayViewOfType<const Strova::u8> type =
                Strova::File::Detail::FindChunk(chunks, Strova::Key("type"));
            if (std::memcmp(type.data, "WAVE", 4) == 0)
                s->LoadWAVE(chunks);
            else if (std::memcmp(type.data, "AIFC", 4) == 0)
                s->LoadAIFF<true>(chunks);
            else
                s->LoadAIFF<false>(chunks);
        }
        catch (const char* message)
        {
            error = message;
        }
        return s;
    }
    std::string error;
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    void Put32(Strova::u32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<unsigned char>(m_big ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    bool m_big;
    std::vector<unsigned char> m_bytes;
};

std::vector<unsigned char> LE(std::initializer_list<std::pair<Strova::u32, int>> fields)
{
    std::vector<unsigned char> out;
    for (auto [value, width] : fields)
        for (int i = 0; i < width; ++i)
            out.push_back(i < 4 ? static_cast<unsigned char>(value >> (8 * i)) : 0);
    return out;
}
std::vector<unsigned char> BE(std::initializer_list<std::pair<Strova::u32, int>> fields)
{
    std::vector<unsigned char> out;
    for (auto [value, width] : fields)
        for (int i = width; i-- > 0;)
            out.push_back(i < 4 ? static_cast<unsigned char>(value >> (8 * i)) : 0);
    return out;
}
std::vector<unsigned char> Fmt(Strova::u32 tag, Strova::u32 channels, Strova::u32 rate, Strova::u32 bits)
{
    return LE({{tag, 2},
               {channels, 2},
               {rate, 4},
               {rate * channels * bits / 8, 4},
               {channels * bits / 8, 2},
               {bits, 2}});
}
std::vector<unsigned char> Codes16(std::initializer_list<int> codes)
{
    std::vector<unsigned char> out;
    for (int c : codes)
        out.insert(out.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8)});
    return out;
}

TEST(WavReader, Conversions)
{
    Container c("WAVE", false);
    c.Chunk("fmt ", Fmt(1, 1, 44100, 16)).Chunk("data", Codes16({32767, -32768, 0}));
    Strova::Reference<Sample> s = c.Read();
    EXPECT_EQ(s->GetChannel(0)[0], 1.0f);
    EXPECT_EQ(s->GetChannel(0)[1], -32768.0f * k16);
    EXPECT_LT(s->GetChannel(0)[1], -1.0f);

    Container d("WAVE", false);
    d.Chunk("fmt ", Fmt(1, 1, 44100, 24)).Chunk("data", {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80});
    s = d.Read();
    EXPECT_EQ(s->GetChannel(0)[0], static_cast<float>(2147483392.0 / 2147483647.0));
    EXPECT_EQ(s->GetChannel(0)[1], -1.0f);
}

// The four-at-a-time mono and stereo converters give the general loop's bits, tails included, and
// read nothing past the data (the buffer is exactly the frames' size).
TEST(WavReader, PackedConvertersMatchTheGeneralLoop)
{
    std::mt19937 random(11);
    for (int bytes : {2, 3, 4})
        for (Strova::u32 channels : {1u, 2u})
            for (Strova::u32 frames : {1u, 4u, 5u, 8u, 13u, 1000u})
            {
                std::vector<unsigned char> source(std::size_t(frames) * channels * bytes);
                for (unsigned char& b : source)
                    b = static_cast<unsigned char>(random());
                std::vector<float> fast(std::size_t(frames) * channels), general(fast.size());
                float* fastChannels[2] = {fast.data(), fast.data() + frames};
                float* generalChannels[2] = {general.data(), general.data() + frames};
                DSP::Detail::kLoadFns[bytes - 1][channels](source.data(), fastChannels, frames, channels);
                DSP::Detail::kLoadFns[bytes - 1][3](source.data(), generalChannels, frames, channels);
                EXPECT_EQ(std::memcmp(fast.data(), general.data(), fast.size() * sizeof(float)), 0)
                    << bytes << " bytes, " << channels << " channels, " << frames << " frames";
            }
}

// The stereo float loads of each instruction set settle and split as the general loop does, on
// random bits (zero and all-ones exponents among them), on lengths around their eight frames and
// with the channels at every offset from an aligned address and from each other: the streaming
// load writes the right channel in aligned blocks, and a frame beside either channel stays as it
// was.
TEST(WavReader, StereoFloatLoadsOfEveryWidthMatchTheGeneralLoop)
{
    std::mt19937 random(12);
    const DSP::Simd::Width widest = DSP::Simd::GetWidest();
    constexpr float kGuard = -7.25f;
    constexpr std::size_t kRoom = 16;
    for (DSP::Detail::LoadFn (*choose)() : {&DSP::Detail::StereoFloatLoad, &DSP::Detail::StreamingStereoFloatLoad})
        for (DSP::Simd::Width width : {DSP::Simd::kSse2, DSP::Simd::kAvx2})
            for (Strova::u32 frames : {1u, 7u, 8u, 9u, 17u, 23u, 4096u, 4111u})
                for (std::size_t leftAt = 0; leftAt < 8; ++leftAt)
                    for (std::size_t gap = 0; gap < 8; ++gap)
                    {
                        std::vector<Strova::u32> points(std::size_t(frames) * 2);
                        for (Strova::u32& p : points)
                        {
                            p = static_cast<Strova::u32>(random());
                            // One in four points gets a zero or an all-ones exponent.
                            if (random() % 4 == 0) p = random() % 2 ? p & 0x807FFFFFu : p | 0x7F800000u;
                        }
                        const std::size_t rightAt = leftAt + frames + gap;
                        alignas(32) static float memory[2 * 4111 + 2 * kRoom + 16];
                        std::fill(std::begin(memory), std::end(memory), kGuard);
                        float* const base = memory + kRoom;
                        float* fastChannels[2] = {base + leftAt, base + rightAt};
                        std::vector<float> general(points.size());
                        float* generalChannels[2] = {general.data(), general.data() + frames};
                        DSP::Simd::SetWidest(width);
                        choose()(reinterpret_cast<const unsigned char*>(points.data()), fastChannels, frames, 2);
                        DSP::Simd::SetWidest(widest);
                        DSP::Detail::kLoadFns[3][3](reinterpret_cast<const unsigned char*>(points.data()),
                                                    generalChannels, frames, 2);
                        const std::string what = "width " + std::to_string(width) + ", " + std::to_string(frames) +
                                                 " frames, left at " + std::to_string(leftAt) + ", gap " +
                                                 std::to_string(gap) +
                                                 (choose == &DSP::Detail::StereoFloatLoad ? "" : ", streaming");
                        for (Strova::u32 c = 0; c < 2; ++c)
                            ASSERT_EQ(std::memcmp(fastChannels[c], generalChannels[c], frames * sizeof(float)), 0)
                                << what << ", channel " << c;
                        for (std::size_t at = 0; at < std::size(memory); ++at)
                        {
                            const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(kRoom);
                            const bool inLeft = from >= std::ptrdiff_t(leftAt) && from < std::ptrdiff_t(leftAt + frames);
                            const bool inRight = from >= std::ptrdiff_t(rightAt) && from < std::ptrdiff_t(rightAt + frames);
                            if (!inLeft && !inRight)
                            {
                                ASSERT_EQ(memory[at], kGuard) << what << ", float " << from;
                            }
                        }
                    }
}

TEST(WavReader, RefusalsAndTheirMessages)
{
    struct Case
    {
        std::vector<unsigned char> fmt, data;
        const char* message;
    } cases[] = {
        {{}, Codes16({1}), "no fmt chunk"},
        {LE({{1, 2}, {1, 2}, {44100, 4}}), Codes16({1}), "short fmt chunk"},
        {Fmt(1, 1, 44100, 32), {0, 0, 0, 0}, "unsupported"},
        {Fmt(3, 1, 44100, 64), std::vector<unsigned char>(16), "unsupported"},
        {Fmt(1, 1, 44100, 4), {0, 0}, "bytedepth = 0"},
        {Fmt(1, 0, 44100, 16), Codes16({1}), "unsupported channel count"},
        {Fmt(1, 9, 44100, 16), std::vector<unsigned char>(36), "unsupported channel count"},
        {Fmt(1, 1, 44100, 16), {}, "no data chunk"},
        {Fmt(1, 2, 44100, 16), {1, 2}, "no frames"},
        {Fmt(0xFFFE, 1, 44100, 16), Codes16({1}), "short fmt chunk"},
        {Fmt(1, 1, 0, 16), Codes16({1}), "unsupported sample rate"},
        {LE({{1, 2}, {2, 2}, {44100, 4}, {0, 4}, {4, 2}, {24, 2}}), std::vector<unsigned char>(12),
         "unsupported"}, // 24 bits in a block align of 2 bytes a channel
    };
    for (const Case& k : cases)
    {
        Container c("WAVE", false);
        if (!k.fmt.empty()) c.Chunk("fmt ", k.fmt);
        c.Chunk("data", k.data);
        c.Read();
        EXPECT_EQ(c.error, k.message);
    }
}

TEST(WavReader, EightChannelsFit)
{
    Container c("WAVE", false);
    std::vector<unsigned char> frame;
    for (int ch = 0; ch < 8; ++ch)
        frame.insert(frame.end(), {0, 0, 0x80, 0x3F}); // 1.0f
    c.Chunk("fmt ", Fmt(3, 8, 44100, 32)).Chunk("data", frame);
    Strova::Reference<Sample> s = c.Read();
    EXPECT_EQ(c.error, "");
    ASSERT_EQ(s->GetChannelCount(), 8u);
    EXPECT_EQ(s->GetChannel(7)[0], 1.0f);
}

TEST(WavReader, ExtensibleReadsItsSubFormat)
{
    auto ext = [](Strova::u32 subFormat, Strova::u32 bits)
    {
        std::vector<unsigned char> fmt = Fmt(0xFFFE, 1, 44100, bits);
        std::vector<unsigned char> more =
            LE({{22, 2}, {bits, 2}, {4, 4}, {subFormat, 2}, {0, 2}, {0, 4}, {0, 4}, {0, 4}});
        fmt.insert(fmt.end(), more.begin(), more.end());
        return fmt;
    };
    Container ints("WAVE", false);
    ints.Chunk("fmt ", ext(1, 32)).Chunk("data", {0, 0, 0, 0x40});
    ints.Read();
    EXPECT_EQ(ints.error, "unsupported");
    Container floats("WAVE", false);
    floats.Chunk("fmt ", ext(3, 32)).Chunk("data", {0, 0, 0, 0x3F});
    EXPECT_EQ(floats.Read()->GetChannel(0)[0], 0.5f);
}

TEST(WavReader, LoopAndBeatChunksFromPython)
{
    Testing::TempFolder dir;
    // smpl with loop start, end; acid of a given size holding 8 beats.
    std::string script = R"(import struct, sys, wave
def make(path, start, end, acid_size):
    frames = 200
    with wave.open(path, 'wb') as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
        w.writeframes(b'\x01\x00' * frames)
    data = bytearray(open(path, 'rb').read())
    smpl = struct.pack('<9I', 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack('<6I', 0, 0, start, end, 0, 0)
    acid = (struct.pack('<IHHf', 0, 60, 0, 0) + struct.pack('<iHHf', 8, 4, 4, 120.0))[:acid_size]
    acid += b'\0' * (acid_size - len(acid))
    for code, body in ((b'smpl', smpl), (b'acid', acid)):
        data += code + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
    data[4:8] = struct.pack('<I', len(data) - 8)
    open(path, 'wb').write(data)
make(sys.argv[1] + '/loop.wav', 100, 199, 24)
make(sys.argv[1] + '/long.wav', 150, 400, 23)
make(sys.argv[1] + '/backwards.wav', 150, 20, 24)
)";
    Testing::WriteWholeFile(dir / "make.py", script.data(), script.size());
    ASSERT_EQ(Testing::RunTool("/usr/bin/python3 " + (dir / "make.py") + " " + dir.Path()), 0);

    Strova::Reference<Sample> loop = DspTest::LoadFile(dir / "loop.wav");
    ASSERT_NE(loop->GetLoop(), nullptr);
    EXPECT_EQ(Strova::Get<0>(loop->GetLoop()->GetValue()), 100u);
    EXPECT_EQ(Strova::Get<1>(loop->GetLoop()->GetValue()), 100u);
    EXPECT_EQ(loop->GetLoop()->key, Sample::kLoop.value);
    ASSERT_NE(loop->GetBeats(), nullptr);
    EXPECT_EQ(loop->GetBeats()->GetValue(), 8.0);
    EXPECT_EQ(loop->GetBeats()->key, Strova::Key().value);

    Strova::Reference<Sample> cut = DspTest::LoadFile(dir / "long.wav");
    ASSERT_NE(cut->GetLoop(), nullptr);
    EXPECT_EQ(Strova::Get<0>(cut->GetLoop()->GetValue()), 150u);
    EXPECT_EQ(Strova::Get<1>(cut->GetLoop()->GetValue()), 50u);
    EXPECT_EQ(cut->GetBeats(), nullptr);

    EXPECT_EQ(DspTest::LoadFile(dir / "backwards.wav")->GetLoop(), nullptr);
}

std::vector<unsigned char> Comm(int channels, Strova::u32 frames, int bits, Strova::u32 exponent,
                                Strova::u32 mantissa)
{
    return BE({{Strova::u32(channels), 2},
               {frames, 4},
               {Strova::u32(bits), 2},
               {exponent, 2},
               {mantissa, 4},
               {0, 4}});
}

TEST(AiffReader, RatesOffsetsAndRefusals)
{
    // 44100: exponent 0x400E, mantissa 0xAC440000.
    Container rate("AIFF", true);
    rate.Chunk("COMM", Comm(1, 2, 16, 0x400E, 0xAC440000))
        .Chunk("SSND", BE({{4, 4}, {0, 4}, {0xDEAD, 4}, {0x7FFF, 2}, {0x8000, 2}}));
    Strova::Reference<Sample> s = rate.Read();
    EXPECT_EQ(rate.error, "");
    EXPECT_EQ(s->GetSampleRate(), 44100.0f);
    // The offset of 4 skips the 0xDEAD bytes.
    EXPECT_EQ(s->GetChannel(0)[0], 1.0f);
    EXPECT_EQ(s->GetChannel(0)[1], -32768.0f * k16);

    struct Case
    {
        const char* form;
        std::vector<unsigned char> comm, ssnd;
        const char* message;
    } cases[] = {
        {"AIFF", {}, BE({{0, 8}}), "no COMM chunk"},
        {"AIFF", BE({{1, 2}, {1, 4}, {16, 2}}), BE({{0, 8}, {0, 2}}), "short COMM chunk"},
        {"AIFF", Comm(1, 1, 16, 0x401F, 0x80000000), BE({{0, 8}, {0, 2}}), "unsupported sample rate"},
        {"AIFF", Comm(1, 1, 16, 0x3FFF, 0x80000000), BE({{0, 8}, {0, 2}}), "unsupported sample rate"},
        {"AIFF", Comm(1, 1, 16, 0x400E, 0), BE({{0, 8}, {0, 2}}), "unsupported sample rate"},
        {"AIFF", Comm(1, 5, 16, 0x400E, 0xAC440000), BE({{0, 8}, {0, 2}}), "truncated SSND chunk"},
        {"AIFF", Comm(1, 1, 16, 0x400E, 0xAC440000), BE({{100, 4}, {0, 4}, {0, 2}}), "truncated SSND chunk"},
        {"AIFF", Comm(1, 1, 16, 0x400E, 0xAC440000), {}, "no SSND chunk"},
        {"AIFF", Comm(9, 1, 16, 0x400E, 0xAC440000), BE({{0, 8}, {0, 18}}), "unsupported channel count"},
        {"AIFF", Comm(1, 0, 16, 0x400E, 0xAC440000), BE({{0, 8}, {0, 2}}), "no frames"},
        {"AIFC", Comm(1, 1, 16, 0x400E, 0xAC440000), BE({{0, 8}, {0, 2}}), "short COMM chunk"},
    };
    for (const Case& k : cases)
    {
        Container c(k.form, true);
        if (!k.comm.empty()) c.Chunk("COMM", k.comm);
        if (!k.ssnd.empty()) c.Chunk("SSND", k.ssnd);
        c.Read();
        EXPECT_EQ(c.error, k.message);
    }
    for (const char* type : {"NONE", "sowt"})
    {
        std::vector<unsigned char> comm = Comm(1, 1, 16, 0x400E, 0xAC440000);
        comm.insert(comm.end(), type, type + 4);
        Container c("AIFC", true);
        c.Chunk("COMM", comm).Chunk("SSND", BE({{0, 8}, {0, 2}}));
        c.Read();
        EXPECT_EQ(c.error, "compressed AIFF not supported");
    }
}

TEST(AiffReader, ExactRates)
{
    const std::pair<Strova::u32, Strova::u32> rates[][1] = {{{0x400E, 0xBB800000}}, {{0x400D, 0xAC440000}}};
    const float expected[] = {48000.0f, 22050.0f};
    for (int i = 0; i < 2; ++i)
    {
        Container c("AIFF", true);
        c.Chunk("COMM", Comm(1, 1, 16, rates[i][0].first, rates[i][0].second))
            .Chunk("SSND", BE({{0, 8}, {1, 2}}));
        EXPECT_EQ(c.Read()->GetSampleRate(), expected[i]);
    }
}

TEST(AiffReader, SustainLoopFromMarkers)
{
    // Markers 1 at frame 2 and 2 at frame 6; the sustain loop plays forward between them.
    std::vector<unsigned char> mark = BE({{2, 2}, {1, 2}, {2, 4}, {0, 2}, {2, 2}, {6, 4}, {0, 2}});
    std::vector<unsigned char> inst = BE({{60, 1},
                                          {0, 1},
                                          {0, 1},
                                          {127, 1},
                                          {0, 1},
                                          {127, 1},
                                          {0, 2},
                                          {1, 2},
                                          {1, 2},
                                          {2, 2},
                                          {0, 2},
                                          {0, 2},
                                          {0, 2}});
    std::vector<unsigned char> ssnd = BE({{0, 8}});
    ssnd.resize(8 + 2 * 10);
    Container c("AIFF", true);
    c.Chunk("COMM", Comm(1, 10, 16, 0x400E, 0xAC440000))
        .Chunk("MARK", mark)
        .Chunk("INST", inst)
        .Chunk("SSND", ssnd);
    Strova::Reference<Sample> s = c.Read();
    ASSERT_NE(s->GetLoop(), nullptr);
    EXPECT_EQ(Strova::Get<0>(s->GetLoop()->GetValue()), 2u);
    EXPECT_EQ(Strova::Get<1>(s->GetLoop()->GetValue()), 4u);
}
// Tags other than integer and float, with 2 to 4 bytes a point, are coded formats: refused.
// One-byte files of any tag load silent at their own rate and length.
TEST(WavReader, OnlyIntegerAndFloatFormatsAreRead)
{
    auto ext = [](Strova::u32 subFormat, Strova::u32 bits)
    {
        std::vector<unsigned char> fmt = Fmt(0xFFFE, 1, 44100, bits);
        std::vector<unsigned char> more =
            LE({{22, 2}, {bits, 2}, {4, 4}, {subFormat, 2}, {0, 2}, {0, 4}, {0, 4}, {0, 4}});
        fmt.insert(fmt.end(), more.begin(), more.end());
        return fmt;
    };
    struct Case
    {
        std::vector<unsigned char> fmt;
        const char* message;
    } cases[] = {
        {Fmt(2, 1, 44100, 16), "unsupported"},    // MS ADPCM
        {Fmt(2, 1, 44100, 32), "unsupported"},
        {Fmt(0x11, 1, 44100, 24), "unsupported"}, // IMA ADPCM
        {Fmt(0, 1, 44100, 16), "unsupported"},
        {Fmt(3, 1, 44100, 16), "unsupported"},    // no 16- or 24-bit floats
        {Fmt(3, 1, 44100, 24), "unsupported"},
        {ext(2, 16), "unsupported"},
        {ext(6, 24), "unsupported"},
        {Fmt(1, 1, 44100, 16), ""},
        {Fmt(1, 1, 44100, 24), ""},
        {Fmt(3, 1, 44100, 32), ""},
        {ext(1, 16), ""},
        {ext(3, 32), ""},
        {Fmt(6, 1, 8000, 8), ""}, // A-law
        {Fmt(7, 1, 8000, 8), ""}, // mu-law
        {Fmt(2, 1, 8000, 8), ""},
    };
    for (const Case& k : cases)
    {
        Container c("WAVE", false);
        c.Chunk("fmt ", k.fmt).Chunk("data", std::vector<unsigned char>(48, 0x11));
        Strova::Reference<Sample> s = c.Read();
        EXPECT_EQ(c.error, k.message) << "tag " << (k.fmt[0] | k.fmt[1] << 8);
        if (*k.message == 0 && k.fmt[14] == 8)
        {
            EXPECT_EQ(s->GetFrameCount(), 48u);
            EXPECT_EQ(s->GetSampleRate(), 8000.0f);
            EXPECT_EQ(s->GetChannel(0)[7], 0.0f);
        }
    }
}

// Float points that are subnormal, infinite or NaN read as a zero of their sign, by the bits,
// so the sample is the same in every floating-point mode; every other float is copied.
TEST(WavReader, FloatPointsReadTheSameInEveryMode)
{
    const Strova::u32 points[] = {0x00000001u, 0x80000001u, 0x7FC00000u, 0x7F800001u, 0x7F800000u,
                                  0xFF800000u, 0xFF7FFFFFu, 0xC0000000u, 0x00800000u, 0x807FFFFFu,
                                  0x3F800000u};
    const Strova::u32 expected[] = {0, 0x80000000u, 0, 0, 0, 0x80000000u, 0xFF7FFFFFu, 0xC0000000u,
                                    0x00800000u, 0x80000000u, 0x3F800000u};
    std::vector<unsigned char> data;
    for (Strova::u32 p : points)
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<unsigned char>(p >> (8 * i)));
    const unsigned int mode = _mm_getcsr();
    for (const unsigned int csr : {mode, mode | 0x8040u}) // as set, then flush-to-zero and denormals-are-zero
        for (Strova::u32 channels : {1u, 11u})
        {
            _mm_setcsr(csr);
            Container little("WAVE", false);
            little.Chunk("fmt ", Fmt(3, channels, 44100, 32)).Chunk("data", data);
            Strova::Reference<Sample> s = little.Read();
            std::vector<unsigned char> swapped(data);
            for (std::size_t i = 0; i < swapped.size(); i += 4)
                std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
            std::vector<unsigned char> comm = Comm(1, 11, 32, 0x400E, 0xAC440000);
            comm.insert(comm.end(), {'f', 'l', '3', '2'});
            std::vector<unsigned char> ssnd = BE({{0, 8}});
            ssnd.insert(ssnd.end(), swapped.begin(), swapped.end());
            Container big("AIFC", true);
            big.Chunk("COMM", comm).Chunk("SSND", ssnd);
            Strova::Reference<Sample> b = big.Read();
            _mm_setcsr(mode);
            ASSERT_EQ(little.error, channels == 11 ? "unsupported channel count" : "");
            if (channels == 11) continue;
            ASSERT_EQ(big.error, "");
            for (std::size_t i = 0; i < std::size(points); ++i)
            {
                EXPECT_EQ(std::bit_cast<Strova::u32>(s->GetChannel(0)[i]), expected[i]) << i << " csr " << csr;
                EXPECT_EQ(std::bit_cast<Strova::u32>(b->GetChannel(0)[i]), expected[i]) << i << " csr " << csr;
            }
        }
}

// A file the readers leave silent or refuse loads as before, and one line names it and says why.
TEST(Readers, ASilentOrRefusedFileLogsOneLineNamingItAndWhy)
{
    Testing::TempFolder dir;
    std::string sox = Testing::ToolPath("sox", "sox");
    const std::string signal = " synth 0.05 sine 440";
    ASSERT_EQ(Testing::RunTool(sox + " -n -r 22050 -c 1 -b 8 " + (dir / "u8.wav") + signal), 0);
    ASSERT_EQ(Testing::RunTool(sox + " -n -r 8000 -c 1 -e a-law " + (dir / "alaw.wav") + signal), 0);
    ASSERT_EQ(Testing::RunTool(sox + " -n -r 44100 -c 1 -b 8 " + (dir / "s8.aiff") + signal), 0);
    ASSERT_EQ(Testing::RunTool(sox + " -n -r 44100 -c 1 -b 32 " + (dir / "s32.wav") + signal), 0);
    ASSERT_EQ(Testing::RunTool(sox + " -n -r 44100 -c 1 -e floating-point -b 64 " + (dir / "f64.wav") + signal), 0);
    ASSERT_EQ(Testing::RunTool(sox + " -n -r 44100 -c 1 -b 16 " + (dir / "ok.wav") + signal), 0);
    const char flac[] = "fLaC\0\0\0\x22 not decoded";
    Testing::WriteWholeFile(dir / "a.flac", flac, sizeof flac);
    const char ogg[] = "OggS\0\x02 not decoded either";
    Testing::WriteWholeFile(dir / "a.ogg", ogg, sizeof ogg);
    struct Case
    {
        const char* name;
        const char* why; // empty: loads without a word
        Strova::u32 frames;
    } cases[] = {
        {"u8.wav", "plays silent: 8-bit samples are not read", 1103},
        {"alaw.wav", "plays silent: 8-bit samples are not read", 400},
        {"s8.aiff", "plays silent: 8-bit samples are not read", 2205},
        {"s32.wav", "not loaded: unsupported", 1},
        {"f64.wav", "not loaded: unsupported", 1},
        {"a.flac", "not loaded: FLAC is not read", 1},
        {"a.ogg", "not loaded: Ogg is not read", 1},
        {"ok.wav", "", 2205},
    };
    for (const Case& c : cases)
    {
        Testing::CapturedChannel log(Strova::File::log);
        const std::string path = dir / c.name;
        Strova::Reference<Sample> s = DspTest::LoadFile(path);
        EXPECT_EQ(s->GetFrameCount(), c.frames) << c.name;
        const std::vector<std::string> expected =
            *c.why ? std::vector<std::string>{"Sample " + path + " " + c.why} : std::vector<std::string>{};
        EXPECT_EQ(log.Get(), expected) << c.name;
    }
}

// A loop that starts on or past the last frame, or after its end, would clamp to one frame
// holding one value: no loop is stored, and one line says so. A start before the last frame
// with an end past it is still cut at the last frame.
TEST(Readers, ALoopOutsideTheSampleIsNotKept)
{
    struct Case
    {
        Strova::u32 start, end;
        bool kept;
        Strova::u32 first, length;
    } cases[] = {
        {9, 9, false, 0, 0},    {9, 20, false, 0, 0}, {50, 60, false, 0, 0},
        {6, 3, false, 0, 0},    {8, 9, true, 8, 2},   {8, 400, true, 8, 2},
        {0, 9, true, 0, 10},    {4, 4, true, 4, 1},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> smpl(60);
        for (int i = 0; i < 4; ++i)
        {
            smpl[44 + i] = static_cast<unsigned char>(c.start >> (8 * i));
            smpl[48 + i] = static_cast<unsigned char>(c.end >> (8 * i));
        }
        Testing::CapturedChannel log(Strova::File::log);
        Container w("WAVE", false);
        w.Chunk("fmt ", Fmt(1, 1, 44100, 16)).Chunk("data", std::vector<unsigned char>(20, 1)).Chunk("smpl", smpl);
        Strova::Reference<Sample> s = w.Read();
        ASSERT_EQ(s->GetFrameCount(), 10u);
        ASSERT_EQ(s->GetLoop() != nullptr, c.kept) << c.start << ".." << c.end;
        if (c.kept)
        {
            EXPECT_EQ(Strova::Get<0>(s->GetLoop()->GetValue()), c.first);
            EXPECT_EQ(Strova::Get<1>(s->GetLoop()->GetValue()), c.length);
            EXPECT_TRUE(log.Get().empty());
        }
        else
        {
            EXPECT_EQ(log.Get(), std::vector<std::string>{"Sample  loop " + std::to_string(c.start) + " to " +
                                                          std::to_string(c.end) + " lies outside its 10 frames: not kept"});
        }
    }
}
// Loading from a file reads the sample data block by block; every block boundary must give what the
// chunk in memory gives, in every width, channel count and form, AIFF data offset included.
TEST(Readers, StreamedLoadsMatchTheChunksInMemory)
{
    struct Case
    {
        const char* form;
        Strova::u32 channels, bits, frames, offset;
    } cases[] = {
        // Each holds more than one block of the reader's (a quarter of a megabyte).
        {"WAVE", 1, 16, 200003, 0}, {"WAVE", 2, 24, 65539, 0}, {"WAVE", 2, 32, 40001, 0},
        {"WAVE", 3, 24, 36000, 0},  {"WAVE", 8, 16, 16411, 0}, {"AIFF", 2, 16, 80000, 6},
        {"AIFF", 1, 24, 100001, 0}, {"AIFC", 2, 32, 34000, 2},
        // Float points are converted where they are read, block after block.
        {"WAVE", 1, 32, 100001, 0}, {"WAVE", 2, 32, 70001, 0}, {"WAVE", 3, 32, 30001, 0},
        {"AIFC", 2, 32, 65536, 0},
    };
    std::mt19937 random(5);
    Testing::TempFolder dir;
    for (const Case& c : cases)
    {
        const bool big = c.form[0] == 'A';
        const Strova::u32 width = c.bits / 8;
        std::vector<unsigned char> data(std::size_t(c.frames) * c.channels * width);
        for (unsigned char& b : data)
            b = static_cast<unsigned char>(random());
        Container file(c.form, big);
        if (!big)
            file.Chunk("fmt ", Fmt(c.bits == 32 ? 3 : 1, c.channels, 44100, c.bits)).Chunk("LIST", {1, 2, 3}).Chunk("data", data);
        else
        {
            std::vector<unsigned char> comm = BE({{c.channels, 2}, {c.frames, 4}, {c.bits, 2}, {0x400E, 2}, {0xAC440000u, 4}, {0, 4}});
            if (c.form[3] == 'C') comm.insert(comm.end(), {'f', 'l', '3', '2', 0, 0});
            std::vector<unsigned char> ssnd = BE({{c.offset, 4}, {0, 4}});
            ssnd.resize(ssnd.size() + c.offset, 0x55);
            ssnd.insert(ssnd.end(), data.begin(), data.end());
            file.Chunk("COMM", comm).Chunk("SSND", ssnd);
        }
        const std::string label = std::string(c.form) + " " + std::to_string(c.channels) + "x" + std::to_string(c.bits);
        const std::string path = dir / "streamed";
        Testing::WriteWholeFile(path, file.Bytes().data(), file.Bytes().size());
        Strova::Reference<Sample> streamed = DspTest::LoadFile(path), whole = file.Read();
        ASSERT_EQ(file.error, "") << label;
        ASSERT_EQ(streamed->GetChannelCount(), c.channels) << label;
        ASSERT_EQ(streamed->GetFrameCount(), c.frames) << label;
        EXPECT_EQ(streamed->GetSampleRate(), 44100.0f) << label;
        for (Strova::u32 ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ(std::memcmp(streamed->GetChannel(ch), whole->GetChannel(ch), sizeof(float) * c.frames), 0)
                << label << " channel " << ch;
    }
}

// The chunk walk takes what lies in the file's first bytes from one read and the rest from the file:
// a chunk header or body on either side of that edge, or across it, reads as it does in memory.
TEST(Readers, ChunksAcrossTheFirstReadMatchTheChunksInMemory)
{
    // The filler's size puts the fmt chunk's header at 20 + filler.
    for (Strova::u32 filler : {100u, 4060u, 4068u, 4070u, 4076u, 4090u, 9000u})
    {
        std::vector<unsigned char> data(1000 * 8);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 13 + 5);
        std::vector<unsigned char> smpl(60);
        smpl[44] = 10;
        smpl[48] = 99;
        Container file("WAVE", false);
        file.Chunk("LIST", std::vector<unsigned char>(filler, 7))
            .Chunk("fmt ", Fmt(3, 2, 48000, 32))
            .Chunk("data", data)
            .Chunk("smpl", smpl);
        Testing::TempFolder dir;
        const std::string path = dir / "edges.wav";
        Testing::WriteWholeFile(path, file.Bytes().data(), file.Bytes().size());
        Strova::Reference<Sample> streamed = DspTest::LoadFile(path), whole = file.Read();
        ASSERT_EQ(file.error, "") << filler;
        ASSERT_EQ(streamed->GetChannelCount(), 2u) << filler;
        ASSERT_EQ(streamed->GetFrameCount(), 1000u) << filler;
        EXPECT_EQ(streamed->GetSampleRate(), 48000.0f) << filler;
        for (Strova::u32 ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(streamed->GetChannel(ch), whole->GetChannel(ch), sizeof(float) * 1000), 0) << filler;
        ASSERT_NE(streamed->GetLoop(), nullptr) << filler;
        EXPECT_EQ(Strova::Get<0>(streamed->GetLoop()->GetValue()), 10u) << filler;
        EXPECT_EQ(Strova::Get<1>(streamed->GetLoop()->GetValue()), 90u) << filler;
    }
}

// Five minutes of stereo take the sample's own channels and a small fixed amount besides: the
// file is never held whole.
// The allocator stands in for the standard one while this lives.
struct UseAllocator
{
    explicit UseAllocator(Strova::Detail::Allocator& allocator) { Strova::Detail::kStandardAllocator = &allocator; }
    ~UseAllocator() { Strova::Detail::kStandardAllocator = standard; }
    UseAllocator(const UseAllocator&) = delete;
    UseAllocator& operator=(const UseAllocator&) = delete;
    Strova::Detail::Allocator* standard = Strova::Detail::kStandardAllocator;
};

TEST(Readers, AFiveMinuteWavAllocatesOnlyItsChannels)
{
    constexpr Strova::u32 kFrames = 44100 * 300;
    std::vector<unsigned char> data(std::size_t(kFrames) * 4);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    Container file("WAVE", false);
    file.Chunk("fmt ", Fmt(1, 2, 44100, 16)).Chunk("data", data);
    Testing::TempFolder dir;
    const std::string path = dir / "long.wav";
    Testing::WriteWholeFile(path, file.Bytes().data(), file.Bytes().size());
    std::vector<unsigned char>().swap(data);

    const Strova::s16 last = static_cast<Strova::s16>(file.Bytes()[file.Bytes().size() - 2] |
                                                      file.Bytes()[file.Bytes().size() - 1] << 8);
    Testing::CountingAllocator counting;
    UseAllocator use(counting);
    Strova::Reference<Sample> sample = DspTest::LoadFile(path);
    ASSERT_EQ(sample->GetFrameCount(), kFrames);
    ASSERT_EQ(sample->GetChannelCount(), 2u);
    EXPECT_EQ(sample->GetChannel(1)[kFrames - 1], static_cast<float>(last) * k16);
    Strova::u64 total = 0;
    for (Strova::u64 size : counting.GetSizes())
        total += size;
    const Strova::u64 channels = Strova::u64(sample->GetDataSize()) * sizeof(float);
    EXPECT_GE(total, channels);
    EXPECT_LE(total, channels + 256 * 1024) << "bytes allocated beyond the channels";
    sample = Strova::Reference<Sample>();
    EXPECT_EQ(counting.GetLive(), 0u);
}
// A file giving more sample values than the longest sample taken is refused from its header:
// nothing of its data is read or allocated, and one line says why. The files are sparse: a
// WAV of one value past the limit, and one just below the largest input (about 2 GB).
TEST(Readers, AFileLongerThanTheLongestSampleTakenIsRefusedFromItsHeader)
{
    Testing::TempFolder dir;
    const struct
    {
        const char* name;
        Strova::u16 channels, bits;
        Strova::u64 dataBytes;
    } cases[] = {
        {"past.wav", 1, 16, (Sample::kMaxValues + 1) * 2},
        {"stereo.wav", 2, 24, (Sample::kMaxValues / 2 + 1) * 6},
        {"huge.wav", 2, 16, 0x7FFFFF00ull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        std::vector<unsigned char> head;
        auto put = [&head](Strova::u64 v, int n) {
            for (int i = 0; i < n; ++i)
                head.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        const Strova::u32 align = c.channels * c.bits / 8;
        head.insert(head.end(), {'R', 'I', 'F', 'F'});
        put(36 + c.dataBytes, 4);
        head.insert(head.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put(16, 4), put(1, 2), put(c.channels, 2), put(44100, 4), put(44100 * align, 4), put(align, 2), put(c.bits, 2);
        head.insert(head.end(), {'d', 'a', 't', 'a'});
        put(c.dataBytes, 4);
        Testing::WriteWholeFile(path, head.data(), head.size());
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(head.size() + c.dataBytes)), 0);

        Testing::CapturedChannel log(Strova::File::log);
        Testing::CountingAllocator counting;
        UseAllocator use(counting);
        Strova::Reference<Sample> sample = DspTest::LoadFile(path);
        EXPECT_TRUE(IsFallback(*sample));
        Strova::u64 total = 0;
        for (Strova::u64 size : counting.GetSizes())
            total += size;
        EXPECT_LE(total, 1024u * 1024u) << "bytes allocated for a refused file";
        EXPECT_EQ(log.Get(), std::vector<std::string>{"Sample " + path + " not loaded: longer than the longest sample taken"});
    }
}

// A native file read through a test's own file, which changes what reads and maps do.
class Forwarding : public Strova::System::File
{
public:
    explicit Forwarding(const std::string& path) : m_file(CreateRead(DspTest::WidePath(path).GetView(), false)) {}
    bool Status() const override { return m_file->Status(); }
    bool IsWritable() const override { return false; }
    Strova::u64 GetSize() override { return m_file->GetSize(); }
    void SetPosition(Strova::u64 position) override { m_file->SetPosition(position); }
    Strova::u64 GetPosition() override { return m_file->GetPosition(); }
    Strova::u32 Read(void* destination, Strova::u32 count) override { return m_file->Read(destination, count); }
    bool Write(const void*, Strova::u32) override { return false; }
    void Sync() override {}
    void Truncate() override {}

protected:
    Strova::Reference<Strova::System::File> m_file;
};

// A native file read through this one, which maps it or not as a test needs: the block reads,
// the mapped ones, or a file another program cuts to `cut` bytes just before or after it is mapped.
class Through final : public Forwarding
{
public:
    enum Mode
    {
        kBlocks,
        kMapped,
        kCutBeforeMap,
        kCutAfterMap
    };
    Through(const std::string& path, Mode mode, Strova::u64 cut) : Forwarding(path), m_path(path), m_mode(mode), m_cut(cut)
    {
    }
    Strova::System::MappedBytes Map(Strova::u64 offset, Strova::u64 count) override
    {
        if (m_mode == kBlocks) return {};
        if (m_mode == kCutBeforeMap) Cut();
        Strova::System::MappedBytes mapped = m_file->Map(offset, count);
        this->mapped = this->mapped || !mapped.Empty();
        if (m_mode == kCutAfterMap) Cut();
        return mapped;
    }

    bool mapped = false;

private:
    void Cut() { EXPECT_EQ(truncate(m_path.c_str(), static_cast<off_t>(m_cut)), 0) << m_path; }

    std::string m_path;
    Mode m_mode;
    Strova::u64 m_cut;
};

struct LoadedThrough
{
    Strova::Reference<Sample> sample;
    bool mapped = false;
};
LoadedThrough LoadThrough(const std::string& path, Through::Mode mode, Strova::u64 cut = 0)
{
    Sample::Token token;
    token.path = DspTest::WidePath(path);
    token.resolvedPath = token.path;
    auto* through = new (*Strova::Detail::kStandardAllocator) Through(path, mode, cut);
    Strova::Reference<Strova::System::File> held(through);
    Strova::File::InStream stream(held, held->GetSize());
    Strova::Reference<Sample> sample(&Sample::Create(token, stream));
    return {sample, through->mapped};
}

// While in scope, mapped float loads read the rest of the file in blocks after the frames within
// the first `bytes`, as they do after the first slice of a short file in small pages.
struct ReadAfterProbe
{
    // A slice of the loads by default.
    explicit ReadAfterProbe(Strova::u32 bytes = (1u << 18) - 8192) { DSP::Detail::g_readAfter = bytes; }
    ~ReadAfterProbe() { DSP::Detail::g_readAfter = 0; }
};

// Float data is converted where it lies in the mapped file, whole or for its first slice with the
// rest read in blocks: for every channel count, both byte orders, odd lengths, a partial frame at
// the end and data that starts anywhere in a page, it gives the block reads' bits and the chunk in
// memory's. The random bytes hold subnormal, infinite and NaN points too.
TEST(Readers, MappedFloatLoadsMatchTheBlockReads)
{
    struct Case
    {
        const char* form;
        Strova::u32 channels, frames, before, partial = 0;
    } cases[] = {
        {"WAVE", 1, 100001, 0}, {"WAVE", 2, 70001, 3}, {"WAVE", 2, 7, 0},        {"WAVE", 2, 1, 4001},
        {"WAVE", 3, 30001, 1},  {"WAVE", 8, 5003, 0},  {"AIFC", 2, 34001, 2},    {"AIFC", 1, 9, 4094},
        {"WAVE", 2, 31745, 0},  {"WAVE", 2, 31744, 0}, {"WAVE", 2, 40000, 0, 7}, {"WAVE", 5, 20011, 2, 3},
    };
    std::mt19937 random(11);
    Testing::TempFolder dir;
    for (const Case& c : cases)
    {
        const bool big = c.form[0] == 'A';
        std::vector<unsigned char> data(std::size_t(c.frames) * c.channels * 4 + c.partial);
        for (unsigned char& b : data)
            b = static_cast<unsigned char>(random());
        Container file(c.form, big);
        if (!big)
            file.Chunk("fmt ", Fmt(3, c.channels, 48000, 32))
                .Chunk("LIST", std::vector<unsigned char>(c.before, 7))
                .Chunk("data", data);
        else
        {
            std::vector<unsigned char> comm =
                BE({{c.channels, 2}, {c.frames, 4}, {32, 2}, {0x400E, 2}, {0xBB800000u, 4}, {0, 4}});
            comm.insert(comm.end(), {'f', 'l', '3', '2', 0, 0});
            std::vector<unsigned char> ssnd = BE({{c.before, 4}, {0, 4}});
            ssnd.resize(ssnd.size() + c.before, 0x55);
            ssnd.insert(ssnd.end(), data.begin(), data.end());
            file.Chunk("COMM", comm).Chunk("SSND", ssnd);
        }
        const std::string label = std::string(c.form) + " " + std::to_string(c.channels) + "x" +
                                  std::to_string(c.frames) + " after " + std::to_string(c.before);
        const std::string path = dir / "float";
        Testing::WriteWholeFile(path, file.Bytes().data(), file.Bytes().size());
        const LoadedThrough mapped = LoadThrough(path, Through::kMapped),
                            blocks = LoadThrough(path, Through::kBlocks);
        // Switched after the first slice, after one frame and inside the second block.
        LoadedThrough switched[3];
        for (int i = 0; i < 3; ++i)
        {
            ReadAfterProbe after(i == 0 ? (1u << 18) - 8192 : i == 1 ? 1 : 300 * 1024 + 13);
            switched[i] = LoadThrough(path, Through::kMapped);
        }
        const Strova::Reference<Sample> whole = file.Read();
        ASSERT_EQ(file.error, "") << label;
        EXPECT_TRUE(mapped.mapped) << label;
        EXPECT_TRUE(switched[0].mapped && switched[1].mapped && switched[2].mapped) << label;
        EXPECT_FALSE(blocks.mapped) << label;
        for (const Sample* s : {mapped.sample.Get(), blocks.sample.Get(), switched[0].sample.Get(),
                                switched[1].sample.Get(), switched[2].sample.Get()})
        {
            ASSERT_EQ(s->GetChannelCount(), c.channels) << label;
            ASSERT_EQ(s->GetFrameCount(), c.frames) << label;
            EXPECT_EQ(s->GetSampleRate(), 48000.0f) << label;
            for (Strova::u32 ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(std::memcmp(s->GetChannel(ch), whole->GetChannel(ch), sizeof(float) * c.frames), 0)
                    << label
                    << (s == mapped.sample.Get()   ? " mapped"
                        : s == blocks.sample.Get() ? " in blocks"
                                                   : " switched")
                    << " channel " << ch;
        }
    }
}

// A float file that another program cuts short as it is loaded is not loaded, and says so; the
// process goes on, and the whole file loads again once it is back.
TEST(Readers, AFloatFileCutShortAsItIsLoadedFailsCleanly)
{
    constexpr Strova::u32 kFrames = 200000;
    std::vector<unsigned char> data(std::size_t(kFrames) * 8);
    for (std::size_t i = 0; i < data.size(); i += 4)
    {
        const float point = std::sin(0.001f * static_cast<float>(i));
        std::memcpy(&data[i], &point, 4);
    }
    Container file("WAVE", false);
    file.Chunk("fmt ", Fmt(3, 2, 44100, 32)).Chunk("data", data);
    Testing::TempFolder dir;
    const std::string path = dir / "cut.wav";
    const Strova::u64 size = file.Bytes().size();
    struct Case
    {
        const char* name;
        Through::Mode mode;
        Strova::u64 cut;
        bool readAfterProbe = false;
    } cases[] = {
        {"cut to nothing once mapped", Through::kCutAfterMap, 0},
        {"cut to a page once mapped", Through::kCutAfterMap, 4096},
        {"cut by a frame once mapped", Through::kCutAfterMap, size - 8},
        {"cut by a frame before it is mapped", Through::kCutBeforeMap, size - 8},
        {"cut past the first slice once mapped, read on in blocks", Through::kCutAfterMap, 600000, true},
        {"cut by a frame once mapped, read on in blocks", Through::kCutAfterMap, size - 8, true},
        {"cut to a page once mapped, read on in blocks", Through::kCutAfterMap, 4096, true},
    };
    for (const Case& c : cases)
    {
        Testing::WriteWholeFile(path, file.Bytes().data(), file.Bytes().size());
        Testing::CapturedChannel log(Strova::File::log);
        std::optional<ReadAfterProbe> after;
        if (c.readAfterProbe) after.emplace();
        const LoadedThrough cut = LoadThrough(path, c.mode, c.cut);
        EXPECT_TRUE(IsFallback(*cut.sample)) << c.name;
        EXPECT_EQ(log.Get(), std::vector<std::string>{"Sample " + path + " not loaded: read failed"})
            << c.name;
    }
    Testing::WriteWholeFile(path, file.Bytes().data(), file.Bytes().size());
    const LoadedThrough again = LoadThrough(path, Through::kMapped);
    EXPECT_TRUE(again.mapped);
    ASSERT_EQ(again.sample->GetFrameCount(), kFrames);
    float last;
    std::memcpy(&last, &data[data.size() - 4], 4);
    EXPECT_EQ(again.sample->GetChannel(1)[kFrames - 1], last);
}

// The bytes in writes of at most step bytes each, as a program copying them in small pieces makes
// the file: the kernel then holds it in small pages.
void WriteInSteps(const std::string& path, const std::vector<unsigned char>& bytes, std::size_t step)
{
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(handle, 0) << path;
    for (std::size_t at = 0; at < bytes.size(); at += step)
    {
        const std::size_t n = std::min(step, bytes.size() - at);
        ASSERT_EQ(write(handle, bytes.data() + at, n), static_cast<ssize_t>(n)) << path;
    }
    ASSERT_EQ(close(handle), 0) << path;
}

// Stereo floats through our WAV writer, 1,024 frames a call as the offline renderer gives them.
void WriteOurs(const std::string& path, const std::vector<float>& points)
{
    Strova::Reference<Strova::File::Detail::RIFF_Writer> writer =
        DSP::CreateWavWriter(DspTest::WidePath(path), 2, 44100.0f, 32);
    ASSERT_FALSE(writer.IsNull()) << path;
    Strova::Reference<Strova::File::Detail::RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
    const DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(32, true);
    ASSERT_TRUE(!data.IsNull() && write) << path;
    std::vector<float> block;
    for (std::size_t at = 0; at < points.size(); at += 2048)
    {
        block.assign(points.begin() + at, points.begin() + std::min(points.size(), at + 2048));
        write(*data, 1.0f,
              Strova::ArrayViewOfType<float>(block.data(), static_cast<Strova::u32>(block.size())));
    }
    data = {};
    writer = {};
}

// The same stereo float file made as other programs make it (whole, in 4 KiB writes, by sox, by
// our writer) sits in the page cache in large or small pages; each loads, through whichever way
// of reading it takes, to the samples its bytes hold in memory (read on in blocks when in small
// pages), the longest with channels long enough to be written past the cache.
TEST(Readers, EveryWritersFloatFileLoadsToTheSamplesItsBytesHold)
{
    const std::string sox = Testing::ToolPath("sox", "sox");
    Testing::TempFolder dir;
    for (const Strova::u32 frames : {200003u, 900001u, 1100003u})
    {
        std::vector<float> points(std::size_t(frames) * 2);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = 0.8f * std::sin(0.001f * static_cast<float>(i)) +
                        0.1f * std::sin(0.37f * static_cast<float>(i));
        std::vector<unsigned char> data(points.size() * sizeof(float));
        std::memcpy(data.data(), points.data(), data.size());
        Container made("WAVE", false);
        made.Chunk("fmt ", Fmt(3, 2, 44100, 32)).Chunk("data", data);
        const std::string whole = dir / "whole.wav", pages = dir / "pages.wav", bySox = dir / "sox.wav",
                          ours = dir / "ours.wav";
        Testing::WriteWholeFile(whole, made.Bytes().data(), made.Bytes().size());
        ASSERT_NO_FATAL_FAILURE(WriteInSteps(pages, made.Bytes(), 4096));
        ASSERT_EQ(Testing::RunTool(sox + " " + whole + " -e floating-point -b 32 " + bySox), 0);
        ASSERT_NO_FATAL_FAILURE(WriteOurs(ours, points));
        for (const std::string& path : {whole, pages, bySox, ours})
        {
            const std::string label = path + ", " + std::to_string(frames) + " frames";
            Container inMemory(Testing::ReadWholeFile(path));
            const Strova::Reference<Sample> expected = inMemory.Read();
            ASSERT_EQ(inMemory.error, "") << label;
            ASSERT_EQ(expected->GetFrameCount(), frames) << label;
            const LoadedThrough loaded = LoadThrough(path, Through::kMapped);
            EXPECT_TRUE(loaded.mapped) << label;
            ASSERT_EQ(loaded.sample->GetChannelCount(), 2u) << label;
            ASSERT_EQ(loaded.sample->GetFrameCount(), frames) << label;
            for (Strova::u32 ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(loaded.sample->GetChannel(ch), expected->GetChannel(ch),
                                      sizeof(float) * frames),
                          0)
                    << label << " channel " << ch;
        }
        // Our writer's and the whole file's samples are the points themselves.
        const Strova::Reference<Sample> fromOurs = LoadThrough(ours, Through::kMapped).sample;
        for (Strova::u32 f = 0; f < frames; f += 4999)
            ASSERT_EQ(fromOurs->GetChannel(1)[f], points[2 * std::size_t(f) + 1]) << f;
    }
}
} // namespace

namespace
{
// A native file whose reader is told to stop: at the second block of sample data it reads,
// or as soon as the data is mapped, it clears the run flag the load looks at.
class Stopping final : public Forwarding
{
public:
    Stopping(const std::string& path, Strova::System::Task::RunFlagStruct& run) : Forwarding(path), m_run(run) {}
    Strova::u32 Read(void* destination, Strova::u32 count) override
    {
        // The head and the chunk list are read in pieces of a few KiB at most.
        if (count >= 64 * 1024 && ++blocks == 2) m_run.run = 0;
        return m_file->Read(destination, count);
    }
    Strova::System::MappedBytes Map(Strova::u64 offset, Strova::u64 count) override
    {
        Strova::System::MappedBytes mapped = m_file->Map(offset, count);
        if (!mapped.Empty()) m_run.run = 0;
        return mapped;
    }

    int blocks = 0;

private:
    Strova::System::Task::RunFlagStruct& m_run;
};
} // namespace

// A load whose run flag clears stops at the next block of the file, whether the data is read
// in blocks (16-bit) or converted where it is mapped (float), and gives back the frames it had
// allocated although the sample lives on as its silent fallback.
TEST(Readers, ACancelledLoadStopsWithinABlockAndFreesItsFrames)
{
    constexpr Strova::u32 kFrames = 1u << 20;
    const struct
    {
        const char* name;
        Strova::u32 tag, bits;
    } cases[] = {{"blocks16.wav", 1, 16}, {"mapped32.wav", 3, 32}};
    Testing::TempFolder dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        Container file("WAVE", false);
        file.Chunk("fmt ", Fmt(c.tag, 2, 44100, c.bits)).Chunk("data", std::vector<unsigned char>(std::size_t(kFrames) * c.bits / 4, 1));
        Testing::WriteWholeFile(path, file.Bytes().data(), file.Bytes().size());

        Testing::CapturedChannel log(Strova::File::log);
        Testing::CountingAllocator counting;
        Strova::System::Task::RunFlagStruct run;
        DSP::LoadRun scope(run);
        UseAllocator use(counting);
        Sample::Token token;
        token.path = DspTest::WidePath(path);
        token.resolvedPath = token.path;
        auto* stopping = new (*Strova::Detail::kStandardAllocator) Stopping(path, run);
        Strova::Reference<Strova::System::File> held(stopping);
        Strova::File::InStream stream(held, held->GetSize());
        Strova::Reference<Sample> sample(&Sample::Create(token, stream));
        EXPECT_TRUE(IsFallback(*sample));
        ASSERT_NE(sample->GetLoadFailure(), nullptr);
        EXPECT_STREQ(sample->GetLoadFailure(), "cancelled");
        EXPECT_EQ(log.Get(), std::vector<std::string>{"Sample " + path + " not loaded: cancelled"});
        Strova::u64 largest = 0;
        for (Strova::u64 size : counting.GetSizes())
            largest = std::max(largest, size);
        EXPECT_GE(largest, Strova::u64(kFrames) * 2 * sizeof(float)) << "the frames were allocated";
        EXPECT_LT(counting.GetLiveBytes(), 64u * 1024u) << "bytes still held by the silent sample";
        if (c.bits == 16)
        {
            EXPECT_LE(stopping->blocks, 2) << "blocks read after the flag cleared";
        }
        sample = Strova::Reference<Sample>();
    }
}
