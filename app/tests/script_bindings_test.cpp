/*
 * Runs small script programs through script components and checks what they may touch outside
 * their own folder, depending on whether they are loaded as content or as the user's own. The
 * fixture lays out the files and swaps the installed script bindings for the application's,
 * putting the old set back at the end. Programs report through a file and the log, so results are
 * read once SetProgram returns. Content is held to its folder; the user's programs, and content
 * below a folder listed in the settings, are not.
 */
#include "app/folders.h"
#include "app/standalone_services.h"
#include "engine/script/strova_vm.h"
#include "engine/tests/support.h"
#include "quib/settings.h"
#include "strova/file/property_set.h"
#include "strova/vm/library.h"
#include "strova/vm/log.h"
#include "testing/captured_channel.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
using namespace Tessaline;
using namespace Tessaline::Engine;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
// A file that cannot be opened reads as an empty string, so a program that never wrote its report
// fails the comparison with "000".
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A script module of the product's start-up, with a program in the folder "pack/" that stands
// for content that came with a preset, and a file outside it.
struct ProgramWorld
{
    ProgramWorld()
    {
        // Installing an empty set returns the one in force, which the destructor needs, so this
        // comes before the services are installed.
        previous = Script::InstallBindingSet({});
        InstallStandaloneServices();
        std::filesystem::create_directories(folder.Native("pack"));
        folder.Write("secret", "secret");
        folder.Write("victim", "victim");
        folder.Write("pack/p.c", Program());
        folder.Write("pack/launch.c", "void OnInitalise() {}\nvoid Never() { System::Launch(\"https://x\"); }\n");
    }
    ~ProgramWorld()
    {
        Script::SetTrustedFolders({});
        Script::InstallBindingSet(previous);
    }

    // Opens the secret beside its folder, writes, deletes and renames outside, and reports
    // what it saw in a file of its own folder.
    std::string Program() const
    {
        // The report is three numbers joined without separators: bytes read, save result, delete
        // result. The six bytes of "secret" give 611 when all three succeed; 000 means none did.
        return "void OnInitalise() {\n"
               "  Array@UInt8 secret = File::Open(\"../secret\");\n"
               "  UInt8 saved = File::Save(\"" + folder.Native("written") + "\", secret);\n"
               "  UInt8 deleted = System::Delete(\"" + folder.Native("victim") + "\");\n"
               "  File::Save(\"" + folder.Native("pack/report") + "\", File::EncodeUTF8(Join(ToString(secret.GetSize()), "
               "ToString(saved), ToString(deleted))));\n"
               "}\n";
    }

    StrovaVM& Component()
    {
        EngineTest::Probe& module = patch.Add();
        return Detail::CreateStrovaVM(module.GetOwnAccess(), Strova::Key("vm"));
    }

    Testing::TempFolder folder;
    EngineTest::Patch patch;
    Script::BindingSet previous;
};

TEST(ProgramBindings, AContentProgramStaysInsideItsFolderUnlessTheUserTrustsIt)
{
    ProgramWorld w;
    Testing::CapturedChannel log(Strova::VM::log);
    StrovaVM& vm = w.Component();
    const std::wstring program = Wide(w.folder.Native("pack/p.c"));
    vm.SetProgram(Strova::Array<wchar_t>(program.c_str()).GetView(), Script::Origin::kContent);
    // That the report exists at all shows that content can still save inside its own folder.
    EXPECT_EQ(ReadAll(w.folder.Native("pack/report")), "000");
    EXPECT_FALSE(std::filesystem::exists(w.folder.Native("written")));
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("victim")));
    EXPECT_EQ(log.Count("Open refused outside the content folder: "), 1);
    EXPECT_EQ(log.Count("Delete refused outside the content folder: "), 1);

    // The same program as the user's own does all of it.
    StrovaVM& own = w.Component();
    own.SetProgram(Strova::Array<wchar_t>(program.c_str()).GetView(), Script::Origin::kUser);
    EXPECT_EQ(ReadAll(w.folder.Native("pack/report")), "611");
    EXPECT_EQ(ReadAll(w.folder.Native("written")), "secret");
    EXPECT_FALSE(std::filesystem::exists(w.folder.Native("victim")));

    // And so does content below a folder the settings trust.
    w.folder.Write("victim", "victim");
    std::filesystem::remove(w.folder.Native("written"));
    Strova::File::PropertySet settings;
    FolderList trusted;
    trusted.Push(WText(Wide(w.folder.Native()).c_str()));
    Quib::Detail::StoreSetting(settings, kTrustedScriptFolders, EncodeFolderList(trusted).GetView());
    ApplyTrustedScriptFolders(settings);
    StrovaVM& trustedVm = w.Component();
    trustedVm.SetProgram(Strova::Array<wchar_t>(program.c_str()).GetView(), Script::Origin::kContent);
    // An empty content folder means no confinement, although the origin passed is still kContent.
    EXPECT_TRUE(trustedVm.GetContentFolder().Empty());
    EXPECT_EQ(ReadAll(w.folder.Native("pack/report")), "611");
}

// Nothing calls Never, so what counts is that the program names Launch. A failed build shows as
// the library's null context, compared by address; the same file loaded as the user's own gets a
// different one.
TEST(ProgramBindings, AContentProgramNamingLaunchDoesNotBuild)
{
    ProgramWorld w;
    const std::wstring launch = Wide(w.folder.Native("pack/launch.c"));
    StrovaVM& content = w.Component();
    content.SetProgram(Strova::Array<wchar_t>(launch.c_str()).GetView(), Script::Origin::kContent);
    EXPECT_EQ(&content.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext());
    StrovaVM& own = w.Component();
    own.SetProgram(Strova::Array<wchar_t>(launch.c_str()).GetView(), Script::Origin::kUser);
    EXPECT_NE(&own.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext());
}
} // namespace
