#include "strova/glx/jpeg_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Strova::RAZ::Detail
{
namespace
{
constexpr u8 kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The inverse transform's basis, scaled by 2^13: K[x][u] = c(u)/2 cos((2x + 1)u pi / 16). Every
// sample is the exact sum over both bases, rounded once; the fast paths sum the same products in
// another order, so they give the same bytes.
struct Basis
{
    s32 k[8][8];
#if defined(__SSE2__)
    // Pairs for 16-bit multiply-adds: over a row, (K[x][2j], K[x][2j + 1]) for four x at once;
    // over the columns, (K[y][2p], K[y][2p + 1]) in every lane.
    alignas(16) s16 rows[4][2][8];
    alignas(16) s16 columns[8][4][8];
#endif
    Basis()
    {
        const double pi = 3.14159265358979323846;
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
            {
                const double c = u == 0 ? std::sqrt(0.5) : 1.0;
                k[x][u] = static_cast<s32>(std::lround(8192.0 * c / 2.0 * std::cos((2 * x + 1) * u * pi / 16.0)));
            }
#if defined(__SSE2__)
        for (int j = 0; j < 4; ++j)
            for (int half = 0; half < 2; ++half)
                for (int i = 0; i < 4; ++i)
                {
                    rows[j][half][2 * i] = s16(k[half * 4 + i][2 * j]);
                    rows[j][half][2 * i + 1] = s16(k[half * 4 + i][2 * j + 1]);
                }
        for (int y = 0; y < 8; ++y)
            for (int p = 0; p < 4; ++p)
                for (int i = 0; i < 4; ++i)
                {
                    columns[y][p][2 * i] = s16(k[y][2 * p]);
                    columns[y][p][2 * i + 1] = s16(k[y][2 * p + 1]);
                }
#endif
    }
};
const Basis kBasis;

// Codes of up to this many bits are looked up at once; longer ones are walked length by length.
constexpr int kFastBits = 10;
constexpr s32 kDcLimit = 2047;

struct Huffman
{
    bool defined = false;
    // Fast table: (length << 8) | symbol for codes of up to kFastBits bits, 0 when longer.
    u16 fast[1 << kFastBits] = {};
    // AC codes whose magnitude bits follow within kFastBits: (value << 16) | (run << 8) |
    // (code and magnitude length); 0 for the rest (longer, end of block, runs of 16 zeros).
    s32 fastAc[1 << kFastBits] = {};
    s32 maxcode[18] = {};
    s32 valptr[17] = {};
    s32 mincode[17] = {};
    u8 values[256] = {};
};

struct FreeDeleter
{
    void operator()(u8* p) const { std::free(p); }
};

struct Component
{
    u8 id = 0;
    u32 h = 1, v = 1, tq = 0;
    u32 td = 0, ta = 0;
    s32 dc = 0;
    // Sequential coding gives each component one scan.
    bool scanned = false;
    u32 stride = 0; // plane width in samples, a whole number of blocks of whole MCUs
    u32 rows = 0;
    // Zeroed by calloc: fresh pages, not a pass over the whole plane.
    std::unique_ptr<u8, FreeDeleter> plane;
};

s32 Extend(u32 v, u32 s) { return v < (1u << (s - 1)) ? s32(v) - s32((1u << s) - 1) : s32(v); }

u8 Clamp(s64 v) { return v < 0 ? 0 : v > 255 ? 255 : u8(v); }

// The transform summed at 64 bits: any coefficient a 16-bit step allows.
void InverseExact(const s32* coef, u8* out, u32 stride)
{
    // Rows first (over u for each v), then columns; 2^26 scale removed at the end. Rows of
    // zeros, most of them in a coded block, add nothing and are skipped.
    s64 t[8][8];
    u32 rows[8];
    u32 live = 0;
    for (u32 v = 0; v < 8; ++v)
    {
        const s32* row = coef + v * 8;
        u32 last = 8;
        while (last > 0 && row[last - 1] == 0)
            --last;
        if (last == 0) continue;
        rows[live++] = v;
        for (u32 x = 0; x < 8; ++x)
        {
            s64 sum = 0;
            for (u32 u = 0; u < last; ++u)
                sum += s64(kBasis.k[x][u]) * row[u];
            t[v][x] = sum;
        }
    }
    const s64 half = s64(1) << 25;
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
        {
            s64 sum = 0;
            for (u32 i = 0; i < live; ++i)
                sum += kBasis.k[y][rows[i]] * t[rows[i]][x];
            out[y * stride + x] = Clamp(((sum + half) >> 26) + 128);
        }
}

#if defined(__SSE2__)
// The same sums in 16-bit multiply-adds, for coefficients within 16 bits (every block of a file
// with 8-bit steps). Over a row, each sum of eight products stays below 21641 * 2^15 < 2^31. The
// column pass splits those into t = 2^15 th + tl (0 <= tl < 2^15) and sums A over th and B over
// tl, each below 2^31; the rounded sample floor((2^15 A + B + 2^25) / 2^26) is then
// floor((A + floor(B / 2^15) + 2^10) / 2^11), since the low 15 bits of B cannot carry into it.
// liveRows: bit v when row v holds a coefficient.
void InverseSse2(const s32* coef, u32 liveRows, u8* out, u32 stride)
{
    __m128i th[8], tl[8];
    const __m128i low15 = _mm_set1_epi32(0x7FFF);
    for (u32 v = 0; v < 8; ++v)
    {
        if (!(liveRows & (1u << v)))
        {
            th[v] = tl[v] = _mm_setzero_si128();
            continue;
        }
        const __m128i* r = reinterpret_cast<const __m128i*>(coef + v * 8);
        const __m128i row = _mm_packs_epi32(_mm_load_si128(r), _mm_load_si128(r + 1));
        const __m128i* k = reinterpret_cast<const __m128i*>(kBasis.rows);
        const __m128i p0 = _mm_shuffle_epi32(row, 0x00), p1 = _mm_shuffle_epi32(row, 0x55);
        const __m128i p2 = _mm_shuffle_epi32(row, 0xAA), p3 = _mm_shuffle_epi32(row, 0xFF);
        const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p0, k[0]), _mm_madd_epi16(p1, k[2])),
                                         _mm_add_epi32(_mm_madd_epi16(p2, k[4]), _mm_madd_epi16(p3, k[6])));
        const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p0, k[1]), _mm_madd_epi16(p1, k[3])),
                                         _mm_add_epi32(_mm_madd_epi16(p2, k[5]), _mm_madd_epi16(p3, k[7])));
        th[v] = _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
        tl[v] = _mm_packs_epi32(_mm_and_si128(lo, low15), _mm_and_si128(hi, low15));
    }
    // Rows past the last live pair add nothing.
    u32 pairs = 4;
    while (pairs > 0 && !(liveRows & (3u << (2 * pairs - 2))))
        --pairs;
    __m128i hl[4], hh[4], ll[4], lh[4];
    for (u32 p = 0; p < pairs; ++p)
    {
        hl[p] = _mm_unpacklo_epi16(th[2 * p], th[2 * p + 1]);
        hh[p] = _mm_unpackhi_epi16(th[2 * p], th[2 * p + 1]);
        ll[p] = _mm_unpacklo_epi16(tl[2 * p], tl[2 * p + 1]);
        lh[p] = _mm_unpackhi_epi16(tl[2 * p], tl[2 * p + 1]);
    }
    const __m128i bias = _mm_set1_epi32(1 << 10);
    const __m128i level = _mm_set1_epi16(128);
    for (u32 y = 0; y < 8; ++y)
    {
        const __m128i* k = reinterpret_cast<const __m128i*>(kBasis.columns[y]);
        __m128i a0 = bias, a1 = bias, b0 = _mm_setzero_si128(), b1 = _mm_setzero_si128();
        for (u32 p = 0; p < pairs; ++p)
        {
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(hl[p], k[p]));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(hh[p], k[p]));
            b0 = _mm_add_epi32(b0, _mm_madd_epi16(ll[p], k[p]));
            b1 = _mm_add_epi32(b1, _mm_madd_epi16(lh[p], k[p]));
        }
        const __m128i s0 = _mm_srai_epi32(_mm_add_epi32(a0, _mm_srai_epi32(b0, 15)), 11);
        const __m128i s1 = _mm_srai_epi32(_mm_add_epi32(a1, _mm_srai_epi32(b1, 15)), 11);
        const __m128i words = _mm_adds_epi16(_mm_packs_epi32(s0, s1), level);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), _mm_packus_epi16(words, words));
    }
}
#endif

