// The key split's editor in a window on Mesa under a private X server, dressed by the vesk
// sheet: the header's range, a layer row's instrument and "Add Layer" stand clear of their
// boxes' left edges, where the boxes' frames and separator lines are drawn; the options' switches
// read their names and show whether they are on, and each click on one toggles it; each layer's
// range bar lies over its keys alone in its colour, and only the selected bar is outlined; a
// layer that is off dims its row; "Transpose" dims while "Notes" is off; dragging a bar's end
// resizes its layer; dragging on the keyboard moves shared edges and splits shared ranges with
// the pointer.
#include "app/interface/graph_queries.h"
#include "app/interface/tests/model_support.h"
#include "app/module_views/key_split/key_split_view.h"
#include "engine/instance_services.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <utility>

namespace
{
using namespace RazTest;
using Tessaline::KeySplitView;

// The sheet's left indent of these texts, in points (one pixel each here); a glyph's side
// bearing puts its first ink up to a few pixels further in.
constexpr int kIndent = 12;

// Where a text's ink lies inside a box: its first and last columns and its middle row, in
// pixels from the box's top left; first is -1 when there is none.
struct Ink
{
    int first = -1, last = -1;
    float middle = 0.0f;
    int brightest = 0;
};

// The text's ink in the box, left of `right` (window x): pixels brighter than the sheet's
// backgrounds (all 64 or darker; the texts are 160 or lighter). A column lit over the box's
// whole height is a separator line, not text.
Ink TextInk(const System::ExportedBitmap& bitmap, const Rect& box, int right)
{
    const int width = Get<0>(bitmap).width, height = Get<0>(bitmap).height;
    const int x0 = int(box.origin.x), y0 = int(box.origin.y), h = int(box.size.height);
    Ink ink;
    int top = h, bottom = -1;
    for (int x = x0; x < right && x < width; ++x)
    {
        int lit = 0, from = h, to = -1, brightest = 0;
        for (int y = y0; y < y0 + h && y < height; ++y)
        {
            const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * width + x);
            const int grey = std::max({p[0], p[1], p[2]});
            if (grey < 100) continue;
            ++lit;
            brightest = std::max(brightest, grey);
            from = std::min(from, y - y0);
            to = std::max(to, y - y0);
        }
        if (lit == 0 || lit >= h - 2) continue;
        if (ink.first < 0) ink.first = x - x0;
        ink.last = x - x0;
        ink.brightest = std::max(ink.brightest, brightest);
        top = std::min(top, from);
        bottom = std::max(bottom, to);
    }
    ink.middle = (float(top) + float(bottom) + 1.0f) / 2.0f;
    return ink;
}

// The options' switches and the layer bits they stand for.
struct Switch
{
    const char* what;
    Reference<RAZ::Button> KeySplitView::Options::*button;
    Strova::u8 bit;
};
const Switch kSwitches[] = {
    {"Notes", &KeySplitView::Options::notes, Tessaline::Engine::KeySplit::kLayerNotes},
    {"Controllers", &KeySplitView::Options::controllers, Tessaline::Engine::KeySplit::kLayerControllers},
    {"Program Change", &KeySplitView::Options::programChange, Tessaline::Engine::KeySplit::kLayerProgramChange},
};


// Layers of chosen ranges, each playing an instrument of its own colour.
struct Span
{
    const char* what;
    Strova::u8 low, count;
    RAZ::Colour colour;
};
const Span kSpans[] = {
    {"the lowest keys", 0, 53, RAZ::Colour(0.9f, 0.5f, 0.1f, 1.0f)},
    {"one octave inside", 60, 12, RAZ::Colour(0.2f, 0.6f, 0.95f, 1.0f)},
    {"the highest key alone", 127, 1, RAZ::Colour(0.3f, 0.85f, 0.4f, 1.0f)},
    {"every key", 0, 128, RAZ::Colour(0.95f, 0.3f, 0.6f, 1.0f)},
};

class KeySplitMesa : public MesaFixture
{
protected:
    void SetUp() override { SetUpKitDialogs(home.Native("support/")); }
    void TearDown() override
    {
        if (window.Get())
            window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        // The view goes before the key split it edits.
        if (!view.IsNull()) view->Detach();
        view = nullptr;
        CloseShown();
        MesaFixture::TearDown();
    }

