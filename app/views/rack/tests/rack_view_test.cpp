// The rack view and navigation bar over a product instance's root group: levels and their
// reuse, the state kept on modules per view kind, the drop-target and blur rules, the chain's
// select-all key, and the bar's tabs and arrows.
#include "app/services.h"
#include "app/views/rack/rack_view.h"
#include "engine/effects/mixer/mixer.h"
#include "app/views/structure/tests/structure_fixture.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace
{
using namespace Strova;
using Tessaline::NavigationBar;
using Tessaline::RackView;
using Tessaline::ViewImpl;

// An editor whose natural size the test sets, as a mixer's grows with its channels.
class ResizedEditor : public Tessaline::Editor
{
public:
    explicit ResizedEditor(Tessaline::Engine::Module& module) : Editor(module, 0) { Resize(RAZ::Size(200.0f, 100.0f)); }
    void Resize(const RAZ::Size& size) { RAZ::SetBounds(*this, Key("natural"), size, size); }
};

Tessaline::Editor& MakeResized(Tessaline::Engine::Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) ResizedEditor(module);
}

class RackViewTest : public StructureTest::Fixture
{
protected:
    void TearDown() override
    {
        System::OSX::App::Acquire().m_modifiers = 0;
        rack = nullptr;
        Fixture::TearDown();
    }
    // A rack (full frames) or a navigation bar, populated by its first update.
    RackView& Make(bool axis, bool full)
    {
        const RAZ::Style& style = full ? *(axis ? Tessaline::veskstyles->contentRack : Tessaline::veskstyles->contentStrip)
                                       : *Tessaline::veskstyles->contentTrackBar;
        rack = Reference<RackView>(static_cast<RackView*>(&Tessaline::View::CreateRack(*root, *group, style, axis, full)));
        Populate();
        return *rack;
    }
    void Populate()
    {
        rack->OnNotify(Strova::Flags<u32>(Tessaline::kStructureChanged));
        rack->OnUpdate();
    }
    void Chain(std::initializer_list<EngineTest::Probe*> modules)
    {
        const EngineTest::Probe* before = nullptr;
        for (EngineTest::Probe* m : modules)
        {
            if (before)
            {
                ASSERT_TRUE(Engine().AddDestination(*before->GetOutputs().GetFirst(), *m->GetInputs().GetFirst()));
            }
            before = m;
        }
    }
    // Two sources into a mixer, the first through an effect: levels [a, e] and [mixer].
    Tessaline::Engine::Mixer& MixTwo(EngineTest::Probe*& a, EngineTest::Probe*& e, EngineTest::Probe*& b)
    {
        a = &AddProbe();
        e = &AddProbe();
        b = &AddProbe();
        auto& mixer = Tessaline::Engine::Mixer::Create(instance->GetNetwork());
        probes.push_back(Reference<Tessaline::Engine::Module>(&mixer));
        Engine().AddModule(mixer);
        while (mixer.GetNumChannels() < 2) mixer.AddChannel();
        Chain({a, e});
        Zove::Core::Pin* in = mixer.GetInputs().GetFirst();
        EXPECT_TRUE(Engine().AddDestination(*e->GetOutputs().GetFirst(), *in));
        EXPECT_TRUE(Engine().AddDestination(*b->GetOutputs().GetFirst(), *in->GetNext()));
        return mixer;
    }
    template <class T> static T* Find(Tessaline::Engine::Module& module, Key key)
    {
        Strova::Object* found = nullptr;
        module.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), key), found);
        return static_cast<T*>(found);
    }
    static std::vector<RAZ::Object*> Children(const RAZ::Object& parent)
    {
        std::vector<RAZ::Object*> found;
        for (RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
            found.push_back(static_cast<RAZ::Object*>(c));
        return found;
    }

    Reference<RackView> rack;
};

TEST(RackRules, DropTargetBeforeASlotOrAfterTheLast)
{
    // Frames along y: [0, 100) and [110, 210).
    const std::vector<RAZ::Rect> frames = {RAZ::Rect(0, 0, 50, 100), RAZ::Rect(0, 110, 50, 100)};
    struct Case
    {
        float m;
        bool found;
        u32 at;
        bool after;
    } cases[] = {
        {0.0f, true, 0, false},    // inside the first 24 points of the first frame
        {23.9f, true, 0, false},
        {24.0f, false, 0, false},  // in the first frame's body: no target
        {110.0f, true, 1, false},  // 10 past the first frame's end
        {133.9f, true, 1, false},  // less than 24 into the next
        {134.0f, false, 0, false},
        {210.0f, false, 0, false}, // exactly at the end of the last
        {210.5f, true, 1, true},   // past the end of the last
    };
    for (const Case& c : cases)
    {
        u32 at = 99;
        bool after = false;
        EXPECT_EQ(RackView::Chain::FindDragTarget(frames, true, c.m, at, after), c.found) << c.m;
        if (!c.found) continue;
        EXPECT_EQ(at, c.at) << c.m;
        EXPECT_EQ(after, c.after) << c.m;
    }
    u32 at = 0;
    bool after = false;
    EXPECT_FALSE(RackView::Chain::FindDragTarget({}, true, 5.0f, at, after));
    // Along x the same rule reads the x coordinates.
    EXPECT_TRUE(RackView::Chain::FindDragTarget({RAZ::Rect(0, 500, 100, 50)}, false, 101.0f, at, after));
    EXPECT_TRUE(after);
}

