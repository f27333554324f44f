// The parameter area on Mesa under a private X server: the amp envelope page of a focused
// slice read back from the screen, its curve's top edge where a numpy model of the envelope's
// shape puts it, and its controls laid out with a size inside the page; the editor's grounds;
// the effect type pop-up answering a click once the first sample brings a focused slice.
#include "app/sampler/voice_fx_view.h"
#include "app/zirv/editor.h"
#include "app/zirv/slice_markers.h"
#include "app/zirv/tests/mesa/editor_mesa_fixture.h"
#include "app/zirv/tests/slicer_rig.h"
#include "engine/registrations.h"
#include "quib/library.h"
#include "sampler/global.h"
#include "strova/glx/menu.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/lit_pixels.h"
#include "testing/menu_entries.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zove/voice_fx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using ZirvEditorTest::UnusedInstance;

// A box with its height made positive (the toolkit's y axis points up inside views).
Rect Upright(Rect r)
{
    if (r.size.height < 0.0f)
    {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

class ZirvParamAreaMesa : public ZirvMesaTest::EditorWindow
{
protected:
    void Show(bool withSample = true)
    {
        if (withSample) Load(44100 * 4, {0, 44100, 88200, 132300}, false);
        OpenShown(kWidth, kHeight);
        ASSERT_FALSE(HasFailure());
        editor.emplace(*engine, UnusedInstance());
        window->Core::Window::SetContent(*editor);
        editor->Focus();
        if (withSample)
        {
            editor->selection.Select(GroupAt(0));
            editor->selection.SetFocus(GroupAt(0));
        }
        ASSERT_TRUE(Until([&] { return editor->GetRect().size.width == kWidth; }));
    }
    static const u8* At(const System::ExportedBitmap& b, int x, int y) { return Get<1>(b).GetData() + 3 * (y * kWidth + x); }
    // Until the window's picture, whole, passes the check.
    bool UntilScreen(const std::function<bool(const System::ExportedBitmap&)>& check)
    {
        return Until([&] {
            Core::Context access;
            const System::ExportedBitmap b = window->GetCanvas().ExportBitmap();
            return Get<0>(b).width == kWidth && Get<0>(b).height == kHeight && check(b);
        });
    }

    static constexpr int kWidth = 1000, kHeight = 900;
};

// Per column of the display, from the view's first content x and units a pixel (x, then y),
// the display's rectangle (left, top, width, height) and the attack, hold and decay values:
// the row of the shape's top edge, or -1 where the shape has no height. Attack rises in a
// line, hold stays at the top, decay falls as (1 - t)^4; stage times are value^4 x 10000.
const char* const kEnvelopeModel = R"(
import sys
import numpy as np
v = list(map(float, sys.stdin.read().split()))
ox, oy, px, py, left, top, width, height = v[:8]
a, h, d = (np.array(v[8:11]) ** 4) * 10000
x = ox + (np.arange(int(width)) + 0.5) * px
y = np.where(x < a, x / max(a, 1e-9), 1.0)
t = np.clip((x - a - h) / d, 0, 1)
y = np.where(x > a + h, (1 - t) ** 4, y)
y = np.where(x > a + h + d, 0, y)
row = top + (oy + height * py - y) / py
print(' '.join(str(int(np.floor(r))) if yy * height > 2 else '-1' for r, yy in zip(row, y)))
)";

std::string Str(const Rect& r)
{
    std::ostringstream out;
    out << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height;
    return out.str();
}

bool Inside(const Rect& inner, const Rect& outer)
{
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

// The curve's colour drawn a pixel above the fill, the fill's own colour, the display's ground.
constexpr int kCurve[3] = {120, 200, 220}, kFill[3] = {52, 88, 98}, kGround[3] = {24, 24, 24};

bool Is(const u8* p, const int (&c)[3])
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - c[k]) > 12) return false;
    return true;
}

