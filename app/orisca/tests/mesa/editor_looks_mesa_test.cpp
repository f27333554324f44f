// The full-size Orisca editor on Mesa under a private X server, dressed by the embedded sheet:
// section headers graded from top to bottom, a lit switch's glow, the pitch side bar's reverse
// switch as a triangle pointing left, the group rows' on/off switch, a selected pad's glow, the
// pads' audition toggle, the trim bars at the edges of the focused zone's sample, an effect's
// option toggles, and the choke, cycle and output pop-ups of the tab strip.
#include "app/orisca/editor/group_list.h"
#include "app/orisca/editor/group_view.h"
#include "app/orisca/editor/map_editor_impl.h"
#include "app/orisca/editor/pad_view.h"
#include "app/orisca/editor/param_page.h"
#include "app/orisca/tests/mesa/editor_mesa_fixture.h"
#include "orisca/group_edit.h"
#include "orisca/words.h"
#include "strova/glx/form.h"
#include "strova/glx/tests/shown_menus.h"
#include "strova/glx/utilities.h"
#include "testing/lit_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;

constexpr int kWidth = OriscaMesaTest::kEditorWidth, kHeight = OriscaMesaTest::kEditorHeight;
constexpr int kAccent[3] = {245, 127, 32};

using Rgb = std::array<double, 3>;

Rect Upright(Rect r)
{
    if (r.size.height < 0.0f)
    {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

// A vertical gradient from `from` at the top edge to `to` at the bottom edge, at the centre of
// row y of a band h rows high.
Rgb Graded(const int (&from)[3], const int (&to)[3], int y, int h)
{
    const double t = (y + 0.5) / h;
    return {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t};
}

class OriscaLooksMesa : public OriscaMesaTest::EditorMesaFixture
{
protected:
    void Show() { ShowOverOneGroup(); }
    OriscaX::ParamPage& Page() { return static_cast<OriscaX::ParamPage&>(*editor->paramArea); }
    // Opens the group view with the groups button, as a user does.
    void OpenGroups()
    {
        ClickOn(editor->groupsButton);
        ASSERT_TRUE(Until([&] { return editor->groupView->GetRect().size.width > 100.0f; })) << "the group view did not open";
    }
    static bool Near(const u8* p, const Rgb& rgb, double tolerance = 3.0)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(p[i] - rgb[i]) > tolerance) return false;
        return true;
    }
    static bool Near(const u8* p, const int (&rgb)[3], double tolerance = 3.0) { return Near(p, Rgb{double(rgb[0]), double(rgb[1]), double(rgb[2])}, tolerance); }
    static std::string Text(const u8* p)
    {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
    static bool Selected(const RAZ::Object& o) { return o.CheckState(RAZ::Object::kSelected); }
    // Light grey ink, lighter than any ground it stands on here (black, or the tab strip's grey
    // gradient, 97 at its lightest), within `r`.
    static int GreyInk(const System::ExportedBitmap& b, const Rect& r)
    {
        int ink = 0;
        for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
            for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
            {
                // The canvas's own width: a window holding menus takes its content's size.
                const u8* p = Get<1>(b).GetData() + 3 * (y * int(Get<0>(b).width) + x);
                ink += p[0] >= 115 && std::abs(p[0] - p[2]) < 12;
            }
        return ink;
    }
    // Orange over a grey: red stands out over blue.
    static int Warmth(const u8* p) { return int(p[0]) - int(p[2]); }
};

// The pitch section's header is graded from 97,94,92 at its top to 74,71,69 at its bottom, the
// same along each row; the lit amp-envelope switch glows orange around its dot.
TEST_F(OriscaLooksMesa, HeadersGradeDownwardsAndALitSwitchGlows)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kTop[3] = {97, 94, 92}, kBottom[3] = {74, 71, 69};
    const Rect header = Upright(GetAbsRect(*Page().pitchSection.header));
    const int x0 = int(header.origin.x), y0 = int(header.origin.y);
    const int w = int(header.size.width), h = int(std::lround(header.size.height));
    ASSERT_GT(w, 60);
    ASSERT_GT(h, 16);
    ASSERT_TRUE(Selected(Page().ampEnvButton)) << "the amp envelope is on";
    const Rect power = Upright(GetAbsRect(Page().ampEnvButton));
    const int cx = int(power.origin.x + power.size.width / 2), cy = int(power.origin.y + power.size.height / 2);
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        // Columns right of the title, rows clear of the edges.
        for (const int x : {x0 + w / 2, x0 + w - 6})
            for (const int y : {1, h / 2, h - 2})
                if (!Near(At(b, x, y0 + y), Graded(kTop, kBottom, y, h)))
                {
                    const Rgb want = Graded(kTop, kBottom, y, h);
                    seen += "header at " + std::to_string(x) + "," + std::to_string(y0 + y) + ": " + Text(At(b, x, y0 + y)) +
                            " against " + std::to_string(int(want[0])) + "," + std::to_string(int(want[1])) + "," +
                            std::to_string(int(want[2])) + "\n";
                }
        // Beside the 8-point dot, inside the glow's 20: warmer than the header's greys (3 apart).
        for (const auto& [x, y] : {std::pair{cx - 7, cy}, std::pair{cx + 7, cy}, std::pair{cx, cy - 7}})
            if (Warmth(At(b, x, y)) < 15) seen += "no glow at " + std::to_string(x) + "," + std::to_string(y) + ": " + Text(At(b, x, y)) + "\n";
        if (!Near(At(b, cx, cy), kAccent)) seen += "the dot at its centre: " + Text(At(b, cx, cy)) + "\n";
        return seen.empty();
    })) << seen;
}

