// The full-size Orisca editor on Mesa under a private X server, dressed by the embedded sheet:
// on "Mapping" the zone map's ground is the sheet's grey and a zone over every key lies where a
// numpy model of the map's geometry puts it; on "Edit" no ground is drawn white; "Mapping" keeps
// the rectangle "Edit" has and its keyboard plays the key clicked; "Amp Env" and "Engine" draw
// their curve, pop-up and controls.
#include "app/orisca/editor/editor.h"
#include "app/orisca/editor/map_content.h"
#include "app/orisca/editor/map_editor_impl.h"
#include "app/orisca/editor/param_page.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "app/orisca/tests/mesa/editor_mesa_fixture.h"
#include "orisca/tests/support.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace RazTest;

constexpr int kWidth = OriscaMesaTest::kEditorWidth, kHeight = OriscaMesaTest::kEditorHeight;

// The sheet's "map" > "body" fill, the map content's selected colour and its fill factor.
constexpr int kMapGround = 40;
constexpr int kSelected[3] = {245, 127, 32};
constexpr double kZoneAlpha = 0.2;

// The map view (left, top, width, height on screen, rows from the top) showing the whole
// 128 x 128 plane upside down (velocity 128 at the top), and one zone (low key, key width,
// low velocity, velocity width) with its colour. Out: the zone's drawn rectangle, the span
// less a pixel, as screen columns [x0, x1) and rows [y0, y1); then its fill over the ground.
const char* const kModel = R"(
import sys
import numpy as np
left, top, w, h, lk, kw, lv, vw, ground, r, g, b, alpha = map(float, sys.stdin.read().split())
px, py = 128 / w, 128 / h
X0, Y0 = np.rint(lk / px) * px, np.rint(lv / py) * py
W, H = np.rint((lk - X0 + kw) / px) * px, np.rint((lv - Y0 + vw) / py) * py
x0, x1 = left + X0 / px, left + (X0 + W - px) / px
y0, y1 = top + h - (Y0 + H - py) / py, top + h - Y0 / py
fill = ground * (1 - alpha) + np.array([r, g, b]) * alpha
print(' '.join(str(int(round(v))) for v in [x0, x1, y0, y1, *fill]))
)";

