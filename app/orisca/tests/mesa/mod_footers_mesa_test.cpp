// The full-size Orisca editor on Mesa under a private X server: the footers of the modulator
// panels as a user meets them. On "Lfo" and "Table" every pop-up and button draws its value, each
// caption shows whole, its tail too, inside its control; a control the envelope disables is drawn
// dimmed; neighbouring controls stand apart.
#include "app/orisca/editor/param_page.h"
#include "app/orisca/tests/mesa/editor_mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;

constexpr int kWidth = OriscaMesaTest::kEditorWidth, kHeight = OriscaMesaTest::kEditorHeight;
// The sheet's "small" face; a pixel is ink where it rises this far over its ground.
const char* const kSmallFace = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Light.ttf";
constexpr int kRise = 40;
// The captions' grey 200 over the footer's black; the pop-ups' and buttons' ground.
constexpr int kCaption = 200, kWidgetGround[3] = {51, 51, 50};

// The text's ink as FreeType renders it at the pixel size, in the level `ink` over `ground`,
// keeping the pixels that rise `rise` or more over the ground: its width, and its top and bottom
// rows from the baseline (-1 for a line that ends on it), both inclusive.
const char* const kInkModel = R"(
import sys
import freetype, numpy
face, text, size, ink, ground, rise = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
f = freetype.Face(face)
f.set_pixel_sizes(0, size)
W, H, base, pen = 200, 64, 40, 4
cover = numpy.zeros((H, W))
for ch in text:
    f.load_char(ch, freetype.FT_LOAD_RENDER)
    g = f.glyph
    b = g.bitmap
    if b.rows and b.width:
        a = numpy.array(b.buffer, dtype=float).reshape(b.rows, b.pitch)[:, :b.width] / 255.0
        x0, y0 = int(round(pen)) + g.bitmap_left, base - g.bitmap_top
        region = cover[y0:y0 + b.rows, x0:x0 + b.width]
        region[:] = a + region * (1 - a)
    pen += g.advance.x / 64
shown = cover * (ink - ground) >= rise
rows, cols = numpy.nonzero(shown.any(axis=1))[0], numpy.nonzero(shown.any(axis=0))[0]
print(cols[-1] - cols[0] + 1, rows[0] - base, rows[-1] - base)
)";

struct Ink
{
    int width = 0, top = 0, bottom = 0; // rows: from the baseline in the model, on screen in the window
    bool Any() const { return width > 0; }
};

Ink Modelled(const std::wstring& text, int pixels, int ink, int ground)
{
    const std::string narrow(text.begin(), text.end());
    const Testing::PythonRun run = Testing::RunPython(
        kInkModel, {}, {kSmallFace, narrow, std::to_string(pixels), std::to_string(ink), std::to_string(ground), std::to_string(kRise)});
    EXPECT_EQ(run.status, 0) << run.err;
    Ink made;
    std::istringstream(run.out) >> made.width >> made.top >> made.bottom;
    return made;
}

