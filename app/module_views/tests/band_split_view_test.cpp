// The band split's frequency axis against its formula, and its editor over a real module: the
// pop-ups' menus as named steps, the crossovers drawn from the parameters, hovered and dragged.
#include "app/editor_init.h"
#include "app/module_views/band_split/band_split_layer.h"
#include "app/module_views/band_split/band_split_scale.h"
#include "app/module_views/band_split/band_split_view.h"
#include "engine/effects/band_split.h"
#include "engine/tests/support.h"
#include "engine/values.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "testing/fake_main_view.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "zove/param.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::BandSplitView;
using Tessaline::Engine::BandSplit;
namespace Scale = Tessaline::BandSplitScale;

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

TEST(BandSplitScale, PositionsAndHoverFollowTheLogAxis)
{
    // floor((log2 f - log2 50) * W / (log2 22000 - log2 50)) at W = 512.
    const struct
    {
        float hz, x;
    } positions[] = {{50.0f, 0.0f}, {100.0f, 58.0f}, {1000.0f, 251.0f}, {12000.0f, 461.0f}, {22000.0f, 512.0f}};
    for (const auto& c : positions)
        EXPECT_EQ(Scale::ToPosition(c.hz, 512.0f), c.x) << c.hz;
    // The way back (table exp2) lands within a fraction of a point.
    for (float x : {0.0f, 58.0f, 300.0f, 512.0f})
    {
        const float model = 50.0f * std::pow(22000.0f / 50.0f, x / 512.0f);
        EXPECT_NEAR(Scale::ToFrequency(x, 512.0f) / model, 1.0f, 2e-4f) << x;
    }
    // The grid's labels as the layer writes them.
    std::vector<std::wstring> labels;
    for (float g : Scale::kGrid)
        labels.push_back(W(Tessaline::Engine::FrequencyToString(g, false)));
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"50", L"100", L"200", L"400", L"750", L"1.5k", L"3.0k", L"6.0k",
                                                 L"12.0k"}));

    // Within 8 points either side; of two close crossovers the lower wins.
    const float close[2] = {1000.0f, 1030.0f};
    const float at = Scale::ToPosition(1000.0f, 512.0f) + 0.5f;
    EXPECT_EQ(Scale::HoveredCrossover(close, 2, at, 512.0f), 0);
    EXPECT_EQ(Scale::HoveredCrossover(close + 1, 1, at, 512.0f), 0);
    EXPECT_EQ(Scale::HoveredCrossover(close, 2, at + 20.0f, 512.0f), -1);
    EXPECT_EQ(Scale::HoveredCrossover(close, 0, at, 512.0f), -1);
    // Below 50 Hz lies off the left edge: nothing on the display grabs it.
    const float low[1] = {30.0f};
    EXPECT_EQ(Scale::HoveredCrossover(low, 1, 0.0f, 512.0f), -1);
}

struct SplitRig
{
    SplitRig()
    {
        KitTest::World::Get();
        {
            Zove::Transaction edit(*patch.network);
            split = BandSplit::Create(*patch.network);
            split->Attach(patch.network->GetRoot().GetOwnAccess());
        }
        made = Reference<Strova::Object>(&Tessaline::GetModuleViewServices().createBandSplitView(*split));
        view = dynamic_cast<BandSplitView*>(made.Get());
        view->GetDisplay().SetSize(RAZ::Size(512.0f, 128.0f));
    }
    std::wstring LastStep()
    {
        const auto text = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
        return std::wstring(text.GetData(), text.GetSize());
    }
    // Opens the pop-up's menu as pressing it does, and chooses the item.
    std::vector<std::wstring> Choose(RAZ::Object& popup, u32 position)
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
        Data::Dynamic arguments;
        arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                                Reference<Strova::Object>(menu.Get()));
        RAZ::Event::Emit(popup, RAZ::Keys::kMenuOpen, std::move(arguments));
        std::vector<std::wstring> items;
        RAZ::Core::Object* chosen = nullptr;
        for (RAZ::Core::Object* o = menu->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
        {
            if (items.size() == position) chosen = o;
            items.push_back(W(RAZ::GetText(static_cast<RAZ::Object&>(*o))));
        }
        if (!chosen) return items;
        Data::Dynamic choice;
        choice.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                             Reference<Strova::Object>(chosen));
        choice.OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<u32>>(), RAZ::Keys::kIndex),
                             Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<u32>(position)));
        RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(choice));
        return items;
    }
    // Sets the split count, rests the pointer `nudge` points right of crossover `index` and
    // presses there; gives the crossover's position.
    float Grab(u32 splits, u32 index, float nudge)
    {
        split->SetNumSplit(splits);
        view->OnUpdate();
        view->OnClock(0.0f);
        const float x = Scale::ToPosition(split->GetSplit(index), 512.0f);
        view->OnMouseOverDisplay(RAZ::Point(x + nudge, 10.0f));
        EXPECT_EQ(view->GetHovered(), s32(index));
        RAZ::MouseDownMsg grab(false, false);
        view->OnMessage(view->GetDisplay(), grab);
        return x;
    }
    EngineTest::Patch patch;
    BandSplit* split = nullptr;
    Reference<Strova::Object> made;
    BandSplitView* view = nullptr;
};