TEST(RackRules, BlurOutsideTheVisibleRange)
{
    // Range [100, 300]: a slot may stick out by one point at the end, none at the start.
    EXPECT_FALSE(RackView::Chain::Blurred(100.0f, 200.0f, 100.0f, 300.0f));
    EXPECT_FALSE(RackView::Chain::Blurred(150.0f, 151.0f, 100.0f, 300.0f));
    EXPECT_TRUE(RackView::Chain::Blurred(150.0f, 151.5f, 100.0f, 300.0f));
    EXPECT_TRUE(RackView::Chain::Blurred(99.5f, 10.0f, 100.0f, 300.0f));
}

TEST_F(RackViewTest, OneLevelPerChainWithItsStateOnTheHeadModule)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    Chain({&a, &b});
    RackView& view = Make(true, true);

    const auto levels = view.Levels();
    ASSERT_EQ(levels.size(), 1u);
    RackView::Chain& chain = levels[0]->GetContent();
    ASSERT_EQ(chain.slots.size(), 2u);
    EXPECT_EQ(chain.slots[0]->frame->module, &a);
    EXPECT_EQ(chain.slots[1]->frame->module, &b);
    EXPECT_EQ(chain.head, &a);
    EXPECT_TRUE(chain.open);
    EXPECT_EQ(view.split->index, 0u);
    EXPECT_EQ(&chain.slots[0]->GetClass(), &Tessaline::kRackSlotClass);

    // The state sits under the rack's key only.
    auto* state = Find<RackView::StateObject>(a, Key("Rack"));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->GetValue().open);
    EXPECT_EQ(Find<RackView::StateObject>(a, Key("Strip")), nullptr);
    EXPECT_EQ(Find<RackView::StateObject>(b, Key("Rack")), nullptr);

    // Repopulating an unchanged group reuses the level and its frames.
    ViewImpl::Frame* frameA = chain.slots[0]->frame;
    Populate();
    ASSERT_EQ(view.Levels().size(), 1u);
    EXPECT_EQ(view.Levels()[0], levels[0]);
    EXPECT_EQ(view.Levels()[0]->GetContent().slots[0]->frame, frameA);
    EXPECT_EQ(view.split->index, 0u);

    // A strip of the same group keeps its own state.
    Make(false, true);
    ASSERT_NE(Find<RackView::StateObject>(a, Key("Strip")), nullptr);
    EXPECT_EQ(rack->stateKey, Key("Strip"));
}

TEST_F(RackViewTest, AMergerStartsALevelWhoseOpeningIsRemembered)
{
    EngineTest::Probe *a, *e, *b;
    auto& mixer = MixTwo(a, e, b);
    RackView& view = Make(true, true);
    auto levels = view.Levels();
    ASSERT_EQ(levels.size(), 2u);
    RackView::Chain& first = levels[0]->GetContent();
    RackView::Chain& second = levels[1]->GetContent();
    ASSERT_EQ(first.slots.size(), 2u);
    EXPECT_EQ(first.slots[1]->frame->module, e);
    ASSERT_EQ(second.slots.size(), 1u);
    EXPECT_EQ(second.head, &mixer);
    EXPECT_TRUE(first.open);
    EXPECT_FALSE(second.open);
    // Only the last level carries "Last"; a closed chain parks all but its head in `inner`.
    EXPECT_TRUE(levels[1]->CheckState(Key("Last")));
    EXPECT_FALSE(levels[0]->CheckState(Key("Last")));

    // Focusing the head of a closed level after the open one leaves the open level.
    view.OnFocus(*second.slots[0]->frame, true);
    EXPECT_EQ(view.split->index, 0u);

    // A closed mixer level in a rack keeps its height and is not collapsed.
    EXPECT_FALSE(second.CheckState(Key("Collapsed")));
    // Down in the closed level opens it; Up on its head goes back.
    view.EnableInput(true);
    RAZ::KeyDownMsg down(System::kKeyDown, false, Strova::Flags<u8>(u8(0)));
    EXPECT_TRUE(second.OnMessage(second, down));
    EXPECT_EQ(view.split->index, 1u);
    EXPECT_TRUE(first.CheckState(Key("Collapsed")));
    group->SetFocus(mixer);
    RAZ::KeyDownMsg up(System::kKeyUp, false, Strova::Flags<u8>(u8(0)));
    EXPECT_TRUE(second.OnMessage(second, up));
    EXPECT_EQ(view.split->index, 0u);
    // A click on a slot of a closed level opens it.
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(second.slots[0]->OnMessage(*second.slots[0], press));
    EXPECT_EQ(view.split->index, 1u);
    EXPECT_TRUE(first.CheckState(Key("Collapsed")));

    // A with Command in a closed level selects only its head.
    EXPECT_FALSE(first.open);
    EXPECT_TRUE(second.open);
    EXPECT_EQ(&first.slots[1]->GetParent(), first.inner.Get());
    group->SelectNone();
    System::OSX::App::Acquire().m_modifiers = 1u << RAZ::kCtrl;
    RAZ::KeyDownMsg key(System::kKeyA, false, Strova::Flags<u8>(u8(1u << RAZ::kCtrl)));
    EXPECT_TRUE(first.OnMessage(first, key));
    EXPECT_TRUE(group->IsSelected(*a));
    EXPECT_FALSE(group->IsSelected(*e));

    // The open level moved to the mixer's state; a view made again opens it.
    EXPECT_FALSE(Find<RackView::StateObject>(*a, Key("Rack"))->GetValue().open);
    EXPECT_TRUE(Find<RackView::StateObject>(mixer, Key("Rack"))->GetValue().open);
    RackView& again = Make(true, true);
    EXPECT_EQ(again.split->index, 1u);
    // A strip keeps its own open level.
    RackView& strip = Make(false, true);
    EXPECT_EQ(strip.split->index, 0u);
}

