/*
 * Checks the translations between X11's terms and the program's own as plain function calls, with
 * no server running. Key symbols, state masks and press times go in as constants, and the results
 * are compared with fixed tables or sent back through the inverse function. The click counter is
 * the one object that carries state between calls, so the order of its presses matters. The cursor
 * test reads real PNG files from the source tree and depends on their pixel sizes.
 */
#include "platform/windowing/cursor_image.h"
#include "platform/windowing/input_map.h"
#include "platform/windowing/windowing.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/X.h>
#include <X11/keysym.h>

#include <fstream>

namespace Platform::Windowing
{
namespace
{
// Keys that type ordinary text give 0. F13 at 0xF710 is twelve above F1 at 0xF704, so the function
// keys run on without a gap. Return and the keypad's Enter stay distinct as 13 and 3.
TEST(InputMap, FunctionAndEditingKeysBecomeTheirCharacters)
{
    struct Case
    {
        unsigned long keysym;
        char32_t character;
    } cases[] = {
        {XK_F1, kF1Key},
        {XK_F12, kF1Key + 11},
        {XK_F13, 0xF710},
        {XK_BackSpace, 127},
        {XK_Delete, kDeleteKey},
        {XK_KP_Delete, kDeleteKey},
        {XK_Return, 13},
        {XK_KP_Enter, 3},
        {XK_Tab, 9},
        {XK_ISO_Left_Tab, 25},
        {XK_Escape, 27},
        {XK_Up, kUpArrowKey},
        {XK_KP_Down, kDownArrowKey},
        {XK_Left, kLeftArrowKey},
        {XK_Right, kRightArrowKey},
        {XK_Home, kHomeKey},
        {XK_End, kEndKey},
        {XK_Prior, kPageUpKey},
        {XK_Next, kPageDownKey},
        {XK_Insert, kHelpKey},
        {XK_a, 0},
        {XK_space, 0},
        {XK_eacute, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FunctionKeyCharacter(c.keysym), c.character) << std::hex << c.keysym;
}

TEST(InputMap, ModifierStateBecomesFlags)
{
    EXPECT_EQ(FlagsFromState(ShiftMask), kFlagShift);
    EXPECT_EQ(FlagsFromState(ControlMask), kFlagCommand) << "Control stands for Command";
    EXPECT_EQ(FlagsFromState(Mod1Mask), kFlagOption);
    EXPECT_EQ(FlagsFromState(Mod4Mask), kFlagControl);
    EXPECT_EQ(FlagsFromState(LockMask | Mod2Mask | Button1Mask), 0u) << "locks and buttons are no modifiers";

    // A result of 0 is ambiguous, which is why there is a second output: Caps Lock has no state
    // bit here but is a modifier, while q is neither.
    bool isModifier = false;
    EXPECT_EQ(StateBitOfKey(XK_Shift_R, isModifier), unsigned(ShiftMask));
    EXPECT_TRUE(isModifier);
    EXPECT_EQ(StateBitOfKey(XK_Control_L, isModifier), unsigned(ControlMask));
    EXPECT_EQ(StateBitOfKey(XK_Super_L, isModifier), unsigned(Mod4Mask));
    EXPECT_EQ(StateBitOfKey(XK_Caps_Lock, isModifier), 0u);
    EXPECT_TRUE(isModifier);
    EXPECT_EQ(StateBitOfKey(XK_q, isModifier), 0u);
    EXPECT_FALSE(isModifier);
}

TEST(InputMap, Utf8BothWays)
{
    std::u32string text = U"a\u00e9\u20ac\U0001F3B9";
    EXPECT_EQ(DecodeUtf8(EncodeUtf8(text)), text);
    // The four characters take one, two, three and four bytes, so each sequence length is covered.
    EXPECT_EQ(EncodeUtf8(text), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9");
    // Bytes that start no valid sequence stand for themselves.
    EXPECT_EQ(DecodeUtf8("\xff\xc3"), (std::u32string{0xFF, 0xC3}));
    // C0 AF would be a two-byte form of "/", and ED A0 80 below would be U+D800. Neither is valid
    // UTF-8, so each byte comes out as its own character.
    EXPECT_EQ(DecodeUtf8("\xc0\xaf"), (std::u32string{0xC0, 0xAF})) << "overlong";
    EXPECT_EQ(DecodeUtf8("\xed\xa0\x80"), (std::u32string{0xED, 0xA0, 0x80})) << "surrogate";
}

TEST(InputMap, ClicksCountWhenCloseInTimeAndPlace)
{
    // Presses give button, time in milliseconds, x and y. Gaps of 200 and 300 continue the count,
    // while one of 500 starts again at 1.
    ClickCounter clicks;
    EXPECT_EQ(clicks.Press(1, 1000, 10, 10), 1);
    EXPECT_EQ(clicks.Press(1, 1200, 12, 9), 2);
    EXPECT_EQ(clicks.Press(1, 1500, 12, 9), 3);
    EXPECT_EQ(clicks.Press(1, 2000, 12, 9), 1) << "too late";
    // Soon enough at 100 ms, but 18 pixels away.
    EXPECT_EQ(clicks.Press(1, 2100, 30, 9), 1) << "too far";
    EXPECT_EQ(clicks.Press(3, 2200, 30, 9), 1) << "another button";
    // Button 1 was last pressed here 200 ms ago, yet the press of button 3 in between has broken
    // the series.
    EXPECT_EQ(clicks.Press(1, 2300, 30, 9), 1);
}

TEST(InputMap, UriListsOfLocalFiles)
{
    // Three entries survive: an empty host, "localhost" and the form with a single slash. The
    // comment, the http link, the foreign host, the blank line and the path with an escaped null
    // byte are dropped. A bare line feed ends an entry as well as CR LF does.
    EXPECT_EQ(ParseUriList(
                  "# comment\r\nfile:///tmp/a.wav\r\nfile://localhost/tmp/b%20c.wav\nhttp://x/y\r\n"
                  "file://elsewhere.example/tmp/d.wav\r\nfile:/tmp/e%c3%a9.wav\r\n\r\nfile:///tmp/%00x\r\n"),
              (std::vector<std::string>{"/tmp/a.wav", "/tmp/b c.wav", "/tmp/e\xc3\xa9.wav"}));
    // A "%", "#" or "?" in a name has to be escaped, or it would be read back as an escape, a
    // fragment or a query.
    std::vector<std::string> paths = {"/tmp/two words.wav", "/tmp/100%.aif", "/tmp/\xc3\xa9#?.wav"};
    std::string list = MakeUriList(paths);
    EXPECT_EQ(list.substr(0, list.find('\n') + 1), "file:///tmp/two%20words.wav\r\n");
    EXPECT_EQ(ParseUriList(list), paths);
    EXPECT_TRUE(ParseUriList("").empty());
    EXPECT_TRUE(ParseUriList("file:").empty());
}

TEST(InputMap, CursorImagesDecode)
{
    struct Case
    {
        const char* file;
        unsigned width, height;
    } cases[] = {{"hand.png", 20, 20},      {"hand@2x.png", 40, 40},  {"move.png", 18, 18},
                 {"topdown.png", 8, 16},    {"leftright.png", 16, 8}, {"northeast.png", 12, 12},
                 {"northwest.png", 12, 12}, {"zoom.png", 20, 20},     {"zoom@2x.png", 40, 40}};
    for (const Case& c : cases)
    {
        std::ifstream file(std::string(Testing::SourceDir()) + "/strova/file/resources/platform/cursors/" +
                               c.file,
                           std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::optional<RgbaImage> image =
            DecodePng(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->width, c.width) << c.file;
        EXPECT_EQ(image->height, c.height) << c.file;
        // Four bytes a pixel with no padding between rows: 20 x 20 gives 1600.
        EXPECT_EQ(image->rgba.size(), std::size_t(c.width) * c.height * 4);
    }
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    EXPECT_FALSE(DecodePng(junk, sizeof junk));
    EXPECT_FALSE(DecodePng(nullptr, 0));
}
} // namespace
} // namespace Platform::Windowing