TEST(BandSplitView, MenusChooseBandsAndSlopeAsNamedSteps)
{
    SplitRig r;
    ASSERT_NE(r.view, nullptr);
    r.view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(r.view->GetBandsPopup())), L"2");
    EXPECT_EQ(W(RAZ::GetText(r.view->GetSlopePopup())), L"6db");

    EXPECT_EQ(r.Choose(r.view->GetBandsPopup(), 2), (std::vector<std::wstring>{L"2", L"3", L"4"}));
    EXPECT_EQ(r.split->GetNumSplit(), 3u);
    EXPECT_EQ(r.LastStep(), L"Set Number Bands");
    r.view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(r.view->GetBandsPopup())), L"4");

    EXPECT_EQ(r.Choose(r.view->GetSlopePopup(), 1), (std::vector<std::wstring>{L"6db", L"12db"}));
    EXPECT_EQ(r.split->GetSlope(), BandSplit::k12db);
    EXPECT_EQ(r.LastStep(), L"Set Slope");
    r.view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(r.view->GetSlopePopup())), L"12db");

    r.patch.network->Undo();
    EXPECT_EQ(r.split->GetSlope(), BandSplit::k6db);
    EXPECT_EQ(r.split->GetNumSplit(), 3u);
}

TEST(BandSplitView, UndoingTheBandCountBringsBackTheCrossovers)
{
    // A new count resets every split to its defaults; undoing it must give back the splits the
    // user had set, not the defaults of the old count.
    SplitRig r;
    Zove::Param::Component* parameters = nullptr;
    for (Zove::Component& component : r.split->GetComponents())
        if (!parameters) parameters = dynamic_cast<Zove::Param::Component*>(&component);
    ASSERT_NE(parameters, nullptr);
    {
        Zove::Param::Component::Transaction edit(*parameters, 0, true);
        edit.SetReal(BandSplit::FreqToNormal(3000.0f), true);
    }
    const float set = r.split->GetSplit(0);
    ASSERT_NEAR(set, 3000.0f, 30.0f);

    r.Choose(r.view->GetBandsPopup(), 2);
    ASSERT_EQ(r.split->GetNumSplit(), 3u);
    EXPECT_NEAR(r.split->GetSplit(1), 1000.0f, 10.0f);

    r.patch.network->Undo();
    ASSERT_EQ(r.split->GetNumSplit(), 1u);
    EXPECT_EQ(r.split->GetSplit(0), set);
    r.view->OnUpdate();
    r.view->OnClock(0.0f);
    ASSERT_EQ(r.view->GetLayerData().count, 1u);
    EXPECT_EQ(r.view->GetLayerData().frequencies[0], set);

    // Redo is the new count again, at its defaults.
    r.patch.network->Redo();
    ASSERT_EQ(r.split->GetNumSplit(), 3u);
    const float defaults[3] = {250.0f, 1000.0f, 4000.0f};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NEAR(r.split->GetSplit(i) / defaults[i], 1.0f, 0.01f) << i;

    // And undo once more, then the user's own split step.
    r.patch.network->Undo();
    EXPECT_EQ(r.split->GetSplit(0), set);
    r.patch.network->Undo();
    EXPECT_NEAR(r.split->GetSplit(0), 1000.0f, 10.0f);
}

