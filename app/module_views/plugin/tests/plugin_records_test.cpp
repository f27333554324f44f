/*
 * Checks the plain functions behind the plug-in views without a window or a plug-in: identity
 * keys, the editor's place, parameter search and favourites, panel chunks, preset names and sizes,
 * program names and the exported description. Most tests build a value, compare the encoded bytes
 * with a list written by hand, then decode them again or feed in a damaged version. Hashes and the
 * XML file are checked by a separate Python process, so the expected result does not come from the
 * code under test. The tests share small conversion helpers and no state.
 */
#include "app/module_views/plugin/plugin_records.h"

#include "strova/data/compression.h"
#include "strova/file/key_map.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
namespace Records = Tessaline::PluginRecords;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using ByteList = std::vector<u8>;

ByteList ToList(const Strova::Array<u8>& bytes) { return ByteList(bytes.begin(), bytes.end()); }
// Only points into the list, so the list has to outlive the view.
Records::Bytes View(const ByteList& bytes) { return {bytes.data(), static_cast<u32>(bytes.size())}; }
// Cuts each wide character down to one char, which is enough for the ASCII text compared here but
// not for other characters.
std::string Narrow(const Strova::Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

// The answer of a one-line Python program, as the unsigned number it prints.
unsigned long long Python(const std::string& program)
{
    // The shell gets the program inside single quotes, so the program itself must not contain one;
    // its Python strings use double quotes for that reason. Line breaks pass through unchanged.
    const std::string command = "/usr/bin/python3 -c '" + program + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << "python3 is needed";
    // EXPECT does not stop the function, so a failed start or unreadable output ends up as 0
    // besides the reported failure.
    unsigned long long value = 0;
    if (pipe)
    {
        EXPECT_EQ(std::fscanf(pipe, "%llu", &value), 1) << program;
        ::pclose(pipe);
    }
    return value;
}

TEST(PluginIdentity, TheNameKeyAndTheFormatKeyCarriedOverTheWholeIdentifierWords)
{
    // Two whole little-endian words, 1 and 2, and one byte left over.
    const u8 identifier[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    const Tessaline::PluginID id =
        Records::MakePluginID(Records::WView(L"/x/Synth One.so"), Strova::Key("VST2"), {identifier, 9});
    // Starts at 5381 and takes in each word as h * 33 + w, kept to 32 bits. The single letter a
    // gives 5381 * 33 + 97 = 177670. The start can be replaced, which lets one hash carry on from
    // another.
    const std::string djb2 = "def d(ws, h=5381):\n for w in ws: h = (h * 33 + w) & 0xFFFFFFFF\n return h\n";
    // The first key covers the bare file name: folder and extension are gone.
    EXPECT_EQ(Records::FirstKey(id), Python(djb2 + "print(d(map(ord, \"Synth One\")))"));
    // The hash of the format name is the start value for the identifier's words, so the same
    // identifier under another format normally gets another second key.
    EXPECT_EQ(Records::SecondKey(id), Python(djb2 + "print(d([1, 2], d(map(ord, \"VST2\"))))"))
        << "the ninth byte is no word";
    // The null processor: no path, the empty format key, no identifier.
    const Tessaline::PluginID none = Records::MakePluginID({}, Strova::Key(""), {});
    EXPECT_EQ(Records::FirstKey(none), 5381u);
    EXPECT_EQ(Records::SecondKey(none), 5381u);
}

TEST(EditorPlacement, AFirstOpenInTheRackStoresTheDefaultPlaceAndTheRackKey)
{
    Records::EditorPlacement placement;
    placement.Opened(Records::kRackContext);
    // Bytes 0 to 3 hold x, 4 to 7 hold y, 8 to 11 the number of keys, and the rack's key follows
    // as bytes 12 to 15.
    ByteList expected = {0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x00, 0x43, 0x01, 0x00, 0x00, 0x00};
    for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<u8>(Records::kRackContext.value >> (8 * i)));
    EXPECT_EQ(ToList(placement.Encode()), expected);

    Records::EditorPlacement read;
    ASSERT_TRUE(read.Decode(View(expected)));
    EXPECT_TRUE(read.IsOpenIn(Records::kRackContext));
    EXPECT_FALSE(read.IsOpenIn(Records::kStructureContext)) << "the structure view does not re-open it";
}

TEST(EditorPlacement, ContextsAreListedOnceMostRecentLastAndTheCloseBoxRemovesOne)
{
    Records::EditorPlacement placement;
    placement.Opened(Records::kRackContext);
    placement.Opened(Records::kStructureContext);
    // Opening a listed context again moves it to the end: rack, structure becomes structure, rack,
    // still with two entries.
    placement.Opened(Records::kRackContext);
    ASSERT_EQ(placement.contexts.GetSize(), 2u);
    EXPECT_EQ(placement.contexts[0], Records::kStructureContext.value);
    EXPECT_EQ(placement.contexts[1], Records::kRackContext.value);
    placement.Closed(Records::kRackContext);
    EXPECT_FALSE(placement.IsOpenIn(Records::kRackContext));
    EXPECT_TRUE(placement.IsOpenIn(Records::kStructureContext));
}

TEST(EditorPlacement, AMovedPlaceComesBackAndBrokenRecordsAreNotFollowed)
{
    Records::EditorPlacement moved;
    // Neither value is a default, one is negative with a fraction, and both are exact in binary,
    // so they can be compared for equality after the round trip.
    moved.x = 412.0f;
    moved.y = -30.5f;
    moved.Opened(Records::kRackContext);
    Records::EditorPlacement read;
    ASSERT_TRUE(read.Decode(moved.Encode().GetView()));
    EXPECT_EQ(read.x, 412.0f);
    EXPECT_EQ(read.y, -30.5f);

    const ByteList whole = ToList(moved.Encode());
    // A record with one key is 16 bytes long; cutting it to 11 leaves both floats whole and breaks
    // the count.
    const ByteList eleven(whole.begin(), whole.begin() + 11);
    ByteList overrun = whole;
    // Byte 8 is the low byte of the count. Two keys would need 12 + 8 = 20 bytes, and only 16 are
    // there.
    overrun[8] = 2; // two keys claimed, one stored
    for (const ByteList& broken : {eleven, overrun})
    {
        // Both broken records still contain a readable x of 412, so finding 128 shows that
        // decoding checks the whole record before it changes anything.
        Records::EditorPlacement fresh;
        EXPECT_FALSE(fresh.Decode(View(broken)));
        EXPECT_EQ(fresh.x, 128.0f);
        EXPECT_EQ(fresh.y, 128.0f);
        EXPECT_TRUE(fresh.contexts.Empty());
    }
}

TEST(ParameterSearch, ASubstringInAnyCaseAndNeverAShorterName)
{
    struct Case
    {
        const wchar_t* name;
        const wchar_t* search;
        bool found;
    };
    // Upper and lower case match within the first 256 characters, including Ä (0xC4) and ä (0xE4).
    // A search longer than the name cannot match, and an empty one matches any name.
    const Case cases[] = {
        {L"Cutoff", L"cut", true},       {L"LOW CUT", L"cut", true},   {L"cu", L"cut", false},
        {L"Resonance", L"cut", false},   {L"Ä Gain", L"ä", true},      {L"anything", L"", true},
        {L"\x0100x", L"\x0101", false}, // above 255 compared as they stand
        {L"cuT", L"CUT", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Records::NameContains(Records::WView(c.name, static_cast<u32>(std::wcslen(c.name))),
                                        Records::WView(c.search, static_cast<u32>(std::wcslen(c.search)))),
                  c.found)
            << Narrow(Strova::Array<wchar_t>(Records::WView(c.name, static_cast<u32>(std::wcslen(c.name)))));
}

TEST(ParameterSearch, TheFilterWalksFavouritesInTheirOrderAndSkipsThoseNoLongerThere)
{
    const std::vector<std::wstring> names = {L"Cutoff", L"Resonance", L"LOW CUT", L"Drive"};
    // Hands out views into the names above without copying, so that vector must stay alive and
    // unchanged while the filter runs.
    auto nameOf = [&](u32 index) { return Records::WView(names[index].data(), static_cast<u32>(names[index].size())); };
    // Deliberately out of numeric order, with 9 pointing past the four parameters.
    const u16 favourites[] = {3, 9, 2, 0};
    auto shown = [&](bool only, const wchar_t* search)
    {
        const auto rows = Records::FilterParameters(
            4, only, {favourites, 4}, Records::WView(search, static_cast<u32>(std::wcslen(search))), nameOf);
        return std::vector<u32>(rows.begin(), rows.end());
    };
    // Without the favourites filter the rows come in parameter order: Cutoff is 0 and LOW CUT is
    // 2.
    EXPECT_EQ(shown(false, L"cut"), (std::vector<u32>{0, 2}));
    EXPECT_EQ(shown(true, L""), (std::vector<u32>{3, 2, 0})) << "index 9 is past the count";
    // Walks 3, 9, 2, 0: Drive does not match, 9 does not exist, LOW CUT and Cutoff match. The
    // result is 2, 0 and not the 0, 2 of the unfiltered list.
    EXPECT_EQ(shown(true, L"cut"), (std::vector<u32>{2, 0}));
    EXPECT_TRUE(Records::FilterParameters(4, true, {}, {}, nameOf).Empty()) << "favourites only, none marked";
}

TEST(ParameterFavourites, MarkThenUnmarkLeavesItOutAndTheStoredFormIsU16)
{
    // The 12 is listed twice, so removing only the first one would leave it marked.
    Strova::Array<u16> favourites = {5, 12, 7, 12};
    Records::ToggleFavourite(favourites, 12);
    EXPECT_EQ(std::vector<u16>(favourites.begin(), favourites.end()), (std::vector<u16>{5, 7}))
        << "every occurrence goes";
    // The first call adds 12 again and the second removes it, which brings the list back to 5, 7
    // before it is written.
    Records::ToggleFavourite(favourites, 12);
    Records::ToggleFavourite(favourites, 12);
    EXPECT_EQ(ToList(Records::WriteFavourites(favourites.GetView())), (ByteList{5, 0, 7, 0}));
    // 0x2C, 0x01 is 0x012C, or 300, low byte first. The last 9 is half an entry and is dropped.
    const ByteList odd = {5, 0, 0x2C, 0x01, 9};
    const auto read = Records::ReadFavourites(View(odd));
    EXPECT_EQ(std::vector<u16>(read.begin(), read.end()), (std::vector<u16>{5, 300}));
}

TEST(ParameterChunk, TheSearchTextIsAZeroByteACountAndUtf16Units)
{
    const auto body = Records::EncodeSearchText(Records::WView(L"Cut\x00e9"));
    // One zero byte, the count 4 in two bytes, then four units of two bytes each: 11 bytes in all.
    EXPECT_EQ(ToList(body), (ByteList{0, 4, 0, 'C', 0, 'u', 0, 't', 0, 0xE9, 0}));
    Records::WText text;
    ASSERT_TRUE(Records::DecodeSearchText(body.GetView(), text));
    EXPECT_EQ(text, Records::WView(L"Cut\x00e9"));

    // A count running past the body leaves the text unchanged.
    const ByteList overrun = {0, 5, 0, 'a', 0};
    // Five units would need 10 bytes, and only 2 follow the count.
    EXPECT_FALSE(Records::DecodeSearchText(View(overrun), text));
    EXPECT_EQ(text, Records::WView(L"Cut\x00e9"));

    // Beyond the basic plane: a surrogate pair, read back as the one character.
    const auto drum = Records::EncodeSearchText(Records::WView(L"\U0001F941k"));
    // The count is in UTF-16 units, so it is 3 for two characters. U+1F941 less 0x10000 is 0xF941;
    // its upper bits give 0xD83E and its lower ten bits 0xDD41, each stored low byte first.
    EXPECT_EQ(ToList(drum), (ByteList{0, 3, 0, 0x3E, 0xD8, 0x41, 0xDD, 'k', 0}));
    ASSERT_TRUE(Records::DecodeSearchText(drum.GetView(), text));
    EXPECT_EQ(text, Records::WView(L"\U0001F941k"));
}

TEST(ControlPanelChunk, TheFramedPanelRoundTripsAndSkipsUnknownRecords)
{
    // This record's body is a framed chunk in its own right, with its own size and version, so it
    // has to be unwrapped a second time when read.
    const auto search = Records::FrameChunk(Records::kParametersVersion, Records::EncodeSearchText(Records::WView(L"lo")).GetView());
    const ByteList query = {0xAA, 0xBB};
    const ByteList unknown = {1, 2, 3};
    // The unknown key sits between two known ones, so the last record can only be read if the
    // reader steps over the middle one by its size.
    const Records::PanelRecord records[] = {
        {Records::kParametersKey.value, search.GetView()},
        {0x1234u, View(unknown)},
        {Records::kUserPresetsClass, View(query)},
    };
    const auto body = Records::EncodePanel(2, {records, 3});
    const auto chunk = Records::FrameChunk(Records::kControlPanelVersion, body.GetView());
    // [u32 total - 6][u16 version][tab][records]
    EXPECT_EQ(chunk.GetSize(), body.GetSize() + 6);
    // Puts the first four bytes together, low byte first. The size leaves out the 6 bytes of the
    // head itself.
    EXPECT_EQ(chunk[0] | (chunk[1] << 8) | (chunk[2] << 16) | (chunk[3] << 24), static_cast<int>(chunk.GetSize() - 6));
    EXPECT_EQ(chunk[4], 1);
    EXPECT_EQ(chunk[6], 2);
    // Byte 6 is the tab, so the first record starts at byte 7 with its size. The search chunk is 6
    // + 1 + 2 + 4 = 13 bytes, small enough to be compared by the low byte alone.
    EXPECT_EQ(chunk[7], search.GetSize()) << "a record's size counts the bytes after its head";

    Records::Chunk framed;
    ASSERT_TRUE(Records::ReadChunk(chunk.GetView(), framed));
    Records::PanelState state;
    ASSERT_TRUE(Records::DecodePanel(framed.body, state));
    EXPECT_EQ(state.tab, 2);
    ASSERT_EQ(state.records.GetSize(), 3u);
    EXPECT_EQ(ByteList(state.records[2].body.begin(), state.records[2].body.end()), query)
        << "the record after an unknown key reads as written";
    Records::Chunk nested;
    // Opens the inner frame around the search text; the outer reading hands the record's body over
    // still wrapped.
    ASSERT_TRUE(Records::ReadChunk(state.records[0].body, nested));
    Records::WText text;
    ASSERT_TRUE(Records::DecodeSearchText(nested.body, text));
    EXPECT_EQ(text, Records::WView(L"lo"));
}

TEST(ControlPanelChunk, ShortChunksAndOverrunningRecordsEndTheReading)
{
    Records::Chunk chunk;
    // Exactly a head with nothing after it. A chunk needs at least one byte of body.
    const ByteList six = {0, 0, 0, 0, 1, 0};
    EXPECT_FALSE(Records::ReadChunk(View(six), chunk)) << "under 7 bytes";
    // The size field says 9 bytes follow the head, but there is only one.
    const ByteList claims = {9, 0, 0, 0, 1, 0, 7};
    EXPECT_FALSE(Records::ReadChunk(View(claims), chunk)) << "a size past the data";

    const ByteList one = {5};
    const Records::PanelRecord first[] = {{Records::kParametersKey.value, View(one)}};
    auto body = ToList(Records::EncodePanel(1, {first, 1}));
    // Appended by hand after a valid record: a size of 40, a key, and a single byte of body.
    const ByteList tail = {40, 0, 0, 0, 2, 0, 0, 0, 1};
    body.insert(body.end(), tail.begin(), tail.end());
    Records::PanelState state;
    // Decoding still succeeds, because a bad record ends the list and does not spoil the tab or
    // the records read before it.
    ASSERT_TRUE(Records::DecodePanel(View(body), state));
    EXPECT_EQ(state.records.GetSize(), 1u) << "the record that claims 40 bytes is not followed";
}

TEST(ControlPanelTabs, AnEffectHasTwoTabsAndAnInstrumentThree)
{
    const auto effect = Records::PanelTabKeys(false);
    const auto instrument = Records::PanelTabKeys(true);
    EXPECT_EQ(std::vector<u32>(effect.begin(), effect.end()),
              (std::vector<u32>{Strova::Key("Parameters").value, 2u}));
    // The instrument's extra tab goes between the two shared ones, so the last tab's position
    // differs between the two kinds while its key stays the same.
    EXPECT_EQ(std::vector<u32>(instrument.begin(), instrument.end()),
              (std::vector<u32>{Strova::Key("Parameters").value, 0x32B3AB20u, 2u}));
}

TEST(ControlPanelTabs, ThePluginsWordIsItsIdentifiersFirstFourBytesLittleEndian)
{
    struct Case
    {
        ByteList id;
        u32 word;
    };
    // Bytes after the fourth are ignored, and missing ones count as zero: 07 01 gives 0x0107, and
    // an empty identifier gives 0.
    const Case cases[] = {
        {{0x32, 0x58, 0x4D, 0x5A}, 0x5A4D5832u},
        {{0x32, 0x58, 0x4D, 0x5A, 0xFF, 0xEE}, 0x5A4D5832u},
        {{0x07, 0x01}, 0x0107u},
        {{}, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Records::IdentifierWord(Records::Bytes(c.id.data(), u32(c.id.size()))), c.word) << c.id.size() << " bytes";
}

TEST(PresetImport, ProgramNamesStayInsideTheChosenFolder)
{
    struct Case
    {
        const wchar_t* folder;
        const wchar_t* name;
        const char* path;
    };
    // A slash in the name becomes an underscore, so "../b" stays one file in the folder. Names
    // that are empty, "." or ".." give an empty path, since none of them can name a file there. A
    // slash already ending the folder is not doubled.
    const Case cases[] = {
        {L"/p/out", L"a", "/p/out/a"},  {L"/p/out/", L"../b", "/p/out/.._b"},
        {L"/p/out", L"c/d", "/p/out/c_d"}, {L"/p/out", L"..", ""},
        {L"/p/out", L".", ""},          {L"/p/out", L"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(Records::PresetFilePath(Records::WView(c.folder, static_cast<u32>(std::wcslen(c.folder))),
                                                 Records::WView(c.name, static_cast<u32>(std::wcslen(c.name))))),
                  c.path);
    // The length is passed by hand because measuring the text would stop at the zero character in
    // the middle.
    const wchar_t withNul[] = {L'x', L'\0', L'y'};
    EXPECT_EQ(Narrow(Records::PresetFileName({withNul, 3})), "x_y");
}

TEST(CollectedPresets, AStateUnpacksBoundedByItsOwnSize)
{
    ByteList state(3000);
    // Gives a known pattern that wraps at 256, for instance byte 37 is 259 - 256 = 3, so lost or
    // shifted data would show in the comparison.
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<u8>(i * 7);
    const auto block = Strova::Data::Compress(*Strova::Data::kLZO, View(state));
    Strova::Array<u8> unpacked;
    ASSERT_TRUE(Records::UnpackCollectedPreset(block.GetView(), unpacked));
    EXPECT_EQ(ToList(unpacked), state);

    // A block that does unpack, to more than a preset may hold.
    const ByteList zeros(Records::kMostPresetState + 1, 0);
    const auto huge = Strova::Data::Compress(*Strova::Data::kLZO, View(zeros));
    Strova::Array<u8> plain;
    // Unpacks the block without the limit first, which proves that it is sound and that the
    // refusal below is due to its size.
    ASSERT_TRUE(Strova::Data::Decompress(*Strova::Data::kLZO, huge.GetView(), plain));
    EXPECT_FALSE(Records::UnpackCollectedPreset(huge.GetView(), unpacked)) << "past the session blob limit";
    // The array still held the 3000 bytes of the earlier success, so a refusal must clear the
    // output and not leave old data in it.
    EXPECT_TRUE(unpacked.Empty());
    ByteList damaged = ToList(block);
    // Half of a good block: the packed data ends too early, and that has to be reported as a
    // failure.
    damaged.resize(damaged.size() / 2);
    EXPECT_FALSE(Records::UnpackCollectedPreset(View(damaged), unpacked));
}
TEST(ProgramNames, NewNamesAreAddedKnownOnesRenumberedOnlyWhenAskedAndOneAloneIsNone)
{
    auto names = [](std::initializer_list<const wchar_t*> list)
    {
        Strova::Array<Records::WText> out;
        for (const wchar_t* n : list)
            out.Push(Records::WText(Records::WView(n, static_cast<u32>(std::wcslen(n)))));
        return out;
    };
    // Lists the entries in the container's own order, so the comparisons check the sorting as well
    // as the numbers.
    auto dump = [](const Records::ProgramNames& sequence)
    {
        std::vector<std::pair<std::string, u32>> out;
        for (u32 i = 0; i < sequence.GetSize(); ++i)
            out.push_back({Narrow(sequence.GetKey(i)), sequence.GetValue(i)});
        return out;
    };
    Records::ProgramNames sequence;
    // A name's number is its position in the given list. The empty name is skipped but still takes
    // position 1, so bass gets 2.
    Records::MergeProgramNames(sequence, names({L"Init", L"", L"bass"}).GetView(), false);
    EXPECT_EQ(dump(sequence), (std::vector<std::pair<std::string, u32>>{{"bass", 2}, {"Init", 0}}))
        << "sorted without case, the empty name left out";
    // BASS is the same name as bass when case is ignored, so the entry keeps its spelling and its
    // 2. Lead is new and gets its position in this list, 1.
    Records::MergeProgramNames(sequence, names({L"BASS", L"Lead"}).GetView(), false);
    EXPECT_EQ(dump(sequence), (std::vector<std::pair<std::string, u32>>{{"bass", 2}, {"Init", 0}, {"Lead", 1}}));
    // With the last argument true, known names take their new positions: bass goes from 2 to 0.
    Records::MergeProgramNames(sequence, names({L"BASS", L"Lead"}).GetView(), true);
    EXPECT_EQ(sequence.GetValue(0), 0u) << "renumbered with Shift";

    Records::ProgramNames single;
    // A list with a single name adds nothing, so the sequence stays empty.
    Records::MergeProgramNames(single, names({L"Only"}).GetView(), false);
    EXPECT_EQ(single.GetSize(), 0u);
}
TEST(PluginInfoExport, TheDocumentsAttributesReadBackWithPython)
{
    using Sheet = Strova::File::PropertySheet::Format;
    Strova::Data::Dynamic root;
    // The returned key map belongs with this root, and both are passed to each SetAttribute call
    // below.
    Strova::Data::Dynamic& keymap = Sheet::InitaliseKeyMap(root);
    // The ampersand in the vendor is there to test escaping: written as it stands, it would make
    // the XML unreadable.
    const std::vector<std::pair<const char*, const char*>> attributes = {
        {"internalid", "0102030405060708"}, {"format", "VST2"}, {"vendor", "Maker & Co"},
        {"filename", "Synth One.so"}, {"instrument", "true"}};
    for (const auto& [name, value] : attributes)
        Sheet::SetAttribute(keymap, root, Strova::ArrayViewOfType<const char>(name, static_cast<u32>(std::strlen(name))), Strova::Array<char>(Strova::ArrayViewOfType<const char>(value, static_cast<u32>(std::strlen(value)))));
    Testing::TempFolder folder;
    const auto path = folder.Wide("info.xml");
    ASSERT_TRUE(Records::ExportPluginInfo(root, path.GetView())) << "the record on the document's root, as the database makes it";
    // Compares the complete set of attributes, so an extra one fails as well as a missing or
    // changed one. If the file cannot be parsed, Python prints no number and the helper reports
    // that.
    const std::string read = "import xml.etree.ElementTree as E\n"
                             "r = E.parse(\"" + folder.Native("info.xml") + "\").getroot()\n"
                             "ok = r.tag == \"Plugin\" and r.attrib == {\"internalid\": \"0102030405060708\", "
                             "\"format\": \"VST2\", \"vendor\": \"Maker & Co\", \"filename\": \"Synth One.so\", "
                             "\"instrument\": \"true\"}\n"
                             "print(1 if ok else 0)";
    EXPECT_EQ(Python(read), 1u);
}
} // namespace
