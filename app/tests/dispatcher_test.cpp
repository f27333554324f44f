// The script names first: the test framework's FAIL macro would hide the script error's.
#include "engine/vm/library.h"
#include "engine/vm/product.h"
#include "strova/vm/library/core.h"
#include "app/constants.h"
#include "app/dispatcher.h"
#include "app/folders.h"
#include "app_support.h"
#include "engine/callback.h"
#include "engine/class.h"
#include "quib/settings.h"
#include "app/tests/fake_editor.h"
#include "app/tests/fake_module_views.h"
#include "zove/component.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace AppTest;
using Tessaline::Callback;

namespace
{
using Bytes = std::vector<u8>;
// Switches the expected values to the effect build's: key 3 answers one higher, key 4 gives 0 in
// place of 1, and key 12 gives 2 in place of 1.
constexpr bool kFx = Tessaline::Engine::kVSTfx;

// Copies the answer's bytes out of the returned array, so that a test can keep them after the
// array is gone. Without an argument the callback gets a null pointer and size 0.
Bytes Ask(u32 key, const void* argument = nullptr, u32 size = 0)
{
    const Strova::Array<u8> answer =
        Callback(Strova::Key(key), Strova::ArrayViewOfType<const u8>(static_cast<const u8*>(argument), size));
    return Bytes(answer.GetData(), answer.GetData() + answer.GetSize());
}

// A wrong size fails the test but does not end it: a shorter answer gives a zero value, which is
// null for a pointer, and a longer one is read from its first bytes.
template <class T> T As(const Bytes& bytes)
{
    T value{};
    EXPECT_EQ(bytes.size(), sizeof(T));
    if (bytes.size() >= sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// Spells a number as the bytes expected in an answer, lowest first: LE32(1) is {1, 0, 0, 0}.
// Comparing bytes also pins the answer's width to four.
Bytes LE32(u32 value) { return Bytes{u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)}; }

void StoreFlag(Strova::Key key, bool on) { Quib::Detail::StoreFlag(Quib::Library::Get()->GetSettings(), key, on); }

using ProductDispatcher = Fixture;
} // namespace

// A plain TEST without the fixture, so none of these keys may depend on an instance or on settings
// made for a test.
TEST(Dispatcher, AnswersTheBuildsIdentityAndCountsWithoutState)
{
    EXPECT_TRUE(Tessaline::kIsTessaline);
    // The answer holds the address of the class record, not a copy of it, so the pointers
    // themselves are compared.
    EXPECT_EQ(As<const Tessaline::Engine::Class*>(Ask(1)), &Tessaline::kClass);
    EXPECT_EQ(As<u32>(Ask(3)), Tessaline::kPluginIdentifier + (kFx ? 1 : 0));
    EXPECT_EQ(Ask(4), LE32(kFx ? 0 : 1));
    EXPECT_EQ(Ask(5), (Bytes{0x80, 0, 0, 0}));
    EXPECT_EQ(As<u64>(Ask(6)), u64(Tessaline::kPluginIdentifier)) << "without the effect build's increment";
    EXPECT_EQ(Ask(12), LE32(kFx ? 2 : 1));
    for (u32 key : {8u, 13u, 15u, u32(Strova::Key("OpenPreset")), 0u})
        EXPECT_TRUE(Ask(key).empty()) << key;
}

// Fewer than four bytes give "Standard". From four on, the first four are read lowest byte first,
// so 72 4E 55 CA becomes 0xCA554E72, and whatever follows, such as the two FF bytes, is ignored.
TEST(Dispatcher, FlavourFilesShorterThanFourBytesCountAsMissing)
{
    struct Case
    {
        Bytes file;
        u32 flavour;
    } cases[] = {
        {{}, Strova::Key("Standard")},
        {{0x72, 0x4E, 0x55}, Strova::Key("Standard")},
        {{0x72, 0x4E, 0x55, 0xCA}, 0xCA554E72u},
        {{0x72, 0x4E, 0x55, 0xCA, 0xFF, 0xFF}, 0xCA554E72u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tessaline::ReadFlavour(Strova::ArrayViewOfType<const u8>(c.file.data(), u32(c.file.size()))).value,
                  c.flavour);
    // Ties the constant to the four bytes that the next test writes into its flavour file.
    EXPECT_EQ(u32(Tessaline::kPlayer), 0xCA554E72u);
}

// The product takes its flavour when the process first registers it and keeps it for the
// process: this runs in a process of its own (the program started again for it alone), so no
// product an earlier test registered reaches it, and its player product reaches no later test.
TEST_F(ProductDispatcher, APlayerFlavourFileMakesPlayerModeUnlessTheSettingSaysNo)
{
    // This style starts the binary anew for the child, where the "fast" one would fork this
    // process along with what it has already registered. The child runs SetUp again on its way to
    // EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A lambda, so that a failing ASSERT leaves only the checks and the child still reports and
    // cleans up. The fakes and references made inside are gone when it returns, before TearDown
    // runs.
    const auto checks = [&] {
        // The file has to exist before anything registers the product, so it comes ahead of Ask(2)
        // and of the first instance.
        WriteFile("shared/Morvaine/Tessaline/flavour", std::string("\x72\x4E\x55\xCA", 4));
        Ask(2);
        EXPECT_EQ(Tessaline::Engine::kVeskClass.kind, Tessaline::kPlayer);
        Tessaline::Instance& instance = Create(AddHost());
        EXPECT_EQ(Quib::Library::Get()->GetProduct().GetFlavour(), Tessaline::kPlayer) << "the instance passes it on";
        EXPECT_TRUE(Tessaline::IsPlayer());
        EXPECT_EQ(As<u64>(Ask(11)), u64(0x000000FAu) << 32 | Strova::Key("Lirrow").value);

        // Key 9 then builds the player view, and the group views stand on it.
        Testing::FakeEditor editor;
        // Has to exist before key 9 initialises the view: with no view library no editor factories
        // are registered, and the search for "Group" below would find nothing.
        Testing::FakeModuleViews views;
        Strova::Reference<Strova::Object> main(new (Heap()) Strova::Object());
        // Key 9 takes two pointers in a row, the instance and then the main object: 16 bytes with
        // 8-byte pointers.
        void* arguments[2] = {&instance, main.Get()};
        const Bytes view = Ask(9, arguments, 16);
        EXPECT_EQ(editor.calls, (std::vector<std::string>{"player view"}));
        ASSERT_EQ(view.size(), 8u);
        EXPECT_EQ(As<Strova::Object*>(view), editor.views.back().Get());
        Tessaline::EditorFactory* group =
            Tessaline::AquireEditorFactories(instance.GetNetwork()).GetValue().SearchValue(Strova::Key("Group").value);
        ASSERT_NE(group, nullptr);
        (*group)(instance.GetRoot());
        EXPECT_EQ(views.calls.back().with, editor.views.back().Get());

        // Neither the product nor the instance is made again, so the setting must be looked up at
        // each question. Only the upper half of key 11's answer changes with it.
        StoreFlag(Tessaline::kPlayer, false);
        EXPECT_FALSE(Tessaline::IsPlayer());
        EXPECT_EQ(As<u64>(Ask(11)), u64(0x32B3AB20u) << 32 | Strova::Key("Lirrow").value);
    };
    // The exit code carries the result: 0 only if no failure was recorded. std::exit skips the
    // rest of the test, TearDown included, so TearDown is called and the home folder removed by
    // hand. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            // The child's own report is not forwarded: its failures go to its error output,
            // which the parent shows.
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                checks();
            }
            for (int i = 0; i < failures.size(); ++i)
                std::fprintf(stderr, "%s:%d: %s\n", failures.GetTestPartResult(i).file_name(),
                             failures.GetTestPartResult(i).line_number(), failures.GetTestPartResult(i).message());
            TearDown();
            std::error_code ignored;
            std::filesystem::remove_all(home.Path(), ignored);
            std::exit(failures.size() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The fake logs calls in order: the browser is made after the root view has been set up, and only
// then attached to the main view as a pane.
TEST_F(ProductDispatcher, TheRootViewCarriesThePluginBrowserAsASidePane)
{
    Tessaline::Instance& instance = Create(AddHost());
    Testing::FakeEditor editor;
    Strova::Reference<Testing::FakeEditor::View> main(new (Heap()) Testing::FakeEditor::View("main"));
    void* arguments[2] = {&instance, main.Get()};
    const Bytes view = Ask(9, arguments, 16);
    const std::string browser = std::string("plugin browser root view") + (kFx ? " effects" : "");
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"root view", "main style main", "nimbrel extensions", browser,
                                                      "side pane main " + browser + " PluginBrowser"}));
    // The first view made is the root view. The browser comes later and must not be what is
    // returned.
    EXPECT_EQ(As<Strova::Object*>(view), editor.views.front().Get());
    const auto& importers = Tessaline::AquireImporters(instance.GetNetwork()).GetValue();
    // The "tsfx" importer is added by InitaliseView, so finding it shows that key 9 ran that too;
    // -1 means not found.
    EXPECT_NE(importers.Search(Strova::ArrayViewOfType<const wchar_t>(L"tsfx")), -1) << "the view was initialised";
}

