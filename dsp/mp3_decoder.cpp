/*
 * Turns MPEG-1 Layer III frames into two channels of 1152 float samples. For each frame
 * ProcessFrame parses the side information, gathers the main data in a bit reservoir, and decodes
 * scale factors and Huffman lines for two granules. Each granule is then requantized, reordered,
 * stereo-decoded and antialiased before the IMDCT and the 32-band synthesis make samples of it.
 * The reservoir, the IMDCT overlap and the synthesis ring carry over from frame to frame, so
 * frames must come in stream order, with a Reset before another stream. ReadHuffman leaves in each
 * granule's count how far its coded lines reach, and the later stages rely on it.
 */
#include "dsp/mp3_decoder.h"

#include "dsp/mp3_tables.h"
#include "dsp/simd_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace OpenMP3
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Largest magnitude a big value can reach: 15 plus 13 linbits.
constexpr unsigned int kMaxValue = 15 + 8191;

// Four floats that add and multiply lane by lane. Comparisons give a mask for each lane, so the ?:
// in WindowLanes chooses lane by lane.
typedef float Lanes __attribute__((vector_size(16)));

// Copying with memcpy lets p have any float alignment; dereferencing a Lanes pointer would demand
// 16 bytes.
inline Lanes Load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Tables computed from formulas, once, before the first decoder uses them.
struct Tables
{
    float pow43[kMaxValue + 1];
    float window[4][36]; // by block type; type 2 uses the first 12
    float dct18[18][20]; // cos(pi / 72 * (2n + 1) * (2k + 1)), by k then n; 2 lanes of padding
    float dct6[6][6];    // cos(pi / 24 * (2n + 1) * (2k + 1)), by k then n
    float lee32[16], lee16[8], lee8[4], lee4[2], lee2[1];
    // The long IMDCT as an 18-point DCT-II of prescaled lines, split into two 9-point ones.
    float pre18[18];   // 2 cos((2k + 1) pi / 72)
    float lee18[9];    // 1 / (2 cos((2k + 1) pi / 36))
    float even9[5][4]; // cos((2k + 1) m pi / 18) for m = 0, 2, 4, 6, 8
    float odd9[4][4];  // and for m = 1, 3, 5, 7

    Tables()
    {
        // The bound is inclusive because 15 plus 13 set linbits gives 8206, which Power43 uses as
        // an index.
        for (unsigned int i = 0; i <= kMaxValue; ++i)
            pow43[i] = static_cast<float>(std::pow(double(i), 4.0 / 3.0));
        for (int i = 0; i < 36; ++i)
        {
            double normal = std::sin(kPi / 36 * (i + 0.5));
            window[0][i] = static_cast<float>(normal);
            window[1][i] = static_cast<float>(i < 18   ? normal
                                              : i < 24 ? 1.0
                                              : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5))
                                                       : 0.0);
            window[3][i] = static_cast<float>(i < 6    ? 0.0
                                              : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5))
                                              : i < 18 ? 1.0
                                                       : normal);
            window[2][i] = i < 12 ? static_cast<float>(std::sin(kPi / 12 * (i + 0.5))) : 0.0f;
        }
        // Rows are padded to 20 entries so that IMDCT_Win can read each as five whole Lanes.
        for (int k = 0; k < 18; ++k)
            for (int n = 0; n < 20; ++n)
                dct18[k][n] =
                    n < 18 ? static_cast<float>(std::cos(kPi / 72 * (2 * n + 1) * (2 * k + 1))) : 0.0f;
        for (int k = 0; k < 6; ++k)
            for (int n = 0; n < 6; ++n)
                dct6[k][n] = static_cast<float>(std::cos(kPi / 24 * (2 * n + 1) * (2 * k + 1)));
        FillLee(lee32, 32);
        FillLee(lee16, 16);
        FillLee(lee8, 8);
        FillLee(lee4, 4);
        FillLee(lee2, 2);
        for (int k = 0; k < 18; ++k)
            pre18[k] = static_cast<float>(2 * std::cos((2 * k + 1) * kPi / 72));
        FillLee(lee18, 18);
        // The middle input, k = 4, has no column: its cosine is +1 or -1 for even outputs and 0
        // for odd ones, which Dct9 handles by adding, subtracting or leaving it out.
        for (int m = 0; m < 5; ++m)
            for (int k = 0; k < 4; ++k)
                even9[m][k] = static_cast<float>(std::cos((2 * k + 1) * (2 * m) * kPi / 18));
        for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 4; ++k)
                odd9[m][k] = static_cast<float>(std::cos((2 * k + 1) * (2 * m + 1) * kPi / 18));
    }

    // Fills the n / 2 factors 1 / (2 cos((2k + 1) pi / 2n)) of one halving step. The largest
    // angle, (n - 1) pi / 2n, stays below pi / 2, so the divisor is not zero.
    static void FillLee(float* c, int n)
    {
        for (int k = 0; k < n / 2; ++k)
            c[k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * kPi / (2 * n)));
    }
};

// The function-local static is built by the first call, and the language makes that initialization
// thread-safe. The Decoder constructor calls this so that the cost does not fall on the first
// frame.
const Tables& GetTables()
{
    static const Tables tables;
    return tables;
}

// Reads MSB-first bit fields from reservoir cells through a 64-bit cache. A refill leaves at least 33
// bits: a code with its sign, or a code, linbits and sign.
struct Bits
{
    // One stream byte per 32-bit cell, in the low 8 bits.
    const std::uint32_t* cells;
    unsigned int next; // next cell to load
    // Number of unread bits, held at the top of cache; the bits below them are zero, which lets
    // Refill OR new ones in.
    unsigned int avail;
    std::uint64_t cache;

    // Starts at any bit position by loading from its byte and dropping the bits before it.
    // Position 21 loads cells 2 to 5, so next is 6 and avail 32, then skips 5; Position() gives 48
    // - 27 = 21.
    Bits(const std::uint32_t* c, unsigned int position) : cells(c), next(position >> 3), avail(0), cache(0)
    {
        Refill();
        Skip(position & 7);
    }
    void Refill()
    {
        // Loading waits until 32 bits are free, so a whole word fits under the unread ones. This
        // reads ahead of the position, by up to seven cells past the one that holds it, so those
        // cells must be readable even at the end of the data.
        if (avail <= 32)
        {
            const std::uint32_t* c = cells + next;
            std::uint32_t word = (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
            cache |= std::uint64_t(word) << (32 - avail);
            avail += 32;
            next += 4;
        }
    }
    unsigned int Position() const { return next * 8 - avail; }
    std::uint32_t Peek32() const { return static_cast<std::uint32_t>(cache >> 32); }
    // The caller must have n bits available: avail is unsigned and would wrap, and Position()
    // would be wrong from then on.
    void Skip(unsigned int n)
    {
        cache <<= n;
        avail -= n;
    }
    // 1 to 32 bits from the cache.
    unsigned int Get(unsigned int n)
    {
        // n must not be 0 here, as a shift by 64 is undefined; Read handles that case.
        unsigned int v = static_cast<unsigned int>(cache >> (64 - n));
        Skip(n);
        return v;
    }
    // Sign bit of a nonzero value; nothing is read for 0.
    int Sign(int value)
    {
        // Works without a branch: a zero value makes both the mask and the skip 0. For value 5, a
        // next bit of 1 gives -5 and uses one bit.
        unsigned int nonzero = value != 0;
        unsigned int negative = static_cast<unsigned int>(cache >> 63) & nonzero;
        Skip(nonzero);
        return negative ? -value : value;
    }
    // 0 to 32 bits, refilling first.
    unsigned int Read(unsigned int n)
    {
        Refill();
        // Zero widths do occur, for scale factors whose size in the frame is 0; the value is then
        // 0 and the position stays.
        return n ? Get(n) : 0;
    }
};

// Plain bit reader over frame bytes (side information).
struct ByteBits
{
    const unsigned char* data;
    unsigned int pos;

