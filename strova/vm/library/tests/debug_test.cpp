/*
 * Checks the debugging natives: the key typeid gives, the line PrintType logs and the files Dump
 * writes. The fixture's helper clears the way, runs Dump and looks on disk for the file, so
 * success is judged by what was written. One test fixes the exact layout of the type listing on a
 * small registry, and the file tests then compare against ListTypes. Giving the host a content
 * folder is what confines Dump to that folder.
 */
#include "strova/vm/library/debug_functions.h"
#include "strova/vm/library/tests/core_fixture.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

using namespace VMLibraryTesting;

namespace
{
class Debugging : public CoreFixture
{
protected:
    static std::string ReadFile(const std::string& path)
    {
        // Binary mode keeps line ends as written. A file that cannot be opened also reads as an
        // empty string, so a test must establish that it exists before expecting empty contents.
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Runs Dump for the key and path; whether the file exists afterwards.
    bool Dump(u32 what, const std::string& path)
    {
        std::error_code ignored;
        // An old file is removed so that one found afterwards must come from this run.
        // symlink_status looks at the link itself, not its target, so links a test has set up stay
        // in place.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
            std::filesystem::remove(path, ignored);
        // Each char is widened on its own, which suits paths of ASCII characters.
        Array<wchar_t> wide(MakeView(std::wstring(path.begin(), path.end()).c_str()));
        String* target = S(wide.GetData());
        Run(Native("Dump", {b().key32Type, b().stringType}), Key(what), target);
        // Dump returns void, so its arguments must be gone and nothing left in their place.
        EXPECT_EQ(context.stack.GetSize(), 0u);
        return std::filesystem::exists(path);
    }
    static std::string Text(const Array<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    Testing::TempFolder folder;
};

TEST_F(Debugging, TypeIdIsTheClassKey)
{
    const ExternalFunction& typeId = Native("typeid", {b().objectType});
    Run(typeId, S(L"a"));
    // Two different strings must give one key, as the key belongs to the class and not to the
    // object.
    const Key first = Result<Key>();
    Run(typeId, S(L"b"));
    EXPECT_EQ(Result<Key>(), first);
    EXPECT_EQ(first, String::kObjectType.key);
    // Script classes carry the djb2 of the name the class registry stored.
    Type* map = Instance("Map", {b().int32Type, b().stringType});
    Reference<Object> m(map->create(context.Get(), *map));
    Run(typeId, m.Get());
    // The hashed name includes the arguments, so the key stands for this instance and not for the
    // template Map.
    EXPECT_EQ(Result<Key>().value, Djb2("Map@(Int32,String)"));
}

TEST_F(Debugging, PrintTypeWritesClassIndexAndAddress)
{
    CapturedScriptLog log;
    String* s = S(L"x");
    Run(Native("PrintType", {b().objectType}), s);
    ASSERT_EQ(log.Get().size(), 1u);
    const std::string& line = log.Get()[0];
    // The source is shown without its folder: /scripts/main.txt becomes main.txt. After it come
    // the class name, a decimal index and 16 hex digits, two for each of the 8 address bytes.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[main\.txt\] .+:[0-9]+:[0-9a-f]{16})"))) << line;
    // The address in memory order: least significant byte first.
    const uintptr_t address = reinterpret_cast<uintptr_t>(s);
    // Two hex digits and the terminator.
    char lowest[3];
    std::snprintf(lowest, sizeof lowest, "%02x", static_cast<unsigned>(address & 0xFF));
    // The address fills the last 16 characters, so its first byte starts there: an address ending
    // in 0x40 is printed beginning with "40".
    EXPECT_EQ(line.substr(line.size() - 16, 2), lowest);
    // The class name must follow the source tag directly.
    EXPECT_EQ(line.find(String::kObjectType.name), std::string("[main.txt] ").size());
}

TEST_F(Debugging, DumpListsEveryTypeInKeyOrder)
{
    // A registry without BindCore holds few types, so the complete listing can be spelled out
    // below.
    Reference<Bindings> registry = Bindings::Create();
    Array<Member> none;
    const u8 zero[4] = {};
    registry->RegisterValueType(3001, 77, "Hidden", ArrayViewOfType<const u8>(zero, 4), none);
    const u32 space = Djb2("Audio");
    // The type is registered with the hash of its namespace only; recording the text is what lets
    // the listing print "Audio::" in front of the name.
    registry->AquireStaticString(Array<char>("Audio"));
    registry->RegisterObjectType(AquireObjectRTTI(Object::kObjectType, 0, MakeView("Audio::Voice")), space, "Voice",
                                 true, false, nullptr, {}, none);
    // A namespace without a recorded name shows as "::" and the name alone.
    EXPECT_EQ(Text(ListTypes(*registry)), "Int32\nvalue DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n"
                                          "Key32\nvalue DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n"
                                          "UInt8\nvalue DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n"
                                          "Audio::Voice\nobject DefaultCtr Assignable Nullable Non-Circular\n\n"
                                          "Float32\nvalue DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n"
                                          "Int32Iterator\nobject DefaultCtr Assignable Nullable\n\n"
                                          "void\nvalue DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n"
                                          "::Hidden\nvalue DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n"
                                          "Object\nobject DefaultCtr Assignable Nullable\n\n"
                                          "String\nobject DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n");
}

TEST_F(Debugging, DumpWritesTheListingOrAnEmptyFile)
{
    const std::string path = folder.Native("types.txt");
    ASSERT_TRUE(Dump(Djb2("types"), path));
    const std::string listing = ReadFile(path);
    EXPECT_EQ(listing, Text(ListTypes(b())));
    // The leading line break makes sure that Int32 is a whole name and not the end of a longer one
    // such as Array@Int32.
    EXPECT_NE(listing.find("\nInt32\nvalue DefaultCtr Assignable Nullable Non-Circular Threadsafe\n\n"), std::string::npos);
    // This key yields a file with nothing in it. The helper removed the listing first, so the
    // emptiness is not left over from an earlier state.
    ASSERT_TRUE(Dump(Djb2("functions"), path));
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(Debugging, ContentScriptsDumpOnlyInsideTheirFolder)
{
    std::filesystem::create_directories(folder.Native("content/sub"));
    std::filesystem::create_directories(folder.Native("elsewhere"));
    // Two ways out of the folder: a linked directory, and a linked file whose target does not
    // exist yet, so a write through it would show up as a new target.txt.
    std::filesystem::create_directory_symlink(folder.Native("elsewhere"), folder.Native("content/escape"));
    std::filesystem::create_symlink(folder.Native("elsewhere/target.txt"), folder.Native("content/link.txt"));
    const std::string content = folder.Native("content/");

    // The user's own scripts write anywhere.
    EXPECT_TRUE(Dump(Djb2("types"), folder.Native("elsewhere/mine.txt")));

    // The folder was empty up to here, which let the dump above go outside it. From now on the
    // running script counts as content.
    host.contentFolder = std::wstring(content.begin(), content.end());
    struct Case
    {
        std::string path;
        bool written;
    };
    // What counts is where a path ends up, not how it is spelled: "content/sub/../types2.txt"
    // stays inside and is written, "content/../elsewhere/types.txt" starts inside but leaves, and
    // "content/escape/types.txt" leaves through the link without any dots.
    const Case cases[] = {
        {folder.Native("content/types.txt"), true},
        {folder.Native("content/sub/types.txt"), true},
        {folder.Native("content/sub/../types2.txt"), true},
        {folder.Native("elsewhere/types.txt"), false},
        {folder.Native("content/../elsewhere/types.txt"), false},
        {folder.Native("content/escape/types.txt"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dump(Djb2("types"), c.path), c.written) << c.path;
    // A link inside the folder to a file outside is not followed.
    VMTesting::CapturedVMLog vmLog;
    // The returned value is not used; the next line asks about the link's target itself.
    Dump(Djb2("types"), folder.Native("content/link.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("elsewhere/target.txt")));
    // The capture begins after the loop, so the three refusals there are not counted.
    EXPECT_EQ(vmLog.Count("Dump refused"), 1);
}
} // namespace