Rect Upright(Rect r)
{
    if (r.size.height < 0.0f)
    {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

class OriscaEditorMesa : public OriscaMesaTest::EditorMesaFixture
{
protected:
    // The editor over one group with one zone over keys 0..127 and every velocity (as a4.sfz
    // makes), filling a window that clears in magenta, so a ground left undrawn shows; or, when
    // `measured`, at the size it measures in the window's top left corner.
    void Show(u32 page, bool measured = false)
    {
        rig.emplace();
        rig->NewZone(rig->NewGroup(), 0, 128);
        OpenShown(kWidth, kHeight);
        ASSERT_FALSE(HasFailure());
        window->Core::Window::SetBackgroundColour(Colour(1.0f, 0.0f, 1.0f, 1.0f));
        editor = Reference<OriscaX::Editor, false>(new (Strova::Detail::Heap()) OriscaX::Editor(*rig->engine));
        if (measured)
        {
            holder = Reference<RAZ::Object, false>(new (Strova::Detail::Heap()) RAZ::Object());
            editor->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
            editor->SetParent(*holder);
            window->Core::Window::SetContent(*holder);
        }
        else
            window->Core::Window::SetContent(*editor);
        editor->tabGroup.pages->SetIndex(page);
        ASSERT_TRUE(Until([&] { return measured ? editor->GetRect().size.width > 100.0f : editor->GetRect().size.width == kWidth; }));
    }
    void TearDown() override
    {
        if (window.Get()) window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (!editor.IsNull()) editor->Detach();
        holder = Reference<RAZ::Object, false>();
        EditorMesaFixture::TearDown();
    }
    // The editor on "Edit": its page (null after a fatal failure) and the sheet's scale.
    OriscaX::ParamPage* ShowEdit(float& scale)
    {
        Show(0);
        if (HasFatalFailure()) return nullptr;
        scale = RAZ::Detail::CompiledStyle(editor->tabGroup.tabBar->GetStyle()).scale;
        auto* page = dynamic_cast<OriscaX::ParamPage*>(editor->paramArea.Get());
        EXPECT_NE(page, nullptr);
        return page;
    }
    Reference<RAZ::Object, false> holder;
    OriscaX::MapEditorImpl& Map() { return static_cast<OriscaX::MapEditorImpl&>(*editor->mapEditor); }
    OriscaX::MapContent& Content() { return static_cast<OriscaX::MapContent&>(*Map().content); }
    static bool Near(const u8* p, const int (&rgb)[3])
    {
        return std::abs(p[0] - rgb[0]) <= 2 && std::abs(p[1] - rgb[1]) <= 2 && std::abs(p[2] - rgb[2]) <= 2;
    }
    // The top left corners of 8 x 8 blocks of white in rows [y0, y1): a ground drawn white.
    static std::string WhiteBlocks(const System::ExportedBitmap& b, int y0, int y1)
    {
        std::string found;
        for (int y = y0; y + 8 <= y1; y += 8)
            for (int x = 0; x + 8 <= kWidth; x += 8)
            {
                bool white = true;
                for (int j = 0; j < 8 && white; ++j)
                    for (int i = 0; i < 8 && white; ++i)
                        white = At(b, x + i, y + j)[0] >= 250 && At(b, x + i, y + j)[1] >= 250 && At(b, x + i, y + j)[2] >= 250;
                if (white && found.size() < 200) found += " " + std::to_string(x) + "," + std::to_string(y);
            }
        return found;
    }
    // Pixels of the object's rectangle in the colour.
    static int CountIn(const System::ExportedBitmap& b, const RAZ::Object& object, const int (&rgb)[3])
    {
        const Rect at = Upright(RAZ::GetAbsRect(object));
        int n = 0;
        for (int y = std::max(0, int(at.origin.y)); y < std::min(kHeight, int(at.origin.y + at.size.height)); ++y)
            for (int x = std::max(0, int(at.origin.x)); x < std::min(kWidth, int(at.origin.x + at.size.width)); ++x)
                n += Near(At(b, x, y), rgb) ? 1 : 0;
        return n;
    }
    static std::string Text(const u8* p)
    {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
};

// The map page: the map's ground and its one zone (keys 0..127, every velocity, selected as the
// focused group's) where the model puts them, and the editor's own ground, the sheet's
// "bg-colour", where the display above shows no sample; no ground above the keyboard white.
TEST_F(OriscaEditorMesa, TheMapDrawsTheSheetsGroundAndTheZoneWhereItsGeometryPutsIt)
{
    Show(1);
    ASSERT_FALSE(HasFatalFailure());
    const auto& own = editor->renderer->GetBackgroundColour();
    ASSERT_TRUE(own.set) << "the sheet gives the editor no bg-colour";
    const int editorGround[3] = {int(std::lround(own.colour.r * 255.0f)), int(std::lround(own.colour.g * 255.0f)),
                                 int(std::lround(own.colour.b * 255.0f))};
    const Rect view = Upright(GetAbsRect(Map().mapView));
    const Rect keys = Upright(GetAbsRect(Map().keyboardView));
    ASSERT_GT(view.size.width, 200.0f);
    ASSERT_GT(view.size.height, 100.0f);
    ASSERT_GT(view.origin.y, 40.0f) << "room above the map for the display";
    // The whole plane shown over the view, as the map window reveals it.
    ASSERT_TRUE(Until([&] {
        const RAZ::Size pixel = Content().GetPixelSize();
        return std::abs(pixel.width * view.size.width - 128.0f) < 0.01f &&
               std::abs(pixel.height * view.size.height - 128.0f) < 0.01f;
    })) << "the map shows " << Content().GetPixelSize().width * view.size.width << " keys";
    ASSERT_EQ(OriscaViewTest::Zones(editor->interface).size(), 1u) << "the focused group's zone is selected";
    std::string input = std::to_string(view.origin.x) + " " + std::to_string(view.origin.y) + " " +
                        std::to_string(view.size.width) + " " + std::to_string(view.size.height) + " 0 128 0 128 " +
                        std::to_string(kMapGround);
    for (int c : kSelected)
        input += " " + std::to_string(c);
    const std::vector<double> m = Testing::PythonNumbers(kModel, input + " " + std::to_string(kZoneAlpha));
    ASSERT_EQ(m.size(), 7u);
    const int x0 = int(m[0]), x1 = int(m[1]), y0 = int(m[2]), y1 = int(m[3]);
    const int fill[3] = {int(m[4]), int(m[5]), int(m[6])}, ground[3] = {kMapGround, kMapGround, kMapGround};
    const int top = int(view.origin.y);
    ASSERT_EQ(y0, top + 1) << "the zone leaves the map's top row to the ground";
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        const auto expect = [&](const char* what, int x, int y, const int (&rgb)[3]) {
            if (!Near(At(b, x, y), rgb))
                seen += std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " + Text(At(b, x, y)) +
                        " against " + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + "\n";
        };
        // The row the zone leaves free, between the grid's key lines.
        for (int x : {x0 + 10, (x0 + x1) / 2 + 5, x1 - 10})
            expect("the map's ground", x, top, ground);
        // Its fill over the ground inside its outline, away from the grid lines and the label
        // in its lower left corner.
        for (const auto& [x, y] : {std::pair{x0 + (x1 - x0) / 5, y0 + 4}, std::pair{x1 - 4, y1 - 4},
                                   std::pair{x1 - 4, y0 + (y1 - y0) / 8 + 3}})
            expect("the zone", x, y, fill);
        // Its outline on its left, right and lower edges.
        for (const auto& [x, y] : {std::pair{x0, (y0 + y1) / 2 + 7}, std::pair{x1 - 1, (y0 + y1) / 2 + 7},
                                   std::pair{(x0 + x1) / 2 + 5, y1 - 1}})
            expect("the outline", x, y, kSelected);
        expect("the editor's ground", kWidth / 2, int(view.origin.y) / 2, editorGround);
        const std::string white = WhiteBlocks(b, 0, int(keys.origin.y));
        if (!white.empty()) seen += "white at" + white + "\n";
        return seen.empty();
    })) << seen;
}

