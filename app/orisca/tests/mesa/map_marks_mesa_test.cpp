// The zone map's held-note lines and labels on Mesa, shown as the map window shows it: in a
// zoomable view turned upside down (velocity 127 at the top), here at four pixels a key and
// a velocity step. Also what a layout pass over unchanged zones costs.
#include "app/orisca/graphics.h"
#include "app/orisca/tests/mesa/map_mesa_fixture.h"
#include "orisca/group_edit.h"
#include "orisca/tests/support.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/scenes.h"
#include "strova/glx/style_record.h"
#include "strova/glx/viewport.h"
#include "testing/allocation_guard.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace RazTest;

constexpr int kSide = 512;

// Unselected zones green with half-opaque fills, so a fill, an outline and a label pixel tell
// apart; labels in a face without smoothing, so their pixels are the zone colour exactly.
const char* const kSheet = R"(#stylesheet
@Font plain: { antialias: false; path: "arial.ttf"; size: 13; };
MapArea:
{
	map: { content: { font: plain; zone-colour: 0,255,0; zone-selected-colour: 255,0,0; zone-alpha: 0.5; grid: 0,0,0,0; }; };
};
)";

// On a side x side canvas whose rows run from velocity 128 at the top, p units a pixel; the
// input is the side, the numbers per entry, then the entries.
// Zones (low key, key width, low velocity, velocity width): the drawn rectangle (the span
// less a pixel), columns [x0, x1) and rows [y0, y1).
// Held notes (key, velocity): columns [x0, x1) from the key's left edge, one key less two
// pixels wide, and the row of the line at velocity x 128 (a line on a pixel boundary lights
// the row below it on screen).
const char* const kModel = R"(
import sys
import numpy as np
a = list(map(float, sys.stdin.read().split()))
side, n = a[0], int(a[1])
p = 128 / side
out = []
for e in np.array(a[2:]).reshape(-1, n):
    if n == 4:
        lk, kw, lv, vw = e
        X0, Y0 = np.rint(lk / p) * p, np.rint(lv / p) * p
        W, H = np.rint((lk - X0 + kw) / p) * p, np.rint((lv - Y0 + vw) / p) * p
        out += [X0 / p, (X0 + W - p) / p, side - (Y0 + H - p) / p, side - Y0 / p]
    else:
        k, vel = e
        x0 = np.rint(k / p)
        out += [x0, x0 + (1 - 2 * p) / p, np.floor(side - vel * 128 / p)]
print(' '.join(str(int(k)) for k in out))
)";

class MapMarksMesa : public OriscaMesaTest::MapMesaFixture
{
protected:
    MapMarksMesa() : MapMesaFixture(kSheet) {}
    void TearDown() override
    {
        if (window.Get()) window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (!port.IsNull()) port->Detach();
        port = Reference<RAZ::ViewPort>();
        MapMesaFixture::TearDown();
    }
    // The content in the map window's kind of view, showing the whole plane over the canvas.
    void Show(OriscaTest::Rig& rig)
    {
        ui.emplace(*rig.engine);
        const OriscaX::Graphics& graphics = OriscaX::Graphics::Acquire();
        OpenShown(kSide, kSide);
        ASSERT_FALSE(HasFailure());
        content = OriscaX::CreateMapContent(*ui);
        content->SetStyle(*RAZ::Detail::ChildStyle(*graphics.mapMap, Strova::Key("content")));
        port = Reference<RAZ::ViewPort>(new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(true, false, true));
        port->SetContent(*content);
        port->EnableViewBars(false, false);
        port->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        window->Core::Window::SetContent(*port);
        ASSERT_TRUE(Until([&] {
            port->GetView().SetView(RAZ::Point(0.0f, 0.0f), RAZ::Size(128.0f, 128.0f));
            const RAZ::Size pixel = content->GetPixelSize();
            return pixel.width == 128.0f / kSide && pixel.height == 128.0f / kSide && content->alignPasses > 0;
        })) << "pixel " << content->GetPixelSize().width << " x " << content->GetPixelSize().height;
        ASSERT_TRUE(Until([&] {
            const Rect at = GetAbsRect(*port);
            return at.size.width == kSide && at.size.height == kSide;
        })) << "the view is " << GetAbsRect(*port).size.width << " x " << GetAbsRect(*port).size.height;
    }
    // Reads frames until the test holds on one.
    bool OnFrame(const std::function<bool(const System::ExportedBitmap&)>& holds)
    {
        return Until([&] {
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != kSide || Get<0>(bitmap).height != kSide) return false;
            return holds(bitmap);
        });
    }

    Reference<RAZ::ViewPort> port;
};


const u8 kWhite[3] = {255, 255, 255}, kGreen[3] = {0, 255, 0};

