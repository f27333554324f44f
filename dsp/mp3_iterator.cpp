#include "dsp/mp3_iterator.h"

#include <cstddef>
#include <cstring>

namespace OpenMP3
{
const unsigned int kBitRates[15] = {0,      32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                    112000, 128000, 160000, 192000, 224000, 256000, 320000};
const unsigned int kSampleRates[3] = {44100, 48000, 32000};
const unsigned char kInfo[4] = {'I', 'n', 'f', 'o'};
const unsigned char kXing[4] = {'X', 'i', 'n', 'g'};

namespace
{
unsigned int Word(const unsigned char* p)
{
    return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | unsigned(p[3]);
}

// Eleven set bits: MPEG-2.5 shares the first eleven of the sync word, and is refused by its version
// rather than skipped as stray bytes.
bool IsSync(unsigned int h) { return (h >> 21) == 0x7FF; }

// Why a header with a sync word cannot be decoded here, or 0 when it can.
unsigned char TestHeader(unsigned int h)
{
    // Version 3 is MPEG-1; 2 is MPEG-2, 0 MPEG-2.5 and 1 reserved.
    if (((h >> 19) & 3) != 3) return kErrorNotMPEG1;
    if (((h >> 17) & 3) != 1) return kErrorNotLayerIII;
    unsigned int bitrate = (h >> 12) & 15;
    if (bitrate == 0 || bitrate == 15) return kErrorBitRate;
    if (((h >> 10) & 3) == 3) return kErrorSampleRate;
    return kErrorNone;
}

std::size_t FrameLength(unsigned int h)
{
    return 144 * kBitRates[(h >> 12) & 15] / kSampleRates[(h >> 10) & 3] + ((h >> 9) & 1);
}

// MPEG-2 (version 2) and MPEG-2.5 (version 0) Layer III, which other encoders write at low rates.
bool IsLowRateHeader(unsigned int h)
{
    const unsigned int version = (h >> 19) & 3, bitrate = (h >> 12) & 15;
    return IsSync(h) && (version == 0 || version == 2) && ((h >> 17) & 3) == 1 && bitrate != 0 &&
           bitrate != 15 && ((h >> 10) & 3) != 3;
}

std::size_t LowRateFrameLength(unsigned int h)
{
    static const unsigned int kKbits[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const unsigned int kRates[3] = {22050, 24000, 16000};
    const unsigned int rate = kRates[(h >> 10) & 3] >> (((h >> 19) & 3) == 0 ? 1 : 0);
    return 72000 * kKbits[(h >> 12) & 15] / rate + ((h >> 9) & 1);
}

// A low-rate header whose frame is followed by another of the same version and rate is a real stream
// of that kind, not a damaged header: its frame data must not be searched for stray MPEG-1 syncs.
bool IsLowRateStream(unsigned int h, const unsigned char* p, const unsigned char* end)
{
    if (!IsLowRateHeader(h)) return false;
    const std::size_t length = LowRateFrameLength(h);
    if (std::size_t(end - p) < length + 4) return false;
    const unsigned int g = Word(p + length);
    return IsLowRateHeader(g) && ((g >> 19) & 3) == ((h >> 19) & 3) && ((g >> 10) & 3) == ((h >> 10) & 3);
}

bool IsTag(unsigned int h) { return (h >> 8) == 0x494433 && ((h & 0xFF) == 3 || (h & 0xFF) == 4); }

// Syncsafe size; a byte with its top bit set ends it, and the bytes before keep their places.
std::size_t TagSize(const unsigned char* size)
{
    std::size_t total = 0;
    for (int i = 0; i < 4 && !(size[i] & 0x80); ++i)
        total |= std::size_t(size[i]) << (7 * (3 - i));
    return total;
}
} // namespace

Library::Library() {}

Frame::Frame()
    : bitrate_index(0), samplerate_index(0), mode(0), mode_extension(0), data(nullptr), size(0), samples(0)
{
}

unsigned int Frame::GetBitRate() const { return bitrate_index < 15 ? kBitRates[bitrate_index] : 0; }

unsigned int Frame::GetSampleRate() const
{
    return samplerate_index < 3 ? kSampleRates[samplerate_index] : 0;
}

Iterator::Iterator(Library const&, unsigned char const* data, unsigned int size)
    : m_start(data), m_cursor(data), m_end(data + size), m_first(1), m_error(kErrorNone)
{
}

void Iterator::Reset()
{
    m_cursor = m_start;
    m_first = 1;
    m_error = kErrorNone;
}

unsigned int Iterator::GetRemainder() const { return static_cast<unsigned int>(m_end - m_cursor); }

bool Iterator::GetNext(Frame& frame)
{
    frame.data = nullptr;
    const unsigned char* const entry = m_cursor;
    const unsigned char* p = m_cursor;
    unsigned char rejected = kErrorNone;
    // Set when the header at the cursor itself was refused: the stream there is not one we decode,
    // whatever a search through its frame data meets later.
    bool rejectedAtCursor = false;
    // Set once bytes were skipped: a header found past them is taken only when the next header agrees,
    // so that a sync pattern inside damaged data is not taken for a frame.
    bool searched = false;
    // Set when a candidate found by search ran past the end.
    bool truncated = false;
    auto fail = [&](unsigned char code)
    {
        m_cursor = entry;
        m_error = code;
        return false;
    };

    while (m_end - p > 4)
    {
        unsigned int h = Word(p);
        if (IsSync(h))
        {
            frame.bitrate_index = static_cast<unsigned char>((h >> 12) & 15);
            frame.samplerate_index = static_cast<unsigned char>((h >> 10) & 3);
            frame.mode = static_cast<unsigned char>((h >> 6) & 3);
            frame.mode_extension = static_cast<unsigned char>((h >> 4) & 3);
            if (unsigned char code = TestHeader(h))
            {
                // Before any frame was taken, a stream of another version is refused as a whole.
                if (m_first && code == kErrorNotMPEG1 && IsLowRateStream(h, p, m_end)) return fail(code);
                // A damaged or foreign header: note why, and look for the next good one.
                if (!rejected) rejected = code;
                if (p == entry) rejectedAtCursor = true;
                ++p;
                searched = true;
                continue;
            }
            std::size_t length = FrameLength(h);
            if (std::size_t(m_end - p) < length)
            {
                // At the cursor this is a frame still arriving; found by search it may be a false sync
                // in damaged data, and a real frame may follow.
                if (!searched) return fail(kErrorNotEnoughData);
                truncated = true;
                ++p;
                continue;
            }
            if (searched)
            {
                const unsigned char* next = p + length;
                // One to three bytes after the frame hold no header to check it against: the end of the
                // stream.
                if (m_end - next >= 4)
                {
                    unsigned int g = Word(next);
                    if (!IsSync(g) || TestHeader(g) != kErrorNone || ((g >> 10) & 3) != ((h >> 10) & 3))
                    {
                        ++p;
                        continue;
                    }
                }
            }
            unsigned int header = (h & (1u << 16)) ? 4 : 6;
            frame.data = p + header;
            frame.size = static_cast<unsigned int>(length - header);
            frame.samples = 1152;
            if (m_first)
            {
                m_first = 0;
                unsigned int side = frame.mode == 3 ? 17 : 32;
                // LAME places its tag where the side information would end without a CRC, also in
                // a frame that declares one.
                const auto tagAt = [](const unsigned char* at)
                { return !std::memcmp(at, kInfo, 4) || !std::memcmp(at, kXing, 4); };
                if (frame.size >= side + 4 && (tagAt(frame.data + side) || (header == 6 && tagAt(p + 4 + side))))
                    frame.samples = 0;
            }
            m_cursor = p + length;
            return true;
        }
        if (IsTag(h))
        {
            if (m_end - (p + 4) < 7) return fail(kErrorNotEnoughData);
            std::size_t size = TagSize(p + 6);
            if (std::size_t(m_end - p) < 10 + size) return fail(kErrorNotEnoughData);
            p += 10 + size;
            searched = false;
            continue;
        }
        ++p;
        searched = true;
    }
    return fail(rejected && (!truncated || rejectedAtCursor) ? rejected : static_cast<unsigned char>(kErrorNotEnoughData));
}
} // namespace OpenMP3