// The edit page (the parameter area) draws no ground white anywhere in the window.
TEST_F(OriscaEditorMesa, TheEditPageDrawsNoGroundWhite)
{
    Show(0);
    ASSERT_FALSE(HasFatalFailure());
    std::string white;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        white = WhiteBlocks(b, 0, kHeight);
        return white.empty();
    })) << "white at" << white;
}
} // namespace

namespace
{
// The tab bar holds "Edit" and "Mapping" as the sections' tabs: a bar as high as the sheet's 28
// points, the selected caption in the sections' orange, the other in their grey 144; a click on
// "Mapping" shows the map and turns its caption orange.
TEST_F(OriscaEditorMesa, TheTabBarShowsEditAndMappingAndAClickSwitchesPages)
{
    Show(0);
    if (HasFatalFailure()) return;
    RAZ::TabGroup& tabs = editor->tabGroup;
    ASSERT_EQ(tabs.tabs.GetSize(), 2u);
    RAZ::Object* captions[2] = {tabs.tabs[0].Get(), tabs.tabs[1].Get()};
    ASSERT_TRUE(Until([&] { return captions[1]->size.width > 0.0f; }));
    const float scale = RAZ::Detail::CompiledStyle(tabs.tabBar->GetStyle()).scale;
    EXPECT_NEAR(RAZ::GetAbsRect(*tabs.tabBar).size.height, 28.0f * scale, 1.0f);
    constexpr int kGrey[3] = {144, 144, 144};
    for (const u32 page : {0u, 1u})
    {
        SCOPED_TRACE(page);
        if (page == 1)
        {
            const Rect at = Upright(RAZ::GetAbsRect(*captions[1]));
            Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width / 2)),
                std::to_string(int(at.origin.y + at.size.height / 2))});
            Do({"click", "--window", WindowId(), "1"});
            EXPECT_TRUE(Until([&] { return tabs.pages->GetIndex() == 1u; })) << "the click reached no tab";
        }
        int orange = 0, stray = 0, grey = 0;
        EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
            orange = CountIn(b, *captions[page], kSelected);
            stray = CountIn(b, *captions[1 - page], kSelected);
            grey = CountIn(b, *captions[1 - page], kGrey);
            return orange >= 10 && stray == 0 && grey >= 10;
        })) << "the selected caption orange, the other grey: " << orange << " " << stray << " " << grey;
    }
}
} // namespace

