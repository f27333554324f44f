// The kit's sheet drawn by the GLX renderer on Mesa under a private X server, read back from
// the window's canvas: an info row's key and value in their greys, a selected footer button, and
// the ruled rows' lines along their edges.
#include "quib/kit/graphics.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/menu.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/temp_folder.h"

#include <fstream>
#include <functional>

#include <algorithm>

namespace KitMesa
{
using namespace RazTest;

class KitMesaTest : public MesaFixture
{
protected:
    void SetUp() override { SetUpInteractive(); }
    void TearDown() override
    {
        CloseShown();
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // A shown canvas of w x h on black, the kit's sheet and fonts reachable, and the test's own
    // root style of the canvas's size: the window takes its content's. Null without the style.
    const Style* ShowCanvas(int w, int h)
    {
        {
            File::FileSystem::Lock lock(*files);
            File::CreateResourceLocator()->Attach(lock, false);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        std::ofstream(sheets / "root.txt") << "Root: { size: " << w << "," << h << "; };\n";
        const std::string rootPath = sheets / "root.txt";
        const std::wstring wideRoot(rootPath.begin(), rootPath.end());
        const Style* root = RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(wideRoot.data(), u32(wideRoot.size())),
                                                            1.0f, IDE::Client::GetNull())
                                .QueryChildByID(Key("Root"), nullptr);
        OpenShown(w, h);
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
        return root;
    }
    // Runs a frame and hands `check` its grey channel once the canvas is w x h; `seen` says what
    // the frame showed when it is not.
    bool AtNextFrame(int w, int h, std::string& seen, const std::function<bool(const u8*)>& check)
    {
        Pump();
        Core::desktop->OnClock(nullptr);
        Pump();
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        seen = "a frame of " + std::to_string(Get<0>(bitmap).width) + " x " + std::to_string(Get<0>(bitmap).height);
        if (Get<0>(bitmap).width != w || Get<0>(bitmap).height != h) return false;
        return check(Get<1>(bitmap).GetData());
    }

    Testing::TempFolder sheets{"kitmesa"};
};

struct Box
{
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    void Add(int x, int y)
    {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y), ++count;
    }
};

// The pixels of exactly one colour in the band of rows [top, bottom) and columns [left, right).
Box Find(const System::ExportedBitmap& bitmap, int top, int bottom, u8 r, u8 g, u8 b, int left = 0, int right = 1 << 30)
{
    const System::BitmapInfo& info = Get<0>(bitmap);
    const Array<u8>& bytes = Get<1>(bitmap);
    const u32 bpp = System::kBPP[info.format];
    Box box;
    for (int y = std::max(top, 0); y < std::min(bottom, int(info.height)); ++y)
        for (int x = std::max(left, 0); x < std::min(right, int(info.width)); ++x)
        {
            const u8* p = bytes.GetData() + (u32(y) * u32(info.width) + u32(x)) * bpp;
            if (p[0] == r && p[1] == g && p[2] == b) box.Add(x, y);
        }
    return box;
}

TEST_F(KitMesaTest, AnInfoRowAndASelectedFooterButtonInTheSheetsColours)
{
    const Style* rootStyle = ShowCanvas(100, 160);
    ASSERT_NE(rootStyle, nullptr);
    Quib::Graphics& kit = Quib::Graphics::Aquire();
    ASSERT_NE(&kit[Quib::Graphics::kInfo], Strova::Detail::NullInstance<Style>::instance);

    Reference<RAZ::Object> column(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    column->SetAxis(true, false, false, false);
    column->SetStyle(*rootStyle);
    Reference<Quib::InfoRow> row(new (*Strova::Detail::kStandardAllocator) Quib::InfoRow(
        kit, ArrayViewOfType<const wchar_t>(L"Key", 3), ArrayViewOfType<const wchar_t>(L"Value", 5)));
    row->SetParent(*column);
    Reference<RAZ::Object> footer(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    footer->EnableAutoFit(false, true, true);
    footer->SetStyle(kit[Quib::Graphics::kDialogFooter]);
    Reference<RAZ::Button> button(
        new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"OK", 2))));
    button->SetStyle(kit[Quib::Graphics::kDialogButton]);
    button->SetAlignment(kPositioningInline, kOrientationNear, kOrientationCenter);
    RAZ::Select(*button, true);
    button->SetParent(*footer);
    footer->SetParent(*column);
    // Two switches, off and on.
    Reference<Quib::OptionButton> off(new (*Strova::Detail::kStandardAllocator) Quib::OptionButton(kit)),
        on(new (*Strova::Detail::kStandardAllocator) Quib::OptionButton(kit));
    RAZ::Select(*on, true);
    off->SetParent(*column);
    on->SetParent(*column);
    window->SetContent(*column);