    // Takes bits from the top of each byte down, so the first Get(9) is byte 0 and the top bit of
    // byte 1. There is no bounds check; ReadSideInfo tests the frame size beforehand.
    unsigned int Get(unsigned int n)
    {
        unsigned int v = 0;
        for (unsigned int i = 0; i < n; ++i, ++pos)
            v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
        return v;
    }
};

// Walks a multi-level lookup table with the next 32 bits of the stream. An entry with bit 15 set
// is a link: bits 11 to 14 give the width of the next lookup and the low 11 bits its first node.
// Any other entry is a leaf, with the bits used at its level in bits 8 to 12 and the value below.
// With a root of 6, link 0x9840 consumes 6 bits and looks up 3 more from node 64; leaf 0x0235
// there gives length 8 and value 0x35.
inline unsigned int DecodeCode(const HuffmanTree& tree, std::uint32_t window, unsigned int& used)
{
    unsigned int bits = tree.root;
    unsigned int e = tree.nodes[window >> (32 - bits)];
    used = 0;
    while (e & 0x8000)
    {
        used += bits;
        bits = (e >> 11) & 15;
        e = tree.nodes[(e & 0x7FF) + ((window << used) >> (32 - bits))];
    }
    used += (e >> 8) & 31;
    return e & 0xFF;
}

// Decodes two big values. The leaf holds x in its high four bits and y in its low four, and the
// stream then has x's linbits, x's sign, y's linbits and y's sign, so the order of reads is fixed.
__attribute__((always_inline)) inline void DecodePair(Bits& in, const HuffmanTableSet& set, int* values)
{
    in.Refill();
    unsigned int used;
    unsigned int v = DecodeCode(*set.tree, in.Peek32(), used);
    in.Skip(used);
    int x = static_cast<int>(v >> 4), y = static_cast<int>(v & 15);
    // 15 is an escape only in a table with linbits: with 4 linbits reading 9, x becomes 24. In
    // other tables it is simply 15.
    if (x == 15 && set.linbits) x += static_cast<int>(in.Get(set.linbits));
    values[0] = in.Sign(x);
    // Code, linbits and sign of x can use up everything the first refill assured, so y needs its
    // own.
    in.Refill();
    if (y == 15 && set.linbits)
    {
        in.Refill();
        y += static_cast<int>(in.Get(set.linbits));
    }
    values[1] = in.Sign(y);
}

// |value|^(4/3) with the value's sign.
inline float Power43(int value, const float* pow43)
{
    // The sign goes straight into the float's top bit, without a branch. For -8 the table gives 16
    // and the result is -16.
    unsigned int magnitude = static_cast<unsigned int>(value < 0 ? -value : value);
    std::uint32_t bits;
    std::memcpy(&bits, &pow43[magnitude], sizeof bits);
    bits |= static_cast<std::uint32_t>(value < 0) << 31;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Decodes four values of magnitude 0 or 1. The leaf's low four bits are their magnitudes, first
// value highest, and a sign bit follows for each 1: leaf 1010 makes values 0 and 2 nonzero and
// reads two signs.
__attribute__((always_inline)) inline void DecodeQuad(Bits& in, const HuffmanTree& tree, int* values)
{
    in.Refill();
    unsigned int used;
    unsigned int v = DecodeCode(tree, in.Peek32(), used);
    in.Skip(used);
    for (int i = 0; i < 4; ++i)
        values[i] = in.Sign(static_cast<int>((v >> (3 - i)) & 1));
}

// Mixed blocks count as short here, so callers that treat their long part differently also test
// mixed_block_flag.
bool IsShort(GranuleInfo const& info) { return info.window_switching_flag && info.block_type == 2; }

// 2^(quarters / 4).
float QuarterPower(int quarters)
{
    // The mask and the arithmetic shift round down for negative exponents too: -5 splits into
    // fraction 3 and exponent -2, so 1.6818 / 4 = 0.4204, which is 2^(-1.25).
    static const float kFraction[4] = {1.0f, 1.189207115f, 1.414213562f, 1.681792831f};
    return std::ldexp(kFraction[quarters & 3], quarters >> 2);
}

void ScaleLines(float* x, unsigned int from, unsigned int to, float gain)
{
    for (unsigned int i = from; i < to; ++i)
        x[i] *= gain;
}

// Lee's recursion for an unscaled DCT-II: X[m] = sum of x[k] cos((2k + 1) m pi / 2N); T is a float or
// lanes of independent transforms.
template <int N, typename T> struct Dct
{
    static void Run(T* x, const Tables& t)
    {
        // Sums of mirrored inputs give the even outputs. Scaled differences give the odd ones,
        // each the sum of two neighbours of the half-size result. For N = 2 this leaves x0 + x1
        // and 0.7071 (x0 - x1).
        const float* c = N == 32 ? t.lee32 : N == 16 ? t.lee16 : N == 8 ? t.lee8 : N == 4 ? t.lee4 : t.lee2;
        T a[N / 2], b[N / 2];
        for (int k = 0; k < N / 2; ++k)
        {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * c[k];
        }
        Dct<N / 2, T>::Run(a, t);
        Dct<N / 2, T>::Run(b, t);
        for (int m = 0; m < N / 2 - 1; ++m)
        {
            x[2 * m] = a[m];
            x[2 * m + 1] = b[m] + b[m + 1];
        }
        // The last odd output has no right neighbour, so the last pair is written outside the
        // loop.
        x[N - 2] = a[N / 2 - 1];
        x[N - 1] = b[N / 2 - 1];
    }
};
// Ends the recursion: a one-point DCT-II is its own input.
template <typename T> struct Dct<1, T>
{
    static void Run(T*, const Tables&) {}
};

// Swaps rows and columns, so lane j of row i becomes lane i of row j. It turns four consecutive
// values of four signals into four Lanes with one signal per lane; a second call undoes it.
inline void Transpose(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3)
{
    Lanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    Lanes t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    Lanes t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    Lanes t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// 9-point DCT-II, from the symmetry of its cosines about the middle line.
void Dct9(Lanes* x, const Tables& t)
{
    Lanes s[4], d[4];
    for (int k = 0; k < 4; ++k)
    {
        s[k] = x[k] + x[8 - k];
        d[k] = x[k] - x[8 - k];
    }
    // Saved first because the loop below overwrites x[4] when m is 2; s and d likewise hold all
    // the other inputs before x is reused for output.
    Lanes middle = x[4];
    for (int m = 0; m < 5; ++m)
    {
        const float* c = t.even9[m];
        Lanes sum = s[0] * c[0] + s[1] * c[1] + s[2] * c[2] + s[3] * c[3];
        x[2 * m] = (m & 1) ? sum - middle : sum + middle;
    }
    for (int m = 0; m < 4; ++m)
    {
        const float* c = t.odd9[m];
        x[2 * m + 1] = d[0] * c[0] + d[1] * c[1] + d[2] * c[2] + d[3] * c[3];
    }
}

// IMDCT_Win of block types 0, 1 and 3 for four subbands at once, one in each lane.
void LongLanes(const Lanes* in, const float* window, const Tables& t, Lanes* out)
{
    Lanes a[9], b[9];
    for (int k = 0; k < 9; ++k)
    {
        // One of Lee's halving steps done by hand: the 18 prescaled lines fold into a 9-point
        // transform for even outputs (a) and one for odd outputs (b).
        Lanes u0 = in[k] * t.pre18[k], u1 = in[17 - k] * t.pre18[17 - k];
        a[k] = u0 + u1;
        b[k] = (u0 - u1) * t.lee18[k];
    }
    Dct9(a, t);
    Dct9(b, t);
    // z = DCT-II of the prescaled lines; the DCT-IV y follows from z[n] = y[n] + y[n - 1], y[-1] = y[0].
    Lanes y[18];
    // Each y comes from the one before it, so this order is fixed. It starts from z[0] = y[0] +
    // y[-1] = 2 y[0], hence the half. z[2m] is a[m] and z[2m + 1] is b[m] + b[m + 1], with b[9]
    // taken as 0.
    y[0] = a[0] * 0.5f;
    for (int m = 0; m < 9; ++m)
    {
        if (m > 0) y[2 * m] = a[m] - y[2 * m - 1];
        y[2 * m + 1] = (m < 8 ? b[m] + b[m + 1] : b[m]) - y[2 * m];
    }
    // The 36 outputs are the 18 DCT-IV values unfolded by symmetry: y[9] to y[17], then y[17] down
    // to y[0] negated, then y[0] to y[8] negated. The window is applied in the same pass.
    for (int i = 0; i < 9; ++i)
        out[i] = y[i + 9] * window[i];
    for (int i = 9; i < 27; ++i)
        out[i] = -y[26 - i] * window[i];
    for (int i = 27; i < 36; ++i)
        out[i] = -y[i - 27] * window[i];
}

void ShortLanes(const Lanes* in, const Tables& t, Lanes* out)
{
    const float* w = t.window[2];
    for (int i = 0; i < 36; ++i)
        out[i] = Lanes{0.0f, 0.0f, 0.0f, 0.0f};
    for (int win = 0; win < 3; ++win)
    {
        Lanes y[6];
        for (int n = 0; n < 6; ++n)
        {
            Lanes sum = in[win] * t.dct6[0][n];
            for (int k = 1; k < 6; ++k)
                sum += in[3 * k + win] * t.dct6[k][n];
            y[n] = sum;
        }
        Lanes* o = out + 6 + 6 * win;
        for (int i = 0; i < 3; ++i)
            o[i] += y[i + 3] * w[i];
        for (int i = 3; i < 9; ++i)
            o[i] -= y[8 - i] * w[i];
        for (int i = 9; i < 12; ++i)
            o[i] -= y[i - 9] * w[i];
    }
}
} // namespace

// The steps of one frame, nested in Decoder so that they can reach its private state. Those
// returning bool make ProcessFrame give up on the frame when they return false.
struct Decoder::Private
{
    static bool ReadSideInfo(Decoder& d, Frame const& frame);
    static bool ReadMain(Decoder& d, Frame const& frame);
    static void ReadBytes(Decoder& d, unsigned int count, std::uint32_t* cells);
    static void DecodeFrame(Decoder& d, Frame const& frame, float (*spectra)[2][576], float (*output)[1152]);
    static void ReadScaleFactors(Decoder& d, unsigned int gr, unsigned int ch, Bits& in);
};

// Keeps only the library's address, so the library has to live as long as that pointer is used.
Decoder::Decoder(Library const& library) : m_library(&library)
{
    GetTables();
    Reset();
}

// Forgets everything carried between frames. With the reservoir empty, a following frame that
// refers back to earlier data yields no samples until enough bytes have been collected.
void Decoder::Reset()
{
    std::memset(&m_reservoir, 0, sizeof m_reservoir);
    std::memset(&m_frame, 0, sizeof m_frame);
    std::memset(m_overlap, 0, sizeof m_overlap);
    std::memset(m_synth, 0, sizeof m_synth);
    m_offset[0] = m_offset[1] = 0;
    m_cursor = nullptr;
}

// Returns the number of samples per channel, or 0 with output untouched when the frame cannot be
// decoded. A frame refused by ReadMain has still added its bytes to the reservoir, so it must not
// be left out of the sequence.
unsigned int Decoder::ProcessFrame(Frame const& frame, float (*output)[1152])
{
    if (!frame.data || frame.samplerate_index > 2) return 0;
    m_cursor = frame.data;
    if (!Private::ReadSideInfo(*this, frame)) return 0;
    if (!Private::ReadMain(*this, frame)) return 0;
    Private::DecodeFrame(*this, frame, m_frame.spectrum, output);
    return frame.samples;
}

// Unpacks the 17 bytes (mono) or 32 bytes (two channels) of side information. Each granule of a
// channel takes 59 bits, so mono has 9 + 5 + 4 + 2 x 59 = 136 bits and stereo 9 + 3 + 8 + 4 x 59 =
// 256.
bool Decoder::Private::ReadSideInfo(Decoder& d, Frame const& frame)
{
    unsigned int channels = frame.mode == 3 ? 1 : 2;
    unsigned int side = channels == 1 ? 17 : 32;
    // Covers every read through ByteBits below and keeps frame.size - side in ReadMain from
    // wrapping.
    if (frame.size < side) return false;
    FrameData& fd = d.m_frame;
    ByteBits in{frame.data, 0};
    // How many bytes before this frame's own main data its first granule starts, 0 to 511.
    fd.main_data_begin = in.Get(9);
    in.Get(channels == 1 ? 5 : 3);
    for (unsigned int ch = 0; ch < channels; ++ch)
        for (unsigned int band = 0; band < 4; ++band)
            fd.scfsi[ch][band] = static_cast<unsigned char>(in.Get(1));
    bool good = true;
    for (unsigned int gr = 0; gr < 2; ++gr)
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            GranuleInfo& g = fd.granule[gr][ch];
            g.part2_3_length = in.Get(12);
            g.big_values = in.Get(9);
            g.global_gain = static_cast<int>(in.Get(8));
            g.scalefac_compress = in.Get(4);
            g.window_switching_flag = static_cast<unsigned char>(in.Get(1));
            // Both branches read 22 bits, so the fields after them line up either way.
            if (g.window_switching_flag)
            {
                g.block_type = static_cast<unsigned char>(in.Get(2));
                g.mixed_block_flag = static_cast<unsigned char>(in.Get(1));
                g.table_select[0] = static_cast<unsigned char>(in.Get(5));
                g.table_select[1] = static_cast<unsigned char>(in.Get(5));
                // Such granules code two regions. The counts below add up to 20, which puts the
                // end of region 1 at band 22, the end of the spectrum, and leaves region 2 empty.
                g.table_select[2] = 0;
                for (int w = 0; w < 3; ++w)
                    g.subblock_gain[w] = static_cast<int>(in.Get(3));
                g.region0_count = (g.block_type == 2 && !g.mixed_block_flag) ? 8 : 7;
                g.region1_count = static_cast<unsigned char>(20 - g.region0_count);
            }
            else
            {
                g.block_type = 0;
                g.mixed_block_flag = 0;
                for (int r = 0; r < 3; ++r)
                    g.table_select[r] = static_cast<unsigned char>(in.Get(5));
                g.subblock_gain[0] = g.subblock_gain[1] = g.subblock_gain[2] = 0;
                g.region0_count = static_cast<unsigned char>(in.Get(4));
                g.region1_count = static_cast<unsigned char>(in.Get(3));
            }
            g.preflag = static_cast<unsigned char>(in.Get(1));
            g.scalefac_scale = static_cast<unsigned char>(in.Get(1));
            g.count1table_select = static_cast<unsigned char>(in.Get(1));
            // 288 pairs are 576 lines, the whole spectrum; ReadHuffman relies on this limit to
            // stay within the array.
            if (g.big_values > 288) good = false;
        }
    if (!good) return false;
    // Moved past the side information so that ReadBytes starts at the main data.
    d.m_cursor = frame.data + side;
    return true;
}

// Widens each byte to a cell and advances the cursor. The caller bounds count by both the frame's
// bytes and the reservoir's room.
void Decoder::Private::ReadBytes(Decoder& d, unsigned int count, std::uint32_t* cells)
{
    for (unsigned int i = 0; i < count; ++i)
        cells[i] = d.m_cursor[i];
    d.m_cursor += count;
}

// Reads one granule's scale factors from in, which must stand at the granule's first bit. Both
// arrays are set whatever the block type, so nothing stale remains from an earlier frame.
void Decoder::Private::ReadScaleFactors(Decoder& d, unsigned int gr, unsigned int ch, Bits& in)
{
    FrameData& fd = d.m_frame;
    GranuleInfo const& g = fd.granule[gr][ch];
    unsigned int slen1 = kScaleFactorSizes[g.scalefac_compress][0];
    unsigned int slen2 = kScaleFactorSizes[g.scalefac_compress][1];
    unsigned char* l = fd.scalefac_l[gr][ch];
    unsigned char(*s)[3] = fd.scalefac_s[gr][ch];
    if (IsShort(g))
    {
        std::memset(l, 0, sizeof fd.scalefac_l[0][0]);
        std::memset(s, 0, sizeof fd.scalefac_s[0][0]);
        unsigned int first = 0;
        if (g.mixed_block_flag)
        {
            for (unsigned int sfb = 0; sfb < 8; ++sfb)
                l[sfb] = static_cast<unsigned char>(in.Read(slen1));
            first = 3;
        }
        // Each of the three windows has its own factor. Short band 12 has none in the stream, and
        // Requantize uses 0 for it.
        for (unsigned int sfb = first; sfb < 12; ++sfb)
            for (unsigned int w = 0; w < 3; ++w)
                s[sfb][w] = static_cast<unsigned char>(in.Read(sfb < 6 ? slen1 : slen2));
        return;
    }
    static const unsigned char kGroups[5] = {0, 6, 11, 16, 21};
    std::memset(s, 0, sizeof fd.scalefac_s[0][0]);
    for (unsigned int group = 0; group < 4; ++group)
    {
        // The second granule can reuse the first one's factors group by group, and then no bits
        // are read for that group. Granule 0 must therefore be decoded first.
        bool copy = gr == 1 && fd.scfsi[ch][group];
        unsigned int bits = group < 2 ? slen1 : slen2;
        for (unsigned int sfb = kGroups[group]; sfb < kGroups[group + 1]; ++sfb)
            l[sfb] = copy ? fd.scalefac_l[0][ch][sfb] : static_cast<unsigned char>(in.Read(bits));
    }
    // The top long band has no factor in the stream.
    l[21] = 0;
}

// Puts the frame's main data behind the bytes it refers back to, then decodes scale factors and
// Huffman lines of every granule and channel in stream order. Returns false if the reservoir holds
// too little history.
bool Decoder::Private::ReadMain(Decoder& d, Frame const& frame)
{
    unsigned int channels = frame.mode == 3 ? 1 : 2;
    unsigned int side = channels == 1 ? 17 : 32;
    unsigned int bytes = frame.size - side;
    Reservoir& r = d.m_reservoir;
    FrameData& fd = d.m_frame;
    if (r.fill < fd.main_data_begin)
    {
        // The data this frame refers back to is gone; keep its own for the frames after it.
        unsigned int room = Reservoir::kCapacity - r.fill;
        // Capped at the free room; bytes that do not fit are dropped.
        ReadBytes(d, std::min(bytes, room), r.cells + r.fill);
        r.fill += std::min(bytes, room);
        r.read = 0;
        r.bit = 0;
        return false;
    }
    // Only the last main_data_begin bytes matter now. With fill 400 and 150 bytes referred back
    // to, cells 250 to 399 move to 0 to 149 and the frame's own data follows from 150. The two
    // ranges can overlap, hence memmove.
    std::memmove(r.cells, r.cells + (r.fill - fd.main_data_begin), fd.main_data_begin * sizeof r.cells[0]);
    bytes = std::min(bytes, Reservoir::kCapacity - fd.main_data_begin);
    ReadBytes(d, bytes, r.cells + fd.main_data_begin);
    r.fill = fd.main_data_begin + bytes;
    r.read = 0;
    r.bit = 0;
    r.counter = 0;

    const unsigned int filled = r.fill * 8;
    for (unsigned int gr = 0; gr < 2; ++gr)
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            GranuleInfo& g = fd.granule[gr][ch];
            float* spectrum = fd.spectrum[gr][ch];
            unsigned int start = r.read * 8 + r.bit;
            unsigned int end = start + g.part2_3_length;
            // part2_3_length counts the bits of scale factors and Huffman codes together, so this
            // one test covers both before anything is read.
            if (end > filled)
            {
                // Damaged side information: this granule would read past the data held.
                std::memset(fd.scalefac_l[gr][ch], 0, sizeof fd.scalefac_l[0][0]);
                std::memset(fd.scalefac_s[gr][ch], 0, sizeof fd.scalefac_s[0][0]);
                std::memset(spectrum, 0, 576 * sizeof(float));
                // A zero count makes Requantize and Reorder return at once, so the granule stays
                // silent.
                g.count = g.limit = 0;
                // Later granules now start at the end of the data, so any with a nonzero length is
                // silenced as well.
                end = filled;
            }
            else
            {
                Bits in{r.cells, start};
                ReadScaleFactors(d, gr, ch, in);
                // The scale factors' end is stored in the reservoir because ReadHuffman takes its
                // starting position from there.
                r.read = in.Position() >> 3;
                r.bit = in.Position() & 7;
                ReadHuffman(r, end, g, frame.samplerate_index, spectrum);
            }
            // The next granule starts where the side information says this one ends, however many
            // bits the decoding used, so an error here does not shift the rest.
            r.read = end >> 3;
            r.bit = end & 7;
            r.counter += end - start;
        }
    return true;
}