TEST_F(RackViewTest, ScrollOffsetFollowsTheOpenLevel)
{
    auto& a = AddProbe();
    RackView& view = Make(true, true);
    RackView::LevelType& level = *view.Levels().at(0);
    // A tall chain in a short level, measured.
    RAZ::SetBounds(level.GetContent(), Key(), RAZ::Size(100, 1000), RAZ::kLarge);
    RAZ::SetBounds(level, Key("Test"), RAZ::Size(100, 200), RAZ::Size(100, 200));
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(level);
    }
    level.GetView().SetOffset(RAZ::Point(0, 40));
    ASSERT_EQ(level.GetView().GetOffset().y, 40.0f);
    ASSERT_TRUE(level.GetContent().scrollListener.IsConnected());
    EXPECT_EQ(Find<RackView::StateObject>(a, Key("Rack"))->GetValue().offset, 40);
    // While the split changes its open level nothing is recorded.
    view.split->busy = 1;
    level.GetView().SetOffset(RAZ::Point(0, 60));
    view.split->busy = 0;
    EXPECT_EQ(Find<RackView::StateObject>(a, Key("Rack"))->GetValue().offset, 40);
}

TEST_F(RackViewTest, AlignmentSizesFramesAndBlursSlotsOutOfView)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    auto& c = AddProbe();
    Chain({&a, &b, &c});
    RackView& view = Make(true, true);
    RackView::LevelType& level = *view.Levels().at(0);
    RackView::Chain& chain = level.GetContent();
    for (RackView::Slot* slot : chain.slots)
        RAZ::SetBounds(*slot, Key("Test"), RAZ::Size(100, 150), RAZ::Size(100, 150));
    RAZ::SetBounds(chain, Key("Test"), RAZ::Size(300, 450), RAZ::kLarge);
    auto lay = [&](float height)
    {
        {
            RAZ::Core::Context access;
            RAZ::Core::Object::BringUpToDate(level);
        }
        // The level's view as a window of that height would give it, then the chain's own step.
        level.GetView().SetViewSize(RAZ::Size(300, height));
        level.GetView().SetViewRange(RAZ::Size(300, height));
        level.GetView().SetOffset(RAZ::Point(0, 0));
        chain.Align();
    };

    // Below 64 points available nothing reaches the frames and nothing is cached.
    lay(60.0f);
    EXPECT_EQ(chain.slots[0]->frame->maxSize, RAZ::kLarge);
    EXPECT_EQ(chain.lastViewSize, RAZ::Size(0, 0));

    lay(200.0f);
    const RAZ::Size viewSize = level.GetView().GetViewSize();
    ASSERT_EQ(viewSize, RAZ::Size(300, 200));
    ASSERT_EQ(chain.lastViewSize, viewSize);
    const auto& own = RAZ::Detail::CompiledStyle(chain.GetAppliedStyle());
    const RAZ::Size expected(viewSize.width - own.margin.left - own.margin.right - own.padding.left -
                                 own.padding.right - view.cstyle->slotExtra.width,
                             viewSize.height - own.margin.top - own.margin.bottom - own.padding.top -
                                 own.padding.bottom - view.cstyle->slotExtra.height);
    EXPECT_EQ(view.maxFrameSize, expected);
    EXPECT_EQ(chain.slots[2]->frame->maxSize, expected);
    ASSERT_NE(Find<ObjectOf<RAZ::Size>>(c, Key("Rack")), nullptr);

    // The first slot is in view, the third lies past the end of the 200-point range.
    EXPECT_FALSE(chain.slots[0]->CheckState(Key("Blur")));
    EXPECT_EQ(static_cast<RackView::Frame*>(chain.slots[0]->frame)->hitTest, 1);
    EXPECT_TRUE(chain.slots[2]->CheckState(Key("Blur")));
    EXPECT_EQ(static_cast<RackView::Frame*>(chain.slots[2]->frame)->hitTest, 3);
}

