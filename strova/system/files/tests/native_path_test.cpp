#include "strova/core/convert.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/native_path.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes)
        text += {digits[b >> 4], digits[b & 15]};
    return text;
}

std::vector<u32> Codes(const Array<wchar_t>& text)
{
    std::vector<u32> codes;
    for (wchar_t c : text)
        codes.push_back(static_cast<u32>(c));
    return codes;
}

std::string Native(const Array<wchar_t>& path)
{
    Array<char> bytes;
    EXPECT_TRUE(System::Detail::ToNativePath(path.GetView(), bytes));
    return std::string(bytes.CStr(), bytes.GetSize());
}

Array<wchar_t> Join(const Array<wchar_t>& folder, const Array<wchar_t>& name)
{
    Array<wchar_t> path = folder;
    path.Push(L'/');
    path.Push(name.GetView());
    return path;
}

// Names as a file system holds them, bytes but "/" and NUL: ASCII, bytes of Latin-1 names,
// valid UTF-8 of every length, and near misses (cut, overlong, surrogate and out-of-range
// sequences). Python's own file-name decoding (UTF-8, each other byte as U+DC00 + byte) is the
// model of the wide names; each file holds the hex of its name, folders are marked.
const char* const kMakeNames = R"(
import os, random, sys
folder, seed = sys.argv[1], int(sys.argv[2])
rng = random.Random(seed)
pieces = [b'a', b'Z', b'-', b' ', b'.', b'$(x)', b'"', b"'", b'\n', b'\x7f', b'\xe9', b'\xff', b'\x80',
          b'\xc3', b'\xe2\x82', b'\xf0\x9f\x98', b'\xc0\xaf', b'\xed\xa0\x80', b'\xed\xb3\xa9',
          b'\xf4\x90\x80\x80', b'\xf5\x80', b'\xef\xbf\xbf']
def valid():
    c = rng.choice([rng.randrange(0x80, 0x800), rng.randrange(0x800, 0xd800),
                    rng.randrange(0xe000, 0x10000), rng.randrange(0x10000, 0x110000)])
    return chr(c).encode('utf-8')
made = set()
while len(made) < 300:
    name = b''.join(rng.choice(pieces) if rng.random() < 0.6 else valid() for _ in range(rng.randrange(1, 9)))
    if name in (b'.', b'..') or name in made:
        continue
    made.add(name)
    path = os.path.join(os.fsencode(folder), name)
    if rng.random() < 0.2:
        os.mkdir(path)
    else:
        with open(path, 'wb') as f:
            f.write(name.hex().encode())
    decoded = name.decode('utf-8', 'surrogateescape')
    print(name.hex(), 'folder' if os.path.isdir(path) else 'file', ' '.join(str(ord(c)) for c in decoded))
)";

struct Expected
{
    bool folder = false;
    std::vector<u32> codes;
};
} // namespace