TEST_F(ZirvParamAreaMesa, TheAmpEnvelopeDrawsItsShapeAndItsControls)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    auto& amp = *editor->paramArea->ampDisplay;
    Sampler::Group& g = GroupAt(0);
    u32 first = 0;
    const Zove::Param::Allocation& storage = g.parameters->GetStorage();
    while (first < storage.keys.GetSize() && storage.keys[first] != Sampler::kAmpEnvParamIDs[0])
        ++first;
    ASSERT_LT(first, storage.keys.GetSize());
    const float values[3] = {0.2f, 0.3f, 0.5f};
    for (u32 i = 0; i < 3; ++i)
        storage.Store(first + i, DSP::Integral32(values[i]));
    // Without the gate the shape holds.
    g.EnableSustain(false);
    editor->paramArea->Update();
    ASSERT_TRUE(Until([&] { return !amp.gate; }));
    const float size = (0.2f * 0.2f * 0.2f * 0.2f + 0.3f * 0.3f * 0.3f * 0.3f + 0.5f * 0.5f * 0.5f * 0.5f) * 10000.0f + 1.0f;
    ASSERT_TRUE(Until([&] { return std::abs(amp.envelope->GetContentSize() - size) < 0.01f; }));

    // The controls row under the display: every control with a size, inside the page, apart.
    const Rect page = Upright(GetAbsRect(amp)), display = Upright(GetAbsRect(amp.display));
    ASSERT_TRUE(Until([&] { return Upright(GetAbsRect(amp.display)).size.width > 100.0f; })) << Str(display);
    RAZ::Object* parts[5] = {&amp.gateSwitch, &amp.controls[0], &amp.controls[1], &amp.controls[2], &amp.controls[3]};
    for (u32 i = 0; i < 5; ++i)
    {
        const Rect at = Upright(GetAbsRect(*parts[i]));
        EXPECT_GE(at.size.width, 24.0f) << i << " " << Str(at);
        EXPECT_GE(at.size.height, 24.0f) << i << " " << Str(at);
        EXPECT_TRUE(Inside(at, page)) << i << " " << Str(at) << " in " << Str(page);
        EXPECT_GE(at.origin.y, display.origin.y + display.size.height) << i << " below the display";
        if (i == 0) continue;
        const Rect before = Upright(GetAbsRect(*parts[i - 1]));
        EXPECT_GE(at.origin.x, before.origin.x + before.size.width) << i;
    }

    const Rect at = Upright(GetAbsRect(amp.display));
    const RAZ::ViewPort::View& view = amp.display.GetView();
    std::ostringstream input;
    input << view.GetOffset().x << ' ' << view.GetOffset().y << ' ' << view.GetPixelSize().width << ' '
          << view.GetPixelSize().height << ' ' << at.origin.x << ' ' << at.origin.y << ' ' << at.size.width << ' '
          << at.size.height << " 0.2 0.3 0.5";
    const std::vector<double> model = Testing::PythonNumbers(kEnvelopeModel, input.str());
    ASSERT_EQ(model.size(), size_t(at.size.width)) << input.str();
    std::string seen;
    EXPECT_TRUE(UntilScreen([&](const System::ExportedBitmap& b) {
        seen.clear();
        int checked = 0;
        for (int c = 2; c + 2 < int(model.size()); ++c)
        {
            const int x = int(at.origin.x) + c, row = int(model[size_t(c)]);
            // Steep stretches (the attack, the decay's start) span rows in one column.
            // The hold's top row has its curve clipped above the display: rows clear of it.
            if (row < int(at.origin.y) + 4 || std::abs(model[size_t(c - 1)] - model[size_t(c + 1)]) > 2) continue;
            ++checked;
            // The curve within a pixel of the model's edge, ground above it, fill under it.
            const bool curve = Is(At(b, x, row - 1), kCurve) || Is(At(b, x, row), kCurve) || Is(At(b, x, row - 2), kCurve);
            const bool ground = Is(At(b, x, row - 4), kGround), fill = Is(At(b, x, row + 2), kFill);
            if (!(curve && ground && fill))
            {
                std::ostringstream o;
                o << "column " << c << " row " << row << ":";
                for (int y = row - 4; y <= row + 2; ++y)
                    o << ' ' << int(At(b, x, y)[0]) << ',' << int(At(b, x, y)[1]) << ',' << int(At(b, x, y)[2]);
                seen += o.str() + "\n";
            }
        }
        if (checked < 100) seen += "only " + std::to_string(checked) + " columns\n";
        return seen.empty();
    })) << seen.substr(0, 3000);
}

