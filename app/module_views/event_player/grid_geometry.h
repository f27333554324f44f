#pragma once
// What the event player editor draws from its list: the note boxes of the grid (selected ones
// filled, the others outlined at pixel centres, one pixel left free at the start and the lower
// side), the velocity bars and handles of the lane, and the drum map's focus band. Content
// units: x ticks, y rows in the grid or velocity in the lane; every edge on a whole pixel.
#include "app/module_views/event_player/pattern_editor.h"
#include "strova/glx/point.h"

#include <vector>

namespace Tessaline::EventPlayerGeometry
{
using Point = Strova::RAZ::Point;

struct NoteGeometry
{
    std::vector<Point> fills;    // triangles, three points each
    std::vector<Point> outlines; // segments, two points each
};
// pixel: content units per pixel on each axis.
NoteGeometry BuildNotes(Strova::ArrayViewOfType<const PatternEditor::Item> items, Strova::u8 firstRowNote, Point pixel);

struct VelocityGeometry
{
    std::vector<Point> unselected, selected; // triangles
};
VelocityGeometry BuildVelocities(Strova::ArrayViewOfType<const PatternEditor::Item> items,
                                 const NoteListInterface& notes, Point pixel);

// The faint band on the focused drum lane: its row less the lowest pixel row, across the view.
struct Band
{
    float x, y0, y1, width;
};
Band FocusBand(const NoteListInterface& notes, float viewWidth, Point pixel);
} // namespace Tessaline::EventPlayerGeometry