// Reverse is a filled triangle pointing left: its lit columns grow from the tip to a solid base.
// A click turns it on: orange, with a glow inside the switch where it was black.
TEST_F(OriscaLooksMesa, TheReverseSwitchIsATrianglePointingLeftAndGlowsWhenOn)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    RAZ::Button& reverse = Page().reverseButton;
    ASSERT_FALSE(Selected(reverse));
    const Rect at = Upright(GetAbsRect(reverse));
    const int x0 = int(at.origin.x), y0 = int(at.origin.y), w = int(at.size.width), h = int(at.size.height);
    ASSERT_GE(w, 16);
    ASSERT_GE(h, 16);
    // Each column's lit run: its count, and whether it is one unbroken run.
    const auto Columns = [&](const System::ExportedBitmap& b, const std::function<bool(const u8*)>& lit) {
        std::vector<std::pair<int, bool>> columns;
        for (int x = x0; x < x0 + w; ++x)
        {
            int count = 0, runs = 0;
            bool before = false;
            for (int y = y0; y < y0 + h; ++y)
            {
                const bool on = lit(At(b, x, y));
                count += on;
                runs += on && !before;
                before = on;
            }
            if (count) columns.emplace_back(count, runs == 1);
        }
        return columns;
    };
    std::string seen;
    const auto Triangle = [&](const System::ExportedBitmap& b, const std::function<bool(const u8*)>& lit) {
        const auto columns = Columns(b, lit);
        seen = std::to_string(columns.size()) + " columns:";
        for (const auto& c : columns)
            seen += " " + std::to_string(c.first) + (c.second ? "" : "(broken)");
        if (columns.size() < 6) return false;
        for (std::size_t i = 1; i < columns.size(); ++i)
            if (!columns[i].second || columns[i].first + 1 < columns[i - 1].first) return false;
        return columns.front().first <= 3 && columns.back().first >= 8;
    };
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        return Triangle(b, [](const u8* p) { return p[0] > 100 && std::abs(p[0] - p[2]) < 12; });
    })) << "grey: " << seen;

    ClickOn(reverse);
    ASSERT_TRUE(Until([&] { return Selected(reverse); })) << "the click did not turn reverse on";
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        if (!Triangle(b, [](const u8* p) { return Near(p, kAccent, 24.0); })) return false;
        // The glow's band begins 2 in from the sides: 3 in, half-way down, it is warm.
        const int y = y0 + h / 2;
        for (const int x : {x0 + 4, x0 + w - 5})
            if (Warmth(At(b, x, y)) < 6)
            {
                seen = "no glow at " + std::to_string(x) + "," + std::to_string(y) + ": " + Text(At(b, x, y));
                return false;
            }
        return true;
    })) << "orange: " << seen;
}