    // The split's editor as the content of the fixture's window.
    void Show(Tessaline::Engine::KeySplit& split)
    {
        OpenShown(768, 256);
        if (HasFailure()) return;
        Reference<Strova::Object> made(&Tessaline::CreateKeySplitView(split));
        view = Reference<KeySplitView>(dynamic_cast<KeySplitView*>(made.Get()));
        if (!view.IsNull()) window->Core::Window::SetContent(*view);
    }

    // One layer playing "Zirv", selected, its options shown.
    Tessaline::Engine::KeySplit& ShowOptions()
    {
        Tessaline::Engine::Group& group = rig.NewGroup(1, 0, 0, 1);
        Tessaline::Engine::KeySplit& split = rig.NewKeySplit(group, "Split", 1);
        ModelTest::Reporting& zirv = ModelTest::Report(rig, group, "Zirv", Tessaline::kInstrument, "e", "s");
        ModelTest::Rig::Connect(group, ModelTest::Rig::Out(split), ModelTest::Rig::In(zirv));
        Show(split);
        if (HasFailure() || view.IsNull()) return split;
        view->optionsShown = 1;
        view->OnUpdate();
        view->SelectLayer(0);
        EXPECT_NE(view->options, nullptr);
        return split;
    }

    // A layer per span, each playing an instrument of the span's colour.
    Tessaline::Engine::KeySplit& ShowSpans()
    {
        Tessaline::Engine::Group& group = rig.NewGroup(1, 0, 0, 1);
        Tessaline::Engine::KeySplit& split = rig.NewKeySplit(group, "Split", u32(std::size(kSpans)));
        for (u32 i = 0; i < std::size(kSpans); ++i)
        {
            const Span& span = kSpans[i];
            ModelTest::Reporting& played = ModelTest::Report(rig, group, span.what, Tessaline::kInstrument, "e", "s");
            Tessaline::SetColour(played, *new (EngineTest::Heap()) Tessaline::ColourObject(span.colour));
            ModelTest::Rig::Connect(group, ModelTest::Rig::Out(split, i), ModelTest::Rig::In(played));
            Tessaline::Engine::KeySplit::Layer layer = split.GetLayer(i);
            layer.lowKey = span.low;
            layer.keyCount = span.count;
            split.SetLayer(i, layer);
        }
        Show(split);
        if (!HasFailure() && !view.IsNull()) view->OnUpdate();
        return split;
    }

    // The undo steps of the rig's network.
    int Steps()
    {
        int count = 0;
        for (auto* at = rig.network.GetNewest(); at; at = at->GetPrev())
            ++count;
        return count;
    }

    Testing::TempFolder home;
    ModelTest::Rig rig;
    Reference<KeySplitView> view;
};