// Decodes one group at any bit position and returns the bits it used. Tables from 32 up write four
// values, the others two; a table without a tree stands for a pair of zeros and uses no bits.
unsigned int HuffmanDecode(Reservoir const& reservoir, unsigned int position, unsigned int table, int* values)
{
    Bits in{reservoir.cells, position};
    if (table >= 32)
        DecodeQuad(in, *kHuffmanTableSet[table].tree, values);
    else if (kHuffmanTableSet[table].tree)
        DecodePair(in, kHuffmanTableSet[table], values);
    else
        values[0] = values[1] = 0;
    return in.Position() - position;
}

// Fills all 576 lines from the Huffman codes between the reservoir's position and end, and leaves
// the reservoir at end. Pairs come first, in up to three regions with a table each, then quads
// until the bits run out, then zeros.
void ReadHuffman(Reservoir& reservoir, unsigned int end, GranuleInfo& info, unsigned int samplerate_index,
                 float* spectrum)
{
    unsigned int line = 0;
    const float* pow43 = GetTables().pow43;
    Bits in{reservoir.cells, reservoir.read * 8 + reservoir.bit};
    if (info.part2_3_length > 0)
    {
        const ScaleFactorBands& bands = kScaleFactorBandIndices[samplerate_index];
        unsigned int region[3];
        if (IsShort(info))
        {
            region[0] = 36;
            region[1] = 576;
        }
        else
        {
            // The counts are stored one less than the number of bands: region0_count 7 means eight
            // bands, so the region ends where band 8 starts. Large counts reach 15 + 7 + 2 = 24,
            // hence the cap at 22, the last edge.
            unsigned int r1 = info.region0_count + 1u;
            unsigned int r2 = info.region0_count + info.region1_count + 2u;
            region[0] = bands.l[std::min(r1, 22u)];
            region[1] = bands.l[std::min(r2, 22u)];
        }
        unsigned int big = info.big_values * 2;
        // Keeps the edges in rising order and within the coded pairs. With big_values 10 all edges
        // are at most 20, so a first region meant to end at 36 ends at 20.
        region[0] = std::min(region[0], big);
        region[1] = std::min(std::max(region[1], region[0]), big);
        region[2] = big;
        bool exhausted = false;
        for (unsigned int k = 0; k < 3 && !exhausted; ++k)
        {
            const HuffmanTableSet& set = kHuffmanTableSet[info.table_select[k]];
            // A table without a tree codes zeros at no cost in bits, so its lines are filled
            // without looking at the position.
            if (!set.tree)
            {
                for (; line < region[k]; ++line)
                    spectrum[line] = 0.0f;
                continue;
            }
            for (; line < region[k]; line += 2)
            {
                // Tested before each pair, so a pair that starts just before end may still run
                // past it.
                if (in.Position() >= end)
                {
                    exhausted = true;
                    break;
                }
                int v[2];
                DecodePair(in, set, v);
                spectrum[line] = Power43(v[0], pow43);
                spectrum[line + 1] = Power43(v[1], pow43);
            }
        }
        if (!exhausted && line <= 572)
        {
            const HuffmanTree& quad = *kHuffmanTableSet[32 + info.count1table_select].tree;
            while (in.Position() < end && line + 4 <= 576)
            {
                int v[4];
                DecodeQuad(in, quad, v);
                // |v|^(4/3) is |v| for 0 and 1.
                spectrum[line] = static_cast<float>(v[0]);
                spectrum[line + 1] = static_cast<float>(v[1]);
                spectrum[line + 2] = static_cast<float>(v[2]);
                spectrum[line + 3] = static_cast<float>(v[3]);
                line += 4;
            }
        }
        // Decoding that ran past end took bits belonging to the next granule. The last four lines,
        // the size of a quad, are given up and cleared by the memset below.
        if (in.Position() > end && line >= 4) line -= 4;
    }
    std::memset(spectrum + line, 0, (576 - line) * sizeof(float));
    // Lines from count up are zero. limit starts equal to it and is raised by Reorder and Stereo
    // when they spread values further, while count keeps the coded extent that the intensity
    // stereo test needs.
    info.count = line;
    info.limit = line;
    reservoir.read = end >> 3;
    reservoir.bit = end & 7;
}