// A group's row: its on/off switch is the 24 points at the row's left, centred across it, a light dot while the
// group is on; a click there turns the group off and leaves a ring. The selected row's ground is
// graded from 237,142,66 at its top to 245,127,32 at its bottom.
TEST_F(OriscaLooksMesa, AGroupRowsSwitchSitsAtItsLeftAndAClickTurnsTheGroupOff)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    OpenGroups();
    ASSERT_FALSE(HasFatalFailure());
    // The list of every group, not a pad's layers.
    editor->groupView->EnablePads(false);
    RAZ::Object& rows = editor->groupView->list->GetContent();
    OriscaX::Editor::GroupView::List::Item* row = nullptr;
    ASSERT_TRUE(Until([&] {
        for (Core::Object* o = rows.GetFirstChild(); o && !row; o = o->GetNextSibling())
            row = dynamic_cast<OriscaX::Editor::GroupView::List::Item*>(o);
        return row != nullptr;
    })) << "the group's row";
    ASSERT_TRUE(Until([&] { return row->GetRect().size.width > 60.0f; }));
    const Rect r = Upright(GetAbsRect(*row)), s = Upright(GetAbsRect(row->enableButton));
    const float scale = RAZ::Detail::CompiledStyle(row->enableButton.GetStyle()).scale;
    EXPECT_NEAR(s.size.width, 24.0f * scale, 0.5f);
    EXPECT_NEAR(s.origin.x, r.origin.x, 0.5f) << "at the row's left";
    EXPECT_NEAR(s.size.height, 24.0f * scale, 0.5f);
    EXPECT_NEAR(s.origin.y + s.size.height / 2, r.origin.y + r.size.height / 2, 1.0f) << "centred across the row";
    ASSERT_TRUE(OriscaX::Enabled(*group));
    ASSERT_TRUE(Selected(*row)) << "the focused group's row is selected";

    const int cx = int(s.origin.x + s.size.width / 2), cy = int(s.origin.y + s.size.height / 2);
    const int y0 = int(r.origin.y), h = int(std::lround(r.size.height)), right = int(r.origin.x + r.size.width) - 4;
    constexpr int kTop[3] = {237, 142, 66}, kLight[3] = {200, 200, 200};
    std::string seen;
    const auto Ground = [&](const System::ExportedBitmap& b) {
        for (const int y : {1, h / 2, h - 2})
            for (const int x : {right, right - 10})
                if (!Near(At(b, x, y0 + y), Graded(kTop, kAccent, y, h)))
                {
                    seen += "ground at " + std::to_string(x) + "," + std::to_string(y0 + y) + ": " + Text(At(b, x, y0 + y)) + "\n";
                    return false;
                }
        return true;
    };
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        return Ground(b) && Near(At(b, cx, cy), kLight, 6.0);
    })) << seen << "the dot: " << "\n";

    ClickOn(row->enableButton);
    EXPECT_TRUE(Until([&] { return !OriscaX::Enabled(*group); })) << "the click did not turn the group off";
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        // The ring's hollow shows the row's ground.
        return Ground(b) && Near(At(b, cx, cy), Graded(kTop, kAccent, cy - y0, h), 6.0);
    })) << seen << "the ring's hollow";
}

