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
    g_enableretina = false;
    EXPECT_EQ(GetMaxDpiFactor(), 1);

    display.Reconfigure({{0, 0, 1440.9, 900, 1}, {-1280.5, 10, 1280, 1024, 1}});
    EXPECT_EQ(GetScreen(1), (Rect<int>{-1280, 10, 1280, 1024}));
    EXPECT_EQ(GetScreen(0), (Rect<int>{0, 0, 1440, 900}));
    EXPECT_EQ(GetScreen(GetNumScreen()), (Rect<int>{}));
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
    EXPECT_TRUE(GetClipboard() == Array<wchar_t>(L"Gr\u00FC\u00DFe \U0001D11E").GetView());
    clipboard.text.reset();
    EXPECT_TRUE(GetClipboard().Empty());
}
} // namespace
} // namespace AppTest
