// The main view's two stored records: the field order and widths, and what a record cut short
// or with a hostile count restores.
#include "app/ui/shell/tests/recording_view_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace Strova;
using ShellTest::RecordingViewState;
using Tessaline::ViewStateFields;

// The length comes from wcslen, so the terminator is not part of the name: "/" is one unit and
// "/home/a/" eight.
Tessaline::BrowserDirState Folder(const wchar_t* name, float scroll)
{
    Tessaline::BrowserDirState state;
    state.name = Array<wchar_t>(ArrayViewOfType<const wchar_t>(name, static_cast<u32>(std::wcslen(name))));
    state.scroll = scroll;
    return state;
}

// Sets only the folders and the level; prefs and assignments keep the values a new
// RecordingViewState starts with, which the expected bytes show as 1, 2 and 3.
RecordingViewState Sample()
{
    RecordingViewState parts;
    parts.folders.Push(Folder(L"/", 0.0f));
    parts.folders.Push(Folder(L"/home/a/", 12.5f));
    parts.level = 1;
    return parts;
}

// Mode 2 and pane 3 differ from the 1 and 0 of a new ViewStateFields, so a field that was never
// read shows. 217.5 is exact in a float and can be compared with ==.
const ViewStateFields kWritten{2, 3, 217.5f, false};

TEST(ViewStateRecord, FieldsStandInOrderAtTheirWidths)
{
    const Array<u8> bytes = Tessaline::EncodeViewState(Sample(), kWritten);
    // prefs 2, Lirrow 2, count 4, two entries (u16 count, units, 32-bit value), level 4,
    // assignments 1, mode 1, pane 1, reserved 1, split 4.
    std::vector<u8> expected = {1, 2, 0x4E, 0x56, 2, 0, 0, 0, 1, 0, '/', 0, 0, 0, 0, 0, 8, 0};
    // Units are stored low byte first; a zero high byte is right only because the name is ASCII.
    for (char c : std::string("/home/a/"))
        expected.insert(expected.end(), {static_cast<u8>(c), 0});
    const float scroll = 12.5f, split = 217.5f;
    const u8* s = reinterpret_cast<const u8*>(&scroll);
    expected.insert(expected.end(), s, s + 4);
    expected.insert(expected.end(), {1, 0, 0, 0, 3, 2, 3, 0});
    const u8* f = reinterpret_cast<const u8*>(&split);
    expected.insert(expected.end(), f, f + 4);
    EXPECT_EQ(std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize()), expected);

    RecordingViewState read;
    // Cleared first, because a new object already holds the written values and the assignments
    // check below would pass without any decoding.
    read.prefs[0] = read.prefs[1] = 0;
    read.assignments = 0;
    ViewStateFields fields;
    Data::Decoder decoder(bytes.GetView());
    EXPECT_TRUE(Tessaline::DecodeViewState(decoder, read, fields));
    EXPECT_EQ(read.folders.GetSize(), 2u);
    EXPECT_EQ(read.level, 1u);
    EXPECT_EQ(read.assignments, 3u);
    EXPECT_EQ(fields.mode, 2u);
    EXPECT_EQ(fields.pane, 3u);
    EXPECT_EQ(fields.split, 217.5f);
    EXPECT_TRUE(fields.splitRead);
}