TEST(BandSplitView, CrossoversFollowTheParametersAndTheDrag)
{
    SplitRig r;
    // One band: no crossover, the hover finds none and a press goes to the editor base.
    r.view->OnClock(0.0f);
    EXPECT_EQ(r.view->GetLayerData().count, 0u);
    r.view->OnMouseOverDisplay(RAZ::Point(10.0f, 10.0f));
    EXPECT_EQ(r.view->GetHovered(), -1);
    RAZ::MouseDownMsg press(false, false);
    r.view->OnMessage(r.view->GetDisplay(), press);
    EXPECT_FALSE(r.view->IsDragging());

    r.split->SetNumSplit(2);
    r.view->OnUpdate();
    r.view->OnClock(0.0f);
    ASSERT_EQ(r.view->GetLayerData().count, 2u);
    const float first = r.split->GetSplit(0);
    EXPECT_EQ(r.view->GetLayerData().frequencies[0], first);
    EXPECT_EQ(r.view->GetLayerData().frequencies[1], r.split->GetSplit(1));

    // Grab the first crossover and drag it 20 points right: it follows the pointer point for point.
    const float x = Scale::ToPosition(first, 512.0f);
    r.view->OnMouseOverDisplay(RAZ::Point(x + 3.0f, 10.0f));
    ASSERT_EQ(r.view->GetHovered(), 0);
    EXPECT_EQ(r.view->GetDisplay().GetMouseCursor(), 4);
    RAZ::MouseDownMsg grab(false, false);
    EXPECT_TRUE(r.view->OnMessage(r.view->GetDisplay(), grab));
    EXPECT_EQ(RAZ::ReadArgument<RAZ::Core::Return>(grab, RAZ::Keys::kCapture, 0), RAZ::Core::kMouseCaptureIncremental);
    ASSERT_TRUE(r.view->IsDragging());
    RAZ::Event drag(RAZ::Keys::kMouseDrag);
    RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(drag, RAZ::Keys::kDelta, RAZ::Point(20.0f, 0.0f));
    EXPECT_TRUE(r.view->OnMessage(r.view->GetDisplay(), drag));
    RAZ::Event release(RAZ::Keys::kMouseUp);
    EXPECT_TRUE(r.view->OnMessage(r.view->GetDisplay(), release));
    EXPECT_FALSE(r.view->IsDragging());
    const float moved = r.split->GetSplit(0);
    EXPECT_NEAR(moved / Scale::ToFrequency(x + 20.0f, 512.0f), 1.0f, 0.01f);
    EXPECT_EQ(r.view->GetLayerData().frequencies[0], moved);

    // A drag with no press opened nothing and changes nothing.
    EXPECT_TRUE(r.view->OnMessage(r.view->GetDisplay(), drag));
    EXPECT_EQ(r.split->GetSplit(0), moved);
}

// The read-out under a drag tells the split the parameter took: "High" of four bands stops at
// its lowest 300 Hz however far left the pointer goes, and so does its read-out.
TEST(BandSplitView, TheReadOutOfADragShowsTheSplitTheParameterTook)
{
    SplitRig r;
    Reference<Testing::FakeMainView> main(new (Strova::Detail::Heap()) Testing::FakeMainView());
    Reference<Tessaline::ValueDisplay> readout(new (Strova::Detail::Heap()) Tessaline::ValueDisplay());
    main->valueDisplay = readout.Get();
    r.view->SetParent(*main);
    r.Grab(3, 2, 1.0f);
    ASSERT_TRUE(r.view->IsDragging());
    Zove::Param::Component* parameters = nullptr;
    for (Zove::Component& component : r.split->GetComponents())
        if (auto* p = dynamic_cast<Zove::Param::Component*>(&component)) parameters = p;
    ASSERT_NE(parameters, nullptr);
    const Zove::Param::Allocation& storage = parameters->GetStorage();
    const auto stored = [&] { return W(storage.GetProperties(2).GetValueLabel(storage.GetValue(2))); };
    float travel = 0.0f;
    for (float step : {-20.0f, -400.0f})
    {
        travel += step;
        RAZ::Event drag(RAZ::Keys::kMouseDrag);
        RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(drag, RAZ::Keys::kDelta, RAZ::Point(travel, 0.0f));
        r.view->OnMessage(r.view->GetDisplay(), drag);
        EXPECT_EQ(W(RAZ::GetText(*readout->name)), L"High") << travel;
        EXPECT_EQ(W(RAZ::GetText(*readout->value)), stored()) << travel;
    }
    EXPECT_EQ(storage.GetValue(2).AsFloat(), storage.GetProperties(2).min.AsFloat());
    RAZ::Event release(RAZ::Keys::kMouseUp);
    r.view->OnMessage(r.view->GetDisplay(), release);
    r.view->Detach();
}