// A layer over all keys playing "Zirv", selected, and one playing an instrument of a long name:
// the header reads the range, the rows the instruments, and "Add Layer" follows; each text
// starts at the sheet's indent inside its box, left aligned and centred down it, and ends clear
// of what follows it (the range of the options button, a long name of the row's power dot).
TEST_F(KeySplitMesa, TextsStartAtTheirIndentInsideTheirBoxes)
{
    Tessaline::Engine::Group& group = rig.NewGroup(1, 0, 0, 1);
    Tessaline::Engine::KeySplit& split = rig.NewKeySplit(group, "Split", 2);
    ModelTest::Reporting& zirv = ModelTest::Report(rig, group, "Zirv", Tessaline::kInstrument, "e", "s");
    ModelTest::Rig::Connect(group, ModelTest::Rig::Out(split), ModelTest::Rig::In(zirv));
    // A name far wider than its row: cut short before the power dot at the row's end.
    ModelTest::Reporting& wide =
        ModelTest::Report(rig, group, "Wandering Granular Cloud of Many Voices", Tessaline::kInstrument, "e", "s");
    ModelTest::Rig::Connect(group, ModelTest::Rig::Out(split, 1), ModelTest::Rig::In(wide));

    Show(split);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    view->OnUpdate();
    view->SelectLayer(0);
    // The rows are built anew on every update: each look finds them again.
    const auto row = [&](u32 index = 0) -> KeySplitView::Layer* { return view->GetRow(index); };
    ASSERT_NE(row(), nullptr);
    ASSERT_EQ(std::wstring(RAZ::GetText(*row()->item).GetData(), RAZ::GetText(*row()->item).GetSize()),
              L"Zirv");

    struct Case
    {
        const char* what;
        // The box, and what sits at its right (null: the box's end).
        std::function<std::pair<const RAZ::Object*, const RAZ::Object*>()> find;
        // Under the pointer, the text in its hover colour (230; else 160 or white).
        bool hovered = false;
    };
    const Case cases[] = {
        {"the header's range", [&] { return std::pair(view->info.Get(), view->optionsButton.Get()); }},
        {"the row's instrument",
         [&]
         {
             KeySplitView::Layer* at = row();
             return at ? std::pair(at->item.Get(), at->power.Get()) : std::pair(nullptr, nullptr);
         }},
        {"the long name's row",
         [&]
         {
             KeySplitView::Layer* at = row(1);
             return at ? std::pair(at->item.Get(), at->power.Get()) : std::pair(nullptr, nullptr);
         }},
        {"Add Layer", [&] { return std::pair(view->addPopup.Get(), nullptr); }},
        {"Add Layer under the pointer", [&] { return std::pair(view->addPopup.Get(), nullptr); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.hovered)
        {
            const Rect at = GetAbsRect(*view->addPopup);
            Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width / 2)),
                std::to_string(int(at.origin.y + at.size.height / 2))});
            EXPECT_TRUE(Until([&] { return view->addPopup->CheckState(RAZ::Object::kHover); }));
        }
        Rect box;
        int right = 0;
        Ink ink;
        const auto placed = [&]
        {
            return ink.first >= kIndent - 1 && ink.first <= kIndent + 3 &&
                   ink.last < right - int(box.origin.x) - 2 &&
                   std::abs(ink.middle - box.size.height / 2) <= 3.0f && (!c.hovered || ink.brightest >= 220);
        };
        const auto shown = [&]
        {
            const auto [object, next] = c.find();
            if (!object || object->size.width <= 0) return false;
            box = GetAbsRect(*object);
            right = next ? int(GetAbsRect(*next).origin.x) : int(box.origin.x + box.size.width);
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != 768) return false;
            ink = TextInk(bitmap, box, right);
            return placed();
        };
        EXPECT_TRUE(Until(shown)) << "ink from column " << ink.first << " to " << ink.last << " of a box "
                                  << box.size.width << " x " << box.size.height << " ("
                                  << right - int(box.origin.x) << " left of what follows), its middle at row "
                                  << ink.middle << ", brightest " << ink.brightest;
        EXPECT_GE(ink.first, 6) << "clear of the box's frame and its left line";
    }
}

// The options of a layer: each switch reads its name from the sheet's indent, as the other rows
// do, and looks different on and off.
TEST_F(KeySplitMesa, TheOptionsSwitchesReadTheirNamesAndShowTheirState)
{
    Tessaline::Engine::KeySplit& split = ShowOptions();
    ASSERT_FALSE(HasFailure());

    const auto bitmap = [&]
    {
        Core::Context access;
        return window->GetCanvas().ExportBitmap();
    };
    // The summed brightness of a box, to tell two looks apart.
    const auto weight = [](const System::ExportedBitmap& image, const Rect& box)
    {
        long sum = 0;
        const int width = Get<0>(image).width, height = Get<0>(image).height;
        for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height) && y < height; ++y)
            for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width) && x < width; ++x)
            {
                const u8* p = Get<1>(image).GetData() + 3 * (size_t(y) * width + x);
                sum += p[0] + p[1] + p[2];
            }
        return sum;
    };
    for (const Switch& c : kSwitches)
    {
        SCOPED_TRACE(c.what);
        const auto box = [&] { return GetAbsRect(*(view->options->*c.button)); };
        // The name's ink in the switch's left half: at the indent, centred down the row.
        Ink ink;
        const auto named = [&]
        {
            const Rect at = box();
            if (at.size.width <= 0) return false;
            const System::ExportedBitmap image = bitmap();
            if (Get<0>(image).width != 768) return false;
            ink = TextInk(image, at, int(at.origin.x + at.size.width / 2));
            return ink.first >= kIndent - 1 && ink.first <= kIndent + 3 &&
                   std::abs(ink.middle - at.size.height / 2) <= 3.0f;
        };
        EXPECT_TRUE(Until(named)) << "ink from column " << ink.first << " to " << ink.last << ", its middle at row "
                                  << ink.middle << " of " << box().size.height;

        // On (a new layer has every switch on), then off: the switch is drawn otherwise.
        ASSERT_TRUE((view->options->*c.button)->CheckState(RAZ::Object::kSelected));
        long on = 0;
        EXPECT_TRUE(Until([&] { return (on = weight(bitmap(), box())) > 0; }));
        Tessaline::Engine::KeySplit::Layer layer = split.GetLayer(0);
        layer.flags = Strova::u8(layer.flags & ~c.bit);
        split.SetLayer(0, layer);
        view->OnUpdate();
        ASSERT_FALSE((view->options->*c.button)->CheckState(RAZ::Object::kSelected));
        long off = 0;
        EXPECT_TRUE(Until([&] { return (off = weight(bitmap(), box())) != on; })) << "on and off both weigh " << on;
        layer.flags = Strova::u8(layer.flags | c.bit);
        split.SetLayer(0, layer);
        view->OnUpdate();
    }
}

