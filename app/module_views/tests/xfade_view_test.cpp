// The crossfade's editor over a real crossfade: the curve knob's line against its formula, the
// grid chooser and the knob's edit as named steps, and the "Actions" channel limit.
#include "app/editor_init.h"
#include "app/interface/graph_queries.h"
#include "app/interface/groups.h"
#include "app/interface/tests/model_support.h"
#include "app/module_views/xfade/xfade_view.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "engine/groups/crossfade.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "zove/param.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::XfadeView;
using Tessaline::Engine::Xfade;

// Copies by size, so the text needs no terminator, and gives gtest a type it can compare and
// print.
std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

TEST(XfadeView, CurveLineFollowsItsFormula)
{
    // y(t) = h t (1 - c (1 - t)) at t = k / 15; the mirror runs from the right edge.
    const RAZ::Size size(48.0f, 40.0f);
    // The three values cover the straight line (c = 0), a curve halfway, and the full parabola (c
    // = 1).
    for (float c : {0.0f, 0.5f, 1.0f})
    {
        const XfadeView::Curve line = XfadeView::CurveLine(c, size, false);
        const XfadeView::Curve mirror = XfadeView::CurveLine(c, size, true);
        for (u32 k = 0; k < 16; ++k)
        {
            const float t = float(k) / 15.0f;
            // With k = 5 and c = 0.5, t is 1/3 and y is 40 * 1/3 * (1 - 0.5 * 2/3), about 8.89.
            const float y = 40.0f * t * (1.0f - c * (1.0f - t));
            // CurveLine reaches t by adding a rounded step again and again, while the test divides
            // k by 15, so the points are compared with a tolerance and not for equality.
            EXPECT_NEAR(line[k].x, 48.0f * t, 1e-4f) << c << " " << k;
            EXPECT_NEAR(line[k].y, y, 1e-4f) << c << " " << k;
            EXPECT_NEAR(mirror[k].x, 48.0f - 48.0f * t, 1e-4f);
            EXPECT_NEAR(mirror[k].y, y, 1e-4f);
        }
    }
    // c = 1 is the parabola h t^2.
    EXPECT_NEAR(XfadeView::CurveLine(1.0f, size, false)[5].y, 40.0f / 9.0f, 1e-4f);
}

// A patch with one crossfade in its root and the view made for it. The fields are destroyed from
// the last to the first, so `made` lets go of the view before the patch that holds its module
// goes.
struct XfadeRig
{
    XfadeRig()
    {
        KitTest::World::Get();
        {
            // The inner block ends this transaction before the view is made, so the view's
            // constructor meets a crossfade that is already attached to the root.
            Zove::Transaction edit(*patch.network);
            xfade = &static_cast<Xfade&>(Xfade::Create(*patch.network));
            xfade->Attach(patch.network->GetRoot().GetOwnAccess());
        }
        made = Reference<Strova::Object>(&Tessaline::GetModuleViewServices().createXfadeView(*xfade));
        // The factory returns a plain Object. Were it the null object, this cast would give null,
        // which is why a test asserts on `view` before using it.
        view = dynamic_cast<XfadeView*>(made.Get());
    }
    // The name of the last finished step. It is found on the history entry before the newest, so
    // the history must hold at least two entries when this is called.
    std::wstring LastStep()
    {
        const auto text = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
        return std::wstring(text.GetData(), text.GetSize());
    }
    EngineTest::Patch patch;
    Xfade* xfade = nullptr;
    Reference<Strova::Object> made;
    XfadeView* view = nullptr;
};