TEST_F(RackViewTest, DropInsertsAtTheMarkedPlace)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    Chain({&a, &b});
    RackView& view = Make(true, true);
    RackView::Chain& chain = view.Levels().at(0)->GetContent();

    // Nothing in the drag cache: not accepted.
    RAZ::Event over(RAZ::Keys::kDragOver);
    EXPECT_FALSE(chain.OnMessage(chain, over));

    auto* dropped = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
    probes.push_back(Reference<Tessaline::Engine::Module>(dropped));
    dropped->AddInput();
    dropped->AddOutput();
    Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    auto& payload = RAZ::Detail::AquireDragPayload(*source);
    Get<0>(payload.GetValue()) = Strova::Key(RunTimeTypeIndex<Tessaline::Engine::Module>::value);
    Get<1>(payload.GetValue()) = Reference<Strova::Object, true>(dropped);
    RAZ::Core::desktop->dragStartSignal.Notify(*source);

    // Before the second slot: one marker, just before it.
    ASSERT_TRUE(chain.SetDragTarget(*dropped, *chain.slots[1], false));
    ASSERT_TRUE(chain.SetDragTarget(*dropped, *chain.slots[1], false));
    std::vector<RAZ::Object*> markers;
    for (RAZ::Object* child : Children(chain))
        if (child->GetID() == Key("Insert")) markers.push_back(child);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0]->GetNextSibling(), chain.slots[1]);

    RAZ::Event drop(RAZ::Keys::kDragDrop);
    EXPECT_TRUE(chain.OnMessage(chain, drop));
    ASSERT_EQ(dropped->GetParent(), &instance->GetRoot());
    ASSERT_EQ(a.GetOutputs().GetFirst()->GetDestinations().GetSize(), 1u);
    EXPECT_EQ(&a.GetOutputs().GetFirst()->GetDestinations()[0]->GetModule(), dropped);
    EXPECT_EQ(LastStep().rfind(L"Insert ", 0), 0u);

    RAZ::Event leave(RAZ::Keys::kDragLeave);
    EXPECT_TRUE(chain.OnMessage(chain, leave));
    for (RAZ::Object* child : Children(chain))
        EXPECT_NE(child->GetID(), Key("Insert"));
    RAZ::Core::desktop->dragEndSignal.Notify(*source);
}

TEST_F(RackViewTest, ARecreatedViewOpensTheLevelAtItsOffset)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    Chain({&a, &b});
    Make(true, true);
    Find<RackView::StateObject>(a, Key("Rack"))->GetValue().offset = 40;

    // Made again, the level comes back at the offset once its chain is measured.
    RackView& view = Make(true, true);
    RackView::LevelType& level = *view.Levels().at(0);
    RackView::Chain& chain = level.GetContent();
    RAZ::SetBounds(chain, Key("Test"), RAZ::Size(300, 1000), RAZ::kLarge);
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(level);
    }
    level.GetView().SetViewRange(RAZ::Size(300, 200));
    chain.Align();
    EXPECT_EQ(level.GetView().GetOffset().y, 40.0f);
    EXPECT_EQ(Find<RackView::StateObject>(a, Key("Rack"))->GetValue().offset, 40);
}

