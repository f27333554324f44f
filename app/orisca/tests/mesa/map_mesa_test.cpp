// The zone map on Mesa under a private X server, one unit a pixel: the zones' fills and the
// band read back from the screen against rectangles a numpy model computes from the zones'
// ranges, in the colours of a sheet served for the test.
#include "app/orisca/graphics.h"
#include "app/orisca/tests/mesa/map_mesa_fixture.h"
#include "orisca/group_edit.h"
#include "orisca/tests/support.h"
#include "strova/glx/scenes.h"
#include "strova/glx/style_record.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{
using namespace RazTest;

// Each zone (low key, key width, low velocity, velocity width) as the layout pass draws it at
// one unit a pixel, on a canvas of 128 rows with velocity 0 at the top: columns [x0, x0 + w - 1)
// and rows [y0, y0 + h - 1): the span less the one-pixel gap.
const char* const kZoneModel = R"(
import sys
import numpy as np
v = np.array(list(map(float, sys.stdin.read().split()))).reshape(-1, 4)
out = []
for lk, kw, lv, vw in v:
    x0, y0 = np.rint(lk), np.rint(lv)
    w, h = np.rint(lk - x0 + kw), np.rint(lv - y0 + vw)
    out += [x0, x0 + w - 1, y0, y0 + h - 1]
print(' '.join(str(int(k)) for k in out))
)";

// Opaque fills: selected red, unselected green, so each zone's pixels tell it apart.
const char* const kSheet = R"(#stylesheet
MapArea:
{
	map: { content: { zone-colour: 0,255,0; zone-selected-colour: 255,0,0; grid: 0,0,0,0; }; };
};
)";

class MapMesa : public OriscaMesaTest::MapMesaFixture
{
protected:
    MapMesa() : MapMesaFixture(kSheet) {}
};

// The band: white at alpha 32/255 over the background b, inside the band shrunk by a pixel.
const char* const kBandModel = R"(
import sys
import numpy as np
ox, oy, dx, dy, b = map(float, sys.stdin.read().split())
left, bottom = ox + min(dx, 0), oy + min(dy, 0)
x0, y0, w, h = left + 1, bottom + 1, abs(dx) - 2, abs(dy) - 2
a = 32 / 255
print(int(x0), int(x0 + w), int(y0), int(y0 + h), int(np.rint(255 * a + b * (1 - a))))
)";

TEST_F(MapMesa, TheBandIsAFaintWhiteFill)
{
    OriscaTest::Rig rig;
    rig.NewGroup();
    ui.emplace(*rig.engine);
    OpenShown(128, 128);
    ASSERT_FALSE(HasFailure());
    content = OriscaX::CreateMapContent(*ui);
    window->Core::Window::SetContent(*content);
    content->bandOrigin = RAZ::Point(100.0f, 5.0f);
    content->bandDelta = RAZ::Point(20.0f, 10.0f);
    content->Realign();
    std::vector<double> model;
    std::pair<int, int> columns, rows;
    int shade = -1;
    ASSERT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != 128 || Get<0>(bitmap).height != 128) return false;
        const u8 background = Get<1>(bitmap).GetData()[3 * (100 * 128 + 20)];
        if (model.empty())
            model = Testing::PythonNumbers(kBandModel, "100 5 20 10 " + std::to_string(int(background)));
        if (model.size() != 5) return false;
        const u8 fill[3] = {u8(model[4]), u8(model[4]), u8(model[4])};
        columns = Span(bitmap, false, 10, fill);
        rows = Span(bitmap, true, 110, fill);
        shade = Get<1>(bitmap).GetData()[3 * (10 * 128 + 110)];
        return columns == std::pair<int, int>(int(model[0]), int(model[1])) &&
               rows == std::pair<int, int>(int(model[2]), int(model[3]));
    })) << "band [" << columns.first << ", " << columns.second << ") x [" << rows.first << ", " << rows.second
        << "), shade " << shade;
    Release();
}

TEST_F(MapMesa, ZoneFillsLieWhereTheirRangesSay)
{
    OriscaTest::Rig rig;
    SamplerV3::Group& g = rig.NewGroup();
    SamplerV3::Zone& selected = rig.NewZone(g, 10, 12);
    OriscaX::SetVelRange(selected, 20, 40);
    SamplerV3::Zone& other = rig.NewZone(g, 60, 30);
    OriscaX::SetVelRange(other, 70, 50);
    ui.emplace(*rig.engine);
    ui->SelectZone(selected, false);

    const OriscaX::Graphics& graphics = OriscaX::Graphics::Acquire();
    OpenShown(128, 128);
    ASSERT_FALSE(HasFailure());
    content = OriscaX::CreateMapContent(*ui);
    content->SetStyle(*RAZ::Detail::ChildStyle(*graphics.mapMap, Strova::Key("content")));
    window->Core::Window::SetContent(*content);

    const std::vector<double> model = Testing::PythonNumbers(kZoneModel, "10 12 20 40 60 30 70 50");
    ASSERT_EQ(model.size(), 8u);
    const u8 red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    const std::pair<int, int> wantColumns1{int(model[0]), int(model[1])}, wantRows1{int(model[2]), int(model[3])};
    const std::pair<int, int> wantColumns2{int(model[4]), int(model[5])}, wantRows2{int(model[6]), int(model[7])};
    EXPECT_EQ(wantColumns1, (std::pair<int, int>{10, 21})) << "12 keys less the gap";
    std::pair<int, int> columns1, rows1, columns2, rows2;
    ASSERT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != 128 || Get<0>(bitmap).height != 128) return false;
        columns1 = Span(bitmap, false, 30, red);
        rows1 = Span(bitmap, true, 15, red);
        columns2 = Span(bitmap, false, 100, green);
        rows2 = Span(bitmap, true, 70, green);
        return columns1 == wantColumns1 && rows1 == wantRows1 && columns2 == wantColumns2 && rows2 == wantRows2;
    })) << "selected [" << columns1.first << ", " << columns1.second << ") x [" << rows1.first << ", " << rows1.second
        << "), other [" << columns2.first << ", " << columns2.second << ") x [" << rows2.first << ", " << rows2.second
        << ")";
    Release();
}
} // namespace
