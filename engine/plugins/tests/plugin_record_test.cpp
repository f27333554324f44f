/*
 * Holds the plug-in record to fixed results: the numbers of its field keys, its one-line
 * description and its encoded form. Records are built from a RecordSpec by Fill or Encoded and
 * read back through the PluginRecord getters. Damaged bytes and absent fields are covered as well
 * as whole records.
 */
#include "plugin_support.h"

#include "strova/data/decoder.h"

#include <gtest/gtest.h>

using namespace PluginTest;
using namespace Tessaline::Engine;

TEST(PluginRecord, FieldKeysAreTheStoredOnes)
{
    // Records are stored under these numbers. If a key changed, fields written earlier would no
    // longer be found under it.
    const std::pair<Strova::Key, u32> keys[] = {
        {PluginRecord::kFormat, 0xB341208Eu}, {PluginRecord::kPluginID, 0xE24650A1u},
        {PluginRecord::kPath, 0x7C8A99D2u},   {PluginRecord::kIO, 0x005973FDu},
        {PluginRecord::kFlags, 0x0D2E96B2u},  {PluginRecord::kVendor, 0xD7DC5F93u},
        {PluginRecord::kName, 0x7C898026u},   {kFormatVST2, 0x7C8DA434u},
        {kFormatVST3, 0x7C8DA435u},           {kFormatNone, 5381u},
    };
    for (const auto& [key, stored] : keys)
        EXPECT_EQ(key.value, stored);
}

TEST(PluginRecord, InfoStringNamesFileChannelsKindAndFormat)
{
    struct Case
    {
        RecordSpec spec;
        std::wstring line;
    };
    // The top byte of io is the output count and the next one the input count: 0x03010101 reads as
    // 1 in / 3 out. With no inputs the "in" part is left out, as 0x02000001 shows. FX or VSTi
    // follows the flags, not the low byte of io.
    const Case cases[] = {
        {{"/vst/Reverb.vst", kFormatVST2.value, {1, 2, 3, 4}, 0x02020000u, 0}, L"Reverb.vst (2 in / 2 out | FX | VST2)"},
        {{"/vst3/Synth.vst3", kFormatVST3.value, std::vector<u8>(16, 7), 0x02000001u, 1},
         L"Synth.vst3 (2 out | VSTi | VST3)"},
        // A format that is neither key shows as VST2; no "/" leaves the whole path.
        {{"Plain.so", 12345u, {}, 0x03010101u, 0}, L"Plain.so (1 in / 3 out | FX | VST2)"},
    };
    for (const Case& c : cases)
    {
        Strova::Data::Dynamic record;
        Fill(record, c.spec);
        EXPECT_EQ(W(MakeInfoString(record)), c.line);
    }
    EXPECT_EQ(W(MakeInfoString(Strova::Data::Dynamic())), L" (0 out | FX | VST2)");
}

TEST(PluginRecord, StoredFormReadsBackAndBadBytesStopTheReader)
{
    // The two records lie back to back with nothing between them, so the second decodes only if
    // the first stops exactly at its end.
    const std::string bytes = Encoded({{"/a/One.so"}, {"/a/Two.vst3", kFormatVST3.value, std::vector<u8>(16, 9)}});
    Strova::Data::Decoder decoder(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
    Strova::Data::Dynamic one, two, three;
    ASSERT_TRUE(PluginRecord::Decode(decoder, one));
    ASSERT_TRUE(PluginRecord::Decode(decoder, two));
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(W(PluginRecord::GetPath(one)), L"/a/One.so");
    EXPECT_EQ(PluginRecord::GetFormat(two), kFormatVST3.value);
    EXPECT_EQ(PluginRecord::GetField(two, PluginRecord::kPluginID).size, 16u);
    EXPECT_EQ(PluginRecord::GetU32(one, PluginRecord::kIO), 0x02020000u);
    // A decoder that has reached its end refuses a further record instead of giving an empty one.
    EXPECT_FALSE(PluginRecord::Decode(decoder, three));

    // A third of the bytes ends inside the first record, so this is a well-formed start that
    // breaks off.
    for (const std::string& bad : {std::string("garbage bytes here"), bytes.substr(0, bytes.size() / 3)})
    {
        Strova::Data::Decoder d(reinterpret_cast<const u8*>(bad.data()), u32(bad.size()));
        Strova::Data::Dynamic record;
        EXPECT_FALSE(PluginRecord::Decode(d, record));
        EXPECT_TRUE(d.HasFailed());
    }
}

TEST(PluginRecord, MissingFieldsReadAsZeroAndKeyOfEmptyName)
{
    Strova::Data::Dynamic record;
    EXPECT_EQ(PluginRecord::GetFormat(record), 5381u);
    EXPECT_EQ(PluginRecord::GetU32(record, PluginRecord::kIO), 0u);
    EXPECT_TRUE(PluginRecord::GetPath(record).Empty());
    const u8 two[2] = {0x01, 0x02};
    // A field shorter than four bytes is read low byte first, with zeros above: 01 02 gives
    // 0x0201.
    PluginRecord::SetField(record, PluginRecord::kIO, Strova::ArrayViewOfType<const u8>(two, 2));
    EXPECT_EQ(PluginRecord::GetU32(record, PluginRecord::kIO), 0x0201u);
}