namespace
{
// The keyboard over the whole 128 keys at the view's width (left, width, top, height on screen):
// for each key whose column to test, the screen column of its middle and whether it is white;
// a row across the white keys' front (below the black keys, which take the back 64 %) and one
// across the black keys. Then the key under a point: the column's key.
const char* const kKeyboardModel = R"(
import sys
import numpy as np
left, width, top, height, x = map(float, sys.stdin.read().split())
keys = np.arange(128)
white = np.isin(keys % 12, [0, 2, 4, 5, 7, 9, 11])
middle = left + (keys + 0.5) * width / 128
front, back = top + height * 0.82, top + height * 0.3
under = int(np.floor((x - left) * 128 / width))
print(int(round(front)), int(round(back)), under, ' '.join(f'{int(round(m))} {int(w)}' for m, w in zip(middle, white)))
)";

// The editor at the size it measures (inside a window that clears in magenta, so that its
// rectangle is where the window is not magenta): "Mapping" keeps the rectangle "Edit" has, shows
// "Sample", "Zone" and "Mix" with "Zone" selected, and a keyboard band as high as the sheet's 45
// points whose white and black keys stand at the key columns; a left click on a key plays that
// key at the audition velocity.
TEST_F(OriscaEditorMesa, TheMappingPageKeepsTheEditPagesRectangleAndItsKeyboardPlaysAClickedKey)
{
    OriscaTest::Voices voices;
    Show(0, true);
    if (HasFatalFailure()) return;
    // The bounding box of what is not magenta: "x0,y0 x1,y1".
    const auto Box = [&](const System::ExportedBitmap& b) {
        int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const u8* p = At(b, x, y);
                if (p[0] >= 250 && p[1] <= 5 && p[2] >= 250) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        return std::array<int, 4>{x0, y0, x1, y1};
    };
    std::array<int, 4> edit{}, mapping{};
    ASSERT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        edit = Box(b);
        return edit[2] - edit[0] > 400 && edit[3] - edit[1] > 400;
    })) << "the edit page at " << edit[2] - edit[0] << " x " << edit[3] - edit[1];
    ClickOn(*editor->tabGroup.tabs[1].Get());
    ASSERT_TRUE(Until([&] { return editor->tabGroup.pages->GetIndex() == 1u; })) << "the click reached no tab";
    const auto near = [](const std::array<int, 4>& a, const std::array<int, 4>& b) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(a[i] - b[i]) > 1) return false;
        return true;
    };
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        mapping = Box(b);
        return near(mapping, edit);
    })) << "the edit page " << edit[0] << "," << edit[1] << " " << edit[2] << "," << edit[3] << "; the mapping page "
        << mapping[0] << "," << mapping[1] << " " << mapping[2] << "," << mapping[3];

    // The map's own tabs, each caption inked in its colour.
    RAZ::TabGroup& tabs = Map().tabGroup;
    ASSERT_EQ(tabs.tabs.GetSize(), 3u);
    constexpr int kGrey[3] = {144, 144, 144};
    int inked[3] = {};
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        for (int i = 0; i < 3; ++i)
            inked[i] = CountIn(b, *tabs.tabs[u32(i)].Get(), i == 1 ? kSelected : kGrey);
        return inked[0] >= 10 && inked[1] >= 10 && inked[2] >= 10;
    })) << "Sample " << inked[0] << ", Zone " << inked[1] << ", Mix " << inked[2];

    // The keyboard band: the sheet's 45 points, at the sheet's scale.
    const Rect band = Upright(GetAbsRect(Map().keyboardView));
    const float scale = RAZ::Detail::CompiledStyle(Map().keyboardView.GetStyle()).scale;
    EXPECT_NEAR(band.size.height, 45.0f * scale, 1.0f);
    ASSERT_GT(band.size.height, 20.0f);
    const int clickX = int(band.origin.x + (69 + 0.5f) * band.size.width / 128.0f);
    const std::vector<double> m = Testing::PythonNumbers(
        kKeyboardModel, std::to_string(band.origin.x) + " " + std::to_string(band.size.width) + " " +
                            std::to_string(band.origin.y) + " " + std::to_string(band.size.height) + " " +
                            std::to_string(clickX));
    ASSERT_EQ(m.size(), 3u + 2 * 128);
    const int front = int(m[0]), back = int(m[1]), under = int(m[2]);
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        for (int k = 0; k < 128; ++k)
        {
            const int x = int(m[3 + 2 * k]);
            const bool white = m[4 + 2 * k] != 0.0;
            // The root key (60) shows selected.
            if (k == 60 || x < 0 || x >= kWidth) continue;
            const u8* p = At(b, x, white ? front : back);
            const bool ok = white ? (p[0] >= 200 && p[1] >= 200 && p[2] >= 200) : (p[0] <= 60 && p[1] <= 60 && p[2] <= 60);
            if (!ok && seen.size() < 400) seen += " key " + std::to_string(k) + " at " + std::to_string(x) + ": " + Text(p);
        }
        return seen.empty();
    })) << seen;

    // A left click on the key at the front plays it (its voice's identifier is the key's
    // complement) at the audition velocity; the release follows.
    ASSERT_EQ(under, 69);
    Do({"mousemove", "--window", WindowId(), std::to_string(clickX), std::to_string(front), "click", "1"});
    ASSERT_TRUE(Until([&] {
        rig->Run();
        return !voices.Starts().empty();
    })) << "no voice started";
    const auto started = voices.Starts();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].trigger.id & 0xFFFFu, u32(u16(~u32(under))));
    EXPECT_NEAR(started[0].trigger.velocity, 0.7874f, 1e-4f);
    EXPECT_TRUE(Until([&] {
        rig->Run();
        return !voices.Releases().empty();
    })) << "the key's release reached no voice";
}
} // namespace

