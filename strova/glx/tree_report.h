#pragma once
// A text report of an object tree as it was last laid out and drawn: the geometry, styles and
// what the layers drew, for program tests that look for what a user would see broken.
#include <string>

namespace Strova::RAZ
{
class Object;

// Appends the branch at `root`, depth first in drawing order. One line per object:
// "o DEPTH X Y W H SX SY SHOWN CLIPX CLIPY STYLES PAINTS CLASS", its place in window points and the scale
// its layers are drawn at (their own points times SX and SY), SHOWN 1 when its
// renderer draws (not faded out), STYLES the keys (hex) of its style and its owners outermost
// first, joined by '/' ("-" for none), PAINTS 1 when its style fills its box (a background colour
// or background layers), CLASS the rest of the line. Each is followed by its
// layers' lines (Layer::Describe), then "holds |TEXT" when it holds a text of its own (UTF-8),
// whether or not a layer draws it.
void ReportTree(const RAZ::Object& root, std::string& out);
} // namespace Strova::RAZ
