// Opening a script in the development environment.
#include "app/interface/scripts.h"
#include "library_held.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/tests/fake_ide.h"
#include "strova/core/object_of.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

using namespace ModelTest;
using Strova::u8;
using WideText = Strova::ObjectOf<Strova::Array<wchar_t>>;

namespace
{
// Covers two things: showing a script in the development environment, and listing the scripts
// described by the text files of a folder. ShowInIDE is followed into both places where the path
// ends up, the encoded Builder state inside the library's settings and the open Builder panel. The
// list tests write description files into a temporary folder and check what is picked up, and that
// a list is built once and then reused.
struct ShowingScripts : LibraryHeld
{
    Strova::File::PropertySet& Settings() { return Quib::Library::Get()->GetSettings(); }
    // Decodes a new copy from the stored bytes at each call, so a copy taken before ShowInIDE does
    // not show the new path.
    Strova::File::PropertySet BuilderState()
    {
        Strova::File::PropertySet state(*Strova::File::ibinary);
        const auto bytes = Quib::Detail::GetSetting(Settings(), Tessaline::kBuilderState);
        Strova::Data::Decoder decoder(bytes);
        state.Decode(decoder);
        return state;
    }
};

// Asks the panel for an object of this text type under "path". `found` stays null when the panel
// has none, and the cast relies on the type named in the address.
const WideText* PathOn(const Strova::Data::Dynamic& panel)
{
    Strova::Object* found = nullptr;
    panel.OnQueryObject(Strova::Address(WideText::GetTypeIndex(), Strova::Key("path")), found);
    return static_cast<const WideText*>(found);
}
} // namespace

TEST_F(ShowingScripts, ThePathIsKeptAsSixteenBitUnitsAndSetOnAnOpenBuilder)
{
    // Without an environment only the state is written; what it held already stays.
    {
        Strova::File::PropertySet old(*Strova::File::ibinary);
        Quib::Detail::StoreSetting(old, Strova::Key("zoom"), Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("\x07"), 1));
        Strova::Array<u8> bytes;
        {
            // The inner block ends the encoder before its bytes are viewed and stored.
            Strova::Data::Encoder encoder(bytes);
            old.Encode(encoder);
        }
        Quib::Detail::StoreSetting(Settings(), Tessaline::kBuilderState, bytes.GetView());
    }
    // The full stop ends the hexadecimal escape, as it is no hex digit, so the character is
    // U+1F600 and ".c" follows it. This needs a wchar_t of 32 bits, as on the desktop Unix
    // platforms.
    const Strova::Array<wchar_t> path(L"/s/Arp\x1F600.c");
    Tessaline::ShowInIDE(path);
    {
        const auto state = BuilderState();
        // U+1F600 as the surrogate pair D83D DE00, little-endian.
        const std::vector<u8> expected{'/', 0, 's', 0, '/', 0, 'A', 0, 'r', 0, 'p', 0, 0x3D, 0xD8, 0x00, 0xDE, '.', 0, 'c', 0};
        // Nine characters become ten units, twenty bytes. For the pair, 0x1F600 - 0x10000 =
        // 0xF600; its upper ten bits are 0x3D, giving D83D, and its lower ten are 0x200, giving
        // DE00.
        const auto units = Quib::Detail::GetSetting(state, Strova::Key("path"));
        EXPECT_EQ(std::vector<u8>(units.GetData(), units.GetData() + units.GetSize()), expected);
        EXPECT_EQ(Quib::Detail::GetSetting(state, Strova::Key("zoom")).GetSize(), 1u);
    }

    Testing::FakeIde ide;
    using Panel = Strova::Reference<Strova::Data::Dynamic>;
    // Two panels are open, so the checks can tell that the path goes to the Builder and leaves the
    // Console alone.
    ide.panels.emplace_back(Strova::Key("Console"), Panel(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic()));
    ide.panels.emplace_back(Strova::Key("Builder"), Panel(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic()));
    const Strova::Array<wchar_t> other(L"/s/Chord.c");
    Tessaline::ShowInIDE(other);
    EXPECT_EQ(PathOn(*ide.panels[0].second), nullptr);
    const WideText* shown = PathOn(*ide.panels[1].second);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::wstring(shown->GetValue().GetData(), shown->GetValue().GetSize()), L"/s/Chord.c");
    // "/s/Chord.c" has ten characters, each one unit of two bytes. The panel holds the path as
    // wide characters, the state as 16-bit units.
    EXPECT_EQ(Quib::Detail::GetSetting(BuilderState(), Strova::Key("path")).GetSize(), 20u);
}