TEST(XfadeView, GridChooserAndCurveKnobAreNamedSteps)
{
    XfadeRig r;
    ASSERT_NE(r.view, nullptr);
    // The update is called directly, so the checks below need not wait for one that was merely
    // asked for.
    r.view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(*r.view->gridChooser)), L"2 * 1");
    {
        Zove::Transaction edit(*r.patch.network);
        r.xfade->AddChannel();
        r.xfade->AddChannel();
    }
    r.view->OnUpdate();
    // The expected text comes from the module's own current grid, so the test does not fix which
    // grid four channels start with.
    EXPECT_EQ(W(RAZ::GetText(*r.view->gridChooser)), W(XfadeView::GridText(r.xfade->GetCurrentGrid())));

    // The chooser lists the module's grids in order; choosing one is "Select Grid".
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
    Data::Dynamic arguments;
    // The menu travels as an argument under kMenu, so the view fills the test's own menu when the
    // chooser emits kMenuOpen.
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(*r.view->gridChooser, RAZ::Keys::kMenuOpen, std::move(arguments));
    std::vector<std::wstring> items, expected;
    // The children are walked in their order in the menu, because a choice comes back as an index
    // and must match the order of GetGrids.
    for (RAZ::Core::Object* o = menu->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
        items.push_back(W(RAZ::GetText(static_cast<RAZ::Object&>(*o))));
    for (u64 grid : r.xfade->GetGrids())
        expected.push_back(W(XfadeView::GridText(grid)));
    EXPECT_EQ(items, expected);
    // Index 1 is chosen further down, so the test stops here unless there are two grids.
    ASSERT_GE(items.size(), 2u);
    EXPECT_NE(std::find(items.begin(), items.end(), L"2 * 2"), items.end());
    Data::Dynamic choice;
    // Indices start at zero: 1 picks the second item, which must select GetGrids()[1].
    choice.OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<u32>>(), RAZ::Keys::kIndex),
                         Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<u32>(1)));
    RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(choice));
    EXPECT_EQ(r.xfade->GetCurrentGrid(), r.xfade->GetGrids()[1]);
    EXPECT_EQ(r.LastStep(), L"Select Grid");

    // The knob's face follows its drag; the module's curve changes only at the end, as one step.
    const float before = r.xfade->GetCurve();
    // SetValue moves the knob alone. The view hears of the change through the transaction messages
    // sent by hand below.
    r.view->curveKnob->SetValue(0.75f);
    RAZ::TransactionMsg perform(RAZ::kTransactionPerform, 0);
    EXPECT_TRUE(r.view->OnMessage(*r.view->curveKnob, perform));
    // Exact equality is right here, since nothing may have been written to the module during the
    // drag.
    EXPECT_EQ(r.xfade->GetCurve(), before);
    RAZ::TransactionMsg end(RAZ::kTransactionEnd, 0);
    EXPECT_TRUE(r.view->OnMessage(*r.view->curveKnob, end));
    EXPECT_FLOAT_EQ(r.xfade->GetCurve(), 0.75f);
    // The view gives this step no name of its own; the text comes from the module's side of the
    // edit.
    EXPECT_EQ(r.LastStep(), L"SetCurve");
}

TEST(XfadeView, ActionsAddChannelsUpToSixteen)
{
    XfadeRig r;
    Reference<EditorTest::RecordingMenu> menu = KitTest::Make<EditorTest::RecordingMenu>();
    Tessaline::Editor::PopulateMenu request(Key("Actions"), *menu);
    // The view passes itself as the source, so the message gets past the knob's branch and is
    // judged by its key and context.
    EXPECT_TRUE(r.view->OnMessage(*r.view, request));
    EXPECT_EQ(menu->Lines(), (std::vector<std::string>{"Add Channel", "Purge Channels"}));
    // Entry 0 is "Add Channel", as the line list above has just confirmed.
    RAZ::Object& add = *menu->entries[0].object;
    RAZ::MouseDownMsg press(false, false);
    while (r.xfade->GetNumChannels() < 16)
    {
        const u32 count = r.xfade->GetNumChannels();
        add.Send(press, add);
        // This has to be an ASSERT: if a press added nothing, the loop would never reach sixteen
        // and would run for ever.
        ASSERT_EQ(r.xfade->GetNumChannels(), count + 1);
    }
    // One press more at the limit. The menu item calls AddChannel without looking at the count, so
    // the limit has to hold inside the module.
    add.Send(press, add);
    EXPECT_EQ(r.xfade->GetNumChannels(), 16u);
}