// Detect's sensitivity box on screen: its knob drawn (the sheet's dark disc, not the ground) at
// the box's top and the "Sens" caption's light grey in the room under the knob.
TEST_F(ZirvParamAreaMesa, TheSensitivityKnobDrawsWithItsCaptionUnderIt)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(engine->GetSliceSettings().mode, 0u) << "a loaded slicer detects";
    ASSERT_TRUE(Until([&] { return &editor->sensitivityBox.GetParent() == &editor->optionBox; }));
    ASSERT_TRUE(Until([&] { return Upright(GetAbsRect(editor->sensitivityKnob)).size.width >= 24.0f; }));
    const Rect box = Upright(GetAbsRect(editor->sensitivityBox)), knob = Upright(GetAbsRect(editor->sensitivityKnob));
    ASSERT_TRUE(Inside(knob, box)) << Str(knob) << " in " << Str(box);
    ASSERT_GE(box.origin.y + box.size.height - (knob.origin.y + knob.size.height), 8.0f)
        << "no room under the knob for its caption: " << Str(knob) << " in " << Str(box);
    // Under the knob, neutral light pixels are the caption's.
    const auto caption = [](const u8* p) { return p[0] > 90 && p[0] == p[1] && p[1] == p[2]; };
    const auto disc = [](const u8* p) { return std::abs(int(p[0]) - 60) <= 3 && p[0] == p[1] && p[1] == p[2]; };
    std::string seen;
    EXPECT_TRUE(UntilScreen([&](const System::ExportedBitmap& b) {
        int discs = 0, under = 0;
        for (int y = int(knob.origin.y); y < int(knob.origin.y + knob.size.height); ++y)
            for (int x = int(knob.origin.x); x < int(knob.origin.x + knob.size.width); ++x)
                discs += disc(At(b, x, y));
        for (int y = int(knob.origin.y + knob.size.height); y < int(box.origin.y + box.size.height); ++y)
            for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width); ++x)
                under += caption(At(b, x, y));
        seen = "disc " + std::to_string(discs) + ", caption under it " +
               std::to_string(under) + "; knob " + Str(knob) + " in " + Str(box);
        return discs > int(knob.size.width * knob.size.height / 3) && under > 10;
    })) << seen;
}

// Each text's ink rendered apart by FreeType in the sheet's "bold" face (its "arial.ttf", Liberation
// Sans) at 11 pixels, unsmoothed as the sheet asks.
std::vector<Testing::InkBox> BoldInk(const std::vector<std::string>& texts)
{
    return Testing::FreetypeInk("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 11, texts, true);
}

// The titles of Pitch and Mix and the tabs of the modulator pages and the voice effects on
// screen: each in a row the sheet's 22 pixels high, its ink inside that row, as wide as FreeType
// renders the caption apart (within 2 pixels: the toolkit's own unsmoothed raster); a title from the sheet's indent of 6, a tab's caption centred.
TEST_F(ZirvParamAreaMesa, TheSectionTitlesAndTabsDrawTheirCaptionsWhereTheSheetPutsThem)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    Zirv::Editor::ParamArea& area = *editor->paramArea;
    struct Caption
    {
        const RAZ::Object* object;
        std::string text;
        bool title;
        int indent = 6;
    };
    // Pitch's title follows its two step buttons.
    std::vector<Caption> captions = {{area.pitchForm.header.Get(), "Pitch", true, 38}, {area.mixForm.header.Get(), "Mix", true}};
    for (RAZ::TabGroup* group : {&area.modulators, static_cast<RAZ::TabGroup*>(&area.voiceFxView)})
        for (const auto& tab : group->tabs)
        {
            std::string text;
            for (const wchar_t c : RAZ::GetText(*tab.Get()))
                text.push_back(char(c));
            captions.push_back({tab.Get(), text, false, 0});
        }
    ASSERT_EQ(captions.size(), 7u);
    std::vector<std::string> texts;
    for (const Caption& c : captions)
        texts.push_back(c.text);
    const std::vector<Testing::InkBox> model = BoldInk(texts);
    ASSERT_EQ(model.size(), captions.size());
    ASSERT_TRUE(Until([&] { return Upright(GetAbsRect(*captions[0].object)).size.height > 0.0f; }));
    std::string seen;
    EXPECT_TRUE(UntilScreen([&](const System::ExportedBitmap& b) {
        seen.clear();
        for (std::size_t i = 0; i < captions.size(); ++i)
        {
            const Caption& c = captions[i];
            const Rect box = Upright(GetAbsRect(*c.object));
            std::ostringstream o;
            o << c.text << " in " << Str(box) << ": ";
            if (std::lround(box.size.height) != 22 || box.size.width < model[i].width + 6)
            {
                seen += o.str() + "not a row of 22 with room for its caption\n";
                continue;
            }
            // Ink: the caption's grey (144, or the selected tab's orange) against the row's ground.
            const int x0 = int(box.origin.x), y0 = int(box.origin.y);
            const int x1 = int(box.origin.x + box.size.width), y1 = int(box.origin.y + box.size.height);
            const u8* ground = At(b, x1 - 1, y0);
            // Not the columns of the buttons the row holds (Mix's switch, whose dot is drawn
            // about its centre, Pitch's steps).
            std::vector<Rect> held;
            for (const Core::Object* o = c.object->GetFirstChild(); o; o = o->GetNextSibling())
                held.push_back(Upright(GetAbsRect(static_cast<const RAZ::Object&>(*o))));
            const auto inHeld = [&](int x, int) {
                return std::any_of(held.begin(), held.end(),
                                   [&](const Rect& r) { return x >= r.origin.x && x < r.origin.x + r.size.width; });
            };
            int left = kWidth, right = -1, top = kHeight, bottom = -1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    const u8* p = At(b, x, y);
                    if (inHeld(x, y)) continue;
                    if (std::abs(int(p[0]) - int(ground[0])) + std::abs(int(p[1]) - int(ground[1])) > 120)
                        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
                }
            if (right < left)
            {
                seen += o.str() + "no ink\n";
                continue;
            }
            const double width = right - left + 1, expected = model[i].width;
            const double start = c.title ? x0 + c.indent + model[i].left : (x0 + x1 - expected) / 2.0;
            if (std::abs(width - expected) > 2.0 || std::abs(left - start) > 1.5 || top <= y0 || bottom >= y1 - 1)
                o << "ink " << left << ".." << right << " rows " << top << ".." << bottom << ", the model " << start
                  << " + " << expected << "\n",
                    seen += o.str();
        }
        return seen.empty();
    })) << seen;
}