class Decoder
{
public:
    Decoder(const u8* data, u32 size) : m_data(data), m_size(size) {}

    bool Run(JpegImage& image)
    {
        if (m_size < 4 || m_data[0] != 0xFF || m_data[1] != 0xD8) return false;
        m_pos = 2;
        bool frame = false;
        for (;;)
        {
            // Markers may be preceded by fill bytes 0xFF.
            if (m_pos >= m_size || m_data[m_pos] != 0xFF) return false;
            while (m_pos < m_size && m_data[m_pos] == 0xFF)
                ++m_pos;
            if (m_pos >= m_size) return false;
            const u8 marker = m_data[m_pos++];
            if (marker == 0xD9) break; // end of image
            if (marker >= 0xD0 && marker <= 0xD7) continue;
            if (m_pos + 2 > m_size) return false;
            const u32 length = (u32(m_data[m_pos]) << 8) | m_data[m_pos + 1];
            if (length < 2 || m_pos + length > m_size) return false;
            const u8* segment = m_data + m_pos + 2;
            const u32 count = length - 2;
            m_pos += length;
            switch (marker)
            {
            case 0xC0:
            case 0xC1:
                if (frame || !ReadFrame(segment, count)) return false;
                frame = true;
                break;
            case 0xC4:
                if (!ReadHuffman(segment, count)) return false;
                break;
            case 0xDB:
                if (!ReadQuant(segment, count)) return false;
                break;
            case 0xDD:
                if (count < 2) return false;
                m_restart = (u32(segment[0]) << 8) | segment[1];
                break;
            case 0xDA:
                if (!frame || !ReadScan(segment, count)) return false;
                break;
            case 0xE0:
                if (count >= 5 && std::memcmp(segment, "JFIF", 5) == 0) m_jfif = true;
                break;
            case 0xEE:
                if (count >= 12 && std::memcmp(segment, "Adobe", 5) == 0) m_adobe = s32(segment[11]);
                break;
            default:
                // Other frame kinds (progressive, lossless, arithmetic, hierarchical) and
                // DNL are refused; APPn, COM and the rest are skipped.
                if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8) || marker == 0xDC)
                    return false;
                break;
            }
        }
        // Separate scans per component may stop early: what was never coded is missing, not zero.
        if (!frame) return false;
        for (u32 i = 0; i < m_count; ++i)
            if (!m_components[i].scanned) return false;
        Convert(image);
        return true;
    }