// In pad mode the selected pad glows orange over its upper neighbour's edge, where the other
// pads have none; the footer's audition toggle draws the audition icon on its fill.
TEST_F(OriscaLooksMesa, ASelectedPadGlowsAndTheAuditionToggleShowsItsIcon)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    OpenGroups();
    ASSERT_FALSE(HasFatalFailure());
    editor->groupView->EnablePads(true);
    auto* pads = dynamic_cast<OriscaX::PadPage*>(editor->groupView->padView.Get());
    ASSERT_NE(pads, nullptr);
    pads->SetSelectedPad(0);
    ASSERT_TRUE(Until([&] { return pads->pads[0]->GetRect().size.width > 10.0f && Selected(*pads->pads[0]); }))
        << "pad 1 selected";
    // A pad whose upper neighbour (four on) is drawn before it, and one that is not selected.
    int lit = -1, dark = -1;
    for (int i = 0; i < 12 && (lit < 0 || dark < 0); ++i)
    {
        const float top = Upright(GetAbsRect(*pads->pads[i])).origin.y, above = Upright(GetAbsRect(*pads->pads[i + 4])).origin.y;
        if (above >= top) continue;
        if (i == 0) lit = i;
        else if (dark < 0) dark = i;
    }
    ASSERT_EQ(lit, 0) << "pad 1 has a neighbour above";
    ASSERT_GT(dark, 0);
    const auto OverPad = [&](int i) {
        const Rect p = Upright(GetAbsRect(*pads->pads[i]));
        return std::pair{int(p.origin.x + p.size.width / 2), int(p.origin.y) - 2};
    };
    RAZ::Button& audition = pads->auditionButton;
    const Rect a = Upright(GetAbsRect(audition));
    const float scale = RAZ::Detail::CompiledStyle(audition.GetStyle()).scale;
    EXPECT_NEAR(a.size.width, 32.0f * scale, 0.5f);
    EXPECT_NEAR(a.size.height, 32.0f * scale, 0.5f);
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        const auto [lx, ly] = OverPad(lit);
        const auto [dx, dy] = OverPad(dark);
        if (Warmth(At(b, lx, ly)) < 12) seen += "no glow above the selected pad: " + Text(At(b, lx, ly)) + "\n";
        if (Warmth(At(b, dx, dy)) > 4) seen += "a glow above another: " + Text(At(b, dx, dy)) + "\n";
        // The icon (grey 200) in the middle of the toggle, on its fill: pixels far lighter than the
        // footer around it.
        int light = 0;
        for (int y = int(a.origin.y); y < int(a.origin.y + a.size.height); ++y)
            for (int x = int(a.origin.x); x < int(a.origin.x + a.size.width); ++x)
                light += At(b, x, y)[0] >= 160;
        const u8* corner = At(b, int(a.origin.x) + 1, int(a.origin.y) + 1);
        const u8* outside = At(b, int(a.origin.x + a.size.width) + 3, int(a.origin.y + a.size.height / 2));
        if (light < 12) seen += "no icon: " + std::to_string(light) + " light pixels\n";
        if (corner[0] <= outside[0] + 8) seen += "no fill: " + Text(corner) + " beside " + Text(outside) + "\n";
        return seen.empty();
    })) << seen;
}

// The modulator list's instance buttons: the shown instance ("2" of the LFOs) is lit in the
// accent, the others grey; each digit is a target wider than its glyph, and a click on "3"
// shows the third LFO.
TEST_F(OriscaLooksMesa, TheShownModulatorInstanceIsLitAndEachDigitTakesAClick)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    OriscaX::Modulators& list = *Page().modulators;
    list.Select(2, 1);
    RAZ::Button* buttons = list.instanceButtons;
    ASSERT_TRUE(Until([&] { return buttons[2].GetRect().size.width > 0.0f && Selected(buttons[1]); }));
    const float scale = RAZ::Detail::CompiledStyle(buttons[0].GetStyle()).scale;
    Rect at[3];
    for (int i = 0; i < 3; ++i)
    {
        at[i] = Upright(GetAbsRect(buttons[i]));
        EXPECT_GE(at[i].size.width, 14.0f * scale) << "button " << i + 1 << " is a narrow target";
    }
    const auto accent = [&](const System::ExportedBitmap& b, const Rect& r) {
        int n = 0;
        for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
            for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
                n += Warmth(At(b, x, y)) > 120;
        return n;
    };
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        if (accent(b, at[1]) < 6) seen += "the shown instance is not lit\n";
        for (int i : {0, 2})
        {
            if (accent(b, at[i]) > 0) seen += "button " + std::to_string(i + 1) + " is lit\n";
            if (GreyInk(b, at[i]) < 6) seen += "button " + std::to_string(i + 1) + " has no grey digit\n";
        }
        return seen.empty();
    })) << seen;
    ClickOn(buttons[2]);
    EXPECT_TRUE(Until([&] { return Selected(buttons[2]) && !Selected(buttons[1]); })) << "a click on 3";
    EXPECT_EQ(list.GetInstance(2), 2);
}