// The footer's Output popup draws its label at its left in the sheet's bold face, as wide as a
// label of six letters, not its caption (the focused slice's output) a second time.
TEST_F(ZirvParamAreaMesa, TheOutputPopupDrawsItsLabelAtItsLeft)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Until([&] { return Upright(GetAbsRect(editor->outputPopup)).size.width > 0.0f; }));
    const Rect box = Upright(GetAbsRect(editor->outputPopup));
    const std::vector<Testing::InkBox> model = BoldInk({"OUTPUT"});
    ASSERT_EQ(model.size(), 1u);
    std::string seen;
    EXPECT_TRUE(UntilScreen([&](const System::ExportedBitmap& b) {
        // Light neutral pixels in the popup's left 64 points: its caption, the focused slice's
        // output, lies at the right.
        int left = kWidth, right = -1;
        for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height); ++y)
            for (int x = int(box.origin.x); x < int(box.origin.x + 64); ++x)
                if (const u8* p = At(b, x, y); p[0] > 60 && p[0] == p[1] && p[1] == p[2])
                    left = std::min(left, x), right = std::max(right, x);
        seen = "ink " + std::to_string(left) + ".." + std::to_string(right) + " in " + Str(box) + "; the model " +
               std::to_string(model[0].width) + " wide";
        return right >= left && left - box.origin.x <= 1.5 && right - left + 1 >= model[0].width * 0.6;
    })) << seen;
}

// The last point, in rows from the top, of the object's box that none of its descendants
// covers, a pixel in from the edges (clear of a caption drawn from the top left), or none.
std::optional<Point> Uncovered(const RAZ::Object& object)
{
    std::vector<Rect> covered;
    std::function<void(const RAZ::Object&)> collect = [&](const RAZ::Object& o) {
        for (Core::Object* c = o.GetFirstChild(); c; c = c->GetNextSibling())
        {
            const RAZ::Object& child = static_cast<const RAZ::Object&>(*c);
            covered.push_back(Upright(GetAbsRect(child)));
            collect(child);
        }
    };
    collect(object);
    const Rect box = Upright(GetAbsRect(object));
    for (float y = box.origin.y + box.size.height - 2.0f; y > box.origin.y; y -= 1.0f)
        for (float x = box.origin.x + box.size.width - 2.0f; x > box.origin.x; x -= 1.0f)
        {
            bool free = true;
            for (const Rect& r : covered)
                free = free && !(r.size.width > 0.0f && r.size.height > 0.0f && x >= r.origin.x - 1.0f &&
                                 x <= r.origin.x + r.size.width && y >= r.origin.y - 1.0f && y <= r.origin.y + r.size.height);
            if (free) return Point(x, y);
        }
    return std::nullopt;
}