Rect Upright(Rect r)
{
    if (r.size.height < 0.0f)
    {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

std::wstring TextOf(const RAZ::Object& o)
{
    const Strova::Array<wchar_t>& t = RAZ::GetText(o);
    return std::wstring(t.GetData(), t.GetSize());
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class OriscaModFootersMesa : public OriscaMesaTest::EditorMesaFixture
{
protected:
    void SetUp() override
    {
        EditorMesaFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Testing::ExpectPythonModule("freetype", "python3-freetype"));
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    }
    // The editor over one group, and the pixel size of the sheet's 10-point texts.
    void Show()
    {
        ShowOverOneGroup();
        if (HasFatalFailure()) return;
        pixels = int(std::lround(10.0f * RAZ::Detail::CompiledStyle(Page().modulators->GetStyle()).scale));
    }
    OriscaX::ParamPage& Page() { return static_cast<OriscaX::ParamPage&>(*editor->paramArea); }
    OriscaX::Modulators& List() { return *Page().modulators; }
    // A click on the modulator list's tab, as a user shows a kind.
    void ShowKind(u8 item)
    {
        OriscaX::Modulators& list = List();
        ASSERT_TRUE(Until([&] { return list.tabs[item].IsAlive() && list.tabs[item]->GetRect().size.width > 0.0f; }));
        ClickOn(*list.tabs[item]);
        ASSERT_TRUE(Until([&] {
            const Rect shown = Upright(GetAbsRect(*list.items[item].panel));
            return list.selectedItem == item && shown.size.width > 100.0f;
        })) << "the click showed no panel " << int(item);
    }
    // The editor, then each kind shown in turn and looked at; none after a fatal failure.
    void VisitKinds(std::initializer_list<u8> items, const std::function<void(u8)>& look)
    {
        static const char* const kKinds[4] = {"XY", "Env", "Lfo", "Table"};
        Show();
        for (const u8 item : items)
        {
            if (HasFatalFailure()) return;
            SCOPED_TRACE(kKinds[item]);
            ShowKind(item);
            if (!HasFatalFailure()) look(item);
        }
    }
    // The footer's controls of the shown kind, in order.
    std::vector<const RAZ::Object*> Footer(u8 item)
    {
        OriscaX::Modulators& list = List();
        if (item == 1)
            return {&list.envelope->controls[0], &list.envelope->controls[1], &list.envelope->controls[2],
                    &list.envelope->controls[3], &list.envelope->controls[4]};
        if (item == 2)
            return {&list.lfo->GetSync(), &list.lfo->GetControl(0), &list.lfo->GetControl(1), &list.lfo->GetControl(2),
                    &list.lfo->GetControl(3)};
        return {&list.table->retrigControl, &list.table->stepControl, &list.table->lengthControl};
    }
    // A control's widget: the generic controls' and the parameter controls' own.
    static const RAZ::Object& WidgetOf(const RAZ::Object& control)
    {
        if (auto* c = dynamic_cast<const Tessaline::Control*>(&control)) return c->GetWidget();
        return *static_cast<const RAZ::Object*>(control.GetFirstChild());
    }
    // The ink in the rows [y0, y1) of the columns: pixels whose brightest channel rises kRise over
    // the ground's and, with `grey`, grey ones only (not the knobs' orange).
    static Ink Seen(const System::ExportedBitmap& b, const Rect& columns, int y0, int y1, int ground, bool grey)
    {
        Ink ink;
        int left = kWidth, right = -1;
        ink.top = kHeight;
        ink.bottom = -1;
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
            for (int x = std::max(0, int(std::lround(columns.origin.x)));
                 x < std::min(kWidth, int(std::lround(columns.origin.x + columns.size.width))); ++x)
            {
                const u8* p = At(b, x, y);
                if (std::max({p[0], p[1], p[2]}) < ground + kRise || (grey && std::abs(p[0] - p[2]) > 12)) continue;
                left = std::min(left, x), right = std::max(right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
        ink.width = right >= left ? right - left + 1 : 0;
        return ink;
    }
    // Pixels of the object's rectangle within 3 of the colour.
    static int Near(const System::ExportedBitmap& b, const RAZ::Object& o, const int (&rgb)[3])
    {
        const Rect r = Upright(GetAbsRect(o));
        int n = 0;
        for (int y = std::max(0, int(r.origin.y)); y < std::min(kHeight, int(r.origin.y + r.size.height)); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(kWidth, int(r.origin.x + r.size.width)); ++x)
            {
                const u8* p = At(b, x, y);
                n += std::abs(p[0] - rgb[0]) <= 3 && std::abs(p[1] - rgb[1]) <= 3 && std::abs(p[2] - rgb[2]) <= 3;
            }
        return n;
    }

    int pixels = 10;
};

// "Lfo", tempo sync on: the "Sync" pop-up shows its mode and the fourth control, the LFO's
// enumerated "Mult", its value; "Table": the "Retrig" button shows "On" (in the accent) or "Off"
// and the "Step" pop-up its note value. Each on the sheet's ground, in its small face.
TEST_F(OriscaModFootersMesa, ThePopupsAndButtonsOfLfoAndTableDrawTheirValues)
{
    VisitKinds({u8(2), u8(3)}, [&](u8 item) {
        if (item == 2)
        {
            // As the pop-up's menu chooses it: "Mult" takes part only with tempo sync.
            List().lfo->SelectSync(1);
            ASSERT_TRUE(Until([&] {
                rig->Run();
                return TextOf(List().lfo->GetSync().GetWidget()) == L"Sync" && List().lfo->GetControl(3).enabled;
            })) << "tempo sync leaves Mult disabled";
        }
        const std::vector<const RAZ::Object*> footer = Footer(item);
        // "Sync" and "Mult", or "Retrig" and "Step".
        const std::vector<const RAZ::Object*> valued = {&WidgetOf(*footer[0]), &WidgetOf(*footer[item == 2 ? 4 : 1])};
        std::vector<Ink> model;
        for (const RAZ::Object* w : valued)
        {
            ASSERT_FALSE(TextOf(*w).empty()) << "a widget without its text";
            // The accent's red where it is lit.
            const int level = w->CheckState(RAZ::Object::kSelected) ? 245 : kCaption;
            model.push_back(Modelled(TextOf(*w), pixels, level, kWidgetGround[0]));
            ASSERT_GT(model.back().width, 4) << Narrow(TextOf(*w));
        }
        std::string seen;
        EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
            seen.clear();
            for (std::size_t i = 0; i < valued.size(); ++i)
            {
                const Rect at = Upright(GetAbsRect(*valued[i]));
                const std::string name = Narrow(TextOf(*valued[i]));
                if (Near(b, *valued[i], kWidgetGround) * 2 < int(at.size.width * at.size.height))
                    seen += " \"" + name + "\" without its ground";
                const Ink ink = Seen(b, at, int(at.origin.y), int(at.origin.y + at.size.height), kWidgetGround[0], false);
                if (std::abs(ink.width - model[i].width) > 1)
                    seen += " \"" + name + "\": ink " + std::to_string(ink.width) + " wide for " + std::to_string(model[i].width);
            }
            return seen.empty();
        })) << seen;
    });
}

// Every caption of the two footers shows whole: its ink from the top of its capitals to the end
// of its tail ("y", "p", "g") as FreeType gives it, inside its control.
TEST_F(OriscaModFootersMesa, TheCaptionsOfLfoAndTableShowTheirTailsInsideTheirControls)
{
    VisitKinds({u8(2), u8(3)}, [&](u8 item) {
        const std::vector<const RAZ::Object*> controls = Footer(item);
        std::vector<std::wstring> captions;
        std::vector<Ink> model;
        bool tails = false;
        for (const RAZ::Object* c : controls)
        {
            captions.push_back(TextOf(*c));
            ASSERT_FALSE(captions.back().empty());
            model.push_back(Modelled(captions.back(), pixels, kCaption, 0));
            tails = tails || model.back().bottom >= 1;
        }
        ASSERT_TRUE(tails) << "some caption reaches below its baseline";
        std::string seen;
        EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
            seen.clear();
            for (std::size_t i = 0; i < controls.size(); ++i)
            {
                const Rect at = Upright(GetAbsRect(*controls[i])), widget = Upright(GetAbsRect(WidgetOf(*controls[i])));
                // Below the widget, and as far under the control as a tail could hang.
                const int y0 = int(std::ceil(widget.origin.y + widget.size.height)), bottom = int(std::lround(at.origin.y + at.size.height));
                const Ink ink = Seen(b, at, y0, bottom + pixels, 0, true);
                const std::string name = Narrow(captions[i]);
                const int high = model[i].bottom - model[i].top + 1;
                if (!ink.Any())
                    seen += " \"" + name + "\" not drawn";
                else if (std::abs(ink.bottom - ink.top + 1 - high) > 1)
                    seen += " \"" + name + "\" " + std::to_string(ink.bottom - ink.top + 1) + " rows high for " + std::to_string(high);
                else if (ink.bottom >= bottom)
                    seen += " \"" + name + "\" ends in row " + std::to_string(ink.bottom) + ", below its control's " +
                            std::to_string(bottom - 1);
            }
            return seen.empty();
        })) << seen;
    });
}