// A double click on a value field of the zone map's pages, and on the pad root, starts typing:
// the field shows it (a ground of its own under the text, where it stood on the page's black);
// typing "5" and Return sets the focused zone's gain to 5 dB.
TEST_F(OriscaLooksMesa, ADoubleClickedValueFieldShowsItIsTyping)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    editor->interface.SelectAllZones();
    editor->tabGroup.pages->SetIndex(1);
    auto& map = static_cast<OriscaX::MapEditorImpl&>(*editor->mapEditor);
    map.tabGroup.pages->SetIndex(2);
    RAZ::DragEdit& gain = map.fields[16];
    ASSERT_TRUE(Until([&] { return gain.GetRect().size.width > 20.0f && !gain.CheckState(RAZ::Object::kDisabled); }));
    const auto lit = [&](const System::ExportedBitmap& b, const Rect& r) {
        int n = 0;
        for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
            for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
                n += std::max({At(b, x, y)[0], At(b, x, y)[1], At(b, x, y)[2]}) > 20;
        return n;
    };
    const auto typing = [&](const RAZ::Object& field, const char* what) {
        const Rect at = Upright(GetAbsRect(field));
        const int area = int(at.size.width) * int(at.size.height);
        int before = 0;
        EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) { return (before = lit(b, at)) > 0; })) << what << " undrawn";
        Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width / 2)),
            std::to_string(int(at.origin.y + at.size.height / 2)), "click", "--repeat", "2", "--delay", "60", "1"});
        int after = 0;
        EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) { return (after = lit(b, at)) > area / 2; }))
            << what << ": " << before << " lit pixels before the double click, " << after << " after, of " << area;
    };
    typing(gain, "Gain");
    Do({"type", "--delay", "40", "5"});
    Do({"key", "Return"});
    const SamplerV3::Zone& zone = *group->zones.GetFirst();
    EXPECT_TRUE(Until([&] { return std::fabs(OriscaX::GetFloatProperty(zone, OriscaX::kZoneAmp, 1.0f) - std::pow(10.0f, 0.25f)) < 1e-3f; }))
        << "gain typed: amp " << OriscaX::GetFloatProperty(zone, OriscaX::kZoneAmp, 1.0f);

    editor->tabGroup.pages->SetIndex(0);
    OpenGroups();
    ASSERT_FALSE(HasFatalFailure());
    editor->groupView->EnablePads(true);
    auto* pads = dynamic_cast<OriscaX::PadPage*>(editor->groupView->padView.Get());
    ASSERT_NE(pads, nullptr);
    ASSERT_TRUE(Until([&] { return pads->rootEditor.GetRect().size.width > 20.0f; }));
    typing(pads->rootEditor, "the pad root");
    Do({"key", "Escape"});
}

// The zone's whole sample is its trim: a 3-pixel bar in the accent at each edge of the display,
// 2 pixels short of its top and bottom.
TEST_F(OriscaLooksMesa, TheTrimBarsStandAtTheSamplesEdges)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    DSP::SampleDisplay& display = editor->sampleDisplay;
    RAZ::ViewCoordinates& v = display.GetView();
    ASSERT_TRUE(Until([&] { return &display.GetSample() != Strova::Detail::NullInstance<DSP::Sample>::instance &&
                                   v.GetViewSize().width > 500.0f; }));
    // The content's columns and rows on screen.
    const Rect at = Upright(GetAbsRect(display));
    const int left = int(std::lround(at.origin.x)), top = int(std::lround(at.origin.y));
    const int columns = int(std::lround(v.GetViewSize().width)), rows = int(std::lround(v.GetViewSize().height));
    ASSERT_GT(rows, 40);
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        const auto expect = [&](int x, int y, bool bar) {
            if (Near(At(b, x, y), kAccent, 4.0) != bar)
                seen += std::string(bar ? "no bar" : "bar") + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                        Text(At(b, x, y)) + "\n";
        };
        for (const int x : {left, left + 2, left + columns - 3, left + columns - 1})
        {
            for (const int y : {top + 2, top + rows / 4, top + rows - 3})
                expect(x, y, true);
            for (const int y : {top, top + 1, top + rows - 2, top + rows - 1})
                expect(x, y, false);
        }
        for (const int x : {left + 4, left + columns - 5})
            expect(x, top + rows / 4, false);
        return seen.empty();
    })) << seen;
}