// The grounds the sheet gives the editor and its property cells, read back where nothing of
// theirs lies over them. The window clears in magenta, as the program's frame lies under the
// editor there, so a ground left undrawn shows, and so does one drawn white.
TEST_F(ZirvParamAreaMesa, TheEditorAndItsCellsDrawTheSheetsGrounds)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    window->Core::Window::SetBackgroundColour(Colour(1.0f, 0.0f, 1.0f, 1.0f));
    // The editor's ground is the sheet's own "bg-colour" of "Editor".
    const auto& own = editor->renderer->GetBackgroundColour();
    ASSERT_TRUE(own.set) << "the sheet gives the editor no bg-colour";
    const int editorGrey[3] = {int(std::lround(own.colour.r * 255.0f)), int(std::lround(own.colour.g * 255.0f)),
                               int(std::lround(own.colour.b * 255.0f))};
    EXPECT_EQ(editorGrey[0], 30);
    // A new slicer plays from MIDI; Reverse is off.
    ASSERT_EQ(engine->GetMode() & 1, 0u);
    const RAZ::Object* reverse = static_cast<const RAZ::Object*>(editor->paramArea->reverseControl.GetFirstChild());
    ASSERT_NE(reverse, nullptr);
    const struct
    {
        const char* name;
        const RAZ::Object& object;
        int grey[3];
    } grounds[] = {{"Editor", *editor, {editorGrey[0], editorGrey[1], editorGrey[2]}},
                   {"Properties > Section (the tab bar)", editor->tabBar, {40, 40, 40}},
                   {"Properties > Section (the option row)", editor->optionRow, {40, 40, 40}},
                   {"Header > Midi, selected", editor->midi, {245, 127, 32}},
                   {"ParamArea > Param > button (Reverse, off)", *reverse, {48, 48, 48}}};
    std::vector<Point> at;
    for (const auto& g : grounds)
    {
        const std::optional<Point> p = Uncovered(g.object);
        ASSERT_TRUE(p) << g.name << " has no point its children leave free";
        at.push_back(*p);
    }
    std::string seen;
    EXPECT_TRUE(UntilScreen([&](const System::ExportedBitmap& b) {
        seen.clear();
        for (size_t i = 0; i < at.size(); ++i)
        {
            const u8* p = At(b, int(at[i].x), int(at[i].y));
            bool near = true;
            for (int k = 0; k < 3; ++k)
                near = near && std::abs(int(p[k]) - grounds[i].grey[k]) <= 2;
            if (!near)
                seen += std::string(grounds[i].name) + " at " + std::to_string(int(at[i].x)) + "," +
                        std::to_string(int(at[i].y)) + ": " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                        std::to_string(p[2]) + " against " + std::to_string(grounds[i].grey[0]) + "," +
                        std::to_string(grounds[i].grey[1]) + "," + std::to_string(grounds[i].grey[2]) + "\n";
        }
        return seen.empty();
    })) << seen;
}
// Every control a user clicks draws something in its box: the strip's switches, the pitch
// steps, the export controls, the key and its Clear, the amp switch, the LFO's sync popup and the
// modulation matrix's "ADD", each on the tab or page that shows it.
TEST_F(ZirvParamAreaMesa, EveryControlDrawsInItsBox)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    engine->SetNote(GroupAt(0), 60);
    Zirv::SetLoopFlag(editor->selection, Zirv::Engine::kLoopOn, true);
    Zirv::Editor::ParamArea& area = *editor->paramArea;
    Zirv::Editor::ExportButton& exports = *editor->exportButton;
    struct View
    {
        const char* name;
        u8 tab, page;
        std::vector<std::pair<const char*, const RAZ::Object*>> controls;
    };
    const View views[] = {
        {"marker", 1, 0,
         {{"tail", &editor->tailButton}, {"length unlink", &editor->lengthUnlink}, {"pitch up", &area.incButton},
          {"pitch down", &area.decButton}, {"export MIDI", &exports.midiButton}, {"export slices", &exports.sliceButton},
          {"export loop", &exports.loopButton}, {"export options", &exports.options}, {"key", &editor->keyButton},
          {"clear", &editor->clearButton}, {"amp envelope", &area.ampEnvButton},
          {"add modulation", &editor->matrixView.GetAddPopup()}}},
        {"loop", 2, 2,
         {{"loop enable", &editor->loopEnable}, {"loop unlink", &editor->loopUnlink}, {"release", &editor->tailButton},
          {"flip", &editor->loopFlip}, {"LFO sync", &area.lfoView.sync.GetWidget()}}},
    };
    for (const View& view : views)
    {
        editor->tab = view.tab;
        area.modulators.pages->SetIndex(view.page);
        editor->Update();
        ASSERT_TRUE(Until([&] { return editor->loopFlip.IsLinked() == (view.tab == 2); }));
        std::string seen;
        EXPECT_TRUE(UntilScreen([&](const System::ExportedBitmap& b) {
            seen.clear();
            for (const auto& [name, control] : view.controls)
            {
                const Rect box = Upright(GetAbsRect(*control));
                const int x0 = int(std::ceil(box.origin.x)), y0 = int(std::ceil(box.origin.y));
                const int x1 = int(box.origin.x + box.size.width), y1 = int(box.origin.y + box.size.height);
                int ink = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                    {
                        // Against the box's own ground, its first pixel.
                        const u8 *p = At(b, x, y), *ground = At(b, x0, y0);
                        ink += std::abs(int(p[0]) - ground[0]) + std::abs(int(p[1]) - ground[1]) +
                                   std::abs(int(p[2]) - ground[2]) >
                               60;
                    }
                if (ink < 6) seen += std::string(view.name) + ": " + name + " in " + Str(box) + " draws " + std::to_string(ink) + " pixels\n";
            }
            return seen.empty();
        })) << seen;
    }
}

