/*
 * Copies one small fixture library into temporary folders, as a bundle or as a plain file, and
 * checks what each path resolves to and whether it loads. Resolve exercises the path rules alone;
 * LoadBundle and LoadFile go through the loader, and Call then proves that the loaded code really
 * runs, since the fixture answers x * 2 + 1. A table of layouts drives the first suite. The tests
 * after it cover the bundle object, unloading, symbol visibility and failed loads, each in a
 * scratch folder of its own.
 */
#include "strova/system/libraries/bundle.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace Strova;
using System::DynamicLibrary;
using Testing::TempFolder;

namespace
{
using Answer = int (*)(int);
// Must equal the unmangled name the fixture exports; with any other name GetFunction gives null
// and Call answers -1.
constexpr const char kSymbol[] = "TessalineFixtureAnswer";

// A copy of the fixture library at the relative path, folders made as needed.
void PlaceLibrary(const TempFolder& folder, const std::string& relative)
{
    std::filesystem::path path = folder.Native(relative);
    std::filesystem::create_directories(path.parent_path());
    // Throws if the target already exists, so a layout must not list the same file twice.
    std::filesystem::copy_file(TESSALINE_BUNDLE_FIXTURE, path);
}

// Widens char by char without decoding UTF-8, so it suits ASCII paths only. The undecodable name
// in the layout table does not come through here: only the path of its bundle does.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

Reference<DynamicLibrary> LoadBundle(const std::string& path, bool withBundle)
{
    std::wstring wide = Wide(path);
    return DynamicLibrary::CreateFromBundle(ArrayViewOfType<const wchar_t>(wide), withBundle);
}

Reference<DynamicLibrary> LoadFile(const std::string& path)
{
    std::wstring wide = Wide(path);
    return DynamicLibrary::Create(ArrayViewOfType<const wchar_t>(wide));
}

std::string Resolve(const std::string& path)
{
    std::wstring wide = Wide(path);
    Array<char> resolved = System::ResolveBundlePath(ArrayViewOfType<const wchar_t>(wide));
    return std::string(resolved.CStr(), resolved.GetSize());
}

// Gives -1 when the export is missing, which is also how the null library answers. The fixture
// itself gives -1 only for x = -1, so callers pass positive numbers to keep the two apart.
int Call(DynamicLibrary& library, int x)
{
    auto answer = reinterpret_cast<Answer>(library.GetFunction(kSymbol));
    return answer ? answer(x) : -1;
}
} // namespace

// Each layout: the files in the bundle (a trailing "/" makes a folder), and what the
// executable resolves to relative to the bundle ("" for nothing; a folder cannot load).
struct Layout
{
    const char* name;
    const char* bundle;
    std::vector<const char*> entries;
    const char* expected;
    // Kept apart from `expected` because a path can resolve and still not load: OnlySubfolder
    // resolves to "Contents/MacOS/", which is a folder.
    bool loads;

    // GoogleTest finds this by its name and prints the layout's name in messages; without it the
    // struct would be shown as raw bytes.
    friend void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }
};

class BundleLayout : public testing::TestWithParam<Layout>
{
};

TEST_P(BundleLayout, ResolvesAndLoadsByTheRules)
{
    const Layout& layout = GetParam();
    TempFolder scratch;
    for (const char* entry : layout.entries)
    {
        std::string relative = std::string(layout.bundle) + "/" + entry;
        if (relative.back() == '/')
            std::filesystem::create_directories(scratch.Native(relative));
        else
            PlaceLibrary(scratch, relative);
    }
    std::string bundle = scratch.Native(layout.bundle);
    // "" means that nothing resolves, so it must stay empty and not turn into the bundle path with
    // a slash after it.
    std::string expected = *layout.expected ? bundle + "/" + layout.expected : "";
    EXPECT_EQ(Resolve(bundle), expected);

    Reference<DynamicLibrary> loaded = LoadBundle(bundle, false);
    EXPECT_EQ(loaded->Status(), layout.loads);
    // 20 * 2 + 1 = 41 shows that the fixture's code ran.
    EXPECT_EQ(Call(*loaded, 20), layout.loads ? 41 : -1);
}