namespace
{
// The "Edit" page's first section. "Amp Env" draws its curve (the accent a pixel over the dim
// fill beneath it) above the five stage controls; "Engine" its mode pop-up reading "Sampler" over
// the engine's logo (the same dim line), above its three controls. Every control stands at the
// sheet's 30 x 43 points with its caption in the 13 below its knob, and the curve's velocity
// knob shows; the pop-up at 84 x 20.
TEST_F(OriscaEditorMesa, TheAmpEnvAndEnginePagesDrawTheirCurveModeAndControls)
{
    float scale = 1.0f;
    OriscaX::ParamPage* page = ShowEdit(scale);
    if (!page) return;
    constexpr int kDim[3] = {82, 65, 51}, kPopup[3] = {51, 51, 50}, kKnob[3] = {60, 60, 60};
    // Pixels of the rectangle (x, y, width, height) that pass.
    const auto Count = [](const System::ExportedBitmap& b, const Rect& r, const std::function<bool(const u8*)>& pass) {
        int n = 0;
        for (int y = std::max(0, int(r.origin.y)); y < std::min(kHeight, int(r.origin.y + r.size.height)); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(kWidth, int(r.origin.x + r.size.width)); ++x)
                n += pass(At(b, x, y)) ? 1 : 0;
        return n;
    };
    const auto bright = [](const u8* p) { return p[0] >= 150 && p[1] >= 150 && p[2] >= 150; };
    // The captions' light face inks no pixel at full grey 200 over the black; a disabled control
    // (the sampler's placeholder engine controls) is drawn at the sheet's 0.4.
    const auto inked = [](const u8* p, int level) { return p[0] >= level && p[1] >= level && p[2] >= level; };
    // A control at the sheet's size whose caption band holds text.
    const auto Control = [&](const System::ExportedBitmap& b, const RAZ::Object& control, std::string& seen) {
        const Rect at = Upright(GetAbsRect(control));
        if (std::abs(at.size.width - 30.0f * scale) > 1.0f || std::abs(at.size.height - 43.0f * scale) > 1.0f)
            seen += " a control of " + std::to_string(at.size.width) + " x " + std::to_string(at.size.height);
        const Rect caption(RAZ::Point(at.origin.x, at.origin.y + 30.0f * scale), RAZ::Size(at.size.width, 13.0f * scale));
        const int level = control.CheckState(RAZ::Object::kDisabled) ? 36 : 90;
        if (Count(b, caption, [&](const u8* p) { return inked(p, level); }) < 3) seen += " a control without its caption";
    };

    std::string seen;
    const Rect display = Upright(GetAbsRect(page->ampEnvelope->GetDisplay()));
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        const int accent = Count(b, display, [](const u8* p) { return Near(p, kSelected); });
        const int fill = Count(b, display, [&](const u8* p) { return Near(p, kDim); });
        if (accent < 40 || fill < 1000) seen += " the curve: " + std::to_string(accent) + " accent, " + std::to_string(fill) + " fill";
        for (u32 i = 0; i < 5; ++i)
            Control(b, page->ampEnvelope->controls[i], seen);
        // The velocity knob in the curve's corner: its grey disc over the display's black.
        const Rect velocity = Upright(GetAbsRect(page->ampEnvelope->controls[5]));
        const int disc = Count(b, velocity, [&](const u8* p) { return Near(p, kKnob); });
        if (disc < 100) seen += " the velocity knob: " + std::to_string(disc) + " grey";
        return seen.empty();
    })) << "Amp Env:" << seen;

    ClickOn(page->tabs[0].tab);
    ASSERT_TRUE(Until([&] { return page->currentPage == 0; })) << "the click reached no tab";
    const RAZ::Popup& mode = page->engineView.GetModePopup();
    EXPECT_EQ(OriscaViewTest::W(RAZ::GetText(mode)), L"Sampler");
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        const Rect box = Upright(GetAbsRect(mode));
        if (std::abs(box.size.width - 84.0f * scale) > 1.0f || std::abs(box.size.height - 20.0f * scale) > 1.0f)
            seen += " the pop-up of " + std::to_string(box.size.width) + " x " + std::to_string(box.size.height);
        const int ground = Count(b, box, [&](const u8* p) { return Near(p, kPopup); });
        if (ground * 2 < int(box.size.width * box.size.height)) seen += " the pop-up's ground " + std::to_string(ground);
        if (Count(b, box, bright) < 10) seen += " no caption in the pop-up";
        const Rect view = Upright(GetAbsRect(page->engineView));
        if (Count(b, view, [&](const u8* p) { return Near(p, kDim); }) < 50) seen += " no logo";
        for (u32 i = 0; i < 3; ++i)
            Control(b, page->engineView.GetControl(i), seen);
        return seen.empty();
    })) << "Engine:" << seen;
}