// The switches whose state the editor sets look it: All lights its word in orange while every
// slice is selected; Play fills its box in orange while the loop runs and, paused, lights only its
// word.
TEST_F(ZirvParamAreaMesa, AllAndAPausedPlayShowTheirState)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    auto orange = [](const u8* p) {
        return std::abs(int(p[0]) - 245) <= 8 && std::abs(int(p[1]) - 127) <= 8 && std::abs(int(p[2]) - 32) <= 8;
    };
    // A word's smoothed edges blend the orange into the ground: red well above blue, green between.
    auto orangeInk = [](const u8* p) { return int(p[0]) - int(p[2]) > 90 && p[0] > p[1] && p[1] > p[2]; };
    // Orange ink in the object's box, and whether its ground (the box's first pixel) is orange.
    auto look = [&](const RAZ::Object& o, const System::ExportedBitmap& b) {
        const Rect box = Upright(GetAbsRect(o));
        const int x0 = int(std::ceil(box.origin.x)), y0 = int(std::ceil(box.origin.y));
        const int x1 = int(box.origin.x + box.size.width), y1 = int(box.origin.y + box.size.height);
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink += orangeInk(At(b, x, y));
        return std::pair<int, bool>(ink, x1 > x0 && y1 > y0 && orange(At(b, x0, y0)));
    };
    const struct
    {
        const char* name;
        std::function<void()> set;
        const RAZ::Object& object;
        bool ink, ground;
    } cases[] = {
        {"All, one slice of four", [&] { editor->selection.SetFocus(GroupAt(0)); }, editor->allButton, false, false},
        {"All, every slice", [&] { editor->selection.SelectAll(); }, editor->allButton, true, false},
        {"Play, running", [&] { engine->SetMode(1); }, editor->play, true, true},
        {"Play, paused", [&] { engine->SetMode(3); }, editor->play, true, false},
    };
    for (const auto& c : cases)
    {
        c.set();
        editor->Update();
        std::pair<int, bool> seen;
        EXPECT_TRUE(UntilScreen([&](const System::ExportedBitmap& b) {
            seen = look(c.object, b);
            return (seen.first >= 6) == c.ink && seen.second == c.ground;
        })) << c.name << ": " << seen.first << " orange ink pixels, ground " << (seen.second ? "orange" : "not orange");
    }
}