TEST_F(RackViewTest, FrameSizeStoredPerViewKindOnlyWhenItChanges)
{
    auto& a = AddProbe();
    RackView& view = Make(true, true);
    ViewImpl::Frame& frame = *view.Levels().at(0)->GetContent().slots.at(0)->frame;
    // The first size is the unbounded one the frame starts with: nothing is stored.
    EXPECT_EQ(Find<ObjectOf<RAZ::Size>>(a, Key("Rack")), nullptr);
    frame.SetMaxSize(RAZ::Size(300, 200));
    auto* stored = Find<ObjectOf<RAZ::Size>>(a, Key("Rack"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetValue(), RAZ::Size(300, 200));
    EXPECT_EQ(Find<ObjectOf<RAZ::Size>>(a, Key("Strip")), nullptr);
    frame.SetMaxSize(RAZ::Size(320, 200));
    EXPECT_EQ(Find<ObjectOf<RAZ::Size>>(a, Key("Rack")), stored);
    EXPECT_EQ(stored->GetValue(), RAZ::Size(320, 200));
}

// The view grants the same size as before, yet an editor that grew or shrank since fits
// again when the rack is populated anew (a mixer given channels is not left cut off).
TEST_F(RackViewTest, AnEditorThatChangedSizeFitsAgainAtTheNextPopulation)
{
    auto& a = AddProbe();
    Tessaline::AquireEditorFactories(instance->GetNetwork()).GetValue().Retrieve(a.GetClass().classID.value) = &MakeResized;
    RackView& view = Make(true, true);
    RackView::LevelType& level = *view.Levels().at(0);
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(level);
    }
    level.GetView().SetViewSize(RAZ::Size(500, 400));
    level.GetView().SetViewRange(RAZ::Size(500, 400));
    level.GetContent().Align();
    const RAZ::Size granted = view.maxFrameSize;
    ASSERT_GT(granted.width, 300.0f);
    ViewImpl::Frame& frame = *level.GetContent().slots.at(0)->frame;
    auto& fitted = dynamic_cast<Tessaline::AutoFitEditor&>(*frame.editorFrame);
    auto& editor = dynamic_cast<ResizedEditor&>(*fitted.editor);
    ASSERT_EQ(fitted.scale, 1.0f);

    editor.Resize(RAZ::Size(granted.width / 0.8f, 100.0f));
    Populate();
    EXPECT_EQ(frame.maxSize, granted);
    EXPECT_EQ(fitted.scale, 0.75f) << "wider than the view: reduced to fit";
    editor.Resize(RAZ::Size(200.0f, 100.0f));
    Populate();
    EXPECT_EQ(fitted.scale, 1.0f) << "narrow again: full size";
}

// A closed mixer level is at least 80 high, and taller when the mixer needs it: its strips are
// not left cut off below the level's edge.
TEST_F(RackViewTest, AClosedMixerLevelFitsItsMixer)
{
    EngineTest::Probe *a, *e, *b;
    auto& mixer = MixTwo(a, e, b);
    Tessaline::AquireEditorFactories(instance->GetNetwork()).GetValue().Retrieve(mixer.GetClass().classID.value) = &MakeResized;
    RackView& view = Make(true, true);
    RackView::LevelType& level = *view.Levels().at(1);
    ASSERT_FALSE(level.GetContent().open);
    ViewImpl::Frame& frame = *level.GetContent().slots.at(0)->frame;
    auto& editor = dynamic_cast<ResizedEditor&>(*dynamic_cast<Tessaline::AutoFitEditor&>(*frame.editorFrame).editor);
    for (float height : {1.0f, 20.0f, 150.0f})
    {
        editor.Resize(RAZ::Size(200.0f, height));
        Populate();
        {
            RAZ::Core::Context access;
            RAZ::Core::Object::BringUpToDate(level);
        }
        const float needed = level.GetContent().layoutData.measured.height;
        EXPECT_GE(level.layoutData.measured.height, 80.0f) << height;
        EXPECT_GE(level.layoutData.measured.height, needed) << height;
    }
}

// The modules after a closed mixer are not shown with it: the level fits the mixer, so the open
// level keeps the room (a chain behind the mixer once took the whole rack and hid the open level).
TEST_F(RackViewTest, AClosedMixerLevelShowsOnlyItsMixer)
{
    EngineTest::Probe *a, *e, *b;
    auto& mixer = MixTwo(a, e, b);
    Tessaline::AquireEditorFactories(instance->GetNetwork()).GetValue().Retrieve(mixer.GetClass().classID.value) = &MakeResized;
    EngineTest::Probe& after = AddProbe();
    ASSERT_TRUE(Engine().AddDestination(*mixer.GetOutputs().GetFirst(), *after.GetInputs().GetFirst()));
    RackView& view = Make(true, true);
    RackView::LevelType& level = *view.Levels().at(1);
    RackView::Chain& chain = level.GetContent();
    ASSERT_FALSE(chain.open);
    ASSERT_EQ(chain.slots.size(), 2u);
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(level);
    }
    const float head = chain.slots[0]->layoutData.measured.height;
    const float next = chain.slots[1]->layoutData.measured.height;
    ASSERT_GT(next, 0.0f);
    EXPECT_GE(level.layoutData.measured.height, std::max(80.0f, head));
    EXPECT_LT(level.layoutData.measured.height, head + next) << "the module after the mixer counts in the closed level";
}

TEST_F(RackViewTest, EmptyGroupHasNoLevel)
{
    RackView& view = Make(true, true);
    EXPECT_TRUE(view.Levels().empty());
    EXPECT_EQ(view.split->index, Tessaline::FlexSplit::kNone);
}

TEST_F(RackViewTest, CommandASelectsTheOpenChain)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    Chain({&a, &b});
    RackView& view = Make(true, true);
    RackView::Chain& chain = view.Levels().at(0)->GetContent();
    group->SelectNone();
    System::OSX::App::Acquire().m_modifiers = 1u << RAZ::kCtrl;
    RAZ::KeyDownMsg key(System::kKeyA, false, Strova::Flags<u8>(u8(1u << RAZ::kCtrl)));
    EXPECT_TRUE(chain.OnMessage(chain, key));
    EXPECT_TRUE(group->IsSelected(a));
    EXPECT_TRUE(group->IsSelected(b));
}

