/*
 * Puts screens and clipboard contents on the fakes and checks what the toolkit reads from them.
 * Reconfigure replaces the whole screen list, after which the scale, height and rectangle queries
 * must answer for the new one. FitToScreens takes its screens as an argument, so its cases share
 * one arrangement read once from the fake. Clipboard text is checked twice, as the UTF-8 bytes the
 * fake holds and as the text read back.
 */
#include "strova/system/osx/tests/app_test_product.h"

#include "strova/system/osx/clipboard.h"
#include "strova/system/osx/screen.h"

namespace AppTest
{
namespace
{
using Screens = AppFixture;
using Platform::Display::Screen;

TEST_F(Screens, SmallestScaleAndLargestHeightOverAllScreens)
{
    // The scale is the smallest one, capped at 2, and 2 is also the answer without screens.
    // Heights lose their fraction: 900.75 and 1440.5 give 1440.
    struct Case
    {
        const char* name;
        std::vector<Screen> screens;
        s32 scale;
        s32 height;
    } cases[] = {
        {"one 1x", {{0, 0, 1440, 900, 1}}, 1, 900},
        {"2x and 1x", {{0, 0, 1440, 900, 2}, {1440, 0, 2560, 1440, 1}}, 1, 1440},
        {"two 2x", {{0, 0, 1440, 900, 2}, {0, 900, 1440, 900, 2}}, 2, 900},
        {"3x is capped", {{0, 0, 1280, 800, 3}}, 2, 800},
        {"the taller is not the main", {{0, 0, 1440, 900.75, 1}, {-2560, 0, 2560, 1440.5, 1}}, 1, 1440},
        {"none", {}, 2, 0},
    };
    g_enableretina = true;
    for (const Case& c : cases)
    {
        display.Reconfigure(c.screens);
        EXPECT_EQ(GetApp().GetSmallestBackingScale(), c.scale) << c.name;
        EXPECT_EQ(GetApp().GetLargestScreenHeight(), c.height) << c.name;
        EXPECT_EQ(GetMaxDpiFactor(), c.scale) << c.name;
        EXPECT_EQ(GetNumScreen(), c.screens.size()) << c.name;
    }
    // The last case left no screens, for which the factor was 2, so the 1 comes from the switch
    // alone.
    g_enableretina = false;
    EXPECT_EQ(GetMaxDpiFactor(), 1);

    // Fractions are cut toward zero, so -1280.5 becomes -1280 and not -1281.
    display.Reconfigure({{0, 0, 1440.9, 900, 1}, {-1280.5, 10, 1280, 1024, 1}});
    EXPECT_EQ(GetScreen(1), (Rect<int>{-1280, 10, 1280, 1024}));
    EXPECT_EQ(GetScreen(0), (Rect<int>{0, 0, 1440, 900}));
    // An index one past the last screen gives an empty rectangle.
    EXPECT_EQ(GetScreen(GetNumScreen()), (Rect<int>{}));
}

// Window rectangles come back on the screen that shows most of them, no larger than it when
// they may shrink; one that fits stays as it was.
TEST_F(Screens, WindowsAreFittedOntoTheScreenThatShowsMostOfThem)
{
    // A second screen right of a 1024 x 600 main one, bottoms level (it reaches 480 higher),
    // and a third below the main one.
    display.Reconfigure({{0, 0, 1024, 600, 1}, {1024, 0, 1920, 1080, 1}, {0, -768, 1366, 768, 1}});
    // Tops are measured downward from the main screen's top: 600 - (0 + 1080) = -480 for the
    // second, 600 - (-768 + 768) = 600 for the third.
    const std::vector<Rect<int>> screens = GetScreensFromTop();
    ASSERT_EQ(screens, (std::vector<Rect<int>>{{0, 0, 1024, 600}, {1024, -480, 1920, 1080}, {0, 600, 1366, 768}}));
    struct Case
    {
        const char* what;
        Rect<float> rect;
        bool shrink;
        Rect<float> fitted;
    } cases[] = {
        {"fits the main screen", {40, 30, 640, 480}, true, {40, 30, 640, 480}},
        {"larger than the main screen", {128, 64, 1152, 720}, true, {0, 0, 1024, 600}},
        {"larger, and may not shrink: its top-left corner on the screen", {128, 64, 1152, 720}, false, {0, 0, 1152, 720}},
        {"past the right edge of the second", {2800, 100, 640, 480}, true, {2304, 100, 640, 480}},
        {"mostly on the second, too tall for it", {1900, -500, 900, 1200}, true, {1900, -480, 900, 1080}},
        {"on the third screen, past its bottom", {100, 1200, 640, 480}, true, {100, 888, 640, 480}},
        {"on no screen: the main one", {-3000, -2000, 640, 480}, true, {0, 0, 640, 480}},
        {"above the main screen, left of the second: the main one", {-100, -300, 200, 200}, true, {0, 0, 200, 200}},
    };
    // The second screen ends at 1024 + 1920 = 2944, so a width of 640 moves left to 2304. The
    // third ends at 600 + 768 = 1368, so a height of 480 moves up to 888.
    for (const Case& c : cases)
        EXPECT_EQ(FitToScreens(c.rect, c.shrink, screens), c.fitted) << c.what;
    EXPECT_EQ(FitToScreens({5, 6, 7, 8}, true, {}), (Rect<float>{5, 6, 7, 8})) << "no screens";
}

using Clipboard = AppFixture;

TEST_F(Clipboard, CarriesAnyTextAsUtf8)
{
    struct Case
    {
        const wchar_t* text;
        const char* utf8;
    } cases[] = {
        {L"abc", "abc"},
        {L"caf\u00E9 \u2211", "caf\xC3\xA9 \xE2\x88\x91"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"", ""},
    };
    for (const Case& c : cases)
    {
        Array<wchar_t> text(c.text);
        SetClipboard(text);
        EXPECT_EQ(clipboard.text, std::string(c.utf8));
        EXPECT_TRUE(GetClipboard() == text.GetView()) << c.utf8;
    }
    // Another program's copy, and a clipboard that holds no text.
    clipboard.text = "Gr\xC3\xBC\xC3\x9F"
                     "e \xF0\x9D\x84\x9E";
    // The literal above is in two pieces because the hex escape \x9F would otherwise swallow the e
    // after it.
    EXPECT_TRUE(GetClipboard() == Array<wchar_t>(L"Gr\u00FC\u00DFe \U0001D11E").GetView());
    // Holding no text differs from holding an empty one in the fake, yet both read back as empty.
    clipboard.text.reset();
    EXPECT_TRUE(GetClipboard().Empty());
}
} // namespace
} // namespace AppTest