// The pitch section's body runs across: the side bar is a column at its left, from the body's
// top to its bottom, with Unison and Reverse from its top and Mono at its bottom, none covering
// another, and the pitch controls right of it.
TEST_F(OriscaEditorMesa, ThePitchSectionsSideBarIsAColumnBesideItsControls)
{
    Show(0);
    if (HasFatalFailure()) return;
    auto* page = dynamic_cast<OriscaX::ParamPage*>(editor->paramArea.Get());
    ASSERT_NE(page, nullptr);
    const Rect body = Upright(GetAbsRect(*page->pitchSection.body)), bar = Upright(GetAbsRect(page->sideBar));
    const Rect controls = Upright(GetAbsRect(page->pitchControls));
    EXPECT_NEAR(bar.origin.x, body.origin.x, 1.0f);
    EXPECT_NEAR(bar.size.height, body.size.height, 1.0f) << "the side bar is not the body's height";
    EXPECT_GE(controls.origin.x, bar.origin.x + bar.size.width - 0.5f) << "the controls are not beside the side bar";
    const Rect unison = Upright(GetAbsRect(page->unisonPopup)), reverse = Upright(GetAbsRect(page->reverseButton)),
               mono = Upright(GetAbsRect(page->monoButton));
    for (const Rect* r : {&unison, &reverse, &mono})
    {
        EXPECT_GT(r->size.height, 0.0f);
        EXPECT_GE(r->origin.y, bar.origin.y - 0.5f);
        EXPECT_LE(r->origin.y + r->size.height, bar.origin.y + bar.size.height + 0.5f);
    }
    EXPECT_LE(unison.origin.y + unison.size.height, reverse.origin.y + 0.5f);
    EXPECT_LE(reverse.origin.y + reverse.size.height, mono.origin.y + 0.5f) << "Mono covers Reverse";
    EXPECT_NEAR(mono.origin.y + mono.size.height, bar.origin.y + bar.size.height, 1.0f) << "Mono is not at the bar's bottom";
}
} // namespace