// Scales the 4/3-power lines by each band's gain, a power of two in quarter steps. Global gain 200
// with factor 3 and the small scale gives -10 - 2 x 3 = -16 quarters, a gain of 0.0625. It expects
// the coded line order, so it runs before Reorder.
void Requantize(GranuleInfo const& info, unsigned int samplerate_index, const unsigned char* scalefac_l,
                const unsigned char (*scalefac_s)[3], float* spectrum)
{
    if (!info.count) return;
    const ScaleFactorBands& bands = kScaleFactorBandIndices[samplerate_index];
    const int base = info.global_gain - 210;
    // Quarter steps per unit of scale factor: a factor of 1 halves the amplitude with the large
    // scale and divides it by the square root of 2 with the small one.
    const int shift = info.scalefac_scale ? 4 : 2;
    const unsigned int count = info.count;
    // Mixed blocks: long bands up to line 36, short bands from band 3.
    const unsigned int longBands = IsShort(info) ? (info.mixed_block_flag ? 8 : 0) : 22;
    const unsigned int firstShort = info.mixed_block_flag ? 3 : 0;
    for (unsigned int sfb = 0; sfb < longBands && bands.l[sfb] < count; ++sfb)
    {
        // The top band has no factor and gets the global gain alone.
        int sf = sfb < 21 ? scalefac_l[sfb] + (info.preflag ? kPreTab[sfb] : 0) : 0;
        ScaleLines(spectrum, bands.l[sfb], std::min<unsigned int>(bands.l[sfb + 1], count),
                   QuarterPower(base - shift * sf));
    }
    if (!IsShort(info)) return;
    for (unsigned int sfb = firstShort; sfb < 13 && 3u * bands.s[sfb] < count; ++sfb)
    {
        unsigned int width = bands.s[sfb + 1] - bands.s[sfb];
        for (unsigned int w = 0; w < 3; ++w)
        {
            // Within a short band the coded lines of window 0 come first, then those of windows 1
            // and 2. The short edges count lines of one window, hence the factor 3.
            unsigned int from = 3 * bands.s[sfb] + w * width;
            if (from >= count) break;
            int sf = sfb < 12 ? scalefac_s[sfb][w] : 0;
            ScaleLines(spectrum, from, std::min(from + width, count),
                       QuarterPower(base - 8 * info.subblock_gain[w] - shift * sf));
        }
    }
}

