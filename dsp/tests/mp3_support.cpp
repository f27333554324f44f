/*
 * Builds MPEG-1 Layer III frames bit by bit and runs whole streams back through the decoder.
 * BitWriter packs bits into bytes, PutCode adds Huffman codes on top of Put, and MakeFrame writes
 * the header and side information with it before appending the caller's main data. DecodeAll and
 * CountBlockTypes both walk a buffer with an iterator, one for samples, the other for side
 * information read straight from the frame. The field widths in MakeFrame and CountBlockTypes must
 * stay in step.
 */
#include "dsp/tests/mp3_support.h"

#include "dsp/mp3_decoder.h"
#include "dsp/mp3_tables.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace Mp3Test
{
// A byte is appended when its first bit arrives, so m_bits % 8 is the next free place counted from
// the top: the bits 101 put in an empty writer give 0xA0.
void BitWriter::Put(unsigned int value, unsigned int bits)
{
    for (unsigned int i = bits; i-- > 0; ++m_bits)
    {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (i < 32 && ((value >> i) & 1)) m_bytes.back() |= static_cast<unsigned char>(0x80 >> (m_bits % 8));
    }
}

void BitWriter::PutCode(unsigned int table, const int* values)
{
    const OpenMP3::HuffmanTableSet& set = OpenMP3::kHuffmanTableSet[table];
    if (!set.tree) return;
    // Table selects that share a tree share its codes, so the tree's place in its array picks the
    // code list.
    const auto& codes = OpenMP3::kHuffmanCodes[set.tree - OpenMP3::kHuffmanTables];
    const int count = table >= 32 ? 4 : 2;
    unsigned int index = 0;
    int magnitude[4];
    for (int i = 0; i < count; ++i)
    {
        magnitude[i] = std::abs(values[i]);
        int coded = set.linbits ? std::min(magnitude[i], 15) : magnitude[i];
        // With a tree of size 16 the pair 3, 2 gives index 50; the four values 1, 0, 1, 1 give
        // binary 1011, or 11.
        index = table >= 32 ? (index << 1) | unsigned(coded) : index * set.tree->size + unsigned(coded);
    }
    if (index >= codes.count) throw std::out_of_range("value not in the table");
    Put(codes.codes[index], codes.lengths[index]);
    for (int i = 0; i < count; ++i)
    {
        // With linbits, a coded 15 is followed by an excess even when that is zero: 20 goes out as
        // 15 and 5. Each value's excess precedes its own sign, and a zero has no sign.
        if (set.linbits && magnitude[i] >= 15) Put(unsigned(magnitude[i] - 15), set.linbits);
        if (magnitude[i]) Put(values[i] < 0 ? 1 : 0, 1);
    }
}

std::vector<unsigned char> MakeFrame(const Header& header, const SideInfo& side,
                                     const std::vector<unsigned char>& main)
{
    BitWriter w;
    w.Put(0xFFF, 12);
    w.Put(1, 1); // MPEG-1
    w.Put(1, 2); // Layer III
    w.Put(header.crc ? 0 : 1, 1);
    w.Put(header.bitrate_index, 4);
    w.Put(header.samplerate_index, 2);
    w.Put(header.padding ? 1 : 0, 1);
    w.Put(0, 1);
    w.Put(header.mode, 2);
    w.Put(header.mode_extension, 2);
    w.Put(0, 4);
    if (header.crc) w.Put(0xBEEF, 16);
    const unsigned int channels = header.mode == 3 ? 1 : 2;
    w.Put(side.main_data_begin, 9);
    w.Put(0, channels == 1 ? 5 : 3);
    for (unsigned int ch = 0; ch < channels; ++ch)
        for (unsigned int band = 0; band < 4; ++band)
            w.Put(side.scfsi[ch][band], 1);
    for (unsigned int gr = 0; gr < 2; ++gr)
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            const SideGranule& g = side.granule[gr][ch];
            w.Put(g.part2_3_length, 12);
            w.Put(g.big_values, 9);
            w.Put(g.global_gain, 8);
            w.Put(g.scalefac_compress, 4);
            w.Put(g.window_switching_flag, 1);
            // Both branches take 22 bits, so a granule takes 59 per channel. The side information
            // is then 136 bits for mono or 256 for stereo, whole bytes either way, which lets main
            // data be appended bytewise.
            if (g.window_switching_flag)
            {
                w.Put(g.block_type, 2);
                w.Put(g.mixed_block_flag, 1);
                w.Put(g.table_select[0], 5);
                w.Put(g.table_select[1], 5);
                for (unsigned int i = 0; i < 3; ++i)
                    w.Put(g.subblock_gain[i], 3);
            }
            else
            {
                for (unsigned int i = 0; i < 3; ++i)
                    w.Put(g.table_select[i], 5);
                w.Put(g.region0_count, 4);
                w.Put(g.region1_count, 3);
            }
            w.Put(g.preflag, 1);
            w.Put(g.scalefac_scale, 1);
            w.Put(g.count1table_select, 1);
        }
    std::vector<unsigned char> frame = w.GetBytes();
    static const unsigned int kRates[3] = {44100, 48000, 32000};
    // The division drops the remainder: 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with
    // padding.
    const std::size_t length =
        144 * OpenMP3::kBitRates[header.bitrate_index] / kRates[header.samplerate_index] +
        (header.padding ? 1 : 0);
    frame.insert(frame.end(), main.begin(), main.end());
    frame.resize(length, 0);
    return frame;
}

std::vector<float> DecodeAll(const std::vector<unsigned char>& bytes)
{
    OpenMP3::Library library;
    OpenMP3::Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    // One decoder serves the whole stream, since a frame's main data may begin in earlier frames.
    auto decoder = std::make_unique<OpenMP3::Decoder>(library);
    OpenMP3::Frame frame;
    std::vector<float> pcm;
    auto output = std::make_unique<float[][1152]>(2);
    while (it.GetNext(frame))
    {
        unsigned int n = decoder->ProcessFrame(frame, output.get());
        for (unsigned int i = 0; i < n; ++i)
        {
            pcm.push_back(output[0][i]);
            pcm.push_back(output[1][i]);
        }
    }
    return pcm;
}

BlockTypes CountBlockTypes(const std::vector<unsigned char>& bytes)
{
    BlockTypes types;
    OpenMP3::Library library;
    OpenMP3::Iterator it(library, bytes.data(), static_cast<unsigned int>(bytes.size()));
    OpenMP3::Frame frame;
    while (it.GetNext(frame))
    {
        const unsigned int channels = frame.mode == 3 ? 1 : 2;
        unsigned int pos = 9 + (channels == 1 ? 5 : 3) + 4 * channels;
        auto get = [&](unsigned int n)
        {
            unsigned int v = 0;
            for (unsigned int i = 0; i < n; ++i, ++pos)
                v = (v << 1) | ((frame.data[pos >> 3] >> (7 - (pos & 7))) & 1);
            return v;
        };
        // Counts each channel's granule separately, so a stereo frame adds four.
        for (unsigned int g = 0; g < 2 * channels; ++g)
        {
            get(12 + 9 + 8 + 4);
            if (get(1))
            {
                unsigned int type = get(2);
                // The type is read before the mixed flag, which overrides it as the index.
                ++types.count[get(1) ? 4 : type];
                get(10 + 9);
            }
            else
            {
                ++types.count[0];
                get(15 + 7);
            }
            get(3);
        }
    }
    return types;
}
} // namespace Mp3Test