// The editor shown at half size in its frame (a rack showing it smaller): ten window pixels
// are twenty of the display's points, and the crossover still follows the pointer.
TEST(BandSplitView, ACrossoverFollowsThePointerInAMagnifiedFrame)
{
    SplitRig r;
    Reference<RAZ::Object> frame(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    r.view->SetParent(*frame);
    frame->scale = RAZ::Scale(0.5f, 0.5f);
    const float x = r.Grab(2, 0, 3.0f);
    ASSERT_TRUE(r.view->IsDragging());
    RAZ::Event drag(RAZ::Keys::kMouseDrag);
    RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(drag, RAZ::Keys::kDelta, RAZ::Point(10.0f, 0.0f));
    r.view->OnMessage(r.view->GetDisplay(), drag);
    RAZ::Event release(RAZ::Keys::kMouseUp);
    r.view->OnMessage(r.view->GetDisplay(), release);
    EXPECT_NEAR(r.split->GetSplit(0) / Scale::ToFrequency(x + 20.0f, 512.0f), 1.0f, 0.01f);
    r.view->Detach();
}

TEST(BandSplitView, APressAfterTheHoveredCrossoverWentAwayGrabsNothing)
{
    // The pointer rests on the third crossover while the band count is undone to two bands
    // (Control+Z, no pointer move): the next press must not drag a split that no longer exists.
    SplitRig r;
    r.Choose(r.view->GetBandsPopup(), 2);
    r.view->OnUpdate();
    r.view->OnClock(0.0f);
    ASSERT_EQ(r.view->GetLayerData().count, 3u);
    const float x = Scale::ToPosition(r.view->GetLayerData().frequencies[2], 512.0f);
    r.view->OnMouseOverDisplay(RAZ::Point(x + 1.0f, 10.0f));
    ASSERT_EQ(r.view->GetHovered(), 2);

    r.patch.network->Undo();
    ASSERT_EQ(r.split->GetNumSplit(), 1u);
    r.view->OnUpdate();
    r.view->OnClock(0.0f);
    ASSERT_EQ(r.view->GetLayerData().count, 1u);
    EXPECT_EQ(r.view->GetHovered(), -1);
    EXPECT_EQ(r.view->GetDisplay().GetMouseCursor(), 1);

    const float before = r.split->GetSplit(0);
    RAZ::MouseDownMsg press(false, false);
    r.view->OnMessage(r.view->GetDisplay(), press);
    EXPECT_FALSE(r.view->IsDragging());
    RAZ::Event drag(RAZ::Keys::kMouseDrag);
    RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(drag, RAZ::Keys::kDelta, RAZ::Point(20.0f, 0.0f));
    r.view->OnMessage(r.view->GetDisplay(), drag);
    RAZ::Event release(RAZ::Keys::kMouseUp);
    r.view->OnMessage(r.view->GetDisplay(), release);
    EXPECT_EQ(r.split->GetSplit(0), before);
}

TEST(BandSplitView, TheShippedDisplayStyleDrawsThroughTheLayer)
{
    // The product sheet's "BandSplit" > "Display": 512 x 128, a gradient, then the layer with
    // its colours; aligned over two crossovers it fills the draw list.
    SplitRig r;
    const RAZ::Detail::CStyle& style = RAZ::Detail::CompiledStyle(r.view->GetDisplay().GetStyle());
    EXPECT_EQ(style.min, RAZ::Size(512.0f, 128.0f));
    const Tessaline::BandSplitView::Layer* layer = nullptr;
    for (const auto& entry : style.background)
        if (auto* found = dynamic_cast<const Tessaline::BandSplitView::Layer*>(entry.Get())) layer = found;
    ASSERT_NE(layer, nullptr);
    EXPECT_FLOAT_EQ(layer->gridColour.r, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(layer->textColour.r, 228.0f / 255.0f);

    r.split->SetNumSplit(2);
    r.view->OnUpdate();
    r.view->OnClock(0.0f);
    Reference<Strova::Object, false> state = layer->CreateState(r.view->GetDisplay());
    float unused = 0.0f;
    layer->OnAlign(r.view->GetDisplay(), state, unused);
    EXPECT_EQ(r.view->GetLayerData().draws.size(), 1u + 9u + 2u + 1u);
    EXPECT_EQ(r.view->GetLayerData().texts.GetSize(), 11u);
}
} // namespace
} // namespace ModuleViewsTest
