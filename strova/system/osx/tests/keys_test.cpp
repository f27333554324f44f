/*
 * Feeds the application object characters, key events and modifier changes and reads back what a
 * logging window client was told. KeyPress maps the unmodified character to a code, reports the
 * press, may type a character, and returns whether the event was consumed; on false the caller
 * offers the key to the menu. The object remembers held keys, modifiers and the last event between
 * calls, so the table of presses releases each key before its next case.
 */
#include "strova/system/osx/tests/app_test_product.h"
#include "strova/system/osx/keys.h"

#include <string>
#include <utility>

namespace AppTest
{
namespace
{
// A window client that logs the key calls and handles keys as told.
class KeyClient final : public Strova::System::Detail::NullWindowClient
{
public:
    bool handles = true;
    std::vector<std::string> calls;

    bool OnKeyPress(KeyCode code, bool repeat) override
    {
        calls.push_back("press " + std::to_string(code) + (repeat ? " repeat" : ""));
        return handles;
    }
    void OnKeyRelease(KeyCode code) override { calls.push_back("release " + std::to_string(code)); }
    bool OnCharacter(wchar_t c) override
    {
        calls.push_back("char " + std::to_string(static_cast<u32>(c)));
        return true;
    }
};

using Keys = AppFixture;

// Letters run on from 44, so Z is 44 + 25 = 69, and digits from 32. 0xF704 gives 1 and 0xF70F,
// eleven further on, 12. Printability is separate from having a code: 0xE9 has code 0 yet can be
// typed, while 13 has code 14 and cannot.
TEST_F(Keys, TableMapsCharactersToCodesAndPrintability)
{
    struct Case
    {
        wchar_t c;
        u32 code;
        bool printable;
    } cases[] = {
        {L'0', 32, true},    {L'9', 41, true},    {L'a', 44, true},    {L'Z', 69, true},
        {L' ', 16, true},    {L'+', 31, true},    {L'-', 30, true},    {L'/', 28, true},
        {L'*', 29, true},    {L'=', 43, true},    {L'[', 70, true},    {L'}', 71, true},
        {1, 0, false},       {3, 14, false},      {9, 13, false},      {25, 13, false},
        {13, 14, false},     {27, 15, false},     {127, 17, false},    {0xF704, 1, false},
        {0xF70F, 12, false}, {0xF700, 24, false}, {0xF703, 27, false}, {0xF729, 20, false},
        {0xF72B, 21, false}, {0xF72C, 22, false}, {0xF72D, 23, false}, {0xF746, 18, false},
        {0xF728, 19, false}, {0xF710, 0, false},  {0xF711, 0, false},  {0xE9, 0, true},
        {L'!', 0, true},     {0x1F600, 0, true},
    };
    for (const Case& c : cases)
    {
        OSX::App::KeyEntry entry = GetApp().TranslateKey(c.c);
        EXPECT_EQ(static_cast<u32>(Get<0>(entry)), c.code) << static_cast<u32>(c.c);
        EXPECT_EQ(Get<1>(entry), c.printable) << static_cast<u32>(c.c);
    }
}

TEST_F(Keys, PressesReachTheClientOnceAndTypeOnlyPrintableUnmodifiedKeys)
{
    KeyClient client;
    OSX::App& app = GetApp();
    double t = 1;
    struct Case
    {
        const char* name;
        u8 modifiers;
        KeyEvent event;
        bool handles;
        bool consumed;
        std::vector<std::string> calls;
    } cases[] = {
        {"a", 0, {L'a', L'a', true, 0, false}, true, true, {"press 44", "char 97"}},
        {"shift a", kModifierShift, {L'A', L'A', true, 0, false}, true, true, {"press 44", "char 65"}},
        {"return", 0, {13, 13, true, 0, false}, true, true, {"press 14"}},
        {"e acute", 0, {0xE9, 0xE9, true, 0, false}, true, true, {"press 0", "char 233"}},
        {"unhandled a is still taken", 0, {L'a', L'a', true, 0, false}, false, true, {"press 44"}},
        {"repeat", 0, {L'b', L'b', true, 0, true}, true, true, {"press 45 repeat", "char 98"}},
        {"command q, unhandled, goes to the menu",
         kModifierCommand,
         {L'q', L'q', true, 0, false},
         false,
         false,
         {"press 60"}},
        {"command q, handled", kModifierCommand, {L'q', L'q', true, 0, false}, true, true, {"press 60"}},
        {"no characters", 0, {0, 0, false, 0, false}, true, false, {}},
    };
    for (Case& c : cases)
    {
        client.calls.clear();
        client.handles = c.handles;
        // Set directly, because UpdateModifiers would add a press 0 of its own to the log.
        app.m_modifiers = c.modifiers;
        // The two command q cases hold the same event in every other field, so the rising
        // timestamp marks the second as a new one.
        c.event.timestamp = t++;
        EXPECT_EQ(app.KeyPress(client, c.event), c.consumed) << c.name;
        EXPECT_EQ(client.calls, c.calls) << c.name;
        // The same event offered again (as key, after key equivalent) is not passed on twice.
        client.calls.clear();
        // The repeated offer must return the first answer: a command q that the client declined
        // has to stay declined, or the menu would not get it.
        EXPECT_EQ(app.KeyPress(client, c.event), c.event.unmodified ? c.consumed : false) << c.name;
        EXPECT_TRUE(client.calls.empty()) << c.name;
        // Several cases press the same key again, and a press of a key still held would not count
        // as new.
        app.KeyRelease(client, c.event.unmodified);
    }
}

TEST_F(Keys, ReleasesFollowPressesAndModifiersReportAsKeyZero)
{
    KeyClient client;
    OSX::App& app = GetApp();
    // Option and a: the release is mapped from the unmodified character, like the press.
    app.UpdateModifiers(client, kModifierOption);
    app.KeyPress(client, {L'a', 0xE5, true, 10, false});
    app.KeyRelease(client, L'a');
    app.KeyRelease(client, L'a');
    app.UpdateModifiers(client, 0);
    EXPECT_EQ(client.calls,
              (std::vector<std::string>{"press 0", "press 44", "char 229", "release 44", "release 0"}));

    client.calls.clear();
    // The bits add up, 1 + 8 = 9. Three updates give two presses: adding Command to a held Shift
    // is one more press, and repeating the same bits is none.
    app.UpdateModifiers(client, kModifierShift);
    EXPECT_EQ(GetModifierKeys(), 1);
    app.UpdateModifiers(client, kModifierShift | kModifierCommand);
    EXPECT_EQ(GetModifierKeys(), 9);
    app.UpdateModifiers(client, kModifierShift | kModifierCommand);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"press 0", "press 0"}));
    // Bits 17 and 20 translate to 1 + 8, and bit 16 adds nothing.
    EXPECT_EQ(ModifierBitsFromNative(1u << 17 | 1u << 20 | 1u << 16), 9);

    client.calls.clear();
    // ProcessKey takes a code directly and passes on changes alone: down twice and up twice give
    // one press and one release.
    app.ProcessKey(client, kKeyF1, true, false);
    app.ProcessKey(client, kKeyF1, true, false);
    app.ProcessKey(client, kKeyF1, false, false);
    app.ProcessKey(client, kKeyF1, false, false);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"press 1", "release 1"}));
}