TEST_F(MapMarksMesa, HeldNotesLieAtTheirVelocityAndTheLoudestOnTheTopEdge)
{
    OriscaTest::Rig rig;
    rig.NewGroup();
    rig.Run();
    rig.On(127, 1.0f);
    rig.On(60, 0.5f);
    rig.On(0, 0.25f);
    Show(rig);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<double> model =
        Testing::PythonNumbers(kModel, std::to_string(kSide) + " 2 127 1 60 0.5 0 0.25");
    ASSERT_EQ(model.size(), 9u);
    EXPECT_EQ(model[2], 0.0) << "the loudest note on the top row";
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& bitmap) {
        seen.clear();
        bool all = true;
        for (int n = 0; n < 3; ++n)
        {
            const int x0 = int(model[3 * n]), x1 = int(model[3 * n + 1]), row = int(model[3 * n + 2]);
            // Each line white over its whole width on its row, and nowhere else in its columns.
            const std::pair<int, int> columns = Span(bitmap, false, row, kWhite);
            const std::pair<int, int> rows = Span(bitmap, true, x0, kWhite);
            seen += " [" + std::to_string(columns.first) + ", " + std::to_string(columns.second) + ") row [" +
                    std::to_string(rows.first) + ", " + std::to_string(rows.second) + ")";
            all = all && Count(bitmap, x0, x1, row, row + 1, kWhite) == x1 - x0 &&
                  rows == std::pair<int, int>(row, row + 1);
        }
        return all;
    })) << seen;
}

TEST_F(MapMarksMesa, LabelsKeepClearOfTheRightEdgeAndNarrowZonesHaveNone)
{
    OriscaTest::Rig rig;
    SamplerV3::Group& shown = rig.NewGroup();
    const wchar_t* const name = L"/samples/a long sample name to run past its zone.wav";
    SamplerV3::Zone& wide = rig.NewZone(shown, 10, 8, 60, name);
    OriscaX::SetVelRange(wide, 20, 100);
    SamplerV3::Zone& narrow = rig.NewZone(shown, 40, 1, 60, name);
    OriscaX::SetVelRange(narrow, 20, 100);
    SamplerV3::Group& locked = rig.NewGroup();
    SamplerV3::Zone& disabled = rig.NewZone(locked, 70, 8, 60, name);
    OriscaX::SetVelRange(disabled, 20, 100);
    OriscaX::EnableGroupLock(*rig.engine, true);
    Show(rig);
    ASSERT_FALSE(HasFatalFailure());
    ui->SelectGroup(shown, false);
    ui->DeselectAllZones();
    content->Update();

    const std::vector<double> m = Testing::PythonNumbers(
        kModel, std::to_string(kSide) + " 4 10 8 20 100 40 1 20 100 70 8 20 100");
    ASSERT_EQ(m.size(), 12u);
    const auto rect = [&m](int n, int i) { return int(m[4 * n + i]); };
    EXPECT_EQ(rect(0, 1) - rect(0, 0), 31) << "eight keys at four pixels, less a pixel";
    EXPECT_EQ(rect(1, 1) - rect(1, 0), 3) << "one key less a pixel: under the label's four";
    std::string seen;
    EXPECT_TRUE(OnFrame([&](const System::ExportedBitmap& bitmap) {
        // Inside the frames: rows and columns one pixel in from the drawn rectangle.
        const int top = rect(0, 2) + 1, bottom = rect(0, 3) - 1;
        const int labelWide = Count(bitmap, rect(0, 0) + 1, rect(0, 1) - 4, top, bottom, kGreen);
        const int pastWide = Count(bitmap, rect(0, 1) - 4, rect(0, 1) - 1, top, bottom, kGreen);
        const int frameWide = Count(bitmap, rect(0, 0), rect(0, 0) + 1, top, bottom, kGreen);
        const int besideNarrow = Count(bitmap, rect(1, 1), rect(2, 0), 0, kSide, kGreen);
        const int labelDisabled = Count(bitmap, rect(2, 0) + 1, rect(2, 1) - 4, top, bottom, kGreen);
        const int frameDisabled = Count(bitmap, rect(2, 0), rect(2, 0) + 1, top, bottom, kGreen);
        // The disabled zone's fill: half green in its corner, where no label reaches.
        const u8* fill = Pixel(bitmap, rect(2, 1) - 2, top + 1);
        const u8* background = Pixel(bitmap, rect(2, 1) + 8, top + 1);
        seen = "label " + std::to_string(labelWide) + ", past " + std::to_string(pastWide) + ", frame " +
               std::to_string(frameWide) + "; beside the narrow zone " + std::to_string(besideNarrow) +
               "; disabled label " + std::to_string(labelDisabled) + ", frame " + std::to_string(frameDisabled) +
               ", fill " + std::to_string(fill[1]) + " over " + std::to_string(background[1]);
        // The same name in the same room: the same label pixels, enabled or not.
        return labelWide > 0 && labelDisabled == labelWide && pastWide == 0 && frameWide == bottom - top && besideNarrow == 0 &&
               frameDisabled == 0 && fill[0] == 0 && fill[2] == 0 &&
               std::abs(int(fill[1]) - (128 + background[1] / 2)) <= 1;
    })) << seen;
}