TEST_F(RackViewTest, BlurredFramesAreSkippedByTheMouse)
{
    AddProbe();
    RackView& view = Make(true, true);
    auto& frame = static_cast<RackView::Frame&>(*view.Levels().at(0)->GetContent().slots.at(0)->frame);
    EXPECT_EQ(frame.OnMouseOver(0, 0), 1);
    frame.hitTest = 3;
    EXPECT_EQ(frame.OnMouseOver(0, 0), 3);
    EXPECT_EQ(frame.OnMouseOver(3, 0), 1);
    EXPECT_EQ(frame.OnMouseOver(0, 1), 1);
}

TEST_F(RackViewTest, NavigationBarTabsForSiblingsAndArrowsInChains)
{
    // Three unconnected sources are siblings under the root; the first is followed by a chain.
    auto& a = AddProbe();
    AddProbe();
    AddProbe();
    auto& d = AddProbe();
    Chain({&a, &d});
    RackView& view = Make(false, false);
    EXPECT_EQ(view.stateKey, Key("NavBar"));

    group->Refresh();
    const auto siblings = group->GetTrack(a)->GetSiblings();
    ASSERT_EQ(siblings.size(), 3u);
    RackView::Chain& chain = view.Levels().at(0)->GetContent();
    ASSERT_EQ(chain.slots.size(), 2u);
    auto& head = static_cast<NavigationBar::Frame&>(*chain.slots[0]->frame);
    auto& next = static_cast<NavigationBar::Frame&>(*chain.slots[1]->frame);

    const auto tabs = Children(*head.decoration);
    ASSERT_EQ(tabs.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(tabs[i]->CheckState(RAZ::Object::kSelected), siblings[i] == group->GetTrack(a)) << i;
    EXPECT_EQ(Children(head).front(), head.decoration.Get());
    EXPECT_TRUE(head.decoration->CheckState(Key("First")));
    EXPECT_FALSE(next.decoration->CheckState(Key("First")));

    // The module after the head gets the arrow, which takes no mouse input.
    EXPECT_NE(next.decoration.Get(), Strova::Detail::NullInstance<RAZ::Object>::instance);
    EXPECT_TRUE(Children(next.decoration.Get()[0]).empty());

    // Clicking another tab focuses that sibling; a right press is no click.
    size_t other = siblings[0] == group->GetTrack(a) ? 1 : 0;
    Tessaline::Engine::Module* focused = group->GetFocus();
    RAZ::MouseDownMsg right(true, false);
    tabs[other]->Send(right, *tabs[other]);
    EXPECT_EQ(group->GetFocus(), focused);
    RAZ::MouseDownMsg press(false, false);
    tabs[other]->Send(press, *tabs[other]);
    EXPECT_EQ(group->GetFocus(), siblings[other]->GetModule());
}
TEST_F(RackViewTest, NavigationBarGivesNoArrowToTheFirstModuleOfATopLevelChain)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    Chain({&a, &b});
    RackView& view = Make(false, false);
    RackView::Chain& chain = view.Levels().at(0)->GetContent();
    ASSERT_EQ(chain.slots.size(), 2u);
    RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    EXPECT_EQ(static_cast<NavigationBar::Frame*>(chain.slots[0]->frame)->decoration.Get(), none);
    auto& next = static_cast<NavigationBar::Frame&>(*chain.slots[1]->frame);
    ASSERT_NE(next.decoration.Get(), none);
    EXPECT_EQ(&next.decoration->GetStyle(), view.cstyle->arrow);
    // Repopulating replaces the decoration rather than adding a second one.
    Populate();
    u32 arrows = 0;
    for (RAZ::Object* child : Children(next))
        arrows += &child->GetStyle() == view.cstyle->arrow;
    EXPECT_EQ(arrows, 1u);
}