// Clicking a switch again, with nothing clicked between, turns it back on: every press and
// release on it toggles its bit and makes one undo step, a quick click, a held one or the two
// halves of a double click, and the next switch still answers.
TEST_F(KeySplitMesa, EachClickOnASwitchTogglesIt)
{
    Tessaline::Engine::KeySplit& split = ShowOptions();
    ASSERT_FALSE(HasFailure());

    // What xdotool sends, and how many toggles it makes.
    const std::vector<std::pair<std::vector<std::string>, int>> presses = {
        {{"click", "1"}, 1},
        {{"click", "1"}, 1},
        {{"mousedown", "1"}, 1},
        {{"mouseup", "1"}, 0},
        {{"mousedown", "1"}, 1},
        {{"mouseup", "1"}, 0},
        {{"click", "--repeat", "2", "--delay", "60", "1"}, 2},
    };
    const auto on = [&](Strova::u8 bit) { return (split.GetLayer(0).flags & bit) != 0; };
    for (const Switch& c : kSwitches)
    {
        SCOPED_TRACE(c.what);
        RAZ::Button* button = (view->options->*c.button).Get();
        ASSERT_TRUE(Until([&] { return button->size.width > 0; }));
        ASSERT_TRUE(on(c.bit));
        const Rect at = GetAbsRect(*button);
        Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width / 2)),
            std::to_string(int(at.origin.y + at.size.height / 2))});
        ASSERT_TRUE(Until([&] { return button->CheckState(RAZ::Object::kHover); }));
        bool wanted = true;
        int made = Steps();
        for (const auto& [args, toggles] : presses)
        {
            SCOPED_TRACE(args.front() + (args.size() > 2 ? " twice" : ""));
            if (toggles % 2) wanted = !wanted;
            made += toggles;
            Do(args);
            EXPECT_TRUE(Delivered());
            ASSERT_TRUE(Until([&] { return Steps() == made; })) << Steps() << " undo steps, not " << made;
            EXPECT_EQ(on(c.bit), wanted);
            EXPECT_TRUE(Until([&] { return button->CheckState(RAZ::Object::kSelected) == wanted; }));
        }
    }
}
// Where a layer's colour lies along one pixel row of a range bar's box: the first and last
// columns in that colour (-1 when none, window x) and how many there are in all.
struct Stretch
{
    int first = -1, last = -1, count = 0;
};

Stretch ColourRun(const System::ExportedBitmap& bitmap, const Rect& box, int y, const RAZ::Colour& colour)
{
    const int width = Get<0>(bitmap).width;
    const int want[3] = {int(std::lround(colour.r * 255)), int(std::lround(colour.g * 255)), int(std::lround(colour.b * 255))};
    Stretch run;
    for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width) && x < width; ++x)
    {
        const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * width + x);
        if (std::abs(p[0] - want[0]) > 40 || std::abs(p[1] - want[1]) > 40 || std::abs(p[2] - want[2]) > 40) continue;
        if (run.first < 0) run.first = x;
        run.last = x;
        ++run.count;
    }
    return run;
}

// The columns of a span's keys in a range bar's box: the bar shares the box's width out over
// the 128 keys; [from, to) in window x.
std::pair<float, float> KeyColumns(const Rect& box, const Span& span)
{
    const float key = box.size.width / 128.0f;
    return {box.origin.x + float(span.low) * key, box.origin.x + float(span.low + span.count) * key};
}