private:
    bool ReadFrame(const u8* s, u32 n)
    {
        if (n < 6 || s[0] != 8) return false;
        m_height = (u32(s[1]) << 8) | s[2];
        m_width = (u32(s[3]) << 8) | s[4];
        const u32 nc = s[5];
        if (m_width == 0 || m_height == 0 || (nc != 1 && nc != 3) || n < 6 + nc * 3) return false;
        m_count = nc;
        for (u32 i = 0; i < nc; ++i)
        {
            Component& c = m_components[i];
            c.id = s[6 + i * 3];
            c.h = s[7 + i * 3] >> 4;
            c.v = s[7 + i * 3] & 15;
            c.tq = s[8 + i * 3];
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.tq > 3) return false;
            m_hmax = std::max(m_hmax, c.h);
            m_vmax = std::max(m_vmax, c.v);
        }
        m_mcux = (m_width + 8 * m_hmax - 1) / (8 * m_hmax);
        m_mcuy = (m_height + 8 * m_vmax - 1) / (8 * m_vmax);
        // Every block costs at least two bits (a DC code and an end of block); a frame its file
        // could not code even so would only be made of the zeros fed after a marker.
        u64 blocks = 0;
        for (u32 i = 0; i < nc; ++i)
        {
            const Component& c = m_components[i];
            blocks += u64(((m_width * c.h + m_hmax - 1) / m_hmax + 7) / 8) * (((m_height * c.v + m_vmax - 1) / m_vmax + 7) / 8);
        }
        if (blocks > u64(m_size) * 4) return false;
        for (u32 i = 0; i < nc; ++i)
        {
            Component& c = m_components[i];
            c.stride = m_mcux * c.h * 8;
            c.rows = m_mcuy * c.v * 8;
            // Planes are at most 2^16 x 4 x 8 a side; the product is bounded by the caller's
            // limit on the whole picture.
            const u64 samples = u64(c.stride) * c.rows;
            if (samples > (u64(1) << 31)) return false;
            c.plane.reset(static_cast<u8*>(std::calloc(static_cast<std::size_t>(samples), 1)));
            if (!c.plane) return false;
        }
        return u64(m_width) * m_height * 3 < (u64(1) << 31);
    }

    bool ReadQuant(const u8* s, u32 n)
    {
        u32 at = 0;
        while (at < n)
        {
            const u32 precision = s[at] >> 4;
            const u32 id = s[at] & 15;
            if (id > 3 || precision > 1) return false;
            ++at;
            if (at + 64 * (precision + 1) > n) return false;
            for (u32 k = 0; k < 64; ++k)
            {
                m_quant[id][k] = precision ? u16((s[at] << 8) | s[at + 1]) : s[at];
                at += precision + 1;
            }
        }
        return true;
    }

    bool ReadHuffman(const u8* s, u32 n)
    {
        u32 at = 0;
        while (at < n)
        {
            if (at + 17 > n) return false;
            const u32 tc = s[at] >> 4;
            const u32 th = s[at] & 15;
            if (tc > 1 || th > 3) return false;
            Huffman& t = m_huffman[tc][th];
            t = Huffman();
            const u8* counts = s + at + 1;
            u32 total = 0;
            for (u32 i = 0; i < 16; ++i)
                total += counts[i];
            at += 17;
            if (total > 256 || at + total > n) return false;
            std::memcpy(t.values, s + at, total);
            at += total;
            // Canonical codes, shortest first.
            s32 code = 0;
            s32 k = 0;
            for (u32 len = 1; len <= 16; ++len)
            {
                t.valptr[len] = k;
                t.mincode[len] = code;
                for (u32 i = 0; i < counts[len - 1]; ++i, ++k, ++code)
                {
                    if (code >= (1 << len)) return false; // over-subscribed
                    if (len <= kFastBits)
                    {
                        const u32 shift = kFastBits - len;
                        const u32 first = u32(code) << shift;
                        for (u32 j = 0; j < (1u << shift); ++j)
                            t.fast[first + j] = u16((len << 8) | t.values[k]);
                    }
                }
                t.maxcode[len] = counts[len - 1] ? code - 1 : -1;
                code <<= 1;
            }
            t.maxcode[17] = 0x7FFFFFFF;
            for (u32 i = 0; i < (1u << kFastBits); ++i)
            {
                const u32 f = t.fast[i];
                const u32 len = f >> 8, run = (f >> 4) & 15, size = f & 15;
                if (!f || size == 0 || len + size > kFastBits) continue;
                const u32 bits = (i >> (kFastBits - len - size)) & ((1u << size) - 1);
                t.fastAc[i] = s32(u32(Extend(bits, size)) << 16) | s32((run << 8) | (len + size));
            }
            t.defined = true;
        }
        return true;
    }

    // Entropy-coded bits, the next ones at the top of a 64-bit word: 0xFF 0x00 is a data byte
    // 0xFF; a marker ends the data, past which zero bits are fed. Running off the file's end is
    // a failure. Bits below the m_bits buffered are zero. Leaves at least 32 bits, a code and its
    // magnitude.
    void Fill()
    {
        if (m_bits >= 32) return;
        if (m_marker)
        {
            m_bits = 64;
            return;
        }
        if (m_pos + 8 <= m_size)
        {
            u64 word;
            std::memcpy(&word, m_data + m_pos, 8);
            // No byte 0xFF among the eight: take whole bytes at once.
            const u64 inverted = ~word;
            if (!((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull))
            {
                const u32 bytes = (64 - m_bits) >> 3;
                word = __builtin_bswap64(word) >> (64 - 8 * bytes);
                m_buffer |= word << (64 - m_bits - 8 * bytes);
                m_pos += bytes;
                m_bits += 8 * bytes;
                return;
            }
        }
        while (m_bits <= 56)
        {
            u64 byte = 0;
            if (!m_marker)
            {
                if (m_pos >= m_size)
                {
                    m_failed = true;
                    m_marker = true;
                }
                else if (m_data[m_pos] == 0xFF)
                {
                    const u8 next = m_pos + 1 < m_size ? m_data[m_pos + 1] : 0xD9;
                    if (next == 0x00)
                    {
                        byte = 0xFF;
                        m_pos += 2;
                    }
                    else if (next == 0xFF)
                        ++m_pos; // fill byte
                    else
                        m_marker = true;
                    if (next == 0xFF) continue;
                }
                else
                    byte = m_data[m_pos++];
            }
            if (m_marker)
            {
                m_bits = 64;
                return;
            }
            m_buffer |= byte << (56 - m_bits);
            m_bits += 8;
        }
    }

    // n of at most 16 bits, after Fill.
    u32 Bits(u32 n)
    {
        if (n == 0) return 0;
        const u32 v = u32(m_buffer >> (64 - n));
        m_buffer <<= n;
        m_bits -= n;
        return v;
    }

    // After Fill.
    int Decode(const Huffman& t)
    {
        const u16 f = t.fast[m_buffer >> (64 - kFastBits)];
        if (f)
        {
            const u32 len = f >> 8;
            m_buffer <<= len;
            m_bits -= len;
            return f & 0xFF;
        }
        for (u32 len = kFastBits + 1; len <= 16; ++len)
        {
            const s32 code = s32(m_buffer >> (64 - len));
            if (code <= t.maxcode[len])
            {
                m_buffer <<= len;
                m_bits -= len;
                const s32 index = t.valptr[len] + code - t.mincode[len];
                if (index < 0 || index > 255) return -1;
                return t.values[index];
            }
        }
        return -1;
    }

    bool DecodeBlock(Component& c, u8* out, u32 stride)
    {
        const Huffman& dc = m_huffman[0][c.td];
        const Huffman& ac = m_huffman[1][c.ta];
        alignas(16) s32 coef[64] = {};
        const u16* q = m_quant[c.tq];
        Fill();
        const int s = Decode(dc);
        if (s < 0 || s > 11) return false;
        c.dc += s ? Extend(Bits(u32(s)), u32(s)) : 0;
        // 8-bit samples give DC values of 11 bits; a predictor that leaves them comes from
        // damage (and would soon overflow), not from any encoder.
        if (c.dc < -kDcLimit || c.dc > kDcLimit) return false;
        coef[0] = c.dc * q[0];
        // Coefficients outside 16 bits take the 64-bit transform.
        u32 wide = u32(coef[0] + 32768) >> 16;
        u32 liveRows = 1;
        bool acs = false;
        for (u32 k = 1; k < 64;)
        {
            Fill();
            const s32 f = ac.fastAc[m_buffer >> (64 - kFastBits)];
            s32 value;
            if (f)
            {
                const u32 len = u32(f) & 31;
                m_buffer <<= len;
                m_bits -= len;
                k += (u32(f) >> 8) & 15;
                value = f >> 16;
            }
            else
            {
                const int rs = Decode(ac);
                if (rs < 0) return false;
                const u32 r = u32(rs) >> 4;
                const u32 size = u32(rs) & 15;
                if (size == 0)
                {
                    if (r != 15) break; // end of block
                    k += 16;
                    continue;
                }
                k += r;
                value = Extend(Bits(size), size);
            }
            if (k > 63) return false;
            // At most 15 bits times a 16-bit step: within s32.
            const u32 at = kZigZag[k];
            const s32 v = value * q[k];
            coef[at] = v;
            wide |= u32(v + 32768) >> 16;
            liveRows |= 1u << (at >> 3);
            acs = true;
            ++k;
        }
        if (m_failed) return false;
        if (!acs)
        {
            // Only the mean: every sample is F(0,0) / 8.
            const s64 d = coef[0];
            const u8 v = Clamp(((d + (d >= 0 ? 4 : -4)) / 8) + 128);
            for (u32 y = 0; y < 8; ++y)
                std::memset(out + y * stride, v, 8);
            return true;
        }
#if defined(__SSE2__)
        if (!wide)
        {
            InverseSse2(coef, liveRows, out, stride);
            return true;
        }
#endif
        (void)liveRows;
        (void)wide;
        InverseExact(coef, out, stride);
        return true;
    }

    bool ReadScan(const u8* s, u32 n)
    {
        if (n < 1) return false;
        const u32 ns = s[0];
        if (ns < 1 || ns > m_count || n < 4 + ns * 2) return false;
        Component* list[3] = {};
        for (u32 i = 0; i < ns; ++i)
        {
            const u8 id = s[1 + i * 2];
            Component* found = nullptr;
            for (u32 j = 0; j < m_count; ++j)
                if (m_components[j].id == id) found = &m_components[j];
            // A component coded again would decode the whole image once more for each copy: a
            // few bytes could keep the decoder busy for seconds.
            if (!found || found->scanned) return false;
            found->scanned = true;
            found->td = s[2 + i * 2] >> 4;
            found->ta = s[2 + i * 2] & 15;
            if (found->td > 3 || found->ta > 3 || !m_huffman[0][found->td].defined ||
                !m_huffman[1][found->ta].defined)
                return false;
            list[i] = found;
        }
        // Sequential scans take the whole spectrum at full precision.
        const u8* tail = s + 1 + ns * 2;
        if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return false;

        m_buffer = 0;
        m_bits = 0;
        m_marker = false;
        for (u32 i = 0; i < m_count; ++i)
            m_components[i].dc = 0;

        // One component alone is coded block by block over its own size; several in MCUs.
        u32 unitsx = m_mcux, unitsy = m_mcuy;
        if (ns == 1)
        {
            const Component& c = *list[0];
            unitsx = ((m_width * c.h + m_hmax - 1) / m_hmax + 7) / 8;
            unitsy = ((m_height * c.v + m_vmax - 1) / m_vmax + 7) / 8;
        }
        const u32 total = unitsx * unitsy;
        u32 todo = m_restart ? m_restart : total;
        for (u32 unit = 0; unit < total; ++unit)
        {
            if (todo == 0)
            {
                if (!Restart()) return false;
                todo = m_restart;
            }
            --todo;
            const u32 ux = unit % unitsx, uy = unit / unitsx;
            if (ns == 1)
            {
                Component& c = *list[0];
                if (!DecodeBlock(c, c.plane.get() + (uy * 8) * c.stride + ux * 8, c.stride)) return false;
                continue;
            }
            for (u32 i = 0; i < ns; ++i)
            {
                Component& c = *list[i];
                for (u32 by = 0; by < c.v; ++by)
                    for (u32 bx = 0; bx < c.h; ++bx)
                    {
                        u8* at = c.plane.get() + ((uy * c.v + by) * 8) * c.stride + (ux * c.h + bx) * 8;
                        if (!DecodeBlock(c, at, c.stride)) return false;
                    }
            }
        }
        SkipToMarker();
        return !m_failed;
    }

    // The coded data ends at the next marker (0xFF not followed by 0x00 or a fill byte).
    void SkipToMarker()
    {
        while (m_pos + 1 < m_size && !(m_data[m_pos] == 0xFF && m_data[m_pos + 1] != 0x00 && m_data[m_pos + 1] != 0xFF))
            ++m_pos;
    }

    bool Restart()
    {
        // Drop the partial byte and expect RSTn where the data stops.
        m_buffer = 0;
        m_bits = 0;
        m_marker = false;
        SkipToMarker();
        if (m_pos + 1 >= m_size) return false;
        const u8 code = m_data[m_pos + 1];
        if (code < 0xD0 || code > 0xD7) return false;
        m_pos += 2;
        for (u32 i = 0; i < m_count; ++i)
            m_components[i].dc = 0;
        return true;
    }

    // 1.402, 0.344136, 0.714136 and 1.772 in 16.16; each chroma term rounded on its own, as JFIF
    // readers commonly do, so results agree to the unit.
    static s32 RedTerm(s32 cr) { return (91881 * cr + (1 << 15)) >> 16; }
    static s32 GreenTerm(s32 cb, s32 cr) { return (-22554 * cb - 46802 * cr + (1 << 15)) >> 16; }
    static s32 BlueTerm(s32 cb) { return (116130 * cb + (1 << 15)) >> 16; }

    // Luma plus a chroma term lies within -227..480.
    struct ClampTable
    {
        u8 v[1024];
        ClampTable()
        {
            for (s32 i = 0; i < 1024; ++i)
                v[i] = Clamp(i - 384);
        }
        u8 operator()(s32 x) const { return v[x + 384]; }
    };

#if defined(__SSE2__)
    // The chroma terms of eight samples (less 128) in 16-bit lanes, by the same sums: 91881 is
    // 2^16 + 26345, -46802 is -2^16 + 18734 and 116130 is 2^17 - 14942, and a multiple of 2^16
    // passes the shift unrounded.
    static void Terms(__m128i b, __m128i r, __m128i& dr, __m128i& dg, __m128i& db)
    {
        const __m128i two = _mm_set1_epi16(2);
        const __m128i red = _mm_set_epi16(16384, 26345, 16384, 26345, 16384, 26345, 16384, 26345);
        const __m128i green = _mm_set_epi16(18734, -22554, 18734, -22554, 18734, -22554, 18734, -22554);
        const __m128i blue = _mm_set_epi16(16384, -14942, 16384, -14942, 16384, -14942, 16384, -14942);
        const __m128i half = _mm_set1_epi32(1 << 15);
        auto high = [](__m128i lo, __m128i hi) { return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16)); };
        dr = _mm_add_epi16(r, high(_mm_madd_epi16(_mm_unpacklo_epi16(r, two), red),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(r, two), red)));
        dg = _mm_sub_epi16(high(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b, r), green), half),
                                _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b, r), green), half)),
                           r);
        db = _mm_add_epi16(_mm_add_epi16(b, b), high(_mm_madd_epi16(_mm_unpacklo_epi16(b, two), blue),
                                                     _mm_madd_epi16(_mm_unpackhi_epi16(b, two), blue)));
    }

    // Sixteen pixels from the chroma terms of each; the saturating pack is the clamp. Each
    // pixel goes out in four bytes, the last over the next pixel's red, written after it.
    static void Store16(__m128i y, const __m128i (&dr)[2], const __m128i (&dg)[2], const __m128i (&db)[2], u8* o)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i l0 = _mm_unpacklo_epi8(y, zero), l1 = _mm_unpackhi_epi8(y, zero);
        const __m128i r = _mm_packus_epi16(_mm_add_epi16(l0, dr[0]), _mm_add_epi16(l1, dr[1]));
        const __m128i g = _mm_packus_epi16(_mm_add_epi16(l0, dg[0]), _mm_add_epi16(l1, dg[1]));
        const __m128i b = _mm_packus_epi16(_mm_add_epi16(l0, db[0]), _mm_add_epi16(l1, db[1]));
        const __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
        const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
        alignas(16) u32 pixels[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi16(rg0, b0));
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 4), _mm_unpackhi_epi16(rg0, b0));
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 8), _mm_unpacklo_epi16(rg1, b1));
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 12), _mm_unpackhi_epi16(rg1, b1));
        for (u32 i = 0; i < 16; ++i)
            std::memcpy(o + 3 * i, pixels + i, 4);
    }