// The rack in a window of its own, so that clicks read the pointer's position and scrolls animate.
class RackInputTest : public RackViewTest
{
protected:
    void TearDown() override
    {
        RAZ::CloseContextMenu();
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        window = nullptr;
        platform = nullptr;
        RackViewTest::TearDown();
    }
    // A vertical rack of w x h in a window, laid out, its open level showing `range` points.
    RackView& Shown(float w, float h, float range)
    {
        RackView& view = Make(true, true);
        platform = KitTest::Make<System::Detail::NullWindow>();
        window = KitTest::Make<RAZ::Window>(*platform, Strova::Detail::gNullObject);
        view.SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
        window->SetContent(view);
        view.SetSize(RAZ::Size(w, h));
        shownRange = RAZ::Size(w, range);
        Layout();
        return view;
    }
    void Layout()
    {
        {
            RAZ::Core::Context access;
            RAZ::Core::Object::BringUpToDate(*rack);
        }
        // The open level's view as a window would give it, then the chains' own step.
        for (RackView::LevelType* level : rack->Levels())
        {
            if (level->GetContent().open) level->GetView().SetViewRange(shownRange);
            level->GetContent().Align();
        }
    }
    // A press on the slot `along` points down its axis from its top, at its middle across.
    bool Press(RackView::Slot& slot, float along, bool right = false)
    {
        const RAZ::Rect at = RAZ::GetAbsRect(slot);
        window->SetMousePosition(RAZ::Point(at.origin.x + at.size.width / 2, at.origin.y + along));
        RAZ::MouseDownMsg press(right, false);
        return slot.OnMessage(slot, press);
    }
    // The texts of the context menu that is open, none when there is none.
    std::map<std::string, bool> OpenMenu()
    {
        Strova::Object* held = nullptr;
        Strova::Detail::NullInstance<RAZ::Object>::instance->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Menu>(), Key("context-menu")), held);
        std::map<std::string, bool> items;
        std::map<std::string, RAZ::Object*> objects;
        if (held && held->Is<RAZ::Menu>()) StructureTest::CollectItems(*static_cast<RAZ::Menu*>(held), items, objects);
        return items;
    }

    Reference<System::Window> platform;
    Reference<RAZ::Window> window;
    RAZ::Size shownRange;
};

TEST_F(RackInputTest, ASlotClickFocusesTheNeighbourOnThePressedSide)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    auto& c = AddProbe();
    Chain({&a, &b, &c});
    RackView& view = Shown(400, 2000, 2000);
    RackView::Chain& chain = view.Levels().at(0)->GetContent();
    ASSERT_TRUE(chain.open);
    ASSERT_EQ(chain.slots.size(), 3u);
    // The frame lies inside its slot, after the slot's leading padding.
    const float p = chain.slots[1]->frame->position.y, s = chain.slots[1]->frame->size.height;
    ASSERT_GT(p, 1.0f);
    struct Case
    {
        u32 slot;
        float along;
        EngineTest::Probe* start;
        EngineTest::Probe* focused;
    } cases[] = {
        {1, p - 1, &c, &a},      // before the frame: the previous module
        {1, p + s + 1, &a, &c},  // after it: the next
        {1, p + s / 2, &a, &a},  // on the frame: nothing
        {0, p - 1, &c, &c},      // before the first: nothing
        {2, p + s + 1, &a, &a},  // after the last: nothing
    };
    for (const Case& k : cases)
    {
        group->SetFocus(*k.start);
        view.OnUpdate();
        Layout();
        EXPECT_TRUE(Press(*chain.slots[k.slot], k.along)) << k.slot << " at " << k.along;
        EXPECT_EQ(group->GetFocus(), k.focused) << k.slot << " at " << k.along;
    }
    // The right button does the same.
    group->SetFocus(c);
    EXPECT_TRUE(Press(*chain.slots[1], p - 1, true));
    EXPECT_EQ(group->GetFocus(), &a);
    // Anything but a press is not the slot's.
    RAZ::Event up(RAZ::Keys::kMouseUp);
    EXPECT_FALSE(chain.slots[1]->OnMessage(*chain.slots[1], up));
}

TEST_F(RackInputTest, ASlotClickOpensAClosedLevelAndFocusesABlurredSlotsOwnModule)
{
    EngineTest::Probe *a, *e, *b;
    Tessaline::Engine::Mixer& mixer = MixTwo(a, e, b);
    RackView& view = Shown(400, 2000, 2000);
    const auto levels = view.Levels();
    ASSERT_GE(levels.size(), 2u);
    ASSERT_EQ(view.split->index, 0u);
    RackView::LevelType& closed = *levels.back();
    ASSERT_FALSE(closed.GetContent().open);
    EXPECT_TRUE(Press(*closed.GetContent().slots.at(0), 1));
    EXPECT_EQ(view.split->index, u32(levels.size() - 1)) << "the pressed level opens";

    // A slot out of the visible range takes the focus itself, whatever side is pressed.
    group->SetFocus(mixer);
    view.split->SetIndex(0);
    RackView::Chain& chain = levels[0]->GetContent();
    RackView::Slot& second = *chain.slots.at(1);
    const float offset = levels[0]->GetView().GetOffset().y;
    const float end = offset + levels[0]->GetView().GetViewRange().height;
    levels[0]->GetView().SetViewRange(RAZ::Size(400, second.position.y - offset + second.size.height / 2));
    ASSERT_TRUE(RackView::Chain::Blurred(second.position.y, second.size.height, offset,
                                         offset + levels[0]->GetView().GetViewRange().height))
        << "shown in (" << offset << ", " << end << ")";
    group->SetFocus(*a);
    EXPECT_TRUE(Press(second, 1));
    EXPECT_EQ(group->GetFocus(), e);
}

