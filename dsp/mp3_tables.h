#pragma once
#include <cstdint>

// Constant tables of MPEG-1 Layer III decoding, as ISO/IEC 11172-3 gives them.
namespace OpenMP3
{
// slen1 and slen2 for each scalefac_compress value.
extern const std::uint8_t kScaleFactorSizes[16][2];

// Per sample-rate index (44.1, 48, 32 kHz): the 23 long-band boundaries, then the 14 short-band ones.
struct ScaleFactorBands
{
    std::uint16_t l[23];
    std::uint16_t s[14];
};
extern const ScaleFactorBands kScaleFactorBandIndices[3];

extern const std::uint8_t kPreTab[22];
// tan(i * pi / 12) for intensity positions 0 to 5.
extern const float kIsRatios[6];
// Alias-reduction butterflies: 1 / sqrt(1 + c^2) and c / sqrt(1 + c^2).
extern const float kCS[8];
extern const float kCa[8];
extern const float kSynthDtbl[512];

// A Huffman code table as a decoding tree: a lookup of `root` bits, whose entries are either leaves
// (bit 15 clear: value in bits 0-7, bits used at that level in bits 8-12) or nodes (bit 15 set:
// start of the next level in bits 0-10, its width in bits 11-14).
struct HuffmanTree
{
    const std::uint16_t* nodes;
    std::uint8_t root;
    std::uint8_t size; // values 0 to size - 1 in x and y; 0 for quadruples
};
extern const HuffmanTree kHuffmanTables[17];

// What table_select 0 to 33 means: the tree (null for tables 0, 4 and 14, which code nothing) and
// its linbits. 32 and 33 are the count-1 quadruple tables.
struct HuffmanTableSet
{
    const HuffmanTree* tree;
    std::uint8_t linbits;
};
extern const HuffmanTableSet kHuffmanTableSet[34];

// The code tables in the standard's own form (hcod and hlen by x, then y; or by v, w, x, y), which the
// trees are built from.
struct HuffmanCodes
{
    const std::uint16_t* codes;
    const std::uint8_t* lengths;
    std::uint16_t count;
};
extern const HuffmanCodes kHuffmanCodes[17];
} // namespace OpenMP3