#endif

    // Rows whose chroma is full size (h and v equal to luma's) or halved across: the chroma
    // terms are worked out once per chroma sample.
    template <bool halved>
    static void ConvertRow(const u8* y, const u8* cb, const u8* cr, u32 width, u8* o, const ClampTable& clamp)
    {
        u32 x = 0;
#if defined(__SSE2__)
        // While a pixel follows, to take the last pixel's fourth byte.
        const __m128i zero = _mm_setzero_si128(), level = _mm_set1_epi16(128);
        for (; x + 16 < width; x += 16, o += 48)
        {
            __m128i dr[2], dg[2], db[2];
            if (halved)
            {
                const __m128i b = _mm_sub_epi16(
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), zero), level);
                const __m128i r = _mm_sub_epi16(
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), zero), level);
                __m128i tr, tg, tb;
                Terms(b, r, tr, tg, tb);
                dr[0] = _mm_unpacklo_epi16(tr, tr), dr[1] = _mm_unpackhi_epi16(tr, tr);
                dg[0] = _mm_unpacklo_epi16(tg, tg), dg[1] = _mm_unpackhi_epi16(tg, tg);
                db[0] = _mm_unpacklo_epi16(tb, tb), db[1] = _mm_unpackhi_epi16(tb, tb);
            }
            else
            {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
                const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
                Terms(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), level), _mm_sub_epi16(_mm_unpacklo_epi8(r, zero), level),
                      dr[0], dg[0], db[0]);
                Terms(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), level), _mm_sub_epi16(_mm_unpackhi_epi8(r, zero), level),
                      dr[1], dg[1], db[1]);
            }
            Store16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), dr, dg, db, o);
        }