TEST_F(RackInputTest, ARightClickOffersTheHeadTracksMenuInAnOpenLevelOnly)
{
    // The rig's probes are of the mixer's class, so merge by class: these two are plain.
    static const Tessaline::Engine::Class plain(EngineTest::TestClass(), L"Plain", "Plain", 1, 3, L"tsplain");
    auto plainProbe = [&]() -> EngineTest::Probe&
    {
        auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork(), plain);
        probes.push_back(Reference<Tessaline::Engine::Module>(probe));
        probe->AddInput();
        probe->AddOutput();
        Engine().AddModule(*probe);
        return *probe;
    };
    auto& a = plainProbe();
    auto& b = plainProbe();
    auto& mixer = Tessaline::Engine::Mixer::Create(instance->GetNetwork());
    probes.push_back(Reference<Tessaline::Engine::Module>(&mixer));
    Engine().AddModule(mixer);
    while (mixer.GetNumChannels() < 2) mixer.AddChannel();
    Zove::Core::Pin* in = mixer.GetInputs().GetFirst();
    ASSERT_TRUE(Engine().AddDestination(*a.GetOutputs().GetFirst(), *in));
    ASSERT_TRUE(Engine().AddDestination(*b.GetOutputs().GetFirst(), *in->GetNext()));
    RackView& view = Shown(400, 2000, 2000);
    RackView::LevelType *mixed = nullptr, *chained = nullptr;
    for (RackView::LevelType* level : view.Levels())
        (level->GetContent().head == &mixer ? mixed : chained) = level;
    ASSERT_NE(mixed, nullptr);
    ASSERT_NE(chained, nullptr);
    view.split->SetIndex(view.LevelPosition(*chained));
    ASSERT_TRUE(chained->GetContent().open);
    ASSERT_FALSE(mixed->GetContent().open);

    RAZ::MouseDownMsg right(true, false);
    EXPECT_FALSE(mixed->GetContent().OnMessage(mixed->GetContent(), right)) << "a closed level has no menu";
    EXPECT_TRUE(OpenMenu().empty());

    // A plain head: instruments and effects, to go on its chain.
    EXPECT_TRUE(chained->GetContent().OnMessage(chained->GetContent(), right));
    auto items = OpenMenu();
    EXPECT_EQ(items.count("Instruments"), 1u);
    EXPECT_EQ(items.count("FX"), 1u);

    // The mixer's track merges: effects only, which the add menu would not be.
    view.split->SetIndex(view.LevelPosition(*mixed));
    ASSERT_TRUE(mixed->GetContent().open);
    EXPECT_TRUE(mixed->GetContent().OnMessage(mixed->GetContent(), right));
    items = OpenMenu();
    EXPECT_EQ(items.count("Instruments"), 0u);
    EXPECT_EQ(items.count("FX"), 1u);
}

TEST_F(RackInputTest, FocusRevealsTheSlotWithAnAnimatedScroll)
{
    std::vector<EngineTest::Probe*> chained;
    for (int i = 0; i < 8; ++i)
        chained.push_back(&AddProbe());
    for (size_t i = 1; i < chained.size(); ++i)
        ASSERT_TRUE(Engine().AddDestination(*chained[i - 1]->GetOutputs().GetFirst(), *chained[i]->GetInputs().GetFirst()));
    RackView& view = Shown(400, 300, 300);
    RackView::LevelType& level = *view.Levels().at(0);
    RackView::Chain& chain = level.GetContent();
    ASSERT_EQ(chain.slots.size(), chained.size());
    const float range = level.GetView().GetViewRange().height;
    // A slot below the view, with room after it to scroll its margin in without reaching the end.
    RackView::Slot& shown = *chain.slots.at(5);
    const float margin = view.cstyle->slotExtra.height;
    ASSERT_GT(margin, 0.0f);
    ASSERT_GT(shown.position.y + shown.size.height, range) << "the slot starts out of view";
    ASSERT_EQ(level.GetView().GetOffset().y, 0.0f);
    const float target = std::nearbyint(shown.position.y + shown.size.height + margin - range);
    ASSERT_LT(target, level.GetView().GetMaxRange().height - range);

    group->SetFocus(*chained[5]);
    view.OnUpdate();
    // Scrolled over several ticks until the slot's end and the slot margin are in view.
    Strova::Object* found = nullptr;
    level.OnQueryObject(Address(RunTimeTypeIndex<RAZ::Animation>::value, Key("y")), found);
    ASSERT_NE(found, nullptr) << "the reveal scrolls with an animation";
    auto& scroll = static_cast<RAZ::Animation&>(*found);
    ASSERT_TRUE(scroll.OnClock(0.016f));
    const float first = level.GetView().GetOffset().y;
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, target) << "the first tick goes part of the way";
    for (int i = 0; i < 200 && scroll.OnClock(0.016f); ++i) {}
    EXPECT_EQ(level.GetView().GetOffset().y, target);
}
} // namespace

