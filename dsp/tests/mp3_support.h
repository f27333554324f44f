#pragma once
// Helpers of the MP3 tests: hand-made frames and whole-stream decoding.
#include <cstddef>
#include <vector>

namespace Mp3Test
{
class BitWriter
{
public:
    // The low `bits` bits of value, most significant first; counts above 32 lead with zeros.
    void Put(unsigned int value, unsigned int bits);
    // One Huffman code of table_select `table` with its linbits and signs: a pair, or v w x y for 32 and 33.
    void PutCode(unsigned int table, const int* values);
    unsigned int GetBits() const { return m_bits; }
    const std::vector<unsigned char>& GetBytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
    unsigned int m_bits = 0;
};

struct SideGranule
{
    unsigned int part2_3_length = 0;
    unsigned int big_values = 0;
    unsigned int global_gain = 210;
    unsigned int scalefac_compress = 0;
    unsigned int window_switching_flag = 0;
    unsigned int block_type = 0;
    unsigned int mixed_block_flag = 0;
    unsigned int table_select[3] = {0, 0, 0};
    unsigned int subblock_gain[3] = {0, 0, 0};
    unsigned int region0_count = 0;
    unsigned int region1_count = 0;
    unsigned int preflag = 0;
    unsigned int scalefac_scale = 0;
    unsigned int count1table_select = 0;
};

struct SideInfo
{
    unsigned int main_data_begin = 0;
    unsigned int scfsi[2][4] = {};
    SideGranule granule[2][2];
};

struct Header
{
    unsigned int bitrate_index = 9; // 128 kbit/s
    unsigned int samplerate_index = 0;
    unsigned int mode = 0;
    unsigned int mode_extension = 0;
    bool crc = false;
    bool padding = false;
};

// A complete frame: header, side information, then `main` (cut or zero-padded to the frame's end).
std::vector<unsigned char> MakeFrame(const Header& header, const SideInfo& side,
                                     const std::vector<unsigned char>& main);

// Decodes a whole buffer; interleaved stereo samples of every frame that yielded any.
std::vector<float> DecodeAll(const std::vector<unsigned char>& bytes);

// Granules per block type (0 to 3) in a stream, counting mixed blocks apart (index 4).
struct BlockTypes
{
    unsigned int count[5] = {};
};
BlockTypes CountBlockTypes(const std::vector<unsigned char>& bytes);
} // namespace Mp3Test
