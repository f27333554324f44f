#include "app/ui/envelope_display.h"
#include "app/ui/tests/widgets_fixture.h"

#include "engine/tests/support.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace WidgetsTest;
using Tessaline::EnvelopeDisplay;

namespace
{
// A module whose parameter set holds six values: attack, hold, decay, sustain, release, spare.
class EnvelopeTest : public WidgetsFixture
{
protected:
    void SetUp() override
    {
        WidgetsFixture::SetUp();
        patch = std::make_unique<EngineTest::Patch>();
        Zove::Core::Access& access = patch->Add().GetOwnAccess();
        set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(access, "ParameterSet");
        storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(6);
        for (const wchar_t* name : {L"A", L"H", L"D", L"S", L"R", L"X"})
            storage->AddParam(access, 1, Strova::Key(static_cast<u32>(name[0])),
                              new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(
                                  Zove::Param::WText(Strova::MakeView(name)), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 1));
        set->Populate(access, *storage);
        display = New<EnvelopeDisplay>();
        viewport = New<Tessaline::Display>();
        viewport->SetContent(*display);
    }
    void TearDown() override
    {
        display = nullptr;
        viewport = nullptr;
        storage = nullptr;
        patch.reset();
        WidgetsFixture::TearDown();
    }
    void Values(std::initializer_list<float> values)
    {
        u32 i = 0;
        for (float v : values)
            storage->Store(i++, DSP::Integral32(v));
    }
    // The triangle lists of one refresh over the whole content in 1000 pixels.
    std::vector<Testing::RenderCall> Refresh()
    {
        return Only(Show(*display, {0, 0}, {display->GetContentSize(), 1}, {1000, 100}), "CreatePrimitives");
    }
    static std::set<std::pair<float, float>> Vertices(const Testing::RenderCall& call)
    {
        std::set<std::pair<float, float>> out;
        for (const auto& p : call.points)
            out.insert({std::round(p.x * 1000) / 1000, std::round(p.y * 1e5f) / 1e5f});
        return out;
    }
    static u32 Count(float w, float p) { return std::clamp(static_cast<u32>(std::nearbyint(w / (4 * p)) + 4), 1u, 64u); }

