// The product sheet's menu drawn on Mesa under Xvfb and read back: the entry a popup selects as
// its current value reads in the sheet's orange, with the pointer away and under it, while the
// options keep their circles and a folder whose sub-menu is open keeps its grey text and ">".
#include "app/ui/tests/product_sheet_mesa.h"
#include "strova/glx/menu.h"
#include "strova/glx/utilities.h"

#include <string>

namespace
{
using namespace Strova;

class MenuMarksMesa : public WidgetTest::ProductSheetMesa
{
protected:
    static constexpr int kWidth = 400, kHeight = 300;

    MenuMarksMesa() : ProductSheetMesa("menumarks") {}
    void TearDown() override
    {
        if (menu.Get() && menu->IsOpen()) menu->Detach();
        sub = Reference<RAZ::Menu>();
        menu = Reference<RAZ::Menu>();
        ProductSheetMesa::TearDown();
    }

    struct Ink
    {
        int orange = 0, light = 0;
        // The bounds of the light ink.
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    };
    // The ink of the entry's row between x0 and x1 points from its left edge.
    Ink InkOf(const std::string& canvas, const RAZ::Object& entry, int x0, int x1) const
    {
        const RAZ::Rect r = RAZ::GetAbsRect(entry);
        Ink ink;
        for (int y = int(r.origin.y) + 2; y < int(r.origin.y + r.size.height) - 2; ++y)
            for (int x = int(r.origin.x) + x0; x < int(r.origin.x) + x1; ++x)
            {
                const auto* p = reinterpret_cast<const u8*>(canvas.data()) + 3 * (size_t(y) * kWidth + size_t(x));
                if (p[0] > 150 && p[0] - p[2] > 90 && p[1] > 90) ++ink.orange;
                if (p[0] > 120 && std::abs(p[0] - p[2]) < 12)
                {
                    ++ink.light;
                    ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
                }
            }
        return ink;
    }
    static int Grey(const std::string& canvas, int x, int y) { return u8(canvas[3 * (size_t(y) * kWidth + size_t(x))]); }

    Reference<RAZ::Menu> menu, sub;
};

TEST_F(MenuMarksMesa, TheCurrentEntryReadsInOrangeOptionsAndOpenFoldersKeepTheirLook)
{
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    Do({"mousemove", "--window", WindowId(), std::to_string(kWidth - 5), std::to_string(kHeight - 5)});
    ASSERT_TRUE(Delivered());

    menu = RAZ::Menu::Create();
    menu->SetStyle(*product->menu);
    const auto text = [](const wchar_t* t) { return ArrayViewOfType<const wchar_t>(t, u32(std::wcslen(t))); };
    RAZ::Object& plain = menu->AddItem(text(L"Quarter"), 0);
    RAZ::Object& current = menu->AddItem(text(L"Eighth"), 0);
    RAZ::Select(current, true);
    RAZ::Object& off = RAZ::AddMenuOption(*menu, text(L"Loop"), false);
    RAZ::Object& on = RAZ::AddMenuOption(*menu, text(L"Sync"), true);
    RAZ::Menu& more = menu->AddSubMenu(text(L"More"), 0);
    sub = Reference<RAZ::Menu>(&more);
    more.AddItem(text(L"Triplet"), 0);
    RAZ::Object* folder = static_cast<RAZ::Object*>(menu->GetContent().GetLastChild());
    menu->Open(*window, RAZ::Point(20, 20));
    ASSERT_TRUE(Until([&] { return menu->IsOpen() && !RAZ::library->player.listener.IsConnected(); }));
    ASSERT_TRUE(menu->OpenSubMenu(*folder));
    ASSERT_TRUE(Until([&] { return more.IsOpen() && !RAZ::library->player.listener.IsConnected(); }));
    ASSERT_TRUE(folder->CheckState(RAZ::Object::kSelected)) << "the menu marks the open folder";

    const float width = RAZ::GetAbsRect(plain).size.width;
    ASSERT_GT(width, 60.0f);
    const int w = int(width);
    std::string canvas = SettledCanvas(kWidth);

    EXPECT_GT(InkOf(canvas, current, 0, w).orange, 20) << "the current entry's text is orange";
    const Ink plainInk = InkOf(canvas, plain, 0, w);
    EXPECT_EQ(plainInk.orange, 0);
    EXPECT_GT(plainInk.light, 20) << "the other entry's text stays grey";

    // The options: no orange, a ring at the right that the selected one fills.
    for (const RAZ::Object* option : {&off, &on})
    {
        const bool filled = option == &on;
        SCOPED_TRACE(filled ? "Sync" : "Loop");
        EXPECT_EQ(InkOf(canvas, *option, 0, w).orange, 0);
        EXPECT_GT(InkOf(canvas, *option, 0, w - 26).light, 20) << "its text";
        const Ink mark = InkOf(canvas, *option, w - 24, w - 4);
        ASSERT_GT(mark.light, 4) << "its circle";
        const int cx = (mark.left + mark.right) / 2, cy = (mark.top + mark.bottom) / 2;
        if (filled)
            EXPECT_GT(Grey(canvas, cx, cy), 150) << "filled";
        else
            EXPECT_LT(Grey(canvas, cx, cy), 100) << "a ring";
    }

    // The open folder keeps its grey text and its ">" at the right.
    const Ink folderText = InkOf(canvas, *folder, 0, w - 24);
    EXPECT_EQ(InkOf(canvas, *folder, 0, w).orange, 0);
    EXPECT_GT(folderText.light, 10);
    const Ink arrow = InkOf(canvas, *folder, w - 24, w - 4);
    EXPECT_GT(arrow.light, 4) << "its \">\"";

    // Under the pointer the current entry lights as any does and keeps its orange.
    const RAZ::Rect at = RAZ::GetAbsRect(current);
    Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width / 2)),
        std::to_string(int(at.origin.y + at.size.height / 2))});
    ASSERT_TRUE(Until([&] { return current.CheckState(RAZ::Object::kHover); }));
    canvas = SettledCanvas(kWidth);
    EXPECT_GT(InkOf(canvas, current, 0, w).orange, 20) << "orange under the pointer";
    const int margin = int(at.origin.x) + 3, middle = int(at.origin.y + at.size.height / 2);
    EXPECT_GT(Grey(canvas, margin, middle), Grey(canvas, int(RAZ::GetAbsRect(plain).origin.x) + 3, middle - int(at.size.height)) + 10)
        << "lit as the pointer lights an entry";
}
} // namespace
