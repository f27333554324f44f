// Modules made from files by their extension.
#include "model_support.h"

#include "app/interface/import.h"
#include "app/services.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace ModelTest;
using namespace Tessaline;

namespace
{
// Counts the modules the importer has made, which shows whether it was called at all. The value
// outlives a single test, so a test that uses it sets it to 0 first.
int g_made = 0;

// Reads a file that begins with "good"; anything else it reports as having no regions.
class Reader : public EngineTest::Probe
{
public:
    using Probe::Probe;
    bool OnImport(WView path, Strova::Array<wchar_t>& error) override
    {
        // Each wide character is cut down to one char, which keeps the path intact only while it
        // holds plain ASCII characters.
        std::string native;
        for (wchar_t c : path) native.push_back(static_cast<char>(c));
        std::ifstream file(native, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. A file that cannot be opened reads as empty and ends in the error below.
        if (bytes.rfind("good", 0) == 0) return true;
        error = Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(L"No regions"));
        return false;
    }
};

Engine::Module& MakeReader(Zove::Network& network, const Strova::ArrayViewOfType<const wchar_t>&)
{
    ++g_made;
    return *new (EngineTest::Heap()) Reader(network);
}

std::string Narrow(const Strova::Array<wchar_t>& text)
{
    std::string out;
    for (wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}
} // namespace

TEST(Import, TheExtensionChoosesTheImporterWithoutRegardToCase)
{
    Rig rig;
    Testing::TempFolder folder;
    folder.Write("Loop.WAV", "good and long enough");
    folder.Write("loop.wav", "good and long enough");
    // The importer is registered once, in lower case. The two files differ only in case, so
    // Loop.WAV is found only if the extension is folded before the lookup.
    AquireImporters(rig.network).GetValue().Insert(Strova::Array<wchar_t>(L"wav"), Importer(&MakeReader));
    g_made = 0;
    for (const char* name : {"Loop.WAV", "loop.wav"})
    {
        EXPECT_TRUE(IsImportable(rig.network, folder.Wide(name).GetView())) << name;
        const auto made = CreateModule(rig.network, folder.Wide(name).GetView());
        EXPECT_FALSE(made.IsNull()) << name;
    }
    // Two files and two modules: IsImportable was asked for both as well and made none. The count
    // stays at 2 after the paths with an unregistered extension or none.
    EXPECT_EQ(g_made, 2);
    for (const wchar_t* path : {L"/no/such/loop.aif", L"/no/such/loop"})
    {
        EXPECT_FALSE(IsImportable(rig.network, Strova::ArrayViewOfType<const wchar_t>(path)));
        EXPECT_TRUE(CreateModule(rig.network, Strova::ArrayViewOfType<const wchar_t>(path)).IsNull()) << path;
    }
    EXPECT_EQ(g_made, 2);
}

// A file its importer cannot read gives no module, adds nothing to undo and leaves one message
// naming the file and the reason; under 9 bytes a file counts as not found.
TEST(Import, AFileTheImporterCannotReadGivesNoModuleAndSaysWhy)
{
    Rig rig;
    Testing::TempFolder folder;
    folder.Write("garbage.wav", std::string(4096, '\x9c'));
    folder.Write("zero.wav", "");
    // The content begins with "good", so the reader would accept it. Its 4 bytes are under the
    // limit, which shows that the size is checked before the importer has its say.
    folder.Write("short.wav", "good");
    AquireImporters(rig.network).GetValue().Insert(Strova::Array<wchar_t>(L"wav"), Importer(&MakeReader));
    // Takes out messages already waiting, so the first one read in each case belongs to that case.
    while (!rig.network.GetNextMessage().Empty()) {}
    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        {"garbage.wav", "Could not open garbage.wav [No regions]"},
        {"zero.wav", "Could not open zero.wav [File not found]"},
        {"short.wav", "Could not open short.wav [File not found]"},
        {"missing.wav", "Could not open missing.wav [File not found]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Compared with the value before the call and not with false, since setting up the rig may
        // already have left something to undo.
        const bool couldUndo = rig.network.CanUndo();
        EXPECT_TRUE(CreateModule(rig.network, folder.Wide(c.name).GetView()).IsNull());
        EXPECT_EQ(rig.network.CanUndo(), couldUndo);
        EXPECT_EQ(Narrow(rig.network.GetNextMessage()), c.message);
        EXPECT_TRUE(rig.network.GetNextMessage().Empty()) << "one message";
    }
}