// Layouts with two candidates pin the precedence: NameBeforeBin places X.bin first and still
// expects X. Names become part of the test names, so they must be unique and hold only letters,
// digits or underscores. The literal "\xff" "engine" is split because the hex escape would
// otherwise take in the "e" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Rules, BundleLayout,
    testing::Values(
        Layout{"NamedAfterBundle", "X.vst", {"Contents/MacOS/X"}, "Contents/MacOS/X", true},
        Layout{"BinSuffix", "X.vst", {"Contents/MacOS/X.bin"}, "Contents/MacOS/X.bin", true},
        Layout{
            "HooksName", "X.vst", {"Contents/MacOS/PluginHooksVST"}, "Contents/MacOS/PluginHooksVST", true},
        Layout{
            "FirstPlainEntry", "X.vst", {"Contents/MacOS/Y/", "Contents/MacOS/Z"}, "Contents/MacOS/Z", true},
        // A name that is not UTF-8 is found by the bytes it has on disk.
        Layout{"UndecodableName", "X.vst", {"Contents/MacOS/\xff" "engine"}, "Contents/MacOS/\xff" "engine", true},
        Layout{"HiddenEntryCounts", "X.vst", {"Contents/MacOS/.engine"}, "Contents/MacOS/.engine", true},
        Layout{
            "NameBeforeBin", "X.vst", {"Contents/MacOS/X.bin", "Contents/MacOS/X"}, "Contents/MacOS/X", true},
        Layout{"LinuxLayoutFirst",
               "X.vst3",
               {"Contents/MacOS/X", "Contents/x86_64-linux/X.so"},
               "Contents/x86_64-linux/X.so",
               true},
        Layout{"OnlySubfolder", "X.vst", {"Contents/MacOS/Y/"}, "Contents/MacOS/", false},
        Layout{"EmptyExecutableFolder", "X.vst", {"Contents/MacOS/"}, "Contents/MacOS/", false},
        Layout{"NoContents", "X.vst", {"Info.plist"}, "", false}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(Bundle, TrailingSlashAndMissingFolder)
{
    TempFolder scratch;
    PlaceLibrary(scratch, "Foo.vst/Contents/MacOS/Foo");
    // The slash at the end of the bundle path must not be doubled in the result.
    EXPECT_EQ(Resolve(scratch.Native("Foo.vst") + "/"), scratch.Native("Foo.vst") + "/Contents/MacOS/Foo");
    EXPECT_EQ(Resolve(scratch.Native("Missing.vst")), "");
    EXPECT_FALSE(LoadBundle(scratch.Native("Missing.vst"), false)->Status());
}

TEST(Bundle, PlainLibraryIsNoBundle)
{
    TempFolder scratch;
    PlaceLibrary(scratch, "plain.so");
    // The same kind of file loads through Create; as a bundle it is refused, whether or not the
    // bundle object is asked for.
    EXPECT_FALSE(LoadBundle(scratch.Native("plain.so"), false)->Status());
    EXPECT_FALSE(LoadBundle(scratch.Native("plain.so"), true)->Status());
}

TEST(Bundle, BundleObjectOnlyWhenAskedFor)
{
    TempFolder scratch;
    PlaceLibrary(scratch, "B.vst3/Contents/x86_64-linux/B.so");
    std::string bundle = scratch.Native("B.vst3");
    std::string executable = bundle + "/Contents/x86_64-linux/B.so";

    Reference<DynamicLibrary> plain = LoadBundle(bundle, false);
    ASSERT_TRUE(plain->Status());
    EXPECT_EQ(plain->GetBundleRef(), nullptr);

    Reference<DynamicLibrary> withBundle = LoadBundle(bundle, true);
    ASSERT_TRUE(withBundle->Status());
    System::BundleRef record = withBundle->GetBundleRef();
    // Fatal on failure, because the next lines dereference the record.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->folder.CStr()), bundle);
    EXPECT_EQ(std::string(record->executable.CStr()), executable);
    ASSERT_NE(record->handle, nullptr);
    // Looks the symbol up through the raw handle, proving that it belongs to this executable: 1 *
    // 2 + 1 = 3.
    EXPECT_EQ(reinterpret_cast<Answer>(dlsym(record->handle, kSymbol))(1), 3);
    EXPECT_EQ(Call(*withBundle, 5), 11);

    // Every load is closed again: once both are released the library leaves the process.
    plain = nullptr;
    withBundle = nullptr;
    // RTLD_NOLOAD loads nothing and gives a handle only if the file is still in the process. The
    // loader counts opens per file, so a single missing close from either load above would make
    // this non-null.
    EXPECT_EQ(dlopen(executable.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(DynamicLibrary, LoadsFileLocallyAndFindsExports)
{
    TempFolder scratch;
    PlaceLibrary(scratch, "lib/fixture.so");
    Reference<DynamicLibrary> library = LoadFile(scratch.Native("lib/fixture.so"));
    ASSERT_TRUE(library->Status());
    EXPECT_EQ(library->GetBundleRef(), nullptr);
    EXPECT_EQ(Call(*library, 100), 201);
    EXPECT_EQ(library->GetFunction("NoSuchExport"), nullptr);
    EXPECT_EQ(library->GetFunction(nullptr), nullptr);
    // Local symbols: the process at large does not see the plug-in's names.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, kSymbol), nullptr);
}

TEST(DynamicLibrary, ABareNameOpensTheFileThatWasChecked)
{
    // A file in the current folder named like a library on the search path: the file is
    // what loads, not its namesake.
    TempFolder scratch;
    // The copy takes the file name of the system's math library. dlopen searches the library path
    // for a name without a slash, so the bare name alone could open the wrong one.
    PlaceLibrary(scratch, "libm.so.6");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Native(""));
    Reference<DynamicLibrary> library = LoadFile("libm.so.6");
    // The current folder belongs to the whole process, so it is put back before the assertions,
    // which can leave the test early, and before the scratch folder goes away.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(library->Status());
    // 41 can only come from the fixture; the namesake lacks the export and would give -1.
    EXPECT_EQ(Call(*library, 20), 41);
}

TEST(DynamicLibrary, FailedLoadsGiveTheNullLibrary)
{
    TempFolder scratch;
    scratch.Write("text.so", "not a library");
    std::filesystem::create_directories(scratch.Native("folder.so"));
    for (const std::string& path :
         {scratch.Native("missing.so"), scratch.Native("text.so"), scratch.Native("folder.so")})
    {
        Reference<DynamicLibrary> library = LoadFile(path);
        EXPECT_FALSE(library->Status()) << path;
        EXPECT_EQ(library->GetBundleRef(), nullptr);
        EXPECT_EQ(library->GetFunction(kSymbol), nullptr);
        // A failed load gives the very object that an empty reference points at, not a null object
        // of its own.
        EXPECT_EQ(library.Get(), Reference<DynamicLibrary>().Get());
    }
    // A NUL inside a path would name another file.
    std::wstring sneaky = Wide(scratch.Native("text.so")) + L'\0' + L"x";
    EXPECT_FALSE(DynamicLibrary::Create(ArrayViewOfType<const wchar_t>(sneaky))->Status());
}
