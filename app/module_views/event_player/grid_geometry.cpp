/*
 * Turns the item list into point lists in content units and keeps no state between calls.
 * BuildNotes and BuildVelocities walk the items once and append triangles or line segments, while
 * FocusBand works from the note list alone. The pixel size is a divisor throughout, so both of its
 * axes must be non-zero.
 */
#include "app/module_views/event_player/grid_geometry.h"

#include <cmath>

namespace Tessaline::EventPlayerGeometry
{
using Strova::u32;

namespace
{
// Floors to a multiple of pixel, negatives downwards too: with pixel 4, 10 becomes 8 and -1
// becomes -4.
float Snap(float value, float pixel) { return std::floor(value / pixel) * pixel; }

// The triangles abc and dcb share the edge b-c, so corners come in as a Z, one side and then the
// other, not around the rim.
void Quad(std::vector<Point>& out, Point a, Point b, Point c, Point d)
{
    out.insert(out.end(), {a, b, c, d, c, b});
}
} // namespace

NoteGeometry BuildNotes(Strova::ArrayViewOfType<const PatternEditor::Item> items, Strova::u8 firstRowNote, Point px)
{
    NoteGeometry geometry;
    for (const PatternEditor::Item& item : items)
    {
        // A note below the first row wraps far outside the content, where nobody sees it.
        const float row = static_cast<float>(static_cast<u32>(item.event.note - firstRowNote));
        const float time = static_cast<float>(item.event.time), end = time + static_cast<float>(item.event.length);
        const float x0 = Snap(time, px.x), x1 = Snap(end, px.x);
        const float y0 = Snap(row, px.y), y1 = Snap(row + 1.0f, px.y);
        if (item.selected)
        {
            const Point a{x0 + px.x, y0 + px.y};
            geometry.fills.insert(geometry.fills.end(), {a, {x0 + px.x, y1}, {x1, y1}, a, {x1, y0 + px.y}, {x1, y1}});
            continue;
        }
        // With px.x = 4, a note from 8 to 24 gets its upright lines at 14 and 22, the centres of
        // pixels 12-16 and 20-24.
        const Point A{x0 + 1.5f * px.x, y0 + 1.5f * px.y}, B{x1 - 0.5f * px.x, y0 + 1.5f * px.y};
        const Point C{x1 - 0.5f * px.x, y1 - 0.5f * px.y}, D{x0 + 1.5f * px.x, y1 - 0.5f * px.y};
        geometry.outlines.insert(geometry.outlines.end(), {A, B, B, C, C, D, D, A});
    }
    return geometry;
}

VelocityGeometry BuildVelocities(Strova::ArrayViewOfType<const PatternEditor::Item> items,
                                 const NoteListInterface& notes, Point px)
{
    VelocityGeometry geometry;
    for (const PatternEditor::Item& item : items)
    {
        if (!notes.InActiveRange(item.event.note)) continue;
        std::vector<Point>& out = item.selected ? geometry.selected : geometry.unselected;
        const float t = std::nearbyint(static_cast<float>(item.event.time) / px.x);
        const float v = std::nearbyint(item.event.value / px.y);
        const float left = t * px.x - px.x, top = v * px.y;
        out.insert(out.end(), {{left, 0.0f}, {left, top}, {left + 2.0f * px.x, 0.0f}, {left, top},
                               {left + 2.0f * px.x, top}, {left + 2.0f * px.x, 0.0f}});
        const float hx0 = (t - 3.0f) * px.x, hx1 = (t + 3.0f) * px.x, hy0 = (v - 3.0f) * px.y, hy1 = (v + 3.0f) * px.y;
        Quad(out, {hx0, hy0}, {hx1, hy0}, {hx0, hy1}, {hx1, hy1});
    }
    return geometry;
}

Band FocusBand(const NoteListInterface& notes, float viewWidth, Point px)
{
    const float a = static_cast<float>(static_cast<int>(notes.activeFirstNote) - notes.firstRowNote);
    // y0 is the upper edge: a = 2 and px.y = 0.25 give y0 = 3.0 and y1 = 2.25.
    return {0.0f, std::floor((a + 1.0f) / px.y) * px.y, std::floor(a / px.y) * px.y + px.y, viewWidth};
}
} // namespace Tessaline::EventPlayerGeometry