TEST_F(MapMarksMesa, ALayoutPassOverUnchangedZonesKeepsItsGraphicsAndLabels)
{
    OriscaTest::Rig rig;
    SamplerV3::Group& g = rig.NewGroup();
    for (int i = 0; i < 2000; ++i)
        rig.NewZone(g, i % 120, 1 + i % 8);
    Show(rig);
    ASSERT_FALSE(HasFatalFailure());
    OriscaX::MapContent& c = *content;
    ASSERT_EQ(c.zones.GetSize(), 2000u);
    ASSERT_FALSE(c.zones[0]->label.IsNull()) << "the face is found";

    Strova::RAZ::Detail::LayoutData data;
    OriscaX::MapContent::OnAlign(c, data);
    std::vector<const void*> graphics, labels;
    for (const auto& held : c.graphics)
        graphics.push_back(held.Get());
    for (const auto& z : c.zones)
        labels.push_back(z->label.Get());
    {
        Testing::AllocationGuard guard;
        OriscaX::MapContent::OnAlign(c, data);
        EXPECT_EQ(guard.GetCount(), 0u) << "a second pass over the same zones allocates";
    }
    std::vector<const void*> graphicsAfter, labelsAfter;
    for (const auto& held : c.graphics)
        graphicsAfter.push_back(held.Get());
    for (const auto& z : c.zones)
        labelsAfter.push_back(z->label.Get());
    EXPECT_EQ(graphicsAfter, graphics);
    EXPECT_EQ(labelsAfter, labels);

    // Idle frames request no redraw and no layout.
    const u32 passes = c.alignPasses, redraws = c.clockRedraws;
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(c.alignPasses, passes);
    EXPECT_EQ(c.clockRedraws, redraws);

    // A changed zone makes the graphics its kind needs anew and keeps the rest.
    ui->SelectZone(*c.zones[0]->zone, false);
    content->Update();
    Strova::RAZ::Detail::UpdateNow(c);
    OriscaX::MapContent::OnAlign(c, data);
    EXPECT_NE(c.graphics[OriscaX::MapContent::kFillGraphic].Get(), graphics[OriscaX::MapContent::kFillGraphic]);
    EXPECT_FALSE(c.graphics[OriscaX::MapContent::kSelectedFillGraphic].IsNull());
    EXPECT_EQ(c.graphics[OriscaX::MapContent::kGridGraphic].Get(), graphics[OriscaX::MapContent::kGridGraphic]);
    // And the pass after the change keeps what it made.
    std::vector<const void*> changed;
    for (const auto& held : c.graphics)
        changed.push_back(held.Get());
    {
        Testing::AllocationGuard guard;
        OriscaX::MapContent::OnAlign(c, data);
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    for (u32 i = 0; i < OriscaX::MapContent::kGraphicCount; ++i)
        EXPECT_EQ(c.graphics[i].Get(), changed[i]) << "graphic " << i;
}

// The pointer through the X server, four pixels a key: an instant click, a press held over
// frames and a drag of the body. The press lands on the zone, not on the empty map.
TEST_F(MapMarksMesa, APressOnAZoneTakesItHoweverQuickAndADragMovesIt)
{
    OriscaTest::Rig rig;
    SamplerV3::Group& g = rig.NewGroup();
    SamplerV3::Zone& pressed = rig.NewZone(g, 10, 30);
    SamplerV3::Zone& other = rig.NewZone(g, 80, 30);
    Show(rig);
    ASSERT_FALSE(HasFatalFailure());
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::string>> steps;
        u32 lowKey;
    };
    const std::string id = WindowId();
    const Case cases[] = {
        {"instant click", {{"click", "1"}}, 10},
        {"held press", {{"mousedown", "1"}, {"mouseup", "1"}}, 10},
        {"body drag", {{"mousedown", "1"}, {"mousemove", "--window", id, "140", "256"}, {"mouseup", "1"}}, 20},
    };
    for (const Case& c : cases)
    {
        ui->SelectZone(other, false);
        ASSERT_TRUE(Until([&] {
            for (const auto& z : content->zones)
                if (z->zone.Get() == &other && (z->flags & OriscaX::MapContent::Zone::kSelected))
                    return true;
            return false;
        })) << c.name;
        Do({"mousemove", "--window", id, "100", "256"});
        ASSERT_TRUE(Delivered()) << c.name;
        for (const auto& step : c.steps)
        {
            Do(step);
            ASSERT_TRUE(Delivered()) << c.name;
        }
        EXPECT_TRUE(ui->Selected(pressed)) << c.name;
        EXPECT_FALSE(ui->Selected(other)) << c.name;
        EXPECT_EQ(OriscaX::GetKeyVelRange(pressed) & 0xFF, c.lowKey) << c.name;
    }
}
} // namespace
