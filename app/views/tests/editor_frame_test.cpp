// Editor frames over a product instance's root view: the ladders, which frame a module gets,
// the delay label, begin edit, mouse routing and dropping a module to replace another.
#include "app/interface/edit_private.h"
#include "app/interface/groups.h"
#include "app/interface/structure.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/editor_frame.h"
#include "app/views/root_view_impl.h"
#include "app/views/tests/module_drag.h"
#include "app/views/vesk_styles.h"
#include "engine/groups/root.h"
#include "engine/module.h"
#include "engine/players/event_player.h"
#include "engine/tests/support.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::AutoFitEditor;
using Tessaline::EditorFrame;
using Tessaline::RootViewImpl;
using Tessaline::Engine::Module;

constexpr Key kFlat{"Flat"};

// An editor of a fixed natural size, 400 by 200.
class SizedEditor : public Tessaline::Editor
{
public:
    explicit SizedEditor(Module& module) : Editor(module, 0)
    {
        RAZ::SetBounds(*this, Key("natural"), RAZ::Size(400.0f, 200.0f), RAZ::Size(400.0f, 200.0f));
    }
};

Tessaline::Editor& MakeSized(Module& module) { return *new (*Strova::Detail::kStandardAllocator) SizedEditor(module); }

// The ladder steps, as the frames choose them.
TEST(EditorFrameLadders, TheScaleIsTheLargestStepNotAboveTheRatio)
{
    struct Case
    {
        float ratio;
        bool strip;
        float scale;
    };
    const Case cases[] = {
        {0.6f, false, 0.25f}, {0.6f, true, 0.5f},      {0.75f, false, 0.75f}, {0.75f, true, 0.75f},
        {0.05f, false, 0.125f}, {0.05f, true, 0.125f}, {0.74f, true, 0.5f},   {0.49f, false, 0.25f},
        {1.0f, false, 1.0f},   {3.0f, true, 1.0f},     {0.99f, true, 0.75f},
    };
    for (const Case& c : cases)
    {
        const float* ladder = c.strip ? AutoFitEditor::kStripSizes : AutoFitEditor::kRackSizes;
        EXPECT_EQ(Tessaline::ChooseScale(ladder, c.strip ? 4 : 3, c.ratio), c.scale) << c.ratio << " strip " << c.strip;
    }
}

class EditorFrameTest : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        view = Reference<RootViewImpl, false>(
            static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
        group = &view->structure->AquireInterface(instance->GetRoot());
        source = KitTest::Make<RAZ::Object>();
    }
    void TearDown() override
    {
        RAZ::Core::desktop->dragEndSignal.Notify(*source);
        frames.clear();
        view = nullptr;
        probes.clear();
        source = nullptr;
        InstanceFixture::TearDown();
    }
    Zove::Network& Network() { return instance->GetNetwork(); }
    // A probe under the root with a stereo input and output, of the sized editor's class.
    EngineTest::Probe& AddProbe(const char* label, bool pins = true)
    {
        auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network());
        probes.push_back(Reference<Module>(probe));
        if (pins)
        {
            probe->AddInput();
            probe->AddOutput();
        }
        probe->GetStandard().SetLabel(ShellTest::Wide(label));
        Tessaline::AquireEditorFactories(Network()).GetValue().Retrieve(probe->GetClass().classID.value) = &MakeSized;
        return *probe;
    }
    void Attach(Module& module) { module.Attach(instance->GetRoot().GetOwnAccess()); }
    template <class T = EditorFrame> T& Frame(Module& module, Tessaline::ViewContext context, u8 flags)
    {
        frames.push_back(EditorFrame::Create(*view, *group, module, context, flags));
        return dynamic_cast<T&>(*frames.back());
    }
    void StartDrag(Module& module) { ViewsTest::StartModuleDrag(*source, module); }
    bool Send(EditorFrame& frame, Key key)
    {
        RAZ::Event message(key);
        return frame.OnMessage(frame, message);
    }

    Reference<RootViewImpl, false> view;
    Tessaline::iGroup* group = nullptr;
    std::vector<Reference<Module>> probes;
    std::vector<Reference<EditorFrame>> frames;
    Reference<RAZ::Object, false> source;
};