    std::unique_ptr<EngineTest::Patch> patch;
    Zove::Param::Component* set = nullptr;
    Reference<Zove::Param::Allocation, false> storage;
    Reference<EnvelopeDisplay> display;
};

TEST_F(EnvelopeTest, StageTimesAreTheFourthPowerOfTheValue)
{
    const struct
    {
        float value, time;
    } cases[] = {{1.0f, 10000.0f}, {0.5f, 625.0f}, {0.1f, 1.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(EnvelopeDisplay::StageTime(c.value), c.time, 1e-3f) << c.value;
}

TEST_F(EnvelopeTest, FollowsTheParametersOnTheClockAndSizesTheContent)
{
    Values({0, 0, 0, 0.7f, 0});
    display->Connect(*set, true, true, 0);
    EXPECT_EQ(display->GetContentSize(), 1.0f) << "all times 0";
    EXPECT_EQ(display->attackTime, 0.0f);
    EXPECT_EQ(display->holdTime, 0.0f);
    Values({0.5f, 0.1f, 1.0f, 0.7f, 0.5f});
    display->OnClock(0.0f);
    EXPECT_NEAR(display->GetContentSize(), 625 + 1 + 10000 + 625 + 1.0f, 0.01f);
    EXPECT_NEAR(display->releaseTime, 625.0f, 1e-3f);
    // Without hold, sustain and release their values are not read.
    display->Connect(*set, false, false, 0);
    Values({0.5f, 1.0f, 1.0f, 1.0f, 1.0f});
    display->OnClock(0.0f);
    EXPECT_NEAR(display->GetContentSize(), 625 + 10000 + 1.0f, 0.01f);
    EXPECT_EQ(display->watchedCount, 3u);
}

TEST_F(EnvelopeTest, AConnectPastTheParametersKeepsTheBindingButStillSetsTheStages)
{
    display->Connect(*set, true, true, 0);
    const Strova::u32* before = display->watched;
    // Five stages from index 4 would end past the six values.
    display->Connect(*set, false, true, 4);
    EXPECT_EQ(display->watched, before);
    EXPECT_EQ(display->watchedCount, 5u);
    EXPECT_EQ(display->hold, &EnvelopeDisplay::kNull);
    EXPECT_EQ(display->release, before + 4);
    EXPECT_NE(display->options & RAZ::Core::kOptionClock, 0);
    // The index counts its low 16 bits only.
    display->Connect(*set, true, true, 0x10001);
    EXPECT_EQ(display->watched, before + 1);
}

TEST_F(EnvelopeTest, DisconnectShowsTheDefaultShapeInTwoUnits)
{
    Values({1, 1, 1, 1, 1});
    display->Connect(*set, true, true, 0);
    display->Disconnect();
    EXPECT_EQ(display->GetContentSize(), 2.0f);
    EXPECT_EQ(display->watchedCount, 0u);
    EXPECT_EQ(display->options & RAZ::Core::kOptionClock, 0);
    EXPECT_TRUE(display->hasSustainAndRelease) << "kept from the last binding";
    const auto made = Refresh();
    ASSERT_EQ(made.size(), 3u);
    // Attack 0 (its points all at x = 0), hold 0.25, decay 0.25 down to level 0.
    const auto attack = Vertices(made[0]);
    EXPECT_TRUE(attack.count({0.25f, 1.0f}) && attack.count({0.25f, 0.0f}) && attack.count({0.0f, 1.0f}));
    const auto decay = Vertices(made[1]);
    // The curve ends on the base line at 0.5, where the ear clipping drops the collinear corner.
    EXPECT_TRUE(decay.count({0.25f, 1.0f}));
    EXPECT_NEAR(decay.rbegin()->first, 0.5f, 0.01f);
    EXPECT_TRUE(made[2].points.empty()) << "a release at level 0 encloses nothing";
}

TEST_F(EnvelopeTest, TheShapeIsThreeFilledPolygonsWithCurvesThatFallFast)
{
    Values({0.5f, 0.0f, 0.5f, 0.5f, 1.0f});
    display->Connect(*set, true, true, 0);
    const float a = 625, d = 625, s = 0.5f, r = 10000;
    const float p = display->GetContentSize() / 1000.0f;
    const auto made = Refresh();
    ASSERT_EQ(made.size(), 3u);
    for (const auto& m : made)
    {
        EXPECT_EQ(m.kind, Strova::System::kPrimitiveTriangles);
        EXPECT_EQ(m.effects, 1);
    }
    // An outline of k points triangulates into k - 2 triangles. Hold 0: no top-right corner.
    const u32 na = Count(a, p), nd = Count(d, p), nr = Count(r, p);
    EXPECT_EQ(nr, 64u) << "a wide stage is capped";
    EXPECT_EQ(made[0].points.size(), 3u * (na + 1 - 2));
    EXPECT_EQ(made[1].points.size(), 3u * (nd + 2 - 2));
    EXPECT_EQ(made[2].points.size(), 3u * (nr + 1 - 2));
    // The decay runs (1 - t)^4 from the top down to the sustain level.
    std::set<std::pair<float, float>> want{{a, 0.0f}, {a + d, 0.0f}};
    for (u32 i = 0; i < nd; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(nd - 1);
        want.insert({std::round((a + t * d) * 1000) / 1000, std::round((std::pow(1 - t, 4.0f) * (1 - s) + s) * 1e5f) / 1e5f});
    }
    EXPECT_EQ(Vertices(made[1]), want);
    // The attack is a straight rise.
    const auto attack = Vertices(made[0]);
    const float t = 3.0f / static_cast<float>(na - 1);
    EXPECT_TRUE(attack.count({std::round(t * a * 1000) / 1000, std::round(t * 1e5f) / 1e5f}));
}

TEST_F(EnvelopeTest, AViewWithoutASizeKeepsTheLastGraphic)
{
    const auto stored = [this] {
        Strova::Object* found = nullptr;
        display->OnQueryObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()), found);
        return found;
    };
    EXPECT_EQ(Refresh().size(), 2u) << "no sustain: two polygons";
    Strova::Object* made = stored();
    ASSERT_NE(made, nullptr);
    RAZ::Core::LayoutFunction measure = nullptr, align = nullptr;
    display->OnSetLayout(display->layoutData, measure, align);
    measure(*display, display->layoutData);
    viewport->GetView().SetViewSize(RAZ::kLarge);
    Testing::RecordingRenderer::Calls().clear();
    align(*display, display->layoutData);
    EXPECT_TRUE(Only(Testing::RecordingRenderer::Calls(), "CreatePrimitives").empty());
    EXPECT_EQ(stored(), made);
}

TEST_F(EnvelopeTest, ContentSizeClonesAndMeasuresOnlyOnChange)
{
    display->SetContentSize(12.0f);
    display->dirty = 0;
    display->SetContentSize(12.0f);
    EXPECT_EQ(display->dirty, 0) << "no second measure";
    Reference<Tessaline::Display::Content> copy = display->Clone();
    EXPECT_EQ(copy->GetContentSize(), 12.0f);
    EXPECT_TRUE(copy->Is<Tessaline::Display::Content>());
    EXPECT_EQ(copy->GetClass().key, Strova::Key("Content"));
    // The ruler is the content's unnamed Grid, for the style's "Grid" layers.
    Strova::Object* grid = nullptr;
    display->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Grid>(), Key()), grid);
    ASSERT_EQ(grid, display->grid.Get());
    EXPECT_FLOAT_EQ(display->grid->unit, 0.1f);
    display->SetGridStep(0.25f);
    EXPECT_FLOAT_EQ(display->grid->unit, 0.25f);
    // A bound copy follows the same live values; an unbound one watches its own cache.
    auto& unbound = static_cast<EnvelopeDisplay&>(*copy);
    EXPECT_EQ(unbound.watched, unbound.cache);
    display->Connect(*set, true, true, 1);
    Reference<Tessaline::Display::Content> bound = display->Clone();
    EXPECT_EQ(static_cast<EnvelopeDisplay&>(*bound).watched, display->watched);
    EXPECT_NE(bound->options & RAZ::Core::kOptionClock, 0);
}
} // namespace
