/*
 * Works out key ranges for the key split editor without keeping state. CollectEdges maps boundary
 * positions to the layers that touch them, HoverAt uses that map to decide what a drag would grab,
 * and DragEdges or DragSplit returns changed copies with their layer indices for the caller to
 * write back. A range is a low key and a count, so its end is the first key after it.
 */
#include "app/module_views/key_split/key_split_rules.h"

#include "app/ui/note_names.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::KeySplitRules
{
using Strova::s32;
using Strova::u32;
using WText = Strova::Array<wchar_t>;

WText RangeText(const Layer& layer)
{
    WText text = NoteNumberToText(unsigned(layer.lowKey));
    text.Push(Strova::MakeView(kHyphen));
    text.Push(NoteNumberToText(unsigned(layer.lowKey + layer.keyCount - 1)).GetView());
    return text;
}

WText DestinationText(const std::vector<WText>& labels)
{
    if (labels.empty()) return WText(Strova::MakeView(L"Empty Layer"));
    WText text;
    for (size_t i = 0; i < labels.size(); ++i)
    {
        if (i) text.Push(Strova::MakeView(L", "));
        text.Push(labels[i].GetView());
    }
    return text;
}

Edges CollectEdges(const std::vector<Layer>& layers)
{
    Edges edges;
    for (u32 i = 0; i < layers.size(); ++i)
    {
        const Layer& l = layers[i];
        edges[s32(l.lowKey)].push_back(Edge{i, false, l.Word()});
        // The upper edge is filed under the first key past the range, so neighbours share a
        // position: layers 0..59 and 60..127 both have an entry at 60 and move together.
        edges[s32(l.lowKey) + s32(l.keyCount)].push_back(Edge{i, true, l.Word()});
    }
    return edges;
}

Hover HoverAt(const std::vector<Layer>& layers, const Edges& edges, float x, float tolerance)
{
    Hover hover;
    const float key = std::floor(x);
    for (u32 i = 0; i < layers.size(); ++i)
    {
        const Layer& l = layers[i];
        if (!(l.lowKey <= key && key < float(l.lowKey + l.keyCount))) continue;
        if (hover.layers.empty())
        {
            hover.layers.push_back(i);
            continue;
        }
        const Layer& first = layers[hover.layers.front()];
        // Only layers with exactly the first one's range can be split with it; a differing range
        // ends the search.
        if (l.lowKey != first.lowKey || l.keyCount != first.keyCount) break;
        hover.layers.push_back(i);
        hover.mode = kSplit;
    }
    // Edges win over a split. If several positions match, the highest one stays, as the map runs
    // upwards.
    for (const auto& [position, entries] : edges)
        if (float(position) - tolerance <= key && key < float(position) + tolerance)
        {
            hover.mode = kEdges;
            hover.edges = entries;
        }
    return hover;
}

std::vector<std::pair<u32, Layer>> DragEdges(const std::vector<Edge>& edges, s32 x)
{
    std::vector<std::pair<u32, Layer>> moved;
    for (const Edge& e : edges)
    {
        // Each step starts from the word stored with the edge, so clamping in one step does not
        // carry into the next.
        Layer l(e.word);
        const s32 low = l.lowKey;
        if (e.upper)
            l.keyCount = Strova::u8(std::clamp(x - low, 1, 128 - low));
        else
        {
            // The end stays put and at least one key remains: for keys 40..59, x = 50 gives 50..59
            // and x = 70 gives 59 alone.
            const s32 end = low + s32(l.keyCount);
            const s32 newLow = std::max(x, 0) < end ? std::max(x, 0) : end - 1;
            l.lowKey = Strova::u8(newLow);
            l.keyCount = Strova::u8(std::clamp(end - newLow, 1, 128));
        }
        moved.emplace_back(e.index, l);
    }
    return moved;
}

std::vector<std::pair<u32, Layer>> DragSplit(const std::vector<Layer>& layers, const std::vector<u32>& hovered, s32 low,
                                             s32 width, s32 x)
{
    std::vector<std::pair<u32, Layer>> moved;
    // One key cannot be shared out: a split would leave a layer no key.
    if (width < 2) return moved;
    // The first layer keeps the keys below c and the others all take the rest: 48..71 split at 60
    // gives 48..59 and 60..71.
    s32 c = std::max(x, low + 1);
    if (c >= low + width) c = low + width - 1;
    for (size_t i = 0; i < hovered.size(); ++i)
    {
        Layer l = layers[hovered[i]];
        if (i == 0)
            l.keyCount = Strova::u8(c - low);
        else
        {
            l.lowKey = Strova::u8(c);
            l.keyCount = Strova::u8(width - (c - low));
        }
        moved.emplace_back(hovered[i], l);
    }
    return moved;
}

Layer FromBar(Layer layer, float position, float size)
{
    const s32 low = std::clamp(s32(std::lround(position)), 0, 127);
    // The two ends are rounded, not the size: position 10.4 and size 5.4 give low 10, end 16 and
    // so width 6.
    const s32 width = std::clamp(s32(std::lround(position + size)) - low, 1, 128 - low);
    layer.lowKey = Strova::u8(low);
    layer.keyCount = Strova::u8(width);
    return layer;
}
} // namespace Tessaline::KeySplitRules