// Fitting into the granted size: the ladder step with "Flat" below 0.75, full size without
// it, and a repeat of the same outcome starts no animation.
TEST_F(EditorFrameTest, AutoFitScalesAlongTheLadder)
{
    Module& probe = AddProbe("A");
    struct Case
    {
        u8 flags;
        float width;
        float scale;
        bool flat;
    };
    const Case cases[] = {
        {0, 240.0f, 0.25f, true}, {0xFF, 240.0f, 0.5f, true}, {0, 300.0f, 0.75f, false},
        {0, 20.0f, 0.125f, true}, {0, 800.0f, 1.0f, false},
    };
    for (const Case& c : cases)
    {
        auto& frame = Frame<AutoFitEditor>(probe, Tessaline::kViewContextRack, c.flags);
        ASSERT_EQ(frame.scale, 1.0f);
        frame.SetMaxSize(RAZ::Size(c.width, 1000.0f));
        EXPECT_EQ(frame.scale, c.scale) << c.width << " flags " << int(c.flags);
        EXPECT_EQ(frame.CheckState(kFlat), c.flat) << c.width;
    }
    // A view turned into a strip gives its frames the strip's ladder.
    auto& turned = Frame<AutoFitEditor>(probe, Tessaline::kViewContextRack, 0);
    turned.SetViewFlags(1);
    turned.SetMaxSize(RAZ::Size(240.0f, 1000.0f));
    EXPECT_EQ(turned.scale, 0.5f);

    auto& full = Frame<AutoFitEditor>(probe, Tessaline::kViewContextRack, 0);
    full.SetMaxSize(RAZ::Size(800.0f, 800.0f));
    Strova::Object* scene = nullptr;
    full.holder.OnQueryObject(RAZ::SceneAddress(AutoFitEditor::kMax), scene);
    EXPECT_EQ(scene, nullptr) << "already at full size: no animation";
    EXPECT_EQ(&frames[0]->GetStyle(), Tessaline::veskstyles->thumbnail);
}

// Which frame a module gets: a thumbnail in the structure view at 0.25; an event player's
// thumbnail in the rack at the second-largest step with "Flat", never rescaled; else an
// auto-fitted editor, with the delay label when "PDC" is on.
TEST_F(EditorFrameTest, TheFrameClassFollowsTheModuleAndTheView)
{
    Module& probe = AddProbe("A");
    auto& node = Frame<AutoFitEditor>(probe, Tessaline::kViewContextStructure, 0xFF);
    EXPECT_NE(dynamic_cast<Tessaline::Thumbnail<false>*>(&node), nullptr);
    EXPECT_EQ(node.scale, 0.25f);
    EXPECT_FALSE(node.CheckState(kFlat));
    EXPECT_FLOAT_EQ(RAZ::GetMagnification(node.holder, AutoFitEditor::kMax), 0.25f);

    Reference<Module> player(new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::EventPlayer(Network()));
    probes.push_back(player);
    for (const auto& [flags, scale] : {std::pair<u8, float>{0, 0.25f}, {0xFF, 0.5f}})
    {
        auto& thumb = Frame<AutoFitEditor>(*player, Tessaline::kViewContextRack, flags);
        EXPECT_NE(dynamic_cast<Tessaline::Thumbnail<false>*>(&thumb), nullptr);
        EXPECT_EQ(thumb.scale, scale);
        EXPECT_TRUE(thumb.CheckState(kFlat));
        thumb.SetMaxSize(RAZ::Size(10000.0f, 10000.0f));
        EXPECT_EQ(thumb.scale, scale) << "never rescaled";
    }

    auto& plain = Frame<AutoFitEditor>(probe, Tessaline::kViewContextRack, 0);
    EXPECT_EQ(dynamic_cast<Tessaline::AutoFitEditorWithPDC<true>*>(&plain), nullptr);
    EXPECT_EQ(dynamic_cast<Tessaline::Thumbnail<false>*>(&plain), nullptr);
    view->delayDisplay = true;
    EXPECT_NE(dynamic_cast<Tessaline::AutoFitEditorWithPDC<true>*>(&Frame(probe, Tessaline::kViewContextRack, 0)), nullptr);
    EXPECT_NE(dynamic_cast<Tessaline::Thumbnail<true>*>(&Frame(probe, Tessaline::kViewContextStructure, 0)), nullptr);
    EXPECT_EQ(&Frame<AutoFitEditor>(probe, Tessaline::kViewContextRack, 0).editor.Get()[0], &plain.editor.Get()[0])
        << "every frame of the module shows the cached editor";
}