// A pixel row's run covers exactly the span's keys: its ends within a pixel of the keys' ends
// (where a key edge falls inside a pixel), nothing of the colour outside and no gap inside.
bool Covers(const Stretch& run, const std::pair<float, float>& keys)
{
    return run.first >= 0 && std::abs(float(run.first) - keys.first) <= 1.0f &&
           std::abs(float(run.last + 1) - keys.second) <= 1.0f && run.count == run.last - run.first + 1;
}

// Each layer's row draws a bar in the layer's colour over exactly its keys (the lowest keys, an
// octave inside, the highest key alone, all of them), and nothing of it beside them.
TEST_F(KeySplitMesa, EachRangeBarCoversItsLayersKeysInItsColour)
{
    ShowSpans();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    view->SelectLayer(0);
    for (u32 i = 0; i < std::size(kSpans); ++i)
    {
        const Span& span = kSpans[i];
        SCOPED_TRACE(span.what);
        Rect box;
        Stretch run;
        const auto shown = [&]
        {
            KeySplitView::Layer* row = view->GetRow(i);
            if (!row || row->range->size.width <= 0) return false;
            box = GetAbsRect(*row->range);
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != 768) return false;
            run = ColourRun(bitmap, box, int(box.origin.y + box.size.height / 2), span.colour);
            return Covers(run, KeyColumns(box, span));
        };
        EXPECT_TRUE(Until(shown)) << "the colour from column " << run.first << " to " << run.last << " (" << run.count
                                  << " columns), the keys from " << KeyColumns(box, span).first << " to "
                                  << KeyColumns(box, span).second;
    }
}

// A layer's power dot is lit in the layer's colour while it is on, and holds none of it off.
TEST_F(KeySplitMesa, ThePowerDotOfALayerThatIsOnTakesItsColour)
{
    Tessaline::Engine::KeySplit& split = ShowSpans();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    // The dot's columns in the layer's colour along its middle row.
    const auto lit = [&](u32 index)
    {
        KeySplitView::Layer* row = view->GetRow(index);
        if (!row || row->power->size.width <= 0) return -1;
        const Rect dot = GetAbsRect(*row->power);
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != 768) return -1;
        return ColourRun(bitmap, dot, int(dot.origin.y + dot.size.height / 2), kSpans[index].colour).count;
    };
    for (u32 i = 0; i < std::size(kSpans); ++i)
    {
        SCOPED_TRACE(kSpans[i].what);
        int count = -1;
        EXPECT_TRUE(Until([&] { return (count = lit(i)) >= 6; })) << count << " columns of its colour";
        Tessaline::Engine::KeySplit::Layer layer = split.GetLayer(i);
        layer.flags = Strova::u8(layer.flags & ~Tessaline::Engine::KeySplit::kLayerEnabled);
        split.SetLayer(i, layer);
        view->OnUpdate();
        EXPECT_TRUE(Until([&] { return (count = lit(i)) == 0; })) << count << " columns of its colour while off";
    }
}

// The header's options button shows the whole settings wheel, centred in its 24 points: a
// ring with four spokes, as wide as it is high and alike on either side of its middle.
TEST_F(KeySplitMesa, TheOptionsButtonShowsItsWholeIconCentred)
{
    ShowOptions();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    RAZ::Object& button = *view->optionsButton;
    ASSERT_TRUE(Until([&] { return button.HasWindow() && button.size.width >= 24; }));
    for (int i = 0; i < 10; ++i)
        Frame();
    const Rect at = GetAbsRect(button);
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, leftHalf = 0, rightHalf = 0;
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        ASSERT_EQ(Get<0>(bitmap).width, 768);
        const u8* data = Get<1>(bitmap).GetData();
        const int x0 = int(at.origin.x), y0 = int(at.origin.y), w = int(at.size.width), h = int(at.size.height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (data[3 * (size_t(y0 + y) * 768 + size_t(x0 + x))] > 180)
                {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    (2 * x + 1 < w ? leftHalf : rightHalf) += 1;
                }
    }
    ASSERT_GE(right, left) << "no icon in the " << at.size.width << " x " << at.size.height << " button";
    EXPECT_GE(right - left + 1, 18) << "the icon's width";
    EXPECT_GE(bottom - top + 1, 18) << "the icon's height";
    EXPECT_LE(std::abs((left + right) - int(at.size.width - 1)), 2) << "centred across: " << left << " to " << right;
    EXPECT_LE(std::abs((top + bottom) - int(at.size.height - 1)), 2) << "centred down: " << top << " to " << bottom;
    EXPECT_LE(std::abs(leftHalf - rightHalf), (leftHalf + rightHalf) / 8) << leftHalf << " left, " << rightHalf << " right";
}