// The release must be logged by the time Undo returns. The inner block ends the first fake before
// the one without a model is made, whose log then has no release, as no action was opened.
TEST_F(ProductDispatcher, UndoStepsKeepOneBulkActionWhileTheyRun)
{
    Tessaline::Instance& instance = Create(AddHost());
    {
        Testing::FakeEditor editor;
        instance.Undo();
        EXPECT_EQ(editor.calls, (std::vector<std::string>{"bulk action", "bulk action released"}));
    }
    // A network without a structure model: nothing is opened, nothing fails.
    Testing::FakeEditor bare(false);
    instance.Redo();
    EXPECT_EQ(bare.calls, (std::vector<std::string>{"bulk action"}));
}

TEST_F(ProductDispatcher, TheComponentFactoryMakesTheFiveListedClasses)
{
    Tessaline::Instance& instance = Create(AddHost());
    Zove::Core::Access* access = &instance.GetRoot().GetOwnAccess();
    for (const char* name : {"ParameterSet", "Tessaline::StrovaVM", "Tessaline::Macros", "PeakInfo", "EmulatedClock",
                             "Tessaline::Other"})
    {
        // Three 8-byte words: the address of the access object, the class key and the key "x". The
        // address is copied in as bytes.
        u64 arguments[3] = {0, Strova::Key(std::string_view(name)).value, Strova::Key("x").value};
        std::memcpy(&arguments[0], &access, 8);
        auto* made = As<Zove::Component*>(Ask(Strova::Key("CreateComponent"), arguments, 24));
        Strova::Reference<Zove::Component, false> held(made);
        EXPECT_EQ(made != nullptr, std::string(name) != "Tessaline::Other") << name;
    }
    // As also checks the size, so a refusal must still answer eight bytes, a null pointer, and not
    // an empty array.
    EXPECT_EQ(As<Zove::Component*>(Ask(Strova::Key("CreateComponent"), nullptr, 0)), nullptr) << "short arguments";
}

