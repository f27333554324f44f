/*
 * Builds the mark from a table of triangle corners, three per triangle, laid out from the widget's
 * size, then turns them about the centre and hands them to the desktop's renderer.
 */
#include "quib/kit/logo.h"

#include "strova/glx/geometry.h"
#include "strova/system/gl/renderer.h"

#include <cmath>

namespace Quib
{
using namespace Strova;

Reference<System::Graphic> CreateLogoVector(System::Renderer&, const RAZ::Size& size, float phase)
{
    const float w = size.width, h = size.height;
    constexpr float kSide = 51.0f, kTop = 43.0f, kBand = 63.0f, kBar = 64.8f;
    const RAZ::Point kCorners[18] = {
        {kSide, kTop},         {w - kSide, h - kBand}, {kSide, kBand},
        {w - kSide, h - kBand}, {kSide, kBand},         {w - kSide, h - kTop},
        {kSide, kBand},        {kSide, h - kTop},      {kBar, h - kTop},
        {kSide, kBand},        {kBar, kBand},          {kBar, h - kTop},
        {w - kBar, kTop},      {w - kSide, kTop},      {w - kSide, h - kBand},
        {w - kBar, kTop},      {w - kBar, h - kBand},  {w - kSide, h - kBand},
    };
    Array<RAZ::Point> points(ArrayViewOfType<const RAZ::Point>(kCorners, 18));

    // The mark is tilted by 0.075 of a turn, 27 degrees, even at phase 0. Subtracting the floor
    // keeps only the fraction: a phase of 0.95 gives 1.025 and then 0.025, and -0.5 gives -0.425
    // and then 0.575.
    float turn = phase + 0.075f;
    turn -= std::floor(turn);
    if (turn < 0.0f) turn += 1.0f;
    RAZ::Detail::Rotate(points.GetRegion(), RAZ::Point(0.5f * w, 0.5f * h), turn);

    Array<System::Point<float>> vertices;
    for (const RAZ::Point& p : points)
        vertices.Push(System::Point<float>{p.x, p.y});
    return Reference<System::Graphic>(
        &RAZ::Core::desktop->renderer->CreatePrimitives(System::kPrimitiveTriangles, vertices.GetView(), 0, 1.0f));
}
} // namespace Quib
