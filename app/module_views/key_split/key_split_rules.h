#pragma once
// The key split editor's arithmetic apart from widgets: the range text, the edges of the
// layers' ranges, what the pointer grabs over the keyboard (shared layers to split, or edges),
// and the layer words a drag gives. Keys run 0..127, one display unit per key.
#include "engine/groups/key_split.h"
#include "strova/core/array.h"

#include <map>
#include <vector>

namespace Tessaline::KeySplitRules
{
using Layer = Engine::KeySplit::Layer;
inline constexpr const wchar_t* kHyphen = L" - ";

struct Edge
{
    Strova::u32 index;
    bool upper; // false: the layer's lowest key; true: its end
    Strova::u32 word; // as it was when the edges were taken
};
using Edges = std::map<Strova::s32, std::vector<Edge>>;

enum DragMode : Strova::u32
{
    kNone = 0,
    kSplit = 1,
    kEdges = 2,
};

struct Hover
{
    DragMode mode = kNone;
    std::vector<Strova::u32> layers;
    std::vector<Edge> edges;
};

// "C-2 - G8" for a layer over every key.
Strova::Array<wchar_t> RangeText(const Layer& layer);
// Instruments' labels joined with ", "; "Empty Layer" without one.
Strova::Array<wchar_t> DestinationText(const std::vector<Strova::Array<wchar_t>>& labels);

Edges CollectEdges(const std::vector<Layer>& layers);
// The layers under the key, and the edges within the tolerance (in keys) of the position.
Hover HoverAt(const std::vector<Layer>& layers, const Edges& edges, float x, float tolerance);
// The stored edges moved to the key.
std::vector<std::pair<Strova::u32, Layer>> DragEdges(const std::vector<Edge>& edges, Strova::s32 x);
// The shared range (low, width at the press) split at the key among the hovered layers.
std::vector<std::pair<Strova::u32, Layer>> DragSplit(const std::vector<Layer>& layers,
                                                     const std::vector<Strova::u32>& hovered, Strova::s32 low,
                                                     Strova::s32 width, Strova::s32 x);
// A range bar's position and size as a layer's low key and width.
Layer FromBar(Layer layer, float position, float size);
} // namespace Tessaline::KeySplitRules