// With "PDC" on, the module's own delay shows under "Thumbnail > Info" and goes when the delay
// returns to 0.
TEST_F(EditorFrameTest, TheDelayLabelShowsTheModulesOwnDelay)
{
    EngineTest::Probe& probe = AddProbe("A");
    probe.ForceActive(true);
    Attach(probe);
    view->delayDisplay = true;
    auto& frame = Frame<Tessaline::AutoFitEditorWithPDC<true>>(probe, Tessaline::kViewContextRack, 0);
    auto label = [&frame]() -> RAZ::Object* {
        for (RAZ::Core::Object* child = frame.GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->id == Key("PDC").value) return static_cast<RAZ::Object*>(child);
        return nullptr;
    };
    auto run = [this]() {
        Network().SetVariable(Key("BufferSize"), DSP::Integral32(64u));
        Network().Refresh();
        Network().Process(64);
    };
    probe.ownDelay = 512;
    run();
    ASSERT_EQ(u32(probe.GetProcessingDelay()), 512u) << "the probe reports its delay";
    RAZ::Detail::UpdateNow(frame);
    ASSERT_NE(label(), nullptr);
    EXPECT_EQ(ShellTest::TextOf(*label()), "512");
    EXPECT_EQ(&label()->GetStyle(), Tessaline::veskstyles->thumbnailInfo);
    frame.OnUpdate();
    ASSERT_NE(label(), nullptr) << "one label, replaced";
    EXPECT_EQ(label()->GetNextSibling(), nullptr);

    probe.ownDelay = 0;
    probe.MarkRecompile();
    run();
    frame.OnUpdate();
    EXPECT_EQ(label(), nullptr);
    probe.Detach(instance->GetRoot().GetOwnAccess());
}

// A double click on a reduced module inside the root view turns edit mode on; on a full-size
// one nothing. A reduced editor keeps the pointer from its controls but not drops.
TEST_F(EditorFrameTest, BeginEditAndMouseRoutingFollowTheScale)
{
    Module& probe = AddProbe("A");
    auto& reduced = Frame<AutoFitEditor>(probe, Tessaline::kViewContextRack, 0);
    reduced.SetParent(view->content);
    reduced.SetMaxSize(RAZ::Size(240.0f, 1000.0f));
    auto& full = Frame<AutoFitEditor>(probe, Tessaline::kViewContextRack, 0);
    full.SetParent(view->content);

    EXPECT_EQ(reduced.OnMouseOver(0, 0), 2);
    EXPECT_EQ(reduced.OnMouseOver(3, 0), 1) << "drop queries reach the controls";
    EXPECT_EQ(full.OnMouseOver(0, 0), 1);

    full.BeginEdit();
    EXPECT_EQ(view->flags & RootViewImpl::kEditMode, 0);
    reduced.BeginEdit();
    EXPECT_EQ(view->flags & RootViewImpl::kEditMode, RootViewImpl::kEditMode);
}