// The selected layer's outline runs along its bar's top and bottom over the bar's columns
// alone, in the layer's colour; the other rows show none. Selecting each layer in turn moves it.
TEST_F(KeySplitMesa, TheSelectionOutlinesTheSelectedBarOnly)
{
    ShowSpans();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    for (u32 selected = 0; selected < std::size(kSpans); ++selected)
    {
        SCOPED_TRACE(std::string("selected: ") + kSpans[selected].what);
        view->SelectLayer(selected);
        std::string wrong;
        const auto outlined = [&]
        {
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != 768) return false;
            wrong.clear();
            for (u32 i = 0; i < std::size(kSpans); ++i)
            {
                KeySplitView::Layer* row = view->GetRow(i);
                if (!row || row->range->size.width <= 0) return false;
                const Rect box = GetAbsRect(*row->range);
                for (const int y : {int(box.origin.y), int(box.origin.y + box.size.height) - 1})
                {
                    const Stretch run = ColourRun(bitmap, box, y, kSpans[i].colour);
                    const bool good = i == selected ? Covers(run, KeyColumns(box, kSpans[i])) : run.count == 0;
                    if (!good)
                        wrong += std::string(kSpans[i].what) + " at row " + std::to_string(y) + ": columns " +
                                 std::to_string(run.first) + " to " + std::to_string(run.last) + "; ";
                }
            }
            return wrong.empty();
        };
        EXPECT_TRUE(Until(outlined)) << wrong;
    }
}

// With "Notes" off the "Transpose" row is disabled and drawn dimmer, its name and its value
// alike; with "Notes" on again it is as bright as before.
TEST_F(KeySplitMesa, TheTransposeRowDimsWhileNotesAreOff)
{
    Tessaline::Engine::KeySplit& split = ShowOptions();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view->options, nullptr);
    // The brightest ink of the row's name (left of the field) and of the field's value.
    struct Look
    {
        int name = 0, value = 0;
    };
    const auto look = [&]
    {
        Look seen;
        KeySplitView::Options& options = *view->options;
        const Rect row = GetAbsRect(*options.transposeRow), field = GetAbsRect(*options.transpose);
        if (row.size.width <= 0 || field.size.width <= 0) return seen;
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != 768) return seen;
        seen.name = TextInk(bitmap, row, int(field.origin.x)).brightest;
        // The value's ink may fall under the text threshold when dimmed: the brightest pixel.
        for (int y = int(field.origin.y); y < int(field.origin.y + field.size.height); ++y)
            for (int x = int(field.origin.x); x < int(field.origin.x + field.size.width); ++x)
            {
                const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * 768 + x);
                seen.value = std::max({seen.value, int(p[0]), int(p[1]), int(p[2])});
            }
        return seen;
    };
    const auto setNotes = [&](bool on)
    {
        Tessaline::Engine::KeySplit::Layer layer = split.GetLayer(0);
        layer.flags = Strova::u8(on ? layer.flags | Tessaline::Engine::KeySplit::kLayerNotes
                                    : layer.flags & ~Tessaline::Engine::KeySplit::kLayerNotes);
        split.SetLayer(0, layer);
        view->OnUpdate();
    };
    Look on;
    ASSERT_TRUE(Until([&] { return (on = look()).name >= 160 && on.value >= 160; }))
        << "name " << on.name << ", value " << on.value;
    setNotes(false);
    ASSERT_TRUE(view->options->transposeRow->CheckState(RAZ::Object::kDisabled));
    Look off;
    EXPECT_TRUE(Until([&] {
        off = look();
        return off.name > 0 && off.name * 4 <= on.name * 3 && off.value * 4 <= on.value * 3;
    })) << "name " << off.name << " of " << on.name << ", value " << off.value << " of " << on.value;
    setNotes(true);
    Look again;
    EXPECT_TRUE(Until([&] { return (again = look()).name == on.name && again.value == on.value; }))
        << "name " << again.name << " of " << on.name << ", value " << again.value << " of " << on.value;
}
// A layer switched off dims its row, its name and its bar, whether it is the selected one or
// not; switched on again, the row is as bright as before.
TEST_F(KeySplitMesa, ALayerThatIsOffDimsItsRow)
{
    Tessaline::Engine::KeySplit& split = ShowSpans();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    view->SelectLayer(0);
    // The brightest ink of the row's name (left of the power dot) and of its bar's middle row.
    struct Look
    {
        int name = 0, bar = 0;
    };
    const auto look = [&](u32 index)
    {
        Look seen;
        KeySplitView::Layer* row = view->GetRow(index);
        if (!row || row->range->size.width <= 0) return seen;
        const Rect item = GetAbsRect(*row->item), power = GetAbsRect(*row->power), box = GetAbsRect(*row->range);
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != 768) return seen;
        seen.name = TextInk(bitmap, item, int(power.origin.x)).brightest;
        const auto [from, to] = KeyColumns(box, kSpans[index]);
        const int y = int(box.origin.y + box.size.height / 2);
        for (int x = int(std::ceil(from)) + 1; x < int(to) - 1; ++x)
        {
            const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * 768 + x);
            seen.bar = std::max({seen.bar, int(p[0]), int(p[1]), int(p[2])});
        }
        return seen;
    };
    const auto power = [&](u32 index, bool on)
    {
        Tessaline::Engine::KeySplit::Layer layer = split.GetLayer(index);
        layer.flags = Strova::u8(on ? layer.flags | Tessaline::Engine::KeySplit::kLayerEnabled
                                    : layer.flags & ~Tessaline::Engine::KeySplit::kLayerEnabled);
        split.SetLayer(index, layer);
        view->OnUpdate();
    };
    for (const u32 index : {0u, 1u})
    {
        SCOPED_TRACE(index == 0 ? "the selected layer" : "a layer not selected");
        Look on;
        ASSERT_TRUE(Until([&] { return (on = look(index)).name >= 160 && on.bar >= 200; }))
            << "name " << on.name << ", bar " << on.bar;
        power(index, false);
        ASSERT_TRUE(view->GetRow(index)->range->CheckState(RAZ::Object::kDisabled));
        Look off;
        EXPECT_TRUE(Until([&] {
            off = look(index);
            return off.name > 0 && off.name * 4 <= on.name * 3 && off.bar > 0 && off.bar * 4 <= on.bar * 3;
        })) << "name " << off.name << " of " << on.name << ", bar " << off.bar << " of " << on.bar;
        power(index, true);
        Look again;
        EXPECT_TRUE(Until([&] { return (again = look(index)).name == on.name && again.bar == on.bar; }))
            << "name " << again.name << " of " << on.name << ", bar " << again.bar << " of " << on.bar;
    }
}
} // namespace

