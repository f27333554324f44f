#include "dsp/mp3_iterator.h"
#include "dsp/tests/mp3_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
using namespace OpenMP3;
using Bytes = std::vector<unsigned char>;

Bytes Frames(int count, Mp3Test::Header header = {})
{
    Bytes out;
    for (int i = 0; i < count; ++i)
    {
        Bytes f = Mp3Test::MakeFrame(header, {}, {});
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

Bytes Tag(unsigned char version, const unsigned char size[4], std::size_t body)
{
    Bytes tag = {'I', 'D', '3', version, 0, 0, size[0], size[1], size[2], size[3]};
    tag.resize(10 + body, 0xFF); // sync-like bytes inside a tag are skipped with it
    return tag;
}

struct Walk
{
    std::vector<Frame> frames;
    IteratorError error;
    unsigned int remainder;
};

Walk WalkAll(const Bytes& bytes)
{
    Library library;
    Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    Walk walk;
    Frame frame;
    while (it.GetNext(frame))
        walk.frames.push_back(frame);
    walk.error = it.GetLastError();
    walk.remainder = it.GetRemainder();
    return walk;
}

TEST(Mp3Iterator, FrameSizesFollowRateAndPadding)
{
    struct Case
    {
        unsigned int bitrate, samplerate;
        bool padding, crc;
        unsigned int length;
    } cases[] = {
        {9, 0, false, false, 417},  {9, 0, true, false, 418}, {14, 1, false, false, 960},
        {14, 2, true, false, 1441}, {1, 1, false, false, 96}, {1, 2, false, true, 144},
        {5, 0, true, true, 209},
    };
    for (const Case& c : cases)
    {
        Mp3Test::Header h;
        h.bitrate_index = c.bitrate;
        h.samplerate_index = c.samplerate;
        h.padding = c.padding;
        h.crc = c.crc;
        Bytes bytes = Frames(3, h);
        ASSERT_EQ(bytes.size(), 3 * c.length);
        Walk walk = WalkAll(bytes);
        ASSERT_EQ(walk.frames.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            const Frame& f = walk.frames[i];
            EXPECT_EQ(f.data, walk.frames[0].data + i * c.length);
            EXPECT_EQ(f.size, c.length - (c.crc ? 6 : 4));
            EXPECT_EQ(f.samples, 1152u);
            EXPECT_EQ(f.GetBitRate(), kBitRates[c.bitrate]);
            EXPECT_EQ(f.GetSampleRate(), kSampleRates[c.samplerate]);
        }
        EXPECT_EQ(walk.remainder, 0u);
        EXPECT_EQ(walk.error, kErrorNotEnoughData);
    }
}

TEST(Mp3Iterator, RejectsWhatItCannotDecodeWithItsCode)
{
    auto header = [](unsigned char b1, unsigned char b2)
    {
        Bytes bytes;
        for (int i = 0; i < 4; ++i)
        {
            Bytes frame(417, 0);
            frame[0] = 0xFF;
            frame[1] = b1;
            frame[2] = b2;
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    };
    struct Case
    {
        const char* what;
        unsigned char b1, b2;
        IteratorError error;
    } cases[] = {
        {"MPEG-2 Layer III", 0xF3, 0x90, kErrorNotMPEG1},
        {"MPEG-2.5 Layer III", 0xE3, 0x90, kErrorNotMPEG1},
        {"reserved version", 0xEB, 0x90, kErrorNotMPEG1},
        {"Layer II", 0xFD, 0x90, kErrorNotLayerIII},
        {"Layer I", 0xFF, 0x90, kErrorNotLayerIII},
        {"free format", 0xFB, 0x00, kErrorBitRate},
        {"bit-rate index 15", 0xFB, 0xF0, kErrorBitRate},
        {"sample-rate index 3", 0xFB, 0x9C, kErrorSampleRate},
    };
    for (const Case& c : cases)
    {
        Bytes bytes = header(c.b1, c.b2);
        Walk walk = WalkAll(bytes);
        EXPECT_TRUE(walk.frames.empty()) << c.what;
        EXPECT_EQ(walk.error, c.error) << c.what;
        EXPECT_EQ(walk.remainder, bytes.size()) << c.what;
    }
    Bytes tiny = {0xFF, 0xFB, 0x90, 0x00};
    EXPECT_TRUE(WalkAll(tiny).frames.empty());

    // Frame data of a foreign stream may hold an MPEG-1 sync whose frame would run past the end:
    // the stream is still refused for what its first header is, not as data still arriving.
    Bytes foreign = header(0xF3, 0x90);
    const std::size_t stray = foreign.size() - 100;
    foreign[stray] = 0xFF;
    foreign[stray + 1] = 0xFB;
    foreign[stray + 2] = 0x90;
    const Walk walk = WalkAll(foreign);
    EXPECT_TRUE(walk.frames.empty());
    EXPECT_EQ(walk.error, kErrorNotMPEG1);

    // Nor is it decoded from a pair of MPEG-1 headers its frame data happens to hold 417 bytes apart.
    // MPEG-2 at 80 kbit/s, 22.05 kHz has frames of 261 bytes; MPEG-2.5 at 8 kbit/s, 8 kHz of 72.
    for (auto [b1, length] : {std::pair{0xF3, 261}, std::pair{0xE3, 72}})
    {
        Bytes low(length * 12, 0);
        for (std::size_t at = 0; at < low.size(); at += length)
        {
            low[at] = 0xFF;
            low[at + 1] = static_cast<unsigned char>(b1);
            low[at + 2] = b1 == 0xF3 ? 0x90 : 0x18;
        }
        for (std::size_t at : {std::size_t(length * 2 + 30), std::size_t(length * 2 + 30 + 417)})
        {
            ASSERT_NE(at % length, 0u);
            low[at] = 0xFF;
            low[at + 1] = 0xFB;
            low[at + 2] = 0x90;
        }
        const Walk refused = WalkAll(low);
        EXPECT_TRUE(refused.frames.empty()) << length;
        EXPECT_EQ(refused.error, kErrorNotMPEG1) << length;
        EXPECT_EQ(refused.remainder, low.size()) << length;
    }
}

// Tag bodies hold frames of another bit rate: a tag read with the wrong size shows up as one of them.
Bytes TagOfDecoys(unsigned char version, const unsigned char size[4], std::size_t body)
{
    Mp3Test::Header decoy;
    decoy.bitrate_index = 5;
    Bytes tag = Tag(version, size, 0);
    while (tag.size() < 10 + body)
    {
        Bytes f = Mp3Test::MakeFrame(decoy, {}, {});
        tag.insert(tag.end(), f.begin(), f.end());
    }
    tag.resize(10 + body);
    return tag;
}

TEST(Mp3Iterator, SkipsId3v2TagsAndBoundsTheirSize)
{
    const Bytes frames = Frames(2);
    auto walkAfter = [&](Bytes bytes)
    {
        bytes.insert(bytes.end(), frames.begin(), frames.end());
        return WalkAll(bytes);
    };
    auto onlyTheFrames = [](const Walk& walk)
    {
        ASSERT_EQ(walk.frames.size(), 2u);
        for (const Frame& f : walk.frames)
            EXPECT_EQ(f.bitrate_index, 9);
    };
    const unsigned char size1000[4] = {0, 0, 7, 104};
    onlyTheFrames(walkAfter(TagOfDecoys(3, size1000, 1000)));
    onlyTheFrames(walkAfter(TagOfDecoys(4, size1000, 1000)));
    // A size byte with its top bit set ends the size; the bytes before it keep their places.
    const unsigned char cut[4] = {0, 1, 0x80, 5};
    onlyTheFrames(walkAfter(TagOfDecoys(3, cut, 1 << 14)));
    // Version 2 is not a tag to skip: the search passes through its bytes.
    const unsigned char small[4] = {0, 0, 0, 20};
    Bytes v2 = Tag(2, small, 20);
    std::fill(v2.begin() + 10, v2.end(), 0);
    onlyTheFrames(walkAfter(v2));
    // A tag that claims more than the buffer holds waits for more data.
    const unsigned char huge[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    Walk walk = walkAfter(Tag(4, huge, 100));
    EXPECT_TRUE(walk.frames.empty());
    EXPECT_EQ(walk.error, kErrorNotEnoughData);
    EXPECT_EQ(walk.remainder, 110u + frames.size());
}

TEST(Mp3Iterator, TruncatedLastFrameStaysPending)
{
    Bytes bytes = Frames(3);
    bytes.resize(bytes.size() - 100);
    Library library;
    Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    Frame frame;
    ASSERT_TRUE(it.GetNext(frame));
    ASSERT_TRUE(it.GetNext(frame));
    EXPECT_FALSE(it.GetNext(frame));
    EXPECT_EQ(it.GetLastError(), kErrorNotEnoughData);
    EXPECT_EQ(it.GetRemainder(), 417u - 100u);
    EXPECT_FALSE(it.GetNext(frame));
    EXPECT_EQ(it.GetRemainder(), 417u - 100u);
    it.Reset();
    EXPECT_EQ(it.GetLastError(), kErrorNone);
    EXPECT_EQ(it.GetRemainder(), bytes.size());
    EXPECT_TRUE(it.GetNext(frame));
}

TEST(Mp3Iterator, InformationFrameCountsNoSamplesOnlyFirst)
{
    for (const unsigned char* word : {kInfo, kXing})
        for (unsigned int mode : {0u, 3u})
        {
            Mp3Test::Header h;
            h.mode = mode;
            Bytes tagged(40, 0);
            // MakeFrame writes the side information; the tag word follows it.
            std::memcpy(tagged.data(), word, 4);
            Bytes frame = Mp3Test::MakeFrame(h, {}, tagged);
            Bytes bytes = frame;
            bytes.insert(bytes.end(), frame.begin(), frame.end());
            Walk walk = WalkAll(bytes);
            ASSERT_EQ(walk.frames.size(), 2u);
            EXPECT_EQ(walk.frames[0].samples, 0u);
            EXPECT_EQ(walk.frames[1].samples, 1152u);
        }
    Bytes other(40, 0);
    std::memcpy(other.data(), "LAME", 4);
    EXPECT_EQ(WalkAll(Mp3Test::MakeFrame({}, {}, other)).frames.at(0).samples, 1152u);
}

TEST(Mp3Iterator, ResynchronisesPastDamagedHeaders)
{
    Bytes bytes = Frames(7);
    bytes[417 * 2 + 1] = 0xF3;  // frame 2 claims MPEG-2
    bytes[417 * 5 + 2] |= 0xF0; // frame 5 a bad bit rate
    // Junk with a sync pattern inside, before frame 3.
    bytes.insert(bytes.begin() + 417 * 3, {0x12, 0xFF, 0xFB, 0x34});
    Walk walk = WalkAll(bytes);
    ASSERT_EQ(walk.frames.size(), 5u);
    EXPECT_EQ(walk.frames[2].data, bytes.data() + 417 * 3 + 4 + 4);
    EXPECT_EQ(walk.remainder, 0u);
    // A walk over the same bytes again finds the same frames.
    Library library;
    Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    Frame frame;
    for (int pass = 0; pass < 2; ++pass, it.Reset())
        for (const Frame& expected : walk.frames)
        {
            ASSERT_TRUE(it.GetNext(frame));
            EXPECT_EQ(frame.data, expected.data);
        }
}

// After a resynchronisation, a false sync claiming more than is left does not end the walk, and a
// frame followed by a few stray bytes is kept.
TEST(Mp3Iterator, ResynchronisationLooksPastFalseSyncsAndKeepsTheLastFrame)
{
    for (unsigned int trailing : {0u, 1u, 2u, 3u})
    {
        Bytes bytes = Frames(3);
        bytes[417 + 1] = 0xF3; // frame 1 claims MPEG-2: frame 2 is found by search
        // A 320 kbit/s header in the junk before frame 2: 1044 bytes, more than is left.
        bytes.insert(bytes.begin() + 417 * 2, {0x12, 0xFF, 0xFB, 0xE0, 0x00});
        bytes.insert(bytes.end(), trailing, 0x00);
        Walk walk = WalkAll(bytes);
        ASSERT_EQ(walk.frames.size(), 2u) << trailing;
        EXPECT_EQ(walk.frames[1].data, bytes.data() + 417 * 2 + 5 + 4) << trailing;
        EXPECT_EQ(walk.remainder, trailing);
        EXPECT_EQ(walk.error, kErrorNotEnoughData);
    }
}

// The preview streamer's way: append each chunk to what is pending, take every whole frame, keep the rest.
TEST(Mp3Iterator, ByteAtATimeFindsTheSameFrames)
{
    const unsigned char size[4] = {0, 0, 0, 30};
    Bytes bytes = Tag(3, size, 30);
    Mp3Test::Header crc;
    crc.crc = true;
    for (const Bytes& part : {Frames(3), Frames(2, crc), Frames(1)})
        bytes.insert(bytes.end(), part.begin(), part.end());
    Walk whole = WalkAll(bytes);
    ASSERT_EQ(whole.frames.size(), 6u);

    Library library;
    Bytes pending;
    std::vector<std::size_t> found;
    std::size_t consumed = 0;
    for (unsigned char byte : bytes)
    {
        pending.push_back(byte);
        Iterator it(library, pending.data(), static_cast<unsigned int>(pending.size()));
        Frame frame;
        while (it.GetNext(frame))
            found.push_back(consumed + std::size_t(frame.data - pending.data()));
        std::size_t keep = it.GetRemainder();
        consumed += pending.size() - keep;
        pending.erase(pending.begin(), pending.end() - std::ptrdiff_t(keep));
    }
    ASSERT_EQ(found.size(), whole.frames.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], std::size_t(whole.frames[i].data - bytes.data()));
}
} // namespace