// Dropping a module on a frame: a compatible one replaces it as one undo step, an incompatible
// one is refused without highlight, the frame's own module changes nothing.
TEST_F(EditorFrameTest, ADroppedModuleReplacesACompatibleOne)
{
    EngineTest::Probe& a = AddProbe("A", false);
    EngineTest::Probe& sink = AddProbe("Sink");
    a.AddInput();
    a.AddOutput().AddDestination(a.GetOwnAccess(), *sink.GetInputs().GetFirst());
    Attach(a);
    Attach(sink);
    Module& b = AddProbe("B");
    Module& bare = AddProbe("Bare", false);
    auto& frame = Frame(a, Tessaline::kViewContextRack, 0);

    EXPECT_FALSE(Send(frame, RAZ::Keys::kDragOver)) << "no module drag";
    StartDrag(bare);
    EXPECT_FALSE(Send(frame, RAZ::Keys::kDragOver));
    EXPECT_TRUE(Send(frame, RAZ::Keys::kDragDrop));
    EXPECT_EQ(a.GetParent(), static_cast<Zove::Module*>(&instance->GetRoot())) << "refused";

    StartDrag(a);
    EXPECT_TRUE(Send(frame, RAZ::Keys::kDragOver)) << "its own module is taken silently";
    Send(frame, RAZ::Keys::kDragDrop);
    EXPECT_EQ(a.GetParent(), static_cast<Zove::Module*>(&instance->GetRoot()));

    StartDrag(b);
    EXPECT_TRUE(Send(frame, RAZ::Keys::kDragOver));
    EXPECT_TRUE(Send(frame, RAZ::Keys::kDragDrop));
    EXPECT_EQ(b.GetParent(), static_cast<Zove::Module*>(&instance->GetRoot()));
    const auto step = Network().GetHistoryDescription(*Network().GetNewest()->GetPrev());
    // The model names the replaced module by its engine label (the probe's class gives one).
    const std::wstring text(step.GetData(), step.GetSize());
    EXPECT_EQ(text.rfind(L"Replace ", 0), 0u) << ShellTest::Narrow(step);
    EXPECT_EQ(text.substr(text.size() - 7), L" with B");
    EXPECT_EQ(sink.GetInputs().GetFirst()->GetSource(), b.GetOutputs().GetFirst()) << "B took A's connections";
    b.Detach(instance->GetRoot().GetOwnAccess());
    sink.Detach(instance->GetRoot().GetOwnAccess());
}

// The tile shows the module's label; its drag cursor takes the tile's style in the state "drag".
TEST_F(EditorFrameTest, TheGenericTileShowsTheLabel)
{
    Module& probe = AddProbe("Tile");
    frames.push_back(EditorFrame::CreateGeneric(*view, *group, probe, Tessaline::kViewContextRack, 0));
    EditorFrame& tile = *frames.back();
    tile.SetStyle(*Tessaline::veskstyles->thumbnail);
    RAZ::Detail::UpdateNow(tile);
    EXPECT_EQ(ShellTest::TextOf(tile), "Tile");
    Reference<RAZ::Object> cursor = tile.CreateDragCursor();
    EXPECT_EQ(ShellTest::TextOf(*cursor), "Tile");
    EXPECT_TRUE(cursor->CheckState(Key("drag")));
    EXPECT_EQ(&cursor->GetStyle(), Tessaline::veskstyles->thumbnail);
}
// Frames out of the window (the root view behind the player view) hear each notice of their
// module: the first marks the waiting update, the rest mark nothing, where each had drawn the
// whole window again. The waiting update still runs and reads the module as it is then.
TEST_F(EditorFrameTest, NoticesOutOfTheWindowMarkOneWaitingUpdate)
{
    Module& probe = AddProbe("Before");
    view->delayDisplay = true;
    const struct
    {
        const char* name;
        EditorFrame& frame;
    } cases[] = {{"delay frame", Frame(probe, Tessaline::kViewContextRack, 0)},
                 {"tile", *(frames.emplace_back(EditorFrame::CreateGeneric(*view, *group, probe, Tessaline::kViewContextRack, 0)))}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.frame.HasWindow());
        RAZ::Core::Object::BringUpToDate(c.frame);
        ASSERT_FALSE(c.frame.IsUpdateWaiting());
        Zove::Module::Notify(probe, 0);
        const u32 first = *RAZ::Core::desktop->changeWatch;
        EXPECT_TRUE(c.frame.IsUpdateWaiting());
        Zove::Module::Notify(probe, 0);
        Zove::Module::Notify(probe, 0);
        EXPECT_EQ(*RAZ::Core::desktop->changeWatch, first) << "the later notices mark no change";
        RAZ::Core::Object::BringUpToDate(c.frame);
        EXPECT_FALSE(c.frame.IsUpdateWaiting()) << "the waiting update ran";
    }
    // The tile's update reads the label given while it waited.
    EditorFrame& tile = cases[1].frame;
    Zove::Module::Notify(probe, 0);
    probe.SetLabel(ShellTest::Wide("After"));
    RAZ::Core::Object::BringUpToDate(tile);
    EXPECT_EQ(ShellTest::TextOf(tile), "After");
}

