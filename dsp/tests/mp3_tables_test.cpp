/*
 * Checks the decoder's constant tables against properties they must have, against formulas and
 * against values written out here. The Huffman codes are tested first as plain code lists, then by
 * a round trip in which BitWriter encodes values and HuffmanDecode reads them back from a
 * reservoir. The remaining tests cover linbits, scale factor bands, stereo and alias coefficients,
 * and the synthesis window. Loops name the failing table or index in their messages, so a wrong
 * entry can be found directly.
 */
#include "dsp/mp3_decoder.h"
#include "dsp/mp3_tables.h"
#include "dsp/tests/mp3_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace
{
using namespace OpenMP3;

// A mistyped code breaks either the prefix property or the sum of 2^-length, which is 1 for every
// table of the standard.
TEST(Mp3Tables, EveryHuffmanTableIsACompletePrefixCode)
{
    // Pair tables hold a square number of codes, from 2 x 2 up to 16 x 16; the last two hold the
    // 16 combinations of four one-bit values.
    const unsigned int sizes[17] = {4, 9, 9, 16, 16, 36, 36, 36, 64, 64, 64, 256, 256, 256, 256, 16, 16};
    for (unsigned int t = 0; t < 17; ++t)
    {
        const HuffmanCodes& table = kHuffmanCodes[t];
        ASSERT_EQ(table.count, sizes[t]) << t;
        double kraft = 0;
        std::set<std::string> codes;
        for (unsigned int i = 0; i < table.count; ++i)
        {
            ASSERT_LT(table.codes[i], 1u << table.lengths[i]) << t << " " << i;
            // Each term is a power of two, so the sum carries no rounding error that could hide a
            // wrong length.
            kraft += std::ldexp(1.0, -table.lengths[i]);
            std::string bits;
            for (unsigned int b = table.lengths[i]; b-- > 0;)
                bits += ((table.codes[i] >> b) & 1) ? '1' : '0';
            codes.insert(bits);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << t;
        // The set drops duplicates, so a smaller size means that two entries share a code.
        ASSERT_EQ(codes.size(), table.count);
        // Comparing neighbours is enough: in sorted order, all strings that start with a given
        // code follow it directly, as 010 and 011 follow 01.
        for (auto it = codes.begin(); std::next(it) != codes.end(); ++it)
            EXPECT_NE(std::next(it)->compare(0, it->size(), *it), 0) << *it << " prefixes " << *std::next(it);
    }
}

TEST(Mp3Tables, SpotEntriesOfTheStandardsTables)
{
    struct Entry
    {
        // The table is a position in kHuffmanCodes, not a table_select. For pairs the index is x *
        // size + y, so 35 in the 6 x 6 table is the pair 5, 5. The length is compared separately
        // because leading zeros do not show in the code's value.
        unsigned int table, index, code, length;
    } entries[] = {
        {0, 0, 0b1, 1},
        {0, 3, 0b000, 3},
        {1, 2, 0b000001, 6},
        {2, 0, 0b11, 2},
        {3, 15, 0b00000000, 8},
        {4, 5, 0b10, 2},
        {5, 35, 0b0000000000, 10},
        {7, 0, 0b111, 3},
        {8, 63, 0b00000000000, 11},
        {11, 0, 0b1, 1},
        {11, 255, 0b1, 16},
        {12, 0, 0b111, 3},
        {13, 15, 0b10001, 9},
        {13, 255, 0b011, 8},
        {14, 0, 0b1111, 4},
        {14, 255, 0b0011, 4},
        {15, 0, 0b1, 1},
        {15, 11, 0b000000, 6},
        {16, 15, 0b0000, 4},
    };
    for (const Entry& e : entries)
    {
        EXPECT_EQ(kHuffmanCodes[e.table].codes[e.index], e.code) << e.table << " " << e.index;
        EXPECT_EQ(kHuffmanCodes[e.table].lengths[e.index], e.length) << e.table << " " << e.index;
    }
}

// Every code of every table_select, with the largest linbits value and both signs, decodes through
// the trees to what was written and reads exactly its own bits.
TEST(Mp3Tables, TreesDecodeEveryCodeWithLinbitsAndSigns)
{
    auto reservoir = std::make_unique<Reservoir>();
    for (unsigned int table = 1; table < 34; ++table)
    {
        const HuffmanTableSet& set = kHuffmanTableSet[table];
        // Selects 4 and 14 have no tree and are covered after the loop, as is select 0.
        if (!set.tree) continue;
        const HuffmanCodes& codes = kHuffmanCodes[set.tree - kHuffmanTables];
        for (unsigned int index = 0; index < codes.count; ++index)
        {
            int values[4];
            if (table >= 32)
                for (int i = 0; i < 4; ++i)
                    values[i] = (index >> (3 - i)) & 1 ? (i & 1 ? -1 : 1) : 0;
            else
            {
                int x = int(index / set.tree->size), y = int(index % set.tree->size);
                // An x of 15 gets the largest excess that linbits can hold, and y an excess of
                // one. With 4 linbits the pair 15, 15 becomes 30, 16 before x is negated.
                if (set.linbits && x == 15) x += (1 << set.linbits) - 1;
                if (set.linbits && y == 15) y += 1;
                values[0] = -x;
                values[1] = y;
            }
            Mp3Test::BitWriter w;
            w.PutCode(table, values);
            w.Put(0x5A5A5, 20); // what follows must not be read
            // The reservoir is reused, so bits of the previous code must be cleared first.
            std::memset(reservoir.get(), 0, sizeof(Reservoir));
            for (std::size_t i = 0; i < w.GetBytes().size(); ++i)
                reservoir->cells[3 + i] = w.GetBytes()[i];
            int decoded[4] = {};
            unsigned int used = HuffmanDecode(*reservoir, 24, table, decoded);
            ASSERT_EQ(used, w.GetBits() - 20) << "table " << table << " index " << index;
            for (int i = 0; i < (table >= 32 ? 4 : 2); ++i)
                ASSERT_EQ(decoded[i], values[i]) << "table " << table << " index " << index;
        }
    }
    // The sevens show that decoding without a tree writes a zero while reading no bits.
    int values[2] = {7, 7};
    EXPECT_EQ(HuffmanDecode(*reservoir, 0, 0, values), 0u);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(HuffmanDecode(*reservoir, 0, 4, values) + HuffmanDecode(*reservoir, 0, 14, values), 0u);
}

TEST(Mp3Tables, TableSetLinbits)
{
    const unsigned int linbits[34] = {0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,  0, 1,
                                      2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13, 0, 0};
    for (unsigned int t = 0; t < 34; ++t)
        EXPECT_EQ(kHuffmanTableSet[t].linbits, linbits[t]) << t;
    EXPECT_EQ(kHuffmanTableSet[0].tree, nullptr);
    EXPECT_EQ(kHuffmanTableSet[4].tree, nullptr);
    EXPECT_EQ(kHuffmanTableSet[14].tree, nullptr);
    // Selects 16 to 23 and 24 to 31 differ within their group by linbits alone, so comparing
    // pointers shows that the tree is shared.
    EXPECT_EQ(kHuffmanTableSet[17].tree, kHuffmanTableSet[23].tree);
    EXPECT_EQ(kHuffmanTableSet[24].tree, kHuffmanTableSet[31].tree);
}

TEST(Mp3Tables, ScaleFactorBandsAndSizes)
{
    // Widths of the long bands at 44.1 kHz, and of the short bands at 48 kHz.
    const unsigned int long441[22] = {4,  4,  4,  4,  4,  4,  6,  6,  8,  8,  10,
                                      12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158};
    const unsigned int short48[13] = {4, 4, 4, 4, 6, 6, 10, 12, 14, 16, 20, 26, 66};
    for (int b = 0; b < 22; ++b)
        EXPECT_EQ(kScaleFactorBandIndices[0].l[b + 1] - kScaleFactorBandIndices[0].l[b], long441[b]) << b;
    for (int b = 0; b < 13; ++b)
        EXPECT_EQ(kScaleFactorBandIndices[1].s[b + 1] - kScaleFactorBandIndices[1].s[b], short48[b]) << b;
    for (int r = 0; r < 3; ++r)
    {
        // The bands must cover all 576 lines of a granule; short blocks split them into three
        // windows of 192.
        EXPECT_EQ(kScaleFactorBandIndices[r].l[22], 576);
        EXPECT_EQ(kScaleFactorBandIndices[r].s[13], 192);
        // Mixed blocks switch at line 36 at every rate: long band 8, short band 3.
        EXPECT_EQ(kScaleFactorBandIndices[r].l[8], 36);
        EXPECT_EQ(3 * kScaleFactorBandIndices[r].s[3], 36);
    }
    // At the third rate only the start of the last band is checked: with the ends above, this
    // gives widths of 26 long and 12 short lines.
    EXPECT_EQ(kScaleFactorBandIndices[2].l[21], 550);
    EXPECT_EQ(kScaleFactorBandIndices[2].s[12], 180);
    // Each row gives the scale factor bit widths for the lower and upper bands, selected by
    // scalefac_compress.
    const unsigned char slen[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
                                       {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3}};
    EXPECT_EQ(std::memcmp(kScaleFactorSizes, slen, sizeof slen), 0);
    const unsigned char pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
    EXPECT_EQ(std::memcmp(kPreTab, pretab, sizeof pretab), 0);
}

TEST(Mp3Tables, StereoAndAliasCoefficientsFollowTheirFormulas)
{
    const double pi = 3.14159265358979323846;
    // The series stops at 5 because the tangent has no finite value at i = 6, a quarter turn.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(kIsRatios[i], std::tan(i * pi / 12), 1e-6) << i;
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i)
    {
        // The squares of each pair add up to 1, so a butterfly is a plain rotation: -0.6 gives
        // about 0.857493 and -0.514496.
        EXPECT_NEAR(kCS[i], 1 / std::sqrt(1 + c[i] * c[i]), 1e-7) << i;
        EXPECT_NEAR(kCa[i], c[i] / std::sqrt(1 + c[i] * c[i]), 1e-7) << i;
    }
}

TEST(Mp3Tables, SynthesisWindow)
{
    // The standard's coefficients are multiples of 2^-16 to nine decimals, odd about the middle except
    // at multiples of 64.
    for (int i = 0; i < 512; ++i)
    {
        double scaled = kSynthDtbl[i] * 65536.0;
        ASSERT_NEAR(scaled, std::round(scaled), 1e-4) << i;
        // Entry 0 would mirror to 512, past the end, and entry 256 is its own mirror.
        if (i > 0 && i != 256)
        {
            EXPECT_EQ(kSynthDtbl[512 - i], i % 64 ? -kSynthDtbl[i] : kSynthDtbl[i]) << i;
        }
    }
    // Fixed values catch what symmetry cannot, such as a mirrored pair that is wrong in both
    // places.
    const struct
    {
        int i;
        float d;
    } spots[] = {{0, 0.0f},
                 {1, -0.000015259f},
                 {31, -0.000396729f},
                 {64, 0.003250122f},
                 {96, -0.007003784f},
                 {128, 0.031082153f},
                 {160, -0.078628540f},
                 {192, 0.100311279f},
                 {224, -0.572036743f},
                 {255, -1.144287109f},
                 {256, 1.144989014f},
                 {511, 0.000015259f}};
    for (const auto& s : spots)
        EXPECT_NEAR(kSynthDtbl[s.i], s.d, 5e-10) << s.i;
    // The prototype filter (window with the sign of every odd block of 64 turned) is smooth.
    for (int i = 1; i + 1 < 512; ++i)
    {
        // Entry 255 lies in odd block 3 and turns from -1.144287 to 1.144287, next to 1.144989 at
        // 256. With 1.144287 at 257 the second difference there is about -0.0014, within the
        // limit; a wrong sign would give a far larger jump.
        auto p = [](int k) { return kSynthDtbl[k] * ((k / 64) % 2 ? -1.0 : 1.0); };
        EXPECT_LT(std::fabs(p(i + 1) - 2 * p(i) + p(i - 1)), 0.0035) << i;
    }
}
} // namespace