TEST_F(ProductDispatcher, TheScriptContentFolderEndsWithItsSlash)
{
    Create(AddHost());
    // Keeps the low byte of each two-byte unit, which is enough for the plain ASCII paths compared
    // here.
    auto text = [](const Bytes& units)
    {
        std::string s;
        for (size_t i = 0; i + 1 < units.size(); i += 2)
            s.push_back(char(units[i]));
        return s;
    };
    EXPECT_EQ(text(Ask(0xEA63D285u)), home.Native("shared/") + "Morvaine/Tessaline/StrovaVM/alpha1/");
    // "/x/" as UTF-16, low byte first: three units, six bytes. A stored text replaces the whole
    // default, the fixed tail included.
    const u8 chosen[] = {'/', 0, 'x', 0, '/', 0};
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Tessaline::kScriptContentPath,
                               Strova::ArrayViewOfType<const u8>(chosen, 6));
    EXPECT_EQ(text(Ask(0xEA63D285u)), "/x/");
    // Storing nothing differs from having no setting: the answer is then empty and does not fall
    // back to the default folder.
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Tessaline::kScriptContentPath, {});
    EXPECT_TRUE(Ask(0xEA63D285u).empty()) << "an empty stored text";
}

// The default folder goes out as UTF-16, as the setting is read back: the basic plane unit for unit,
// a character beyond it as its surrogate pair.
TEST_F(ProductDispatcher, TheDefaultScriptContentFolderIsUtf16)
{
    Create(AddHost());
    // U+30EB fits one unit, sent as EB 30. U+1F941 does not: less 0x10000 it is 0xF941, whose
    // upper bits 0x3E give D83E and whose lower ten bits 0x141 give DD41.
    struct Case
    {
        const wchar_t* shared;
        Bytes head;
    } cases[] = {
        {L"/h\u00e9\u30eb/", {'/', 0, 'h', 0, 0xE9, 0, 0xEB, 0x30, '/', 0}},
        {L"/\U0001F941x/", {'/', 0, 0x3E, 0xD8, 0x41, 0xDD, 'x', 0, '/', 0}},
    };
    for (const Case& c : cases)
    {
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, Strova::ArrayViewOfType<const wchar_t>(c.shared));
        const Bytes units = Ask(0xEA63D285u);
        // Stops here on a short answer, as the next line would otherwise step past its end.
        ASSERT_GE(units.size(), c.head.size());
        EXPECT_EQ(Bytes(units.begin(), units.begin() + c.head.size()), c.head) << Narrow(WText(c.shared));
    }
    // The loop leaves the path at the last case's folder, so the fixture's own is put back.
    Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, Folder("shared/").GetView());
}

TEST_F(ProductDispatcher, NetworkBindingsGetTheGroupLevelNamesForMainThreadSets)
{
    Create(AddHost());
    Strova::Reference<Strova::Object> network = ZoveVM::AquireLibrary();
    const u32 tessaline = Strova::Key("Tessaline").value;
    for (ZoveVM::Domain domain : {ZoveVM::kProgramDomain, ZoveVM::kProcessorDomain})
    {
        // A new set for each domain, so that a name bound for one cannot be found in the other.
        // The core names go in before the product's.
        Strova::Reference<Strova::VM::TBindings> set = Strova::VM::TBindings::Create();
        Strova::VM::BindCore(*set);
        TessalineVM::Bind(domain, *set);
        const Strova::VM::Detail::Bindings& b = *set;
        // "Snapshots" is the group layer's, for the program and view sets only; the morpher for all.
        EXPECT_EQ(b.SearchType(Strova::VM::MakeKey(tessaline, Strova::MakeView("Snapshots"))) != nullptr,
                  domain == ZoveVM::kProgramDomain);
        EXPECT_NE(b.SearchType(Strova::VM::MakeKey(tessaline, Strova::MakeView("ParameterMorpher"))), nullptr);
        EXPECT_NE(b.SearchType(Strova::VM::MakeKey(tessaline, Strova::MakeView("LFO"))), nullptr);
    }
}