void Reorder(GranuleInfo& info, unsigned int samplerate_index, float* spectrum)
{
    if (!IsShort(info) || !info.count) return;
    const ScaleFactorBands& bands = kScaleFactorBandIndices[samplerate_index];
    unsigned int sfb = info.mixed_block_flag ? 3 : 0;
    if (info.count <= 3u * bands.s[sfb]) return;
    float band[3 * 192];
    for (; sfb < 13 && 3u * bands.s[sfb] < info.count; ++sfb)
    {
        unsigned int start = 3 * bands.s[sfb];
        unsigned int width = bands.s[sfb + 1] - bands.s[sfb];
        for (unsigned int w = 0; w < 3; ++w)
            for (unsigned int j = 0; j < width; ++j)
                band[3 * j + w] = spectrum[start + w * width + j];
        std::memcpy(spectrum + start, band, 3 * width * sizeof(float));
        // Interleaving spreads coded lines over the whole last band, so nonzero lines can now lie
        // beyond count.
        info.limit = start + 3 * width;
    }
}

namespace
{
constexpr float kMidSide = 0.7071067811865476f;

// Rebuilds left and right from sum and difference, in place; the factor 1 / sqrt(2) keeps the
// energy of the pair. A step of 3 touches one window of an interleaved short band.
void MidSide(float* l, float* r, unsigned int from, unsigned int to, unsigned int step)
{
    for (unsigned int i = from; i < to; i += step)
    {
        float m = l[i], s = r[i];
        l[i] = (m + s) * kMidSide;
        r[i] = (m - s) * kMidSide;
    }
}

// A band without an intensity position (7, or the top band, which has none) is decoded as mid-side
// when the frame has it, else left as coded.
void Intensity(float* l, float* r, unsigned int from, unsigned int to, unsigned int step,
               unsigned int position, bool midSide)
{
    if (position >= 7)
    {
        if (midSide) MidSide(l, r, from, to, step);
        return;
    }
    // Position 6 puts everything on the left. Lower positions split by a ratio with gains that add
    // up to 1, so a ratio of 1 gives each side 0.5.
    float kl = 1.0f, kr = 0.0f;
    if (position < 6)
    {
        float ratio = kIsRatios[position];
        kl = ratio / (1.0f + ratio);
        kr = 1.0f / (1.0f + ratio);
    }
    for (unsigned int i = from; i < to; i += step)
    {
        // The signal is taken from the left channel alone, and the right one's lines are
        // overwritten.
        float v = l[i];
        l[i] = v * kl;
        r[i] = v * kr;
    }
}
} // namespace

