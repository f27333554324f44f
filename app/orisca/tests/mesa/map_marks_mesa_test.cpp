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
} // namespace