// The effect type's pop-up at the foot of the FX page, clicked once a slice has the focus (the
// editor starts with none), fills its menu with the types, and "LP" chosen there fills the slot
// in one "Set FX" step.
TEST_F(ZirvParamAreaMesa, TheEffectTypePopupTakesAClickOnceASliceHasTheFocus)
{
    Show(false);
    ASSERT_FALSE(HasFatalFailure());
    RAZ::Popup& popup = editor->paramArea->voiceFxView.GetFxPage().typePopup;
    ASSERT_TRUE(Until([&] { return popup.CheckState(RAZ::Object::kDisabled); }));
    Load(44100 * 4, {0, 44100, 88200, 132300}, false);
    editor->selection.Select(GroupAt(0));
    editor->selection.SetFocus(GroupAt(0));
    auto text = [](const RAZ::Object& o) {
        const Array<wchar_t>& t = RAZ::GetText(o);
        return std::wstring(t.GetData(), t.GetSize());
    };
    ASSERT_TRUE(Until([&] { return Upright(GetAbsRect(popup)).size.height > 0.0f && text(popup) == L"None"; }));
    ClickOn(popup);
    const std::vector<std::wstring> types{L"None", L"-", L"Shape", L"-", L"LP", L"BP", L"HP", L"Notch", L"-", L"LP24",
                                          L"HP24", L"-", L"AM", L"FM", L"Frequency Shifter", L"-", L"SampleRate",
                                          L"BitDepth", L"-", L"Chorus"};
    RAZ::Menu* menu = nullptr;
    ASSERT_TRUE(Until([&] {
        menu = nullptr;
        for (Core::Object* child = window->GetForeground().GetFirstChild(); child; child = child->GetNextSibling())
            if (auto* m = dynamic_cast<RAZ::Menu*>(child); m && Testing::MenuEntries(*m) == types) menu = m;
        return menu != nullptr;
    })) << "the click opened no menu of the types";
    Testing::ChooseMenuEntry(*menu, L"LP");
    const Zove::VoiceFX::Component& fx = *GroupAt(0).voiceFx;
    ASSERT_TRUE(Until([&] { return Zove::VoiceFX::GetSlot(fx, 0).type == Tessaline::Engine::kFxLP12; }));
    const auto step = network->GetHistoryDescription(*network->GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(step.GetData(), step.GetSize()), L"Set FX");
    EXPECT_TRUE(Until([&] { return text(popup) == L"LP"; }));
}

} // namespace

// The tempo rows without a sample are disabled as a whole: the sheet's disabled row draws its
// caption and its value at 0.4 over the cell's ground, and at full strength once a sample is in.
TEST_F(ZirvParamAreaMesa, TheTempoRowsDimWithoutASample)
{
    Show(false);
    ASSERT_FALSE(HasFatalFailure());
    Zirv::Editor& e = *editor;
    ASSERT_TRUE(Until([&] { return Upright(GetAbsRect(e.beatsField)).size.width > 0.0f; }));
    // The brightest grey of the part over the ground at the row's top left corner.
    auto brightest = [&](const System::ExportedBitmap& b, const RAZ::Object& part, int& ground)
    {
        const Rect row = Upright(GetAbsRect(static_cast<const RAZ::Object&>(*part.parent)));
        ground = At(b, int(row.origin.x) + 1, int(row.origin.y) + 1)[1];
        const Rect box = Upright(GetAbsRect(part));
        int most = 0;
        for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height); ++y)
            for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width); ++x)
                most = std::max(most, int(At(b, x, y)[1]));
        return most;
    };
    // The caption's colour, 144, and the value's, 220.
    const struct
    {
        const char* name;
        const RAZ::Object& part;
        int colour;
    } parts[] = {{"BPM caption", *e.bpmField.label, 144},
                 {"BPM value", *e.bpmField.editor, 220},
                 {"Beats caption", *e.beatsField.label, 144},
                 {"Beats value", *e.beatsField.editor, 220}};
    for (bool loaded : {false, true})
    {
        if (loaded) Load(44100 * 4, {0, 44100}, false);
        std::string seen;
        EXPECT_TRUE(UntilScreen(
            [&](const System::ExportedBitmap& b)
            {
                seen.clear();
                bool all = true;
                for (const auto& p : parts)
                {
                    int ground = 0;
                    const int most = brightest(b, p.part, ground);
                    const double dimmed = ground + 0.4 * (p.colour - ground);
                    const bool ok = loaded ? most >= ground + 0.85 * (p.colour - ground)
                                           : std::abs(most - dimmed) <= 10.0;
                    all = all && ok;
                    seen += std::string(p.name) + " " + std::to_string(most) + " over " +
                            std::to_string(ground) + "; ";
                }
                return all;
            }))
            << (loaded ? "with a sample: " : "without a sample: ") << seen;
    }
}