// Long bands whose first line lies at or above the right channel's decoded lines take intensity
// stereo; returns the first line of the first such band, or 576.
unsigned int StereoIntensityLong(FrameData& data, unsigned int gr, unsigned int samplerate_index,
                                 unsigned int bandsEnd, bool midSide)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[samplerate_index];
    // This is the coded extent, not limit, which Reorder may have raised to the end of a band.
    const unsigned int count = data.granule[gr][1].count;
    unsigned int bound = 576;
    for (unsigned int sfb = 0; sfb < bandsEnd; ++sfb)
    {
        if (bands.l[sfb] < count) continue;
        bound = std::min<unsigned int>(bound, bands.l[sfb]);
        // The right channel coded nothing in these bands, so its scale factors serve as intensity
        // positions.
        Intensity(data.spectrum[gr][0], data.spectrum[gr][1], bands.l[sfb], bands.l[sfb + 1], 1,
                  sfb < 21 ? data.scalefac_l[gr][1][sfb] : 7u, midSide);
    }
    return bound;
}

// The short-block counterpart, with a position for each window. It needs reordered lines, as
// window w is every third line from start + w. In mixed blocks the eight long bands are handled
// first and the lower of the two bounds is returned.
unsigned int StereoIntensityShort(FrameData& data, unsigned int gr, unsigned int samplerate_index,
                                  bool midSide)
{
    const ScaleFactorBands& bands = kScaleFactorBandIndices[samplerate_index];
    GranuleInfo const& right = data.granule[gr][1];
    unsigned int bound = 576;
    unsigned int sfb = 0;
    if (right.mixed_block_flag)
    {
        bound = StereoIntensityLong(data, gr, samplerate_index, 8, midSide);
        sfb = 3;
    }
    for (; sfb < 13; ++sfb)
    {
        unsigned int start = 3 * bands.s[sfb];
        if (start < right.count) continue;
        bound = std::min(bound, start);
        unsigned int end = 3 * bands.s[sfb + 1];
        for (unsigned int w = 0; w < 3; ++w)
            Intensity(data.spectrum[gr][0], data.spectrum[gr][1], start + w, end, 3,
                      sfb < 12 ? data.scalefac_s[gr][1][sfb][w] : 7u, midSide);
    }
    return bound;
}

// Decodes joint stereo for one granule in place: bit 1 of mode_extension turns on mid-side and bit
// 0 intensity. Both channels must already be requantized and reordered.
void Stereo(FrameData& data, unsigned int gr, unsigned int mode_extension, unsigned int samplerate_index)
{
    GranuleInfo& left = data.granule[gr][0];
    GranuleInfo& right = data.granule[gr][1];
    const bool midSide = mode_extension & 2;
    unsigned int end = std::max(left.limit, right.limit);
    // Below the intensity region mid-side covers every line; above it, the bands without a position.
    if (mode_extension & 1)
        end = std::min(end, IsShort(right) ? StereoIntensityShort(data, gr, samplerate_index, midSide)
                                           : StereoIntensityLong(data, gr, samplerate_index, 22, midSide));
    // Stops at the intensity bound because Intensity has already applied mid-side to bands above
    // it that have no position; a second pass would undo it.
    if (midSide) MidSide(data.spectrum[gr][0], data.spectrum[gr][1], 0, end, 1);
    // Intensity fills right-channel lines the right channel did not code.
    unsigned int limit = (mode_extension & 1) ? 576 : std::max(left.limit, right.limit);
    left.limit = right.limit = limit;
}