TEST(NativePath, EveryNameOnDiskListsOpensAndConvertsBackByteForByte)
{
    Testing::TempFolder scratch;
    std::map<std::string, Expected> expected;
    const Testing::PythonRun made = Testing::RunPython(kMakeNames, {}, {scratch.Native(), "20270103"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::istringstream in(made.out);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string hex, kind;
        words >> hex >> kind;
        Expected& entry = expected[hex];
        entry.folder = kind == "folder";
        for (u32 code; words >> code;)
            entry.codes.push_back(code);
    }
    ASSERT_EQ(expected.size(), 300u);

    const Array<wchar_t> folder = scratch.Wide();
    Reference<System::Directory> listing = System::Directory::Create(folder, true);
    bool isFolder = false;
    Array<wchar_t> name;
    u32 listed = 0;
    while (listing->GetNext(isFolder, name))
    {
        ++listed;
        const std::string hex = Hex(Native(name));
        auto found = expected.find(hex);
        ASSERT_NE(found, expected.end()) << "listed a name no file has: " << hex;
        EXPECT_EQ(Codes(name), found->second.codes) << hex;
        EXPECT_EQ(isFolder, found->second.folder) << hex;
        const Array<wchar_t> path = Join(folder, name);
        EXPECT_TRUE(System::Exists(path)) << hex;
        EXPECT_EQ(System::IsFolder(path), found->second.folder) << hex;
        if (found->second.folder) continue;
        Reference<System::File> file = System::File::CreateRead(path, true);
        ASSERT_TRUE(file->Status()) << hex;
        std::string content(file->GetSize(), '\0');
        file->Read(content.data(), static_cast<u32>(content.size()));
        EXPECT_EQ(content, hex);
    }
    EXPECT_EQ(listed, expected.size());
}

TEST(NativePath, BytesThatAreNoCharacterKeepCodesOfTheirOwn)
{
    // Bytes, wide text; back to bytes is always the same bytes.
    const std::vector<std::pair<std::string, std::vector<u32>>> cases = {
        {"caf\xe9.wav", {'c', 'a', 'f', 0xDCE9, '.', 'w', 'a', 'v'}},
        {"caf\xc3\xa9", {'c', 'a', 'f', 0xE9}},
        // A lead cut short by the end of the name, which once ended the text with a NUL.
        {"na\xefve\xe9", {'n', 'a', 0xDCEF, 'v', 'e', 0xDCE9}},
        {"\xe2\x82", {0xDCE2, 0xDC82}},
        {"\xe2\x82\xac", {0x20AC}},
        {"\xf0\x9f\x98\x80", {0x1F600}},
        {"\xc0\xaf", {0xDCC0, 0xDCAF}},
        // A surrogate written as UTF-8 is three bytes, never the byte its code stands for.
        {"\xed\xb3\xa9", {0xDCED, 0xDCB3, 0xDCA9}},
        {"\xf4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
        {"\x80\xff", {0xDC80, 0xDCFF}},
    };
    for (const auto& [bytes, codes] : cases)
    {
        const Array<wchar_t> wide = System::Detail::FromNativePath(bytes);
        EXPECT_EQ(Codes(wide), codes) << Hex(bytes);
        EXPECT_EQ(Native(wide), bytes) << Hex(bytes);
    }
}

TEST(NativePath, WideTextConvertsAsUtf8WithByteCodesAsBytes)
{
    // Text that never came from a name keeps its UTF-8 form: a surrogate pair is one
    // character, a lone high half is dropped, and a NUL names no file.
    const std::vector<std::pair<std::vector<u32>, std::string>> cases = {
        {{'a', 0xDCE9, 'b'}, "a\xe9"
                             "b"},
        {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
        {{0xD800, 0xDCE9}, "\xf0\x90\x83\xa9"},
        {{0xD800, 'x'}, "x"},
        {{0xDC7F, 0xDD00}, ""},
        {{0xE9, 0x20AC}, "\xc3\xa9\xe2\x82\xac"},
    };
    for (const auto& [codes, bytes] : cases)
    {
        Array<wchar_t> wide;
        for (u32 c : codes)
            wide.Push(static_cast<wchar_t>(c));
        EXPECT_EQ(Hex(Native(wide)), Hex(bytes));
    }
    Array<char> native;
    EXPECT_FALSE(System::Detail::ToNativePath(ArrayViewOfType<const wchar_t>(L"a\0b", 3), native));

    // Text for tools and logs stays valid UTF-8: a byte code shows as the replacement character.
    EXPECT_EQ(System::Detail::ToUtf8(System::Detail::FromNativePath("caf\xe9 \xc3\xa9").GetView()),
              "caf\xef\xbf\xbd \xc3\xa9");
}

TEST(NativePath, AFolderWhoseNameIsNoUtf8IsAFolderThatListsAndTakesNewFiles)
{
    Testing::TempFolder scratch;
    scratch.Write("Fold\xe9r/inner.wav", "RIFF");
    Array<wchar_t> found;
    {
        Reference<System::Directory> listing = System::Directory::Create(scratch.Wide(), false);
        bool isFolder = false;
        ASSERT_TRUE(listing->GetNext(isFolder, found));
        EXPECT_TRUE(isFolder);
    }
    const Array<wchar_t> folder = Join(scratch.Wide(), found);
    EXPECT_TRUE(System::IsFolder(folder));
    Reference<System::Directory> inside = System::Directory::Create(folder, false);
    bool isFolder = true;
    Array<wchar_t> name;
    ASSERT_TRUE(inside->GetNext(isFolder, name));
    EXPECT_FALSE(isFolder);
    EXPECT_EQ(Native(name), "inner.wav");

    // Written, renamed and deleted beside it under names of the same kind.
    const Array<wchar_t> copy = Join(folder, System::Detail::FromNativePath("copie \xe0 \xe9t\xe9.wav"));
    {
        Reference<System::File> file = System::File::CreateWrite(copy, true);
        ASSERT_TRUE(file->Status());
        file->Write("data", 4);
    }
    EXPECT_EQ(scratch.Read("Fold\xe9r/copie \xe0 \xe9t\xe9.wav"), "data");
    const Array<wchar_t> moved = Join(folder, System::Detail::FromNativePath("\xfc.wav"));
    EXPECT_TRUE(System::Rename(copy, moved));
    EXPECT_TRUE(scratch.Has("Fold\xe9r/\xfc.wav"));
    EXPECT_TRUE(System::Delete(moved));
    EXPECT_FALSE(scratch.Has("Fold\xe9r/\xfc.wav"));
}