// The time field in its cell beside Tail shows its whole text, the longest a tail can have
// ("1000.0 ms"), as wide as FreeType renders it in the sheet's small face, inside its box.
TEST_F(ZirvParamAreaMesa, TheTimeFieldShowsItsWholeText)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    GroupAt(0).properties->SetIntegral<u32>(Zirv::Property::kTail, 1u);
    GroupAt(0).properties->SetIntegral<u32>(Zirv::Property::kTailLength, std::bit_cast<u32>(1000.0f));
    Zirv::Editor& e = *editor;
    const std::string text = "1000.0 ms";
    const std::vector<Testing::InkBox> model =
        Testing::FreetypeInk("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 10, {text});
    ASSERT_EQ(model.size(), 1u);
    ASSERT_TRUE(Until(
        [&]
        {
            const Array<wchar_t>& shown = RAZ::GetText(*e.timeField.editor);
            return std::string(shown.begin(), shown.end()) == text &&
                   Upright(GetAbsRect(e.timeField)).size.width > 0.0f;
        }));
    std::string seen;
    EXPECT_TRUE(UntilScreen(
        [&](const System::ExportedBitmap& b)
        {
            const Rect box = Upright(GetAbsRect(e.timeField));
            const int ground = At(b, int(box.origin.x) + 1, int(box.origin.y) + 1)[1];
            int left = kWidth, right = -1;
            for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height); ++y)
                for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width); ++x)
                    if (At(b, x, y)[1] > ground + 60) left = std::min(left, x), right = std::max(right, x);
            seen = "ink " + std::to_string(left) + ".." + std::to_string(right) + " in " + Str(box) +
                   "; the model " + std::to_string(model[0].width) + " wide";
            return right >= left && right - left + 1 >= model[0].width - 2;
        }))
        << seen;
}

// On the Aux page a send that is off shows its caption dimmed, as its output popup is: the
// caption of send 1 (on) keeps its grey, 144, that of send 2 (off) is 0.4 of the way from the
// ground to it; switching the auxes off dims both.
TEST_F(ZirvParamAreaMesa, ASendThatIsOffDimsItsCaption)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    Sampler::VoiceFxView& fx = editor->paramArea->voiceFxView;
    RAZ::MouseDownMsg press(false, false);
    static_cast<RAZ::Object&>(*fx.tabBar->GetFirstChild()->GetNextSibling()).Emit(press);
    ASSERT_EQ(fx.GetShownTab(), 1);
    const RAZ::Object* captions[2] = {&fx.GetAuxPage().strips[0].label, &fx.GetAuxPage().strips[1].label};
    for (bool auxes : {true, false})
    {
        GroupAt(0).EnableAuxes(auxes);
        GroupAt(0).SetAux(0, true, 0);
        GroupAt(0).SetAux(1, false, 0);
        std::string seen;
        EXPECT_TRUE(UntilScreen(
            [&](const System::ExportedBitmap& b)
            {
                seen.clear();
                bool all = true;
                for (int i = 0; i < 2; ++i)
                {
                    const Rect box = Upright(GetAbsRect(*captions[i]));
                    if (box.size.width < 1.0f || box.size.height < 1.0f) return false;
                    const Testing::CaptionInk c = Testing::CaptionInkIn(Get<1>(b).GetData(), kWidth, int(box.origin.x), int(box.origin.y),
                                                                       int(box.origin.x + box.size.width), int(box.origin.y + box.size.height));
                    all = all && Testing::DrawnAs(c, 144, auxes && i == 0);
                    seen += "SEND " + std::to_string(i + 1) + " " + std::to_string(c.ink) + " over " + std::to_string(c.ground) + "; ";
                }
                return all;
            }))
            << (auxes ? "auxes on: " : "auxes off: ") << seen;
    }
}