// Applies eight butterflies across each subband boundary, pairing line i above it with line i
// below it, counted outward. Pure short blocks get none, and mixed ones just the boundary between
// their two long subbands.
void Antialias(GranuleInfo const& info, float* spectrum)
{
    unsigned int boundaries = 31;
    if (IsShort(info))
    {
        if (!info.mixed_block_flag) return;
        boundaries = 1;
    }
    const Lanes cs0 = Load(kCS), cs1 = Load(kCS + 4), ca0 = Load(kCa), ca1 = Load(kCa + 4);
    for (unsigned int sb = 1; sb <= boundaries; ++sb)
    {
        float* lower = spectrum + 18 * sb; // lines 0 to 7 of the upper subband
        float up[8];
        // The lines below the boundary run away from it, so they are reversed to match the order
        // of the coefficients and written back reversed.
        for (int i = 0; i < 8; ++i)
            up[i] = lower[-1 - i];
        Lanes u0 = Load(up), u1 = Load(up + 4), d0 = Load(lower), d1 = Load(lower + 4);
        Lanes nu0 = u0 * cs0 - d0 * ca0, nu1 = u1 * cs1 - d1 * ca1;
        Store(lower, d0 * cs0 + u0 * ca0);
        Store(lower + 4, d1 * cs1 + u1 * ca1);
        Store(up, nu0);
        Store(up + 4, nu1);
        for (int i = 0; i < 8; ++i)
            lower[-1 - i] = up[i];
    }
}

// Transforms a single subband into 36 windowed samples. HybridSynthesis uses it for the mixed
// group, where the subbands in one set of lanes differ in block type; the long path sums the
// DCT-IV directly.
void IMDCT_Win(const float* in, unsigned int block_type, float* out)
{
    const Tables& t = GetTables();
    if (block_type != 2)
    {
        Lanes acc[5] = {};
        for (int k = 0; k < 18; ++k)
        {
            const float* c = t.dct18[k];
            for (int l = 0; l < 5; ++l)
                acc[l] += in[k] * Load(c + 4 * l);
        }
        float y[20];
        std::memcpy(y, acc, sizeof y);
        const float* w = t.window[block_type];
        for (int i = 0; i < 9; ++i)
            out[i] = y[i + 9] * w[i];
        for (int i = 9; i < 27; ++i)
            out[i] = -y[26 - i] * w[i];
        for (int i = 27; i < 36; ++i)
            out[i] = -y[i - 27] * w[i];
        return;
    }
    for (int i = 0; i < 36; ++i)
        out[i] = 0.0f;
    const float* w = t.window[2];
    for (int win = 0; win < 3; ++win)
    {
        float y[6] = {};
        for (int k = 0; k < 6; ++k)
        {
            // Lines of the three windows are interleaved, so every third one belongs to window
            // win.
            float xk = in[3 * k + win];
            for (int n = 0; n < 6; ++n)
                y[n] += xk * t.dct6[k][n];
        }
        float x[12];
        for (int i = 0; i < 3; ++i)
            x[i] = y[i + 3];
        for (int i = 3; i < 9; ++i)
            x[i] = -y[8 - i];
        for (int i = 9; i < 12; ++i)
            x[i] = -y[i - 9];
        for (int i = 0; i < 12; ++i)
            out[6 + 6 * win + i] += x[i] * w[i];
    }
}

// Turns 576 lines into 18 time slots of 32 subband samples, stored as samples[32 * slot +
// subband], the layout SubbandSynthesis reads. The first half of each IMDCT output is added to
// what the previous granule left in overlap, and the second half is left there for the next.
void HybridSynthesis(GranuleInfo const& info, const float* spectrum, float (*overlap)[32], float* samples)
{
    const Tables& t = GetTables();
    const unsigned int type = info.window_switching_flag ? info.block_type : 0;
    // With the mixed flag, subbands 0 and 1 are long whatever the block type.
    const bool mixed = info.window_switching_flag && info.mixed_block_flag && type != 0;
    const Lanes inversion = {1.0f, -1.0f, 1.0f, -1.0f};
    // Four subbands at a time, one in each lane.
    for (unsigned int sb = 0; sb < 32; sb += 4)
    {
        const float* in = spectrum + 18 * sb;
        // An all-zero group has an all-zero transform, so the IMDCT can be skipped. The saved
        // overlap must still be played out and then cleared.
        bool silent = true;
        for (int i = 0; i < 72 && silent; ++i)
            silent = in[i] == 0.0f;
        Lanes result[18];
        if (silent)
        {
            // Nothing but what the last granule left to add.
            for (int i = 0; i < 18; ++i)
            {
                result[i] = Load(overlap[i] + sb);
                Store(overlap[i] + sb, Lanes{0.0f, 0.0f, 0.0f, 0.0f});
            }
        }
        else if (mixed && sb == 0)
        {
            // Long blocks below subband 2, the granule's own type above.
            float out[4][36];
            for (unsigned int j = 0; j < 4; ++j)
                IMDCT_Win(in + 18 * j, j < 2 ? 0 : type, out[j]);
            for (int i = 0; i < 18; ++i)
            {
                result[i] = Lanes{out[0][i], out[1][i], out[2][i], out[3][i]} + Load(overlap[i] + sb);
                Store(overlap[i] + sb, Lanes{out[0][18 + i], out[1][18 + i], out[2][18 + i], out[3][18 + i]});
            }
        }
        else
        {
            Lanes x[18];
            // Gathers line k of four neighbouring subbands into one vector, 16 lines by
            // transposing and the last two by hand, since 18 is not a multiple of 4.
            for (int k = 0; k < 16; k += 4)
            {
                Lanes r0 = Load(in + k), r1 = Load(in + 18 + k), r2 = Load(in + 36 + k),
                      r3 = Load(in + 54 + k);
                Transpose(r0, r1, r2, r3);
                x[k] = r0;
                x[k + 1] = r1;
                x[k + 2] = r2;
                x[k + 3] = r3;
            }
            x[16] = Lanes{in[16], in[34], in[52], in[70]};
            x[17] = Lanes{in[17], in[35], in[53], in[71]};
            Lanes out[36];
            if (type == 2)
                ShortLanes(x, t, out);
            else
                LongLanes(x, t.window[type], t, out);
            for (int i = 0; i < 18; ++i)
            {
                result[i] = out[i] + Load(overlap[i] + sb);
                Store(overlap[i] + sb, out[18 + i]);
            }
        }
        // Frequency inversion: odd samples of odd subbands change sign.
        for (int i = 0; i < 18; ++i)
            Store(samples + 32 * i + sb, (i & 1) ? result[i] * inversion : result[i]);
    }
}