// A chorus in the first slot: its options "KT" and "W" stand one below the other in the side
// bar, left of the slot's knobs, each its caption in grey; a click on "W" switches that option
// of the slot on and lights it in the accent, "KT" staying grey.
TEST_F(OriscaLooksMesa, AnEffectsOptionsStandBesideItsKnobsAndAClickSwitchesOne)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    Zove::VoiceFX::SetSlot(*group->voiceFx, 0, Zove::VoiceFX::Slot{Strova::Key("Chorus"), 1, 0});
    SamplerV3::VoiceFxView::VoiceFx& fx = Page().voiceFxView.GetFx();
    Page().voiceFxView.Update();
    std::vector<RAZ::Button*> options;
    ASSERT_TRUE(Until([&] {
        options.clear();
        for (Core::Object* o = fx.sideBar->GetFirstChild(); o; o = o->GetNextSibling())
            options.push_back(static_cast<RAZ::Button*>(o));
        return options.size() == 2;
    })) << "the chorus's two options";
    EXPECT_EQ(OriscaTest::W(RAZ::GetText(*options[0])), L"KT");
    EXPECT_EQ(OriscaTest::W(RAZ::GetText(*options[1])), L"W");
    const Rect knob = Upright(GetAbsRect(*fx.controls[0]));
    Rect kt, w;
    ASSERT_TRUE(Until([&] {
        kt = Upright(GetAbsRect(*options[0]));
        w = Upright(GetAbsRect(*options[1]));
        return kt.size.height > 0.0f && w.size.height > 0.0f;
    })) << "the options take no room: " << kt.size.width << " x " << kt.size.height;
    const float scale = RAZ::Detail::CompiledStyle(fx.sideBar->GetStyle()).scale;
    for (const Rect& r : {kt, w})
    {
        EXPECT_NEAR(r.size.width, 32.0f * scale, 0.5f) << "the side bar's width";
        EXPECT_NEAR(r.size.height, 24.0f, 0.5f);
        EXPECT_LE(r.origin.x + r.size.width, knob.origin.x) << "left of the knobs";
    }
    EXPECT_GE(w.origin.y, kt.origin.y + kt.size.height - 0.5f) << "W below KT";
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen = "ink " + std::to_string(GreyInk(b, kt)) + ", " + std::to_string(GreyInk(b, w));
        return GreyInk(b, kt) > 4 && GreyInk(b, w) > 4;
    })) << "the captions in grey: " << seen;

    ClickOn(*options[1]);
    ASSERT_TRUE(Until([&] { return Zove::VoiceFX::GetSlot(*group->voiceFx, 0).properties == 2u; }))
        << "the click did not switch W on";
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        int orange = 0;
        for (int y = int(w.origin.y); y < int(w.origin.y + w.size.height); ++y)
            for (int x = int(w.origin.x); x < int(w.origin.x + w.size.width); ++x)
                orange += Near(At(b, x, y), kAccent, 24.0);
        seen = "orange " + std::to_string(orange) + ", grey KT " + std::to_string(GreyInk(b, kt));
        return orange > 4 && GreyInk(b, kt) > 4;
    })) << seen;
}