// Expanding the group that holds the crossfade moves it up while the view made for it stays
// open: the cells name the modules that feed it where it is now.
TEST(XfadeView, AfterItsGroupIsExpandedTheCellsNameTheSourcesWhereItIsNow)
{
    using ModelTest::Rig;
    Rig rig;
    KitTest::World::Get();
    Tessaline::Engine::Group& outer = rig.NewGroup(0, 0, 0, 1);
    Tessaline::iGroup& interface = Tessaline::iStructure::Aquire(rig.network)->AquireInterface(outer);
    // This reference keeps the inner group alive to the end of the test, so `inner` stays valid
    // whatever Expand does with the group.
    const Reference<Zove::Module, false> child(&rig.NewGroup(0, 0, 2, 1, &outer));
    auto& inner = static_cast<Tessaline::Engine::Group&>(*child);
    ModelTest::Reporting& a = ModelTest::Report(rig, outer, "A", Tessaline::kInstrument, "", "s");
    ModelTest::Reporting& b = ModelTest::Report(rig, outer, "B", Tessaline::kInstrument, "", "s");
    auto& fade = static_cast<Xfade&>(Xfade::Create(rig.network));
    inner.AddModule(fade);
    // Sources A and B reach the crossfade through the inner group's two inputs. Before the
    // expansion the crossfade's pins are therefore fed by the inner group's pins and not by the
    // sources themselves.
    Rig::Connect(outer, Rig::Out(a), Rig::In(inner, 0));
    Rig::Connect(outer, Rig::Out(b), Rig::In(inner, 1));
    Rig::Connect(inner, Rig::In(inner, 0), Rig::In(fade, 0));
    Rig::Connect(inner, Rig::In(inner, 1), Rig::In(fade, 1));
    Rig::Connect(inner, Rig::Out(fade), Rig::Out(inner));
    Rig::Connect(outer, Rig::Out(inner), Rig::Out(outer));
    Reference<Strova::Object> made(&Tessaline::GetModuleViewServices().createXfadeView(fade));
    auto& view = dynamic_cast<XfadeView&>(*made);
    // The first update runs while the crossfade is still inside the inner group, so the view has
    // an older parent that it must give up later.
    view.OnUpdate();

    Tessaline::Expand(interface, inner);
    // These two assertions check the expansion itself: the crossfade now sits in the outer group
    // and is wired straight to B. A failure here does not lie with the view.
    ASSERT_EQ(fade.GetParentModule(), &outer);
    ASSERT_EQ(Rig::In(fade, 1).GetSource(), &Rig::Out(b));
    // OnUpdate looks up the parent group again before it reads the sources, and this is what the
    // labels below depend on.
    view.OnUpdate();
    const auto& cells = static_cast<Tessaline::XyPadImpl&>(*view.pad).layerData->cells;
    ASSERT_GE(cells.GetSize(), 2u);
    for (u32 i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(cells[i].used) << i;
        EXPECT_EQ(W(cells[i].label), i ? L"B" : L"A");
    }
}

// A crossfade's widest grids have more than eight columns: the pad shows a cell per channel, each
// named by its source, and the point at either end sits over the channel heard there.
TEST(XfadeView, EveryChannelOfAWideGridHasItsCellUnderThePoint)
{
    using ModelTest::Rig;
    Rig rig;
    KitTest::World::Get();
    Tessaline::Engine::Group& group = rig.NewGroup(0, 0, 0, 1);
    auto& fade = static_cast<Xfade&>(Xfade::Create(rig.network));
    group.AddModule(fade);
    Reference<Strova::Object> made(&Tessaline::GetModuleViewServices().createXfadeView(fade));
    auto& view = dynamic_cast<XfadeView&>(*made);
    auto& pad = static_cast<Tessaline::XyPadImpl&>(*view.pad);
    // The same crossfade grows from 10 to 16 channels, so the second round also checks that an
    // open view follows a wider grid.
    for (u32 channels : {10u, 16u})
    {
        while (fade.GetNumChannels() < channels)
            fade.AddChannel();
        for (u32 i = 0; i < channels; ++i)
        {
            // Channel i is fed by the source named "S" and i, so a label in the wrong cell shows
            // which channel it came from.
            const std::string name = "S" + std::to_string(i);
            EngineTest::Probe& source = rig.Node(group, name.c_str(), "", "s");
            Rig::Connect(group, Rig::Out(source), Rig::In(fade, i));
        }
        view.OnUpdate();
        EXPECT_EQ(W(RAZ::GetText(*view.gridChooser)), std::to_wstring(channels) + L" * 1");
        EXPECT_EQ(pad.GetGrid(), (Tessaline::XyPad::Grid{s32(channels), 1}));
        const auto& cells = pad.layerData->cells;
        ASSERT_EQ(cells.GetSize(), channels);
        for (u32 i = 0; i < channels; ++i)
            EXPECT_EQ(W(cells[i].label), L"S" + std::to_wstring(i)) << channels << " channels, cell " << i;
        // X = 0 sounds the first channel alone, X = 1 the last.
        for (float x : {0.0f, 1.0f})
        {
            {
                Zove::Transaction edit(rig.network, Strova::MakeView(L"X"));
                Zove::SetReal(fade.GetParameters(), 0, x);
            }
            // The pad takes up the new parameter value on its clock; the view is not updated in
            // between.
            pad.OnClock(0.0f);
            // Cells count from zero, so X = 1 must land on cell 9 with ten channels and on cell 15
            // with sixteen.
            EXPECT_EQ(pad.GetIntegerPosition().x, x == 0.0f ? 0 : s32(channels) - 1) << channels << " channels, X " << x;
        }
    }
}
} // namespace
} // namespace ModuleViewsTest
