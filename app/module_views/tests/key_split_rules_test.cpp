// The key split editor's arithmetic: range texts, the layer word's defaults, what the pointer
// grabs over shared ranges and boundaries, and the words an edge or split drag gives.
#include "app/module_views/key_split/key_split_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
namespace Rules = Tessaline::KeySplitRules;
using Layer = Rules::Layer;

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

Layer Range(u8 low, u8 width)
{
    Layer l;
    l.lowKey = low;
    l.keyCount = width;
    return l;
}

TEST(KeySplitRules, TextsAndTheDefaultLayer)
{
    const Layer full;
    EXPECT_EQ(full.flags, 0x0f);
    EXPECT_EQ(W(Rules::RangeText(full)), L"C-2 - G8");
    EXPECT_EQ(W(Rules::RangeText(Range(60, 12))), L"C3 - B3");
    std::vector<Array<wchar_t>> labels;
    EXPECT_EQ(W(Rules::DestinationText(labels)), L"Empty Layer");
    labels.push_back(Array<wchar_t>(MakeView(L"Piano")));
    labels.push_back(Array<wchar_t>(MakeView(L"Strings")));
    EXPECT_EQ(W(Rules::DestinationText(labels)), L"Piano, Strings");

    // A bar's position and size rounded to keys, at least one key wide.
    const struct
    {
        float position, size;
        u8 low, width;
    } bars[] = {{10.4f, 5.2f, 10, 6}, {20.0f, 0.2f, 20, 1}, {-3.0f, 4.0f, 0, 1}, {120.0f, 30.0f, 120, 8}};
    for (const auto& b : bars)
    {
        const Layer l = Rules::FromBar(Layer(), b.position, b.size);
        EXPECT_EQ(l.lowKey, b.low) << b.position;
        EXPECT_EQ(l.keyCount, b.width) << b.position;
    }
}

TEST(KeySplitRules, HoverFindsSharedRangesAndBoundaries)
{
    // Layers 0 and 1 meet at key 60; 2 and 3 share 60..71.
    const std::vector<Layer> layers = {Range(0, 60), Range(60, 68), Range(60, 12), Range(60, 12)};
    const Rules::Edges edges = Rules::CollectEdges(layers);
    ASSERT_EQ(edges.at(60).size(), 4u); // the end of 0, the starts of 1, 2 and 3

    // Three pixels right of the shared boundary, at a tolerance of four pixels (a pixel a key
    // here): the boundary's edges are grabbed.
    const Rules::Hover near = Rules::HoverAt({Range(0, 60), Range(60, 68)}, Rules::CollectEdges({Range(0, 60), Range(60, 68)}),
                                             63.0f, 4.0f);
    EXPECT_EQ(near.mode, Rules::kEdges);
    ASSERT_EQ(near.edges.size(), 2u);
    EXPECT_TRUE(near.edges[0].upper);
    EXPECT_FALSE(near.edges[1].upper);
    const auto moved = Rules::DragEdges(near.edges, 64);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].second.keyCount, 64); // the lower layer now ends at 63
    EXPECT_EQ(moved[1].second.lowKey, 64);
    EXPECT_EQ(moved[1].second.keyCount, 64);

    // Identical ranges away from any edge: a split of the layers in order, ending at the first
    // that differs.
    const std::vector<Layer> shared = {Range(0, 128), Range(0, 128), Range(10, 20)};
    const Rules::Hover split = Rules::HoverAt(shared, Rules::CollectEdges(shared), 50.0f, 1.0f);
    EXPECT_EQ(split.mode, Rules::kSplit);
    EXPECT_EQ(split.layers, (std::vector<u32>{0, 1}));
    const Rules::Hover single = Rules::HoverAt(shared, Rules::CollectEdges(shared), 15.0f, 1.0f);
    EXPECT_EQ(single.mode, Rules::kSplit);
    EXPECT_EQ(single.layers, (std::vector<u32>{0, 1}));
    EXPECT_EQ(Rules::HoverAt({Range(0, 10)}, Rules::CollectEdges({Range(0, 10)}), 5.0f, 1.0f).mode, Rules::kNone);
}

TEST(KeySplitRules, DragsKeepEveryLayerInsideTheKeys)
{
    // Lower edge of 40..49 dragged past its end: one key at the old last key; below 0: from 0.
    const std::vector<Rules::Edge> lower = {{0, false, Range(40, 10).Word()}};
    const struct
    {
        s32 x;
        u8 low, width;
    } lows[] = {{45, 45, 5}, {70, 49, 1}, {-5, 0, 50}};
    for (const auto& c : lows)
    {
        const Layer l = Rules::DragEdges(lower, c.x)[0].second;
        EXPECT_EQ(l.lowKey, c.low) << c.x;
        EXPECT_EQ(l.keyCount, c.width) << c.x;
    }
    // Upper edge: at least one key, never past key 127.
    const std::vector<Rules::Edge> upper = {{0, true, Range(100, 10).Word()}};
    EXPECT_EQ(Rules::DragEdges(upper, 90)[0].second.keyCount, 1);
    EXPECT_EQ(Rules::DragEdges(upper, 200)[0].second.keyCount, 28);

    // Split of 20..59 among two layers: at the first key the first layer keeps one key.
    const std::vector<Layer> layers = {Range(20, 40), Range(20, 40)};
    const auto at = [&](s32 x) { return Rules::DragSplit(layers, {0, 1}, 20, 40, x); };
    EXPECT_EQ(at(20)[0].second.keyCount, 1);
    EXPECT_EQ(at(20)[1].second.lowKey, 21);
    EXPECT_EQ(at(20)[1].second.keyCount, 39);
    EXPECT_EQ(at(35)[0].second.keyCount, 15);
    EXPECT_EQ(at(35)[1].second.lowKey, 35);
    EXPECT_EQ(at(99)[0].second.keyCount, 39);
    EXPECT_EQ(at(99)[1].second.keyCount, 1);
    // A one-key range is not split (a layer would be left with no key).
    EXPECT_TRUE(Rules::DragSplit({Range(5, 1), Range(5, 1)}, {0, 1}, 5, 1, 5).empty());
}
} // namespace
} // namespace ModuleViewsTest