namespace
{
// Pressing a range bar's end and dragging it by some keys moves that end alone by as many
// keys, either way; the body's drag moves the whole range. Each drag is one undo step.
TEST_F(KeySplitMesa, DraggingABarsEndResizesItsLayer)
{
    struct Case
    {
        const char* what;
        float grab;        // where the press lands, in keys from the layer's low key (the
                           // pointer's check below moves it a pixel left)
        int keys;          // how far the drag goes, in keys
        int low, count;    // the layer afterwards (from 60, 12)
    };
    const Case cases[] = {
        {"the right end, further right", 11.8f, 6, 60, 18},
        {"the right end, back left", 11.8f, -4, 60, 8},
        {"the left end, further left", 0.7f, -5, 55, 17},
        {"the left end, right", 0.7f, 3, 63, 9},
        {"the body", 6.0f, 7, 67, 12},
    };
    Tessaline::Engine::KeySplit& split = ShowSpans();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Layer 1 holds one octave from key 60.
        Tessaline::Engine::KeySplit::Layer octave = split.GetLayer(1);
        octave.lowKey = 60;
        octave.keyCount = 12;
        split.SetLayer(1, octave);
        view->OnUpdate();
        Rect box;
        ASSERT_TRUE(Until([&] {
            KeySplitView::Layer* row = view->GetRow(1);
            if (!row || row->range->size.width <= 0 || row->range->position != 60.0f ||
                std::abs(row->range->thumb.size.width - 12.0f * row->range->size.width / 128.0f) > 1.0f)
                return false;
            box = GetAbsRect(*row->range);
            return true;
        }));
        const float key = box.size.width / 128.0f;
        const int y = int(box.origin.y + box.size.height / 2);
        const int x = int(std::lround(box.origin.x + (60.0f + c.grab) * key));
        const int to = int(std::lround(float(x) + float(c.keys) * key));
        const int steps = Steps();
        DragAlong(x, y, to);
        EXPECT_TRUE(Until([&] { return !view->HoldsEdit(); })) << "the drag ends";
        const Tessaline::Engine::KeySplit::Layer layer = split.GetLayer(1);
        EXPECT_EQ(int(layer.lowKey), c.low);
        EXPECT_EQ(int(layer.keyCount), c.count);
        EXPECT_EQ(Steps(), steps + 1) << "one undo step";
    }
}

