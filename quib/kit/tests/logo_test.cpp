// The maker's mark through the recording renderer, against the corners rotated in double
// precision.
#include "quib/kit/logo.h"
#include "quib/kit/tests/kit_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace KitTest
{
namespace
{
// A corner in double precision, so rounding in the expected values stays far below the 1e-3 the
// tests allow.
struct P
{
    double x, y;
};

// Callers must check the size before they index the result: it is empty when nothing was recorded,
// and the expectations in here report a failure without ending the test.
std::vector<Strova::System::Point<float>> Mark(float w, float h, float phase)
{
    World::Get();
    // The call log is shared by every use of the recorder, so it is emptied first; a call left
    // from an earlier mark would break the count of one.
    Testing::RecordingRenderer::Calls().clear();
    Reference<System::Graphic> made = Quib::CreateLogoVector(*RAZ::Core::desktop->renderer, RAZ::Size(w, h), phase);
    EXPECT_FALSE(made.IsNull());
    const auto& calls = Testing::RecordingRenderer::Calls();
    EXPECT_EQ(calls.size(), 1u);
    if (calls.empty()) return {};
    EXPECT_EQ(calls.back().what, "CreatePrimitives");
    EXPECT_EQ(calls.back().kind, 2u) << "triangles";
    EXPECT_EQ(calls.back().effects, 0);
    EXPECT_EQ(calls.back().width, 1.0f);
    return calls.back().points;
}

// The six triangles of the band and the two bars, turned by phase + 0.075 about the centre.
std::vector<P> Model(double w, double h, double phase)
{
    const double bar = double(64.8f);
    // Three corners to a triangle, in the order the renderer must receive them, since the test
    // compares index by index. At 128 x 128 the first triangle is (51, 43), (77, 65), (51, 63).
    const std::vector<P> corners = {
        {51, 43},          {w - 51, h - 63},  {51, 63},      {w - 51, h - 63}, {51, 63},       {w - 51, h - 43},
        {51, 63},          {51, h - 43},      {bar, h - 43}, {51, 63},         {bar, 63},      {bar, h - 43},
        {w - bar, 43},     {w - 51, 43},      {w - 51, h - 63}, {w - bar, 43}, {w - bar, h - 63}, {w - 51, h - 63},
    };
    // Subtracting the floor keeps the fraction of a turn in [0, 1) for negative phases too: -0.25
    // gives -0.175, less -1 is 0.825 of a turn.
    const double a = (phase + 0.075 - std::floor(phase + 0.075)) * 2.0 * M_PI, c = std::cos(a), s = std::sin(a);
    std::vector<P> out;
    for (const P& p : corners)
        out.push_back({w / 2 + (p.x - w / 2) * c - (p.y - h / 2) * s, h / 2 + (p.x - w / 2) * s + (p.y - h / 2) * c});
    return out;
}

TEST(Logo, PointsAreTheCornersTurnedAboutTheCentre)
{
    struct Case
    {
        float w, h, phase;
    };
    // The last two sizes are not square, so a mix-up of width and height shows there; on the
    // square ones it could pass. The last phase is negative.
    for (const Case& c : {Case{128, 128, 0.0f}, Case{128, 128, 0.3f}, Case{160, 140, 0.5f}, Case{200, 120, -0.25f}})
    {
        const auto points = Mark(c.w, c.h, c.phase);
        const auto model = Model(c.w, c.h, c.phase);
        ASSERT_EQ(points.size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i)
        {
            EXPECT_NEAR(points[i].x, model[i].x, 1e-3) << c.w << "x" << c.h << " phase " << c.phase << " point " << i;
            EXPECT_NEAR(points[i].y, model[i].y, 1e-3) << c.w << "x" << c.h << " phase " << c.phase << " point " << i;
        }
    }
}

TEST(Logo, PhaseZeroIsTurnedAndWholeTurnsGiveTheSameMark)
{
    const auto zero = Mark(128, 128, 0.0f);
    ASSERT_EQ(zero.size(), 18u);
    // The corner (51, 43) lies (-13, -21) from the centre (64, 64). Turned by 0.075 of a turn, 27
    // degrees, x is 64 - 13 * 0.891 + 21 * 0.454 = 61.951.
    EXPECT_NEAR(zero[0].x, 61.951, 1e-3);
    EXPECT_NEAR(zero[0].y, 39.387, 1e-3);
    const auto one = Mark(128, 128, 1.0f);
    ASSERT_EQ(one.size(), 18u);
    for (std::size_t i = 0; i < 18; ++i)
    {
        EXPECT_NEAR(one[i].x, zero[i].x, 1e-4) << i;
        EXPECT_NEAR(one[i].y, zero[i].y, 1e-4) << i;
    }
    // Turned back by the offset: the plain mark, 51 to 77 across and 43 to 85 down.
    const auto plain = Mark(128, 128, -0.075f);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const auto& p : plain)
    {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // The far edges follow from the insets: 128 - 51 = 77 and 128 - 43 = 85.
    EXPECT_NEAR(x0, 51.0f, 1e-3);
    EXPECT_NEAR(x1, 77.0f, 1e-3);
    EXPECT_NEAR(y0, 43.0f, 1e-3);
    EXPECT_NEAR(y1, 85.0f, 1e-3);
}
} // namespace
} // namespace KitTest