// At the far end of the tab strip the focused group's "Choke", "Cycle" and "Output" pop-ups
// stand side by side, each 100 wide and as high as the strip, each showing its caption and its
// value in grey; "Choke" opens its menu, and "Group 3" there sets the group's choke group to 3,
// which the pop-up then shows.
TEST_F(OriscaLooksMesa, TheTabStripsPopupsShowTheirCaptionsAndValuesAndChokeTakesAChoice)
{
    ShowOverOneGroup(true);
    ASSERT_FALSE(HasFatalFailure());
    RAZ::Popup* popups[3] = {&editor->chokePopup, &editor->cyclePopup, &editor->outputPopup};
    const Rect strip = Upright(GetAbsRect(*editor->tabGroup.tabBar));
    ASSERT_GT(strip.size.height, 0.0f);
    Rect at[3];
    for (int i = 0; i < 3; ++i)
    {
        at[i] = Upright(GetAbsRect(*popups[i]));
        EXPECT_NEAR(at[i].size.width, 100.0f, 0.5f) << i;
        EXPECT_NEAR(at[i].size.height, strip.size.height, 0.5f) << i;
        EXPECT_NEAR(at[i].origin.y, strip.origin.y, 0.5f) << i;
        if (i) { EXPECT_NEAR(at[i].origin.x, at[i - 1].origin.x + 100.0f, 0.5f) << i; }
    }
    EXPECT_NEAR(at[2].origin.x + at[2].size.width, strip.origin.x + strip.size.width, 0.5f) << "at the strip's far end";
    EXPECT_EQ(OriscaTest::W(RAZ::GetText(editor->chokePopup)), L"Off");
    EXPECT_EQ(OriscaTest::W(RAZ::GetText(editor->outputPopup)), L"1+2");
    // The caption in the left half, the value in the right.
    const auto Half = [](const Rect& r, bool right) {
        return Rect(Point(r.origin.x + (right ? r.size.width / 2 : 0.0f), r.origin.y), Size(r.size.width / 2, r.size.height));
    };
    std::string seen;
    EXPECT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap b = window->GetCanvas().ExportBitmap();
        const Rect whole = Upright(GetAbsRect(*editor));
        if (Get<0>(b).width < whole.origin.x + whole.size.width || Get<0>(b).height < whole.origin.y + whole.size.height)
            return false;
        seen.clear();
        for (int i = 0; i < 3; ++i)
            for (const bool right : {false, true})
                if (GreyInk(b, Half(at[i], right)) < 5) seen += "no ink in " + std::to_string(i) + (right ? " right\n" : " left\n");
        return seen.empty();
    })) << seen;

    ClickOn(editor->chokePopup);
    std::vector<std::wstring> entries;
    ASSERT_TRUE(Until([&] {
        entries = ShownMenuTexts(*window);
        return entries.size() == 9;
    })) << "no menu of nine choices shows; " << entries.size() << " shown";
    EXPECT_EQ(entries.front(), L"Off");
    EXPECT_EQ(entries.back(), L"Group 8");
    RAZ::Object* three = ShownMenuItem(*window, L"Group 3");
    ASSERT_NE(three, nullptr);
    for (int i = 0; i < 3; ++i)
        Frame();
    ClickOn(*three);
    ASSERT_TRUE(Until([&] { return (OriscaX::GetVoiceGroups(*group) & 0xFFFF) == 3u; })) << "the choice did not take";
    EXPECT_TRUE(Until([&] { return OriscaTest::W(RAZ::GetText(editor->chokePopup)) == L"3"; }));
}
} // namespace

// On the Aux tab a send that is off shows its caption dimmed, as its output pop-up is: the
// caption of send 1 (on) keeps its grey, 144, that of send 2 (off) is 0.4 of the way from the
// ground to it; switching the auxes off dims both.
TEST_F(OriscaLooksMesa, ASendThatIsOffDimsItsCaption)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    SamplerV3::VoiceFxView& fx = Page().voiceFxView;
    ASSERT_EQ(fx.tabs.GetSize(), 2u);
    ClickOn(*fx.tabs[1].Get());
    const RAZ::Object* captions[2] = {fx.GetSends().strips[0]->caption.Get(), fx.GetSends().strips[1]->caption.Get()};
    for (bool auxes : {true, false})
    {
        group->EnableAuxes(auxes);
        group->SetAux(0, true, 0);
        group->SetAux(1, false, 0);
        std::string seen;
        EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
            seen.clear();
            bool all = true;
            for (int i = 0; i < 2; ++i)
            {
                const Rect box = Upright(GetAbsRect(*captions[i]));
                if (box.size.width < 1.0f || box.size.height < 1.0f) return false;
                const Testing::CaptionInk c = Testing::CaptionInkIn(Get<1>(b).GetData(), int(Get<0>(b).width), int(box.origin.x), int(box.origin.y),
                                                                   int(box.origin.x + box.size.width), int(box.origin.y + box.size.height));
                all = all && Testing::DrawnAs(c, 144, auxes && i == 0);
                seen += "SEND " + std::to_string(i + 1) + " " + std::to_string(c.ink) + " over " + std::to_string(c.ground) + "; ";
            }
            return all;
        })) << (auxes ? "auxes on: " : "auxes off: ") << seen;
    }
}