TEST_F(Keys, ControlQNotTakenByTheWindowQuitsThroughTheMenu)
{
    NS_AppDelegate delegate;
    Platform::Runloop::Application& application = Platform::Runloop::Application::Shared();
    application.SetDelegate(&delegate);
    application.Main(0, nullptr);
    KeyClient client;
    client.handles = false;
    OSX::App& app = GetApp();
    app.UpdateModifiers(client, kModifierCommand); // the Control key on Linux
    // 17 is the character that Control and q produce. The menu is asked with the unmodified q, and
    // only after the window declined it.
    KeyEvent q{L'q', 17, true, 50, false};
    if (!app.KeyPress(client, q)) application.PerformKeyEquivalent(q.unmodified, GetModifierKeys());
    EXPECT_TRUE(application.IsTerminated());
    Strova::System::exit();
}

// Cmd is replaced only as a whole word, and a slash pair naming both keys collapses, so Ctrl/Cmd
// and Cmd/Ctrl each become one Ctrl. The empty text and Cm are shorter than the word and must come
// back untouched.
TEST(KeyNames, TheCommandKeyIsNamedAsThisKeyboardNamesItAndNothingElseChanges)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Keyboard: Cmd+Z", L"Keyboard: Ctrl+Z"},
        {L"Keyboard: Cmd+Shift+S", L"Keyboard: Ctrl+Shift+S"},
        {L"Right/Cmd-click to reset", L"Right/Ctrl-click to reset"},
        {L"Drag with Ctrl/Cmd or Alt for x/y axis lock", L"Drag with Ctrl or Alt for x/y axis lock"},
        {L"Cmd/Ctrl+A", L"Ctrl+A"},
        {L"Cmd", L"Ctrl"},
        // Not the word: inside or at the start of another.
        {L"Cmds and xCmd and Cmdline", L"Cmds and xCmd and Cmdline"},
        {L"Keyboard: Ctrl+Y", L"Keyboard: Ctrl+Y"},
        {L"", L""},
        {L"Cm", L"Cm"},
    };
    for (const auto& [text, named] : cases)
    {
        const Strova::Array<wchar_t> got = Strova::System::NameCommandKey(Strova::MakeView(text));
        EXPECT_EQ(std::wstring(got.GetData(), got.GetSize()), std::wstring(named));
    }
}
} // namespace
} // namespace AppTest