namespace
{
// The "FX" page as the sheet lays it out: the four slot buttons, 34 x 32 points each, side by
// side in a strip 32 high at the page's top, "FX1" lit in the accent and the empty slots dimmed;
// the two knobs at the sheet's 40 x 54; a foot 30 high at the page's bottom holding the slot's
// switch (26 wide) and the effect's pop-up, its name drawn in it.
TEST_F(OriscaEditorMesa, TheVoiceEffectsPageShowsItsSlotsKnobsAndFoot)
{
    float scale = 1.0f;
    OriscaX::ParamPage* page = ShowEdit(scale);
    if (!page) return;
    SamplerV3::VoiceFxView::VoiceFx& fx = page->voiceFxView.GetFx();
    const auto sized = [&](const RAZ::Object& o, float w, float h, const char* what) {
        const Rect r = Upright(GetAbsRect(o));
        EXPECT_NEAR(r.size.width, w * scale, 1.0f) << what;
        EXPECT_NEAR(r.size.height, h * scale, 1.0f) << what;
        return r;
    };
    const Rect shown = Upright(GetAbsRect(fx)), strip = Upright(GetAbsRect(*fx.header)), foot = Upright(GetAbsRect(*fx.footer));
    EXPECT_NEAR(strip.size.height, 32.0f * scale, 1.0f);
    EXPECT_NEAR(strip.origin.y, shown.origin.y, 1.0f) << "the slots are not at the page's top";
    EXPECT_NEAR(foot.size.height, 30.0f * scale, 1.0f);
    EXPECT_NEAR(foot.origin.y + foot.size.height, shown.origin.y + shown.size.height, 1.0f) << "the foot is not at the page's bottom";
    Rect slots[4];
    for (u32 i = 0; i < 4; ++i)
    {
        slots[i] = sized(*fx.slotButtons[i], 34.0f, 32.0f, "a slot button");
        EXPECT_EQ(OriscaViewTest::W(RAZ::GetText(*fx.slotButtons[i])), std::wstring(L"FX") + wchar_t(L'1' + i));
        if (i > 0)
        {
            EXPECT_NEAR(slots[i].origin.x, slots[i - 1].origin.x + slots[i - 1].size.width, 1.0f) << "slot " << i;
        }
    }
    for (auto& c : fx.controls)
        sized(*c, 40.0f, 54.0f, "a knob");
    const Rect power = sized(*fx.slotPower, 26.0f, 30.0f, "the slot switch");
    const Rect pulldown = Upright(GetAbsRect(*fx.pulldown));
    EXPECT_NEAR(pulldown.size.height, 30.0f * scale, 1.0f);
    EXPECT_NEAR(pulldown.origin.x, power.origin.x + power.size.width, 1.0f);
    EXPECT_NEAR(pulldown.origin.x + pulldown.size.width, foot.origin.x + foot.size.width, 1.0f) << "the pop-up does not fill the foot";
    EXPECT_EQ(OriscaViewTest::W(RAZ::GetText(*fx.pulldown)), L"None");

    const auto count = [](const System::ExportedBitmap& b, const Rect& r, int lo) {
        int n = 0;
        for (int y = std::max(0, int(r.origin.y)); y < std::min(kHeight, int(r.origin.y + r.size.height)); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(kWidth, int(r.origin.x + r.size.width)); ++x)
            {
                const u8* p = At(b, x, y);
                n += lo < 0 ? (p[0] >= 200 && p[1] >= 90 && p[1] <= 160 && p[2] <= 90) : (p[0] >= lo && p[1] >= lo && p[2] >= lo);
            }
        return n;
    };
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        if (count(b, slots[0], -1) < 10) seen += " FX1 not in the accent";
        // The empty slots' grey 200 dimmed to 0.4 stays below 100; the first slot's is not grey.
        for (u32 i = 1; i < 4; ++i)
        {
            if (count(b, slots[i], 60) < 5) seen += " slot " + std::to_string(i + 1) + " undrawn";
            if (count(b, slots[i], 120) > 0) seen += " slot " + std::to_string(i + 1) + " not dimmed";
        }
        if (count(b, pulldown, 60) < 5) seen += " no name in the pop-up";
        return seen.empty();
    })) << seen;
}
} // namespace