// Pressed on the keyboard and moved by hand, in steps a mouse makes: the edges and the split
// land where the pointer is, one step for the whole drag. The window sends each drag's delta
// from the press, so a view that added the deltas up would run far past the pointer.
TEST_F(KeySplitMesa, DraggingOnTheKeyboardFollowsThePointer)
{
    struct Case
    {
        const char* what;
        int low1, count0; // layer 1 starts at low1; layer 0 is count0 keys from 0
        float grab;       // where the press lands, in keys (the pointer's check moves it a pixel left)
        int keys;         // how far the drag goes, in keys
        int after;        // layer 0's width and layer 1's low key afterwards
    };
    const Case cases[] = {
        {"the shared edge, right", 64, 64, 64.6f, 8, 72},
        {"the shared edge, left", 64, 64, 64.6f, -6, 58},
        {"a shared range, split and dragged right", 0, 128, 40.6f, 10, 50},
    };
    Tessaline::Engine::Group& group = rig.NewGroup(1, 0, 0, 1);
    Tessaline::Engine::KeySplit& split = rig.NewKeySplit(group, "Split", 2);
    for (u32 i = 0; i < 2; ++i)
    {
        ModelTest::Reporting& played = ModelTest::Report(rig, group, i ? "B" : "A", Tessaline::kInstrument, "e", "s");
        ModelTest::Rig::Connect(group, ModelTest::Rig::Out(split, i), ModelTest::Rig::In(played));
    }
    Show(split);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(view.Get(), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Tessaline::Engine::KeySplit::Layer layer = split.GetLayer(0);
        layer.lowKey = 0;
        layer.keyCount = Strova::u8(c.count0);
        split.SetLayer(0, layer);
        layer.lowKey = Strova::u8(c.low1);
        layer.keyCount = Strova::u8(128 - c.low1);
        split.SetLayer(1, layer);
        view->OnUpdate();
        Rect box;
        ASSERT_TRUE(Until([&] {
            box = GetAbsRect(*view->keyboard);
            return box.size.width > 128.0f &&
                   std::abs(box.size.width / 128.0f - 1.0f / view->viewport->GetView().GetPixelSize().width) < 0.01f;
        }));
        const float key = box.size.width / 128.0f;
        const int y = int(box.origin.y + box.size.height / 2);
        const int x = int(std::lround(box.origin.x + c.grab * key));
        Do({"mousemove", "--window", WindowId(), std::to_string(x - 8), std::to_string(y)});
        EXPECT_TRUE(Delivered());
        Do({"mousemove", "--window", WindowId(), std::to_string(x), std::to_string(y)});
        EXPECT_TRUE(Delivered());
        const int steps = Steps();
        Do({"mousedown", "1"});
        ASSERT_TRUE(Until([&] { return view->HoldsEdit(); })) << "the press opens the drag";
        // A mouse reports motion relative to where the window holds the pointer: each step
        // waits until the window has taken the one before.
        const float anchor = window->GetMousePosition().x;
        const int to = int(std::lround(float(c.keys) * key));
        const int stride = to > 0 ? 2 : -2;
        for (int moved = stride; stride > 0 ? moved <= to : moved >= to; moved += stride)
        {
            Do({"mousemove_relative", "--", std::to_string(stride), "0"});
            ASSERT_TRUE(Until([&] { return std::lround(window->GetMousePosition().x - anchor) == moved; }))
                << "the pointer moved " << moved;
        }
        Do({"mouseup", "1"});
        EXPECT_TRUE(Until([&] { return !view->HoldsEdit(); })) << "the drag ends";
        EXPECT_EQ(int(split.GetLayer(0).keyCount), c.after);
        EXPECT_EQ(int(split.GetLayer(1).lowKey), c.after);
        EXPECT_EQ(int(split.GetLayer(1).lowKey) + int(split.GetLayer(1).keyCount), 128);
        EXPECT_EQ(Steps(), steps + 1) << "one undo step";
    }
}
} // namespace