// Sustain switched off: the Sustain and Release knobs of "Amp Env" and of the "Env" tab are drawn
// at the sheet's 0.4 of their grey 60 disc over the black, Attack to Decay at full grey.
TEST_F(OriscaModFootersMesa, SustainOffDimsTheSustainAndReleaseKnobs)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    ShowKind(1);
    ASSERT_FALSE(HasFatalFailure());
    OriscaX::ParamPage& page = Page();
    ASSERT_TRUE(group->SustainEnabled());
    ClickOn(page.sustainButton);
    ASSERT_TRUE(Until([&] { return !group->SustainEnabled(); })) << "the click left sustain on";
    constexpr int kDisc[3] = {60, 60, 60}, kDimmed[3] = {24, 24, 24}; // 0.4 of 60 over 0
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
        seen.clear();
        for (const auto& [name, controls] : {std::pair{"Amp Env", page.ampEnvelope->controls},
                                             std::pair{"Env", List().envelope->controls}})
            for (u32 i = 0; i < 5; ++i)
            {
                const RAZ::Object& knob = controls[i].GetWidget();
                const int full = Near(b, knob, kDisc), dim = Near(b, knob, kDimmed);
                const bool disabled = i >= 3;
                if (disabled ? (dim < 100 || full > 10) : (full < 100 || dim > 10))
                    seen += std::string(" ") + name + " knob " + std::to_string(i) + ": " + std::to_string(full) + " at 60, " +
                            std::to_string(dim) + " at 24";
            }
        return seen.empty();
    })) << seen;
}

// On "Env", "Lfo" and "Table" neighbouring controls do not run into each other: between the
// middles of two, across the footer's rows, at least three columns hold no ink.
TEST_F(OriscaModFootersMesa, NeighbouringFooterControlsStandApart)
{
    VisitKinds({u8(1), u8(2), u8(3)}, [&](u8 item) {
        const std::vector<const RAZ::Object*> controls = Footer(item);
        const Rect footer = Upright(GetAbsRect(List().items[item].panel->GetFooter()));
        std::string seen;
        EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& b) {
            seen.clear();
            for (std::size_t i = 0; i + 1 < controls.size(); ++i)
            {
                const Rect l = Upright(GetAbsRect(*controls[i])), r = Upright(GetAbsRect(*controls[i + 1]));
                const int x0 = int(l.origin.x + l.size.width / 2), x1 = int(r.origin.x + r.size.width / 2);
                int run = 0, longest = 0;
                for (int x = x0; x < x1; ++x)
                {
                    const Rect column(RAZ::Point(float(x), footer.origin.y), RAZ::Size(1.0f, footer.size.height));
                    const bool blank = !Seen(b, column, int(footer.origin.y), int(footer.origin.y + footer.size.height), 0, false).Any();
                    run = blank ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
                if (longest < 3)
                    seen += " " + Narrow(TextOf(*controls[i])) + "|" + Narrow(TextOf(*controls[i + 1])) + ": " +
                            std::to_string(longest) + " clear columns";
            }
            return seen.empty();
        })) << seen;
    });
}
} // namespace