TEST(ViewStateRecord, ARecordCutAtEveryOffsetRestoresTheWholeFieldsBeforeTheCutAndNothingAfter)
{
    const Array<u8> bytes = Tessaline::EncodeViewState(Sample(), kWritten);
    // Where each field ends, from the widths above.
    const u32 folders = 4 + 4 + (2 + 2 + 4) + (2 + 16 + 4) + 4;
    const struct
    {
        const char* name;
        u32 end;
    } ends[] = {{"prefs", 2}, {"lirrow", 4}, {"folders", folders}, {"assignments", folders + 1}};
    // The reserved byte ends at folders + 4, so the split's four bytes end at folders + 8, which
    // is 50 and the whole record.
    const u32 modeEnd = folders + 2, paneEnd = folders + 3, splitEnd = folders + 8;
    ASSERT_EQ(bytes.GetSize(), splitEnd);
    for (u32 cut = 0; cut < bytes.GetSize(); ++cut)
    {
        // A copy of exactly the cut length, so ASan sees any read past it.
        std::vector<u8> head(bytes.GetData(), bytes.GetData() + cut);
        RecordingViewState read;
        ViewStateFields fields;
        // Values the record does not hold, so a field left alone can be told from one that was
        // read.
        fields.mode = 0x55;
        fields.pane = 0x66;
        Data::Decoder decoder(head.data(), cut);
        EXPECT_FALSE(Tessaline::DecodeViewState(decoder, read, fields)) << cut;
        std::vector<std::string> expected;
        for (const auto& e : ends)
            if (e.end <= cut) expected.push_back(e.name);
        EXPECT_EQ(read.read, expected) << cut;
        // All or nothing: at cuts 38 to 41 both entries are complete, yet the list stays empty
        // because the level is not.
        EXPECT_EQ(read.folders.GetSize(), cut < folders ? 0u : 2u) << cut;
        EXPECT_EQ(fields.mode, cut >= modeEnd ? 2u : 0x55u) << cut;
        EXPECT_EQ(fields.pane, cut >= paneEnd ? 3u : 0x66u) << cut;
        EXPECT_FALSE(fields.splitRead) << cut;
    }
}

TEST(ViewStateRecord, ACountPastTheBytesEndsTheReadWithoutAskingForTheEntries)
{
    Array<u8> bytes = Tessaline::EncodeViewState(Sample(), kWritten);
    const u32 hostile = 0xFFFFFFFFu;
    // Offset 4 is the folder count, after two bytes of prefs and two of Lirrow.
    std::memcpy(bytes.GetData() + 4, &hostile, 4);
    RecordingViewState read;
    ViewStateFields fields;
    Data::Decoder decoder(bytes.GetView());
    EXPECT_FALSE(Tessaline::DecodeViewState(decoder, read, fields));
    EXPECT_EQ(read.read, (std::vector<std::string>{"prefs", "lirrow"}));
    EXPECT_EQ(read.folders.GetSize(), 0u);
    // Mode and pane keep their initial values, although the record's own bytes for them are still
    // there behind the bad count.
    EXPECT_EQ(fields.mode, 1u);
    EXPECT_EQ(fields.pane, 0u);
}

TEST(LastPaneRecord, PaneThenFolderAndACutRecordKeepsWhatItLacks)
{
    // One byte of pane, two of count and three units of two bytes make nine bytes.
    const Array<u8> bytes = Tessaline::EncodeLastPane(2, ArrayViewOfType<const wchar_t>(L"/x/", 3));
    EXPECT_EQ(std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize()),
              (std::vector<u8>{2, 3, 0, '/', 0, 'x', 0, '/', 0}));
    const struct
    {
        u32 size;
        u8 pane;
        // Size 1 has the pane but no count, and size 8 lacks only the high byte of the last unit:
        // both keep the whole old folder, never a part of the new one.
        const wchar_t* folder;
    } cases[] = {{0, 9, L"/old/"}, {1, 2, L"/old/"}, {8, 2, L"/old/"}, {9, 2, L"/x/"}};
    for (const auto& c : cases)
    {
        std::vector<u8> head(bytes.GetData(), bytes.GetData() + c.size);
        u8 pane = 9;
        Array<wchar_t> folder(ArrayViewOfType<const wchar_t>(L"/old/", 5));
        Tessaline::DecodeLastPane(ArrayViewOfType<const u8>(head.data(), c.size), pane, folder);
        EXPECT_EQ(pane, c.pane) << c.size;
        EXPECT_EQ(std::wstring(folder.GetData(), folder.GetSize()), std::wstring(c.folder)) << c.size;
    }
}
} // namespace