    System::ExportedBitmap bitmap;
    // The fit and the layout take a frame, and a swap can lag on a loaded server: frames until
    // one shows the button's fill and both knobs.
    Wait([&] {
        Pump();
        Core::desktop->OnClock(nullptr);
        Pump();
        Core::Context access;
        bitmap = window->GetCanvas().ExportBitmap();
        return Get<0>(bitmap).width == 100 && Get<0>(bitmap).height == 160 &&
               Find(bitmap, 0, 160, 80, 192, 248).count > 0 && Find(bitmap, 0, 160, 200, 200, 200, 50).count > 0 &&
               Find(bitmap, 0, 160, 128, 128, 128, 50).count > 0;
    });
    ASSERT_EQ(Get<0>(bitmap).width, 100);
    ASSERT_EQ(Get<0>(bitmap).height, 160);
    ASSERT_EQ(column->size, RAZ::Size(100, 160));
    EXPECT_EQ(row->size, RAZ::Size(100, 26));

    // The key at the left in grey 72, the value right-aligned in grey 64.
    const int split = int(row->editor->position.x);
    ASSERT_GT(split, 8);
    const Box key = Find(bitmap, 0, 26, 72, 72, 72, 0, split), value = Find(bitmap, 0, 26, 64, 64, 64, split);
    ASSERT_GT(key.count, 0) << "no key pixels";
    ASSERT_GT(value.count, 0) << "no value pixels";
    EXPECT_GE(key.x0, 8) << "the key's indent";
    EXPECT_LE(value.x1, 100 - 8) << "the value's indent";
    EXPECT_GE(value.x1, 100 - 8 - 3) << "the value ends at the right";
    EXPECT_GT(value.x0, 50) << "and stands well right of the key";

    // The selected button: a 72 x 28 fill of (80, 192, 248) behind its white text.
    const int footerBottom = int(footer->position.y + footer->size.height);
    const Box fill = Find(bitmap, 26, footerBottom, 80, 192, 248);
    EXPECT_EQ(fill.x1 - fill.x0 + 1, 72);
    EXPECT_EQ(fill.y1 - fill.y0 + 1, 28);
    EXPECT_EQ(fill.x0, int(footer->position.x + button->position.x));
    EXPECT_GT(Find(bitmap, fill.y0, fill.y1 + 1, 255, 255, 255).count, 0) << "white text";

    // The knob (8 across) stands 17 from the row's right edge when off, 9 when on.
    ASSERT_EQ(off->size, RAZ::Size(100, 26));
    const int offTop = int(off->position.y), onTop = int(on->position.y);
    const Box offKnob = Find(bitmap, offTop, offTop + 26, 200, 200, 200, 50);
    const Box onKnob = Find(bitmap, onTop, onTop + 26, 128, 128, 128, 50);
    ASSERT_GT(offKnob.count, 0) << "no knob when off";
    ASSERT_GT(onKnob.count, 0) << "no knob when on";
    EXPECT_NEAR(0.5 * (offKnob.x0 + offKnob.x1 + 1), 100 - 17 - 4, 1.0);
    EXPECT_NEAR(0.5 * (onKnob.x0 + onKnob.x1 + 1), 100 - 9 - 4, 1.0);
    EXPECT_GT(Find(bitmap, offTop, offTop + 26, 255, 255, 255, 50).count, 0) << "the white switch";

    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}
