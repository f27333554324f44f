// The decoder before its fast paths, kept as the model the fast one must match byte for byte:
// the transform summed exactly at 64 bits, the Huffman codes read bit by bit past a 9-bit table,
// colour converted sample by sample.
#include "strova/glx/tests/jpeg_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace JpegModel
{
using namespace Strova;
using Strova::RAZ::Detail::JpegImage;
namespace
{
constexpr u8 kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The inverse transform's basis, scaled by 2^13: K[x][u] = c(u)/2 cos((2x + 1)u pi / 16).
struct Basis
{
    s32 k[8][8];
    Basis()
    {
        const double pi = 3.14159265358979323846;
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
            {
                const double c = u == 0 ? std::sqrt(0.5) : 1.0;
                k[x][u] = static_cast<s32>(std::lround(8192.0 * c / 2.0 * std::cos((2 * x + 1) * u * pi / 16.0)));
            }
    }
};
const Basis kBasis;

constexpr int kFastBits = 9;
constexpr s32 kDcLimit = 2047;

struct Huffman
{
    bool defined = false;
    // Fast table: (length << 8) | symbol for codes of up to kFastBits bits, 0 when longer.
    u16 fast[1 << kFastBits] = {};
    s32 maxcode[18] = {};
    s32 valptr[17] = {};
    s32 mincode[17] = {};
    u8 values[256] = {};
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
    std::vector<u8> plane;
};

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
            c.plane.assign(static_cast<std::size_t>(samples), 0);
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
            t.defined = true;
        }
        return true;
    }

    // Entropy-coded bits: 0xFF 0x00 is a data byte 0xFF; a marker ends the data, past which
    // zero bits are fed. Running off the file's end is a failure.
    void Fill()
    {
        while (m_bits <= 24)
        {
            u32 byte = 0;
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
            m_buffer |= byte << (24 - m_bits);
            m_bits += 8;
        }
    }

    u32 Bits(u32 n)
    {
        if (n == 0) return 0;
        Fill();
        const u32 v = m_buffer >> (32 - n);
        m_buffer <<= n;
        m_bits -= n;
        return v;
    }

    s32 Extend(u32 v, u32 s) { return v < (1u << (s - 1)) ? s32(v) - s32((1u << s) - 1) : s32(v); }

    int Decode(const Huffman& t)
    {
        Fill();
        const u16 f = t.fast[m_buffer >> (32 - kFastBits)];
        if (f)
        {
            const u32 len = f >> 8;
            m_buffer <<= len;
            m_bits -= len;
            return f & 0xFF;
        }
        for (u32 len = kFastBits + 1; len <= 16; ++len)
        {
            const s32 code = s32(m_buffer >> (32 - len));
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
        s32 coef[64] = {};
        const u16* q = m_quant[c.tq];
        const int s = Decode(dc);
        if (s < 0 || s > 11) return false;
        c.dc += s ? Extend(Bits(u32(s)), u32(s)) : 0;
        // 8-bit samples give DC values of 11 bits; a predictor that leaves them comes from
        // damage (and would soon overflow), not from any encoder.
        if (c.dc < -kDcLimit || c.dc > kDcLimit) return false;
        coef[0] = c.dc * q[0];
        bool acs = false;
        for (u32 k = 1; k < 64;)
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
            if (k > 63) return false;
            // At most 15 bits times a 16-bit step: within s32.
            coef[kZigZag[k]] = Extend(Bits(size), size) * q[k];
            acs = true;
            ++k;
        }
        if (m_failed) return false;
        Inverse(coef, acs, out, stride);
        return true;
    }

    static u8 Clamp(s64 v) { return v < 0 ? 0 : v > 255 ? 255 : u8(v); }

    static void Inverse(const s32* coef, bool acs, u8* out, u32 stride)
    {
        if (!acs)
        {
            // Only the mean: every sample is F(0,0) / 8.
            const s64 d = coef[0];
            const u8 v = Clamp(((d + (d >= 0 ? 4 : -4)) / 8) + 128);
            for (u32 y = 0; y < 8; ++y)
                std::memset(out + y * stride, v, 8);
            return;
        }
        // Rows first (over u for each v), then columns; 2^26 scale removed at the end. Rows
        // of zeros, most of them in a coded block, add nothing and are skipped.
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
                if (!DecodeBlock(c, c.plane.data() + (uy * 8) * c.stride + ux * 8, c.stride)) return false;
                continue;
            }
            for (u32 i = 0; i < ns; ++i)
            {
                Component& c = *list[i];
                for (u32 by = 0; by < c.v; ++by)
                    for (u32 bx = 0; bx < c.h; ++bx)
                    {
                        u8* at = c.plane.data() + ((uy * c.v + by) * 8) * c.stride + (ux * c.h + bx) * 8;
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
                std::memcpy(out + y * m_width, c.plane.data() + y * c.stride, m_width);
            return;
        }
        // A JFIF file is YCbCr; otherwise Adobe's marker says, and without one the component
        // identifiers 'R', 'G', 'B' mark an RGB file.
        const bool rgb = !m_jfif && (m_adobe >= 0 ? m_adobe == 0
                                                  : m_components[0].id == 'R' && m_components[1].id == 'G' &&
                                                        m_components[2].id == 'B');
        // Chroma is replicated: the sample under each pixel.
        std::vector<u32> cols[3];
        for (u32 i = 0; i < 3; ++i)
        {
            cols[i].resize(m_width);
            for (u32 x = 0; x < m_width; ++x)
                cols[i][x] = x * m_components[i].h / m_hmax;
        }
        for (u32 y = 0; y < m_height; ++y)
        {
            const u8* rows[3];
            for (u32 i = 0; i < 3; ++i)
                rows[i] = m_components[i].plane.data() + (y * m_components[i].v / m_vmax) * m_components[i].stride;
            u8* o = out + y * m_width * 3;
            if (rgb)
            {
                for (u32 x = 0; x < m_width; ++x, o += 3)
                    for (u32 i = 0; i < 3; ++i)
                        o[i] = rows[i][cols[i][x]];
                continue;
            }
            for (u32 x = 0; x < m_width; ++x)
            {
                const s32 yy = rows[0][cols[0][x]];
                const s32 cb = rows[1][cols[1][x]] - 128;
                const s32 cr = rows[2][cols[2][x]] - 128;
                // 1.402, 0.344136, 0.714136 and 1.772 in 16.16; each chroma term rounded on
                // its own, as JFIF readers commonly do, so results agree to the unit.
                const s32 half = 1 << 15;
                o[0] = Clamp(yy + ((91881 * cr + half) >> 16));
                o[1] = Clamp(yy + ((-22554 * cb - 46802 * cr + half) >> 16));
                o[2] = Clamp(yy + ((116130 * cb + half) >> 16));
                o += 3;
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
    u32 m_buffer = 0;
    u32 m_bits = 0;
    bool m_marker = false;
    bool m_failed = false;
};
} // namespace

bool Decode(ArrayViewOfType<const u8> bytes, JpegImage& image)
{
    image = JpegImage();
    Decoder decoder(bytes.data, bytes.size);
    JpegImage result;
    if (!decoder.Run(result)) return false;
    image = std::move(result);
    return true;
}
} // namespace JpegModel