// A module just added gets its intro in a rack's viewport only: the first frame that updates
// takes the marker; the next tick plays the fade and growth for the focused module and clears
// them for any other.
TEST_F(EditorFrameTest, ANewModuleIntroducesItselfInTheRack)
{
    constexpr Key kIntro = AutoFitEditor::kIntro;
    Module& a = AddProbe("A");
    Attach(a);
    Reference<RAZ::ViewPort, false> viewport = KitTest::Make<RAZ::ViewPort>(false, false, false);

    Tessaline::EditPrivate::MarkNew(a);
    auto& node = Frame<AutoFitEditor>(a, Tessaline::kViewContextStructure, 0);
    node.SetParent(*viewport);
    node.OnUpdate();
    EXPECT_FALSE(Tessaline::CheckIsNew(a)) << "the structure view's frame took the marker";

    for (bool focused : {false, true})
    {
        Tessaline::EditPrivate::MarkNew(a);
        if (focused) group->SetFocus(a);
        auto& frame = Frame<AutoFitEditor>(a, Tessaline::kViewContextRack, 0);
        frame.SetParent(*viewport);
        frame.OnUpdate();
        EXPECT_EQ(RAZ::GetOpacity(frame, kIntro), 0.0f);
        EXPECT_FLOAT_EQ(RAZ::GetMagnification(frame.holder, kIntro), 0.15f);
        frame.OnClock(0.025f);
        Strova::Object* scene = nullptr;
        frame.holder.OnQueryObject(RAZ::SceneAddress(kIntro), scene);
        EXPECT_EQ(scene != nullptr, focused);
        if (!focused)
        {
            EXPECT_EQ(RAZ::GetOpacity(frame, kIntro), 1.0f) << "cleared";
            EXPECT_FLOAT_EQ(RAZ::GetMagnification(frame.holder, kIntro), 1.0f);
        }
    }
    for (auto& frame : frames) frame->Detach();
    a.Detach(instance->GetRoot().GetOwnAccess());
}

// The intro brings the new frame into its viewport's view: the span it grows to, from where it
// sits in the content (inside a slot, past a 600-point neighbour), though it starts at 0.15 of
// its size. The content keeps that extent until the growth ends.
TEST_F(EditorFrameTest, TheIntroScrollsTheNewFrameIntoItsViewPortsView)
{
    constexpr Key kIntro = AutoFitEditor::kIntro;
    Module& a = AddProbe("A");
    Attach(a);
    group->SetFocus(a);
    Reference<RAZ::ViewPort, false> viewport = KitTest::Make<RAZ::ViewPort>(false, false, false);
    Reference<RAZ::Object, false> chain = KitTest::Make<RAZ::Object>();
    chain->SetAxis(false, false, false, false);
    viewport->SetContent(*chain);
    Reference<RAZ::Object, false> neighbour = KitTest::Make<RAZ::Object>();
    RAZ::SetBounds(*neighbour, Key(), RAZ::Size(600.0f, 200.0f), RAZ::Size(600.0f, 200.0f));
    neighbour->SetParent(*chain);
    Reference<RAZ::Object, false> slot = KitTest::Make<RAZ::Object>();
    slot->SetParent(*chain);
    viewport->GetView().SetViewSize(RAZ::Size(500.0f, 300.0f));
    viewport->GetView().SetViewRange(RAZ::Size(500.0f, 300.0f));

    Tessaline::EditPrivate::MarkNew(a);
    auto& frame = Frame<AutoFitEditor>(a, Tessaline::kViewContextRack, 0);
    frame.SetParent(*slot);
    frame.OnUpdate();
    ASSERT_EQ(frame.introSize.width, 400.0f);
    {
        RAZ::AnimationScope jump(false);
        frame.OnClock(0.025f);
    }
    RAZ::Detail::UpdateNow(*viewport);
    const float offset = viewport->GetView().GetOffset().x;
    EXPECT_LE(offset, 600.0f);
    EXPECT_GE(offset + 500.0f, 1000.0f) << "the frame's far edge shows";
    EXPECT_EQ(RAZ::GetBounds(*chain, kIntro).Get<0>().width, 0.0f) << "the pin ends with the growth";
    frame.Detach();
    a.Detach(instance->GetRoot().GetOwnAccess());
}
} // namespace