namespace
{
// The temporary stream closes at the end of the statement, so the file is complete before anything
// reads it.
void Write(const std::filesystem::path& file, const char* text) { std::ofstream(file) << text; }

std::wstring Text(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }
} // namespace

// The é enters the hash as one character, not as two UTF-8 bytes, so hashing the encoded text
// would give another key.
TEST(ScriptLists, TheKeyHashesTheFolderCharactersThenTheCategory)
{
    // Worked out beside the code: djb2 over the 32-bit characters, times 33 plus the category.
    EXPECT_EQ(Tessaline::ScriptListKey(Strova::ArrayViewOfType<const wchar_t>(L"/scripts/\u00e9/"), Strova::Key("event")).value, 0x682BDE6Au);
}

TEST_F(ShowingScripts, DescriptionFilesOfTheCategoryListTheirScriptsOnce)
{
    // The process number keeps test runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("scripts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Entry a comes twice and the later text wins, so "Up" gives way to "Again" and two entries
    // remain.
    Write(dir / "Chord.txt", "category: event;\n@Entry a: { text: \"Up\"; };\n@Entry b: { text: \"Down\"; };\n"
                             "@entry c: { text: \"no\"; };\n@Entry a: { text: \"Again\"; };\n");
    // An extension in capitals still counts as a description file, while the .md file is passed
    // over although its category matches.
    Write(dir / "Knob.TXT", "category: parameter;\n@Entry a: { text: \"Knob\"; };\n");
    Write(dir / "Notes.md", "category: event;\n");
    const std::string folderText = dir.string() + "/";
    const Strova::Array<wchar_t> folder(Strova::ArrayViewOfType<const wchar_t>(std::wstring(folderText.begin(), folderText.end()).c_str(),
                                                                              Strova::u32(folderText.size())));
    const auto events = Tessaline::GetScriptsOfType(folder, Strova::Key("event"));
    ASSERT_EQ(events->GetValue().GetSize(), 1u);
    const Tessaline::ScriptInfo& chord = events->GetValue()[0];
    EXPECT_EQ(Text(chord.name), L"Chord");
    // The script's path is the description's path with .c in place of .txt. No Chord.c was
    // written, so the list does not depend on the script being there.
    EXPECT_EQ(Text(chord.path), std::wstring(folderText.begin(), folderText.end()) + L"Chord.c");
    ASSERT_EQ(chord.texts.GetSize(), 2u); // "entry" in lower case is no entry
    EXPECT_EQ(Text(*chord.texts.SearchValue(Strova::Key("b"))), L"Down");
    EXPECT_EQ(Text(*chord.texts.SearchValue(Strova::Key("a"))), L"Again");

    const auto parameters = Tessaline::GetScriptsOfType(folder, Strova::Key("parameter"));
    ASSERT_EQ(parameters->GetValue().GetSize(), 1u);
    EXPECT_EQ(Text(parameters->GetValue()[0].name), L"Knob");

    // Built once: a later file is not seen, and the same list comes back.
    Write(dir / "Late.txt", "category: event;\n");
    EXPECT_EQ(Tessaline::GetScriptsOfType(folder, Strova::Key("event")).GetObject(), events.GetObject());
    EXPECT_EQ(events->GetValue().GetSize(), 1u);
    // A folder one character apart is another list; a missing one is empty.
    Strova::Array<wchar_t> missing(folder);
    missing.Push(Strova::ArrayViewOfType<const wchar_t>(L"x/"));
    // The answer for a missing folder is still a list object, only without items.
    EXPECT_TRUE(Tessaline::GetScriptsOfType(missing, Strova::Key("event"))->GetValue().Empty());
    std::filesystem::remove_all(dir);
}

TEST(ScriptLists, AMovedScriptInfoLeavesItsSourceEmpty)
{
    Tessaline::ScriptInfo from;
    from.path = Strova::Array<wchar_t>(L"/s/Arp.c");
    from.name = Strova::Array<wchar_t>(L"Arp");
    from.texts.Insert(Strova::Key("a"), Strova::Array<wchar_t>(L"Up"));
    // A plain copy would pass the checks on `to` but leave the three fields of `from` filled.
    const Tessaline::ScriptInfo to(std::move(from));
    EXPECT_EQ(Text(to.path), L"/s/Arp.c");
    EXPECT_EQ(to.texts.GetSize(), 1u);
    EXPECT_TRUE(from.path.Empty() && from.name.Empty() && from.texts.Empty()); // NOLINT(bugprone-use-after-move)
}