#endif
        for (; x + (halved ? 2 : 1) <= width; x += halved ? 2 : 1)
        {
            const u32 at = halved ? x >> 1 : x;
            const s32 b = cb[at] - 128, r = cr[at] - 128;
            const s32 dr = RedTerm(r), dg = GreenTerm(b, r), db = BlueTerm(b);
            for (u32 i = 0; i < (halved ? 2u : 1u); ++i, o += 3)
            {
                const s32 l = y[x + i];
                o[0] = clamp(l + dr);
                o[1] = clamp(l + dg);
                o[2] = clamp(l + db);
            }
        }
        if (halved && x < width)
        {
            const s32 b = cb[x >> 1] - 128, r = cr[x >> 1] - 128;
            const s32 l = y[x];
            o[0] = clamp(l + RedTerm(r));
            o[1] = clamp(l + GreenTerm(b, r));
            o[2] = clamp(l + BlueTerm(b));
        }
    }

    void Convert(JpegImage& image)
    {
        image.width = m_width;
        image.height = m_height;
        image.components = m_count;
        image.pixels.SetSizeForOverwrite(m_width * m_height * m_count);
        u8* out = image.pixels.GetData();
        if (m_count == 1)
        {
            const Component& c = m_components[0];
            // A lone component is not subsampled whatever its factors say.
            for (u32 y = 0; y < m_height; ++y)
                std::memcpy(out + y * m_width, c.plane.get() + y * c.stride, m_width);
            return;
        }
        // A JFIF file is YCbCr; otherwise Adobe's marker says, and without one the component
        // identifiers 'R', 'G', 'B' mark an RGB file.
        const bool rgb = !m_jfif && (m_adobe >= 0 ? m_adobe == 0
                                                  : m_components[0].id == 'R' && m_components[1].id == 'G' &&
                                                        m_components[2].id == 'B');
        const Component* c = m_components;
        // Chroma is replicated: the sample under each pixel.
        const bool lumaFull = c[0].h == m_hmax;
        const bool full = lumaFull && c[1].h == m_hmax && c[2].h == m_hmax;
        const bool halved = lumaFull && c[1].h * 2 == m_hmax && c[2].h * 2 == m_hmax;
        static const ClampTable clamp;
        std::vector<u32> cols[3];
        if (rgb || (!full && !halved))
            for (u32 i = 0; i < 3; ++i)
            {
                cols[i].resize(m_width);
                for (u32 x = 0; x < m_width; ++x)
                    cols[i][x] = x * c[i].h / m_hmax;
            }
        for (u32 y = 0; y < m_height; ++y)
        {
            const u8* rows[3];
            for (u32 i = 0; i < 3; ++i)
                rows[i] = c[i].plane.get() + (y * c[i].v / m_vmax) * c[i].stride;
            u8* o = out + y * m_width * 3;
            if (rgb)
            {
                for (u32 x = 0; x < m_width; ++x, o += 3)
                    for (u32 i = 0; i < 3; ++i)
                        o[i] = rows[i][cols[i][x]];
                continue;
            }
            if (full)
            {
                ConvertRow<false>(rows[0], rows[1], rows[2], m_width, o, clamp);
                continue;
            }
            if (halved)
            {
                ConvertRow<true>(rows[0], rows[1], rows[2], m_width, o, clamp);
                continue;
            }
            for (u32 x = 0; x < m_width; ++x, o += 3)
            {
                const s32 l = rows[0][cols[0][x]];
                const s32 b = rows[1][cols[1][x]] - 128;
                const s32 r = rows[2][cols[2][x]] - 128;
                o[0] = clamp(l + RedTerm(r));
                o[1] = clamp(l + GreenTerm(b, r));
                o[2] = clamp(l + BlueTerm(b));
            }
        }
    }

    const u8* m_data;
    u32 m_size;
    u32 m_pos = 0;
    u32 m_width = 0, m_height = 0, m_count = 0;
    u32 m_hmax = 1, m_vmax = 1, m_mcux = 0, m_mcuy = 0;
    u32 m_restart = 0;
    bool m_jfif = false;
    s32 m_adobe = -1; // Adobe's colour transform, -1 without its marker
    u16 m_quant[4][64] = {};
    Huffman m_huffman[2][4];
    Component m_components[3];
    u64 m_buffer = 0;
    u32 m_bits = 0;
    bool m_marker = false;
    bool m_failed = false;
};
} // namespace

bool DecodeJpeg(ArrayViewOfType<const u8> bytes, JpegImage& image)
{
    image = JpegImage();
    // The Huffman tables and the planes are large for the stack.
    std::unique_ptr<Decoder> decoder(new Decoder(bytes.data, bytes.size));
    JpegImage result;
    if (!decoder->Run(result)) return false;
    image = std::move(result);
    return true;
}
} // namespace Strova::RAZ::Detail