namespace
{
// 32 output samples from the synthesis vector: 16 taps of the window each, clamped to -1 to 1.
void WindowLanes(const float* vector, unsigned int offset, float* out)
{
    // offset is a multiple of 64, so each run of 32 values starts on a multiple of 32 and no load
    // straddles the ring's end; masking the start index is enough.
    const Lanes hi = {1.0f, 1.0f, 1.0f, 1.0f}, lo = -hi;
    for (int j = 0; j < 32; j += 4)
    {
        Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int a = 0; a < 8; ++a)
        {
            sum += Load(vector + ((offset + 128 * a + j) & 1023)) * Load(kSynthDtbl + 64 * a + j);
            sum += Load(vector + ((offset + 128 * a + 96 + j) & 1023)) * Load(kSynthDtbl + 64 * a + 32 + j);
        }
        sum = sum > hi ? hi : sum;
        sum = sum < lo ? lo : sum;
        Store(out + j, sum);
    }
}

#if defined(__x86_64__)
// The target attribute compiles this one function for AVX2 and FMA whatever the build flags, so it
// may run only on a CPU that has both. Fused steps round once, so the last bits can differ from
// those of WindowLanes.
__attribute__((target("avx2,fma"))) void WindowAVX2(const float* vector, unsigned int offset, float* out)
{
    const __m256 hi = _mm256_set1_ps(1.0f), lo = _mm256_set1_ps(-1.0f);
    for (int j = 0; j < 32; j += 8)
    {
        __m256 sum = _mm256_setzero_ps();
        for (int a = 0; a < 8; ++a)
        {
            sum = _mm256_fmadd_ps(_mm256_loadu_ps(vector + ((offset + 128 * a + j) & 1023)),
                                  _mm256_loadu_ps(kSynthDtbl + 64 * a + j), sum);
            sum = _mm256_fmadd_ps(_mm256_loadu_ps(vector + ((offset + 128 * a + 96 + j) & 1023)),
                                  _mm256_loadu_ps(kSynthDtbl + 64 * a + 32 + j), sum);
        }
        _mm256_storeu_ps(out + j, _mm256_max_ps(lo, _mm256_min_ps(hi, sum)));
    }
}

#endif

using WindowFunction = void (*)(const float*, unsigned int, float*);

// The one place that hands out the AVX2 version, and only when UseAvx2 allows it.
WindowFunction ChooseWindow()
{
#if defined(__x86_64__)
    if (DSP::Simd::UseAvx2()) return WindowAVX2;
#endif
    return WindowLanes;
}
} // namespace

// Makes 576 output samples from 18 slots of subband samples. Each slot's 32-point DCT becomes 64
// new entries in a 1024-entry ring, and windowing the ring gives 32 samples. vector and offset
// belong to one channel and must persist between calls.
void SubbandSynthesis(const float* samples, float* vector, unsigned int& offset, float* output)
{
    const Tables& t = GetTables();
    const WindowFunction Window = ChooseWindow();
    // The matrixing is a 32-point DCT; four time slots go through it at once, one in each lane.
    for (int first = 0; first < 18; first += 4)
    {
        // 18 slots make four full passes and one of two; the zeroed rows of block fill the unused
        // lanes.
        const int slots = first + 4 <= 18 ? 4 : 18 - first;
        float block[4][32] = {};
        std::memcpy(block, samples + 32 * first, slots * 32 * sizeof(float));
        Lanes x[32];
        for (int k = 0; k < 32; k += 4)
        {
            Lanes r0 = Load(block[0] + k), r1 = Load(block[1] + k), r2 = Load(block[2] + k),
                  r3 = Load(block[3] + k);
            Transpose(r0, r1, r2, r3);
            x[k] = r0;
            x[k + 1] = r1;
            x[k + 2] = r2;
            x[k + 3] = r3;
        }
        Dct<32, Lanes>::Run(x, t);
        // Transposing back gives block[q] the 32 DCT outputs of slot q in order.
        for (int k = 0; k < 32; k += 4)
        {
            Transpose(x[k], x[k + 1], x[k + 2], x[k + 3]);
            for (int q = 0; q < 4; ++q)
                Store(block[q] + k, x[k + q]);
        }
        for (int q = 0; q < slots; ++q)
        {
            const float* X = block[q];
            // The ring is filled backwards: from 0 the offset goes to 960, then 896. Steps of 64
            // keep it aligned, so v[0] to v[63] do not run over the end.
            offset = (offset + 1024 - 64) & 1023;
            float* v = vector + offset;
            // The 64 synthesis values follow from 32 DCT outputs by cosine symmetry. Index i
            // stands for output 16 + i: 16 to 31 are taken as they are, 32 is zero, 33 to 63
            // mirror back negated, and 64 to 79 repeat outputs 0 to 15 negated.
            for (int i = 0; i < 16; ++i)
                v[i] = X[16 + i];
            v[16] = 0.0f;
            for (int i = 17; i < 48; ++i)
                v[i] = -X[48 - i];
            for (int i = 48; i < 64; ++i)
                v[i] = -X[i - 48];
            // Runs after every slot, because each 32 samples depend on the ring as it stands at
            // that moment.
            Window(vector, offset, output + 32 * (first + q));
        }
    }
}

// Runs the signal stages on both granules in order. spectra must be the frame data's own spectrum
// array, because Stereo works on that one.
void Decoder::Private::DecodeFrame(Decoder& d, Frame const& frame, float (*spectra)[2][576],
                                   float (*output)[1152])
{
    FrameData& fd = d.m_frame;
    const unsigned int sri = frame.samplerate_index;
    const unsigned int channels = frame.mode == 3 ? 1 : 2;
    float samples[576];
    for (unsigned int gr = 0; gr < 2; ++gr)
    {
        // Both channels finish this loop before Stereo mixes them, and the per-channel filters
        // follow in a loop of their own.
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            Requantize(fd.granule[gr][ch], sri, fd.scalefac_l[gr][ch], fd.scalefac_s[gr][ch],
                       spectra[gr][ch]);
            Reorder(fd.granule[gr][ch], sri, spectra[gr][ch]);
        }
        // Mode 1 is joint stereo, the one mode in which mode_extension applies.
        if (frame.mode == 1 && frame.mode_extension) Stereo(fd, gr, frame.mode_extension, sri);
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            Antialias(fd.granule[gr][ch], spectra[gr][ch]);
            HybridSynthesis(fd.granule[gr][ch], spectra[gr][ch], d.m_overlap[ch], samples);
            SubbandSynthesis(samples, d.m_synth[ch], d.m_offset[ch], output[ch] + 576 * gr);
        }
    }
    // Mono is copied to the second channel, so a decoded frame fills both.
    if (channels == 1) std::memcpy(output[1], output[0], 1152 * sizeof(float));
}
} // namespace OpenMP3
