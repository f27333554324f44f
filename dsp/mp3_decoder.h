#pragma once
#include "dsp/mp3_iterator.h"

#include <cstdint>

// Decodes the frames that OpenMP3::Iterator finds into two channels of 32-bit floats.
namespace OpenMP3
{
// Main data of the current and earlier frames, one byte per 32-bit cell. The cells past the
// capacity are slack that keeps every read of a damaged granule inside the array.
struct Reservoir
{
    static constexpr unsigned int kCapacity = 2048;
    static constexpr unsigned int kSlack = 32;

    std::uint32_t cells[kCapacity + kSlack];
    unsigned int read;    // cell
    unsigned int bit;     // 0 to 7, most significant first
    unsigned int fill;    // bytes held
    unsigned int counter; // bits read for the frame
};

struct GranuleInfo
{
    unsigned int part2_3_length;
    unsigned int big_values;
    int global_gain;
    unsigned int scalefac_compress;
    unsigned char window_switching_flag;
    unsigned char mixed_block_flag;
    unsigned char block_type;
    unsigned char table_select[3];
    int subblock_gain[3];
    unsigned char region0_count;
    unsigned char region1_count;
    unsigned char preflag;
    unsigned char scalefac_scale;
    unsigned char count1table_select;
    unsigned int count; // decoded lines
    unsigned int limit; // lines that may be nonzero, once reordered
};

struct FrameData
{
    unsigned int main_data_begin;
    unsigned char scfsi[2][4];
    GranuleInfo granule[2][2];
    // Band 21 (long) and 12 (short) carry no scale factor and stay 0.
    unsigned char scalefac_l[2][2][22];
    unsigned char scalefac_s[2][2][13][3];
    float spectrum[2][2][576];
};

class Decoder
{
public:
    explicit Decoder(Library const& library);

    void Reset();
    // Decodes one frame accepted by Iterator::GetNext into output[0] (left or only channel) and
    // output[1]; returns the samples per channel written, 0 when nothing was (output untouched).
    unsigned int ProcessFrame(Frame const& frame, float (*output)[1152]);

    struct Private;

private:
    friend struct Private;
    Library const* m_library;
    Reservoir m_reservoir;
    FrameData m_frame;
    // Overlap halves by time slot, then subband.
    float m_overlap[2][18][32];
    // Synthesis vectors as rings: m_offset[ch] is where the newest 64 values start.
    float m_synth[2][1024];
    unsigned int m_offset[2];
    const unsigned char* m_cursor;
};

// Stages, exposed for tests. Spectra are of one granule and channel, 576 lines.
// Decodes one code of a table_select (0 to 31: a pair x, y; 32, 33: v, w, x, y) with its linbits
// and signs; returns the bits it read.
unsigned int HuffmanDecode(Reservoir const& reservoir, unsigned int position, unsigned int table,
                           int* values);
// Reads the Huffman data of a granule and channel from the reservoir's read position to end (a bit
// position) into sign x |value|^(4/3); sets count and leaves the reservoir at end.
void ReadHuffman(Reservoir& reservoir, unsigned int end, GranuleInfo& info, unsigned int samplerate_index,
                 float* spectrum);
// Applies the global, subblock and scale-factor gains to the decoded lines.
void Requantize(GranuleInfo const& info, unsigned int samplerate_index, const unsigned char* scalefac_l,
                const unsigned char (*scalefac_s)[3], float* spectrum);
void Reorder(GranuleInfo& info, unsigned int samplerate_index, float* spectrum);
// Intensity stereo from the right channel's scale factors, with mid-side in the bands that carry no
// position when midSide is set; returns the first line it covers, or 576.
unsigned int StereoIntensityLong(FrameData& data, unsigned int granule, unsigned int samplerate_index,
                                 unsigned int bands, bool midSide);
unsigned int StereoIntensityShort(FrameData& data, unsigned int granule, unsigned int samplerate_index,
                                  bool midSide);
void Stereo(FrameData& data, unsigned int granule, unsigned int mode_extension,
            unsigned int samplerate_index);
void Antialias(GranuleInfo const& info, float* spectrum);
// 36 windowed outputs of 18 lines: one long block of block_type 0, 1 or 3, or three short ones.
void IMDCT_Win(const float* in, unsigned int block_type, float* out);
// Spectrum to time slots: samples[slot * 32 + subband], with overlap-add and frequency inversion.
void HybridSynthesis(GranuleInfo const& info, const float* spectrum, float (*overlap)[32], float* samples);
// 18 slots of 32 subband samples to 576 output samples clamped to -1 to 1.
void SubbandSynthesis(const float* samples, float* vector, unsigned int& offset, float* output);
} // namespace OpenMP3