// The kit's ruled rows, each in its own band of a 200-wide column on black: the preferences'
// tab header ends in a line of 220 under its fill of 232, a section list's row in a line of 216
// along its bottom, and a section's button bar starts with a line of 200 along its top.
TEST_F(KitMesaTest, RuledRowsDrawTheirLinesAlongTheirEdges)
{
    constexpr int kW = 200, kH = 160;
    const Style* rootStyle = ShowCanvas(kW, kH);
    ASSERT_NE(rootStyle, nullptr);
    Quib::Graphics& kit = Quib::Graphics::Aquire();
    const auto StyleAt = [&](std::initializer_list<const char*> path) {
        const Style* style = kit.root;
        for (const char* name : path)
            style = style ? style->QueryChildByID(Key(std::string_view(name)), nullptr) : nullptr;
        return style;
    };
    struct Case
    {
        std::initializer_list<const char*> path;
        bool bottom;
        u8 line, ground;
    };
    const Case cases[] = {{{"Prefs", "header"}, true, 220, 232},
                          {{"Section", "body", "List", "item"}, true, 216, 0},
                          {{"Section", "body", "ButtonBar"}, false, 200, 0}};
    Reference<RAZ::Object> column(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    column->SetAxis(true, false, false, false);
    column->SetStyle(*rootStyle);
    std::vector<Reference<RAZ::Object>> rows;
    for (const Case& c : cases)
    {
        const Style* style = StyleAt(c.path);
        ASSERT_NE(style, nullptr);
        rows.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        rows.back()->SetStyle(*style);
        rows.back()->SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
        rows.back()->SetParent(*column);
    }
    window->SetContent(*column);
    std::string seen;
    const auto check = [&](const u8* px) {
        const auto grey = [&](int x, int y) { return px[3 * (y * kW + x)]; };
        seen.clear();
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const Case& c = cases[i];
            const RAZ::Object& row = *rows[i];
            const int top = int(row.position.y), h = int(row.size.height);
            if (row.size.width != float(kW) || h < 8)
            {
                seen += "row " + std::to_string(i) + " unlaid\n";
                continue;
            }
            const int edge = c.bottom ? top + h - 1 : top, inner = c.bottom ? edge - 1 : edge + 1;
            for (const int x : {4, kW / 2, kW - 5})
            {
                if (grey(x, edge) != c.line) seen += "row " + std::to_string(i) + " edge at " + std::to_string(x) + ": " + std::to_string(grey(x, edge)) + "\n";
                if (grey(x, inner) != c.ground) seen += "row " + std::to_string(i) + " beside it at " + std::to_string(x) + ": " + std::to_string(grey(x, inner)) + "\n";
            }
            // No line down the row's left side.
            if (grey(0, top + h / 2) != c.ground) seen += "row " + std::to_string(i) + " left side: " + std::to_string(grey(0, top + h / 2)) + "\n";
        }
        return seen.empty();
    };
    Wait([&] { return AtNextFrame(kW, kH, seen, check); });
    EXPECT_TRUE(seen.empty()) << seen;
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}
// The kit's menu on black: a separator is a rule of 220 along the top of its 8 points, inset 6
// at each side, and a folder entry ends in a line of 200 along its bottom, both over the menu's
// fill of 240; neither draws a line down its left side.
TEST_F(KitMesaTest, AMenusSeparatorAndFolderLinesRunAcrossIt)
{
    constexpr int kW = 200, kH = 160;
    const Style* rootStyle = ShowCanvas(kW, kH);
    ASSERT_NE(rootStyle, nullptr);
    Reference<RAZ::Object> root(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    root->SetStyle(*rootStyle);
    window->SetContent(*root);
    Quib::Graphics& kit = Quib::Graphics::Aquire();
    Reference<Menu> menu = Menu::Create();
    menu->SetStyle(kit[Quib::Graphics::kMenu]);
    menu->AddItem(ArrayViewOfType<const wchar_t>(L"Open", 4), 0);
    RAZ::Object& separator = menu->AddSeparator();
    menu->AddSubMenu(ArrayViewOfType<const wchar_t>(L"More", 4), 0).AddItem(ArrayViewOfType<const wchar_t>(L"In", 2), 0);
    RAZ::Object& folderEntry = static_cast<RAZ::Object&>(*separator.GetNextSibling());
    menu->AddItem(ArrayViewOfType<const wchar_t>(L"Close", 5), 0);
    menu->Open(*window, Point(10, 10));
    std::string seen;
    const auto check = [&](const u8* px) {
        if (!menu->IsOpen()) return false;
        const auto grey = [&](int x, int y) { return int(px[3 * (y * kW + x)]); };
        const Rect s = GetAbsRect(separator), f = GetAbsRect(folderEntry);
        const int sx = int(s.origin.x), sy = int(s.origin.y), sw = int(s.size.width);
        const int fx = int(f.origin.x), fy = int(f.origin.y), fw = int(f.size.width);
        seen = "separator " + std::to_string(sw) + " x " + std::to_string(int(s.size.height)) + ", folder " +
               std::to_string(fw) + " x " + std::to_string(int(f.size.height));
        if (int(s.size.height) != 8 || int(f.size.height) != 25 || sw < 40 || fw != sw) return false;
        seen.clear();
        const auto expect = [&](const char* what, int x, int y, int want) {
            if (grey(x, y) != want)
                seen += std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                        std::to_string(grey(x, y)) + " for " + std::to_string(want) + "\n";
        };
        for (const int x : {sx + 6, sx + sw / 2, sx + sw - 7})
        {
            expect("separator rule", x, sy, 220);
            expect("under the rule", x, sy + 1, 240);
        }
        expect("separator's inset", sx + 5, sy, 240);
        expect("separator's inset", sx + sw - 6, sy, 240);
        for (const int y : {sy + 1, sy + 4, sy + 7})
            expect("separator's left", sx + 6, y, 240);
        for (const int x : {fx, fx + fw / 2, fx + fw - 1})
        {
            expect("folder's foot", x, fy + 24, 200);
            expect("above the foot", x, fy + 23, 240);
        }
        expect("folder's left", fx, fy + 2, 240);
        return seen.empty();
    };
    Wait([&] { return AtNextFrame(kW, kH, seen, check); });
    EXPECT_TRUE(seen.empty()) << seen;
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}
} // namespace KitMesa
