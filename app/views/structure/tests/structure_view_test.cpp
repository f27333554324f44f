// The structure view over a product instance's root group: what population lays out, the
// wires it keeps, frames reused across rebuilds, and the keyboard through the view's handler.
#include "app/views/structure/tests/structure_fixture.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/gl/graphic.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::StructureView;
using Tessaline::Engine::Module;

// The key code is an offset from kKeyA, so c must be an uppercase letter and the letter codes must
// run in alphabetical order: Letter('E') is kKeyA + 4.
constexpr System::KeyCode Letter(char c) { return static_cast<System::KeyCode>(System::kKeyA + (c - 'A')); }

class StructureViewTest : public StructureTest::Fixture
{
protected:
    void TearDown() override
    {
        // The modifier bits sit in the application object rather than in the fixture, so the bits
        // of the last Key call would otherwise still count as held when the next test starts.
        Modifiers(0);
        Fixture::TearDown();
    }
    void Connect(Zove::Core::Pin& source, Zove::Core::Pin& destination)
    {
        // A failed ASSERT leaves just this helper; the calling test carries on with the pins
        // unconnected.
        ASSERT_TRUE(Engine().AddDestination(source, destination));
    }
    // A view without a scroller, populated by its first update.
    void MakeView(u8 flags = 4)
    {
        Create(flags);
        Rebuild();
    }
    static void Modifiers(u8 bits) { System::OSX::App::Acquire().m_modifiers = bits; }
    bool Key(System::KeyCode code, u8 modifiers = 0)
    {
        // The bits go into both the application and the message, so code reading either one sees
        // the same modifiers. They stay set after the call until the next Key call replaces them,
        // with 0 by default.
        Modifiers(modifiers);
        RAZ::KeyDownMsg message(code, false, Strova::Flags<u8>(modifiers));
        return view->OnMessage(*view, message);
    }
    // The view's laid-out children, without the parking object.
    std::vector<RAZ::Object*> LaidOut() const
    {
        // Child order is kept, because the population test checks which bar comes before and after
        // the graph by index.
        std::vector<RAZ::Object*> found;
        for (RAZ::Core::Object* c = view->GetFirstChild(); c; c = c->GetNextSibling())
            if (c != view->parking.Get()) found.push_back(static_cast<RAZ::Object*>(c));
        return found;
    }
    static u32 Children(const Zove::Core::Module& parent)
    {
        // Direct children alone are counted. A module inside a nested group does not add to its
        // grandparent's number, so encapsulating the sole module of the root leaves the root's
        // count at 1.
        u32 n = 0;
        for (auto* c = parent.GetFirst(); c; c = c->GetNext())
            ++n;
        return n;
    }
    static u32 Count(const Zove::Core::Pin::PinList& pins)
    {
        u32 n = 0;
        for (auto* p = pins.GetFirst(); p; p = p->GetNext())
            ++n;
        return n;
    }

};

TEST_F(StructureViewTest, PopulationLaysOutBarsGraphAndWires)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    // With false, c gets pins of another stream class than a and b: its pins are checked against
    // style 0 below, the stereo ones against style 1.
    auto& c = AddProbe(false);
    Connect(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst());
    // A group input feeds the first module of the chain.
    Zove::Core::Pin& groupInput = Engine().AddInput(&Zove::StereoStream::kObjectType);
    Connect(groupInput, *a.GetInputs().GetFirst());
    MakeView();

    const auto children = LaidOut();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], view->inputBar.Get());
    EXPECT_EQ(children[1], view->root.Get());
    EXPECT_EQ(children[2], view->outputBar.Get());
    EXPECT_EQ(view->inputBar->GetNumChildren(), Count(Engine().GetInputs()));
    EXPECT_EQ(view->outputBar->GetNumChildren(), Count(Engine().GetOutputs()));

    for (Module* m : {static_cast<Module*>(&a), static_cast<Module*>(&b), static_cast<Module*>(&c)})
        ASSERT_NE(view->FindFrame(m), nullptr);

    // One wire per connection inside the view, each between the two pins' objects.
    const std::set<StructureView::Connection> expected = {{a.GetOutputs().GetFirst(), b.GetInputs().GetFirst()},
                                                          {&groupInput, a.GetInputs().GetFirst()}};
    // Both sides are compared as sets because the order in which population finds the connections
    // does not matter here.
    EXPECT_EQ(std::set<StructureView::Connection>(view->connections.begin(), view->connections.end()), expected);
    ASSERT_EQ(view->wires.size(), view->connections.size());
    // wires and connections run in parallel: entry i of both stands for the same connection, with
    // the source first and the destination second.
    for (size_t i = 0; i < view->wires.size(); ++i)
    {
        EXPECT_EQ(view->wires[i].first->pin, view->connections[i].first);
        EXPECT_EQ(view->wires[i].second->pin, view->connections[i].second);
        EXPECT_TRUE(view->wires[i].first->isSource);
        EXPECT_FALSE(view->wires[i].second->isSource);
    }

    // Styles by stream class and by the side the pin sends from in this view.
    const auto& styles = *view->styles;
    // Seen from inside the group, its own input is where the signal comes from. The pin is
    // therefore found among the sources and wears an output style, although the engine lists it as
    // an input.
    EXPECT_EQ(&view->sources.at(&groupInput)->GetStyle(), styles.outputStyles[1]) << "a group input sends";
    EXPECT_EQ(&view->destinations.at(b.GetInputs().GetFirst())->GetStyle(), styles.inputStyles[1]);
    EXPECT_EQ(&view->destinations.at(c.GetInputs().GetFirst())->GetStyle(), styles.inputStyles[0]);
    EXPECT_EQ(&view->sources.at(c.GetOutputs().GetFirst())->GetStyle(), styles.outputStyles[0]);
    // If both stream classes shared one style, the comparisons above would pass without showing
    // that the class is looked at.
    EXPECT_NE(styles.inputStyles[0], styles.inputStyles[1]);
    EXPECT_EQ(StructureView::st_pincenter, RAZ::Point(10, 10));
}

TEST_F(StructureViewTest, RebuildsReuseFramesAndDropThoseOfRemovedModules)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    MakeView();
    // The frames are compared by address: a rebuild must hand back the same objects, not new ones
    // for the same modules.
    auto* frameA = view->FindFrame(&a);
    auto* frameB = view->FindFrame(&b);
    ASSERT_NE(frameA, nullptr);
    Rebuild();
    EXPECT_EQ(view->FindFrame(&a), frameA);
    EXPECT_EQ(view->FindFrame(&b), frameB);

    Engine().RemoveModule(b);
    Rebuild();
    EXPECT_EQ(view->FindFrame(&a), frameA);
    EXPECT_EQ(view->FindFrame(&b), nullptr);
    // The count shows that b's entry has left the map and that a's is the one remaining.
    EXPECT_EQ(view->frames.size(), 1u);
}

TEST_F(StructureViewTest, KeysSelectAndAreRefusedWithoutInput)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    MakeView();
    constexpr u8 kCommand = System::kModifierCommand, kShift = System::kModifierShift;
    // The low byte follows the key and the top bits the modifiers: E lies four codes after A, so
    // 0x2C becomes 0x30, and Command alone gives 0x4000 where all three modifiers together give
    // 0xE000.
    EXPECT_EQ(Tessaline::ViewImpl::PackKey(Letter('A'), kCommand), 0x402Cu);
    EXPECT_EQ(Tessaline::ViewImpl::PackKey(Letter('E'), kCommand | kShift | System::kModifierOption), 0xE030u);

    // The same key is sent again after EnableInput and then works, so the refusal comes from the
    // input state and not from the key. A refused key must also leave the selection untouched.
    EXPECT_FALSE(Key(Letter('A'), kCommand)) << "input is off";
    EXPECT_EQ(group->GetSize(), 0u);
    view->EnableInput(true);
    EXPECT_TRUE(Key(Letter('A'), kCommand));
    EXPECT_TRUE(group->IsSelected(a));
    EXPECT_TRUE(group->IsSelected(b));
    EXPECT_FALSE(Key(Letter('Q'), kCommand)) << "an unlisted command";
    // Command-D empties the selection, which also sets up the Escape case that follows.
    EXPECT_TRUE(Key(Letter('D'), kCommand));
    EXPECT_EQ(group->GetSize(), 0u);
    // Escape with nothing selected in the top group: consumed, nothing changes.
    EXPECT_TRUE(Key(System::kKeyEscape));
    EXPECT_EQ(&root->structure->GetFocus(), group);

    group->SetFocus(b);
    EXPECT_TRUE(Key(System::kKeyBackspace));
    // Backspace takes the selected module out of its group, so b has no parent any more, while the
    // unselected a stays in the root.
    EXPECT_EQ(b.GetParent(), nullptr);
    EXPECT_EQ(a.GetParent(), &instance->GetRoot());
}

TEST_F(StructureViewTest, TabWrapsAroundSiblingsTheSidewaysKeyDoesNot)
{
    auto& a = AddProbe();
    AddProbe();
    auto& c = AddProbe();
    MakeView();
    view->EnableInput(true);
    group->Refresh();
    auto* track = group->GetTrack(c);
    ASSERT_NE(track, nullptr);
    // The test moves through the siblings in the track's own order and so does not depend on how
    // the order of adding maps to it.
    const auto siblings = track->GetSiblings();
    ASSERT_EQ(siblings.size(), 3u) << "three chains side by side";
    group->SetFocus(*siblings.back()->GetModule());

    // Along x the sideways keys are Up and Down.
    EXPECT_FALSE(Key(System::kKeyDown));
    EXPECT_EQ(group->GetFocus(), siblings.back()->GetModule());
    // With siblings 0, 1 and 2 the focus starts on 2. Down has nowhere to go and is refused, Tab
    // wraps to 0, and the next Down reaches 1.
    EXPECT_TRUE(Key(System::kKeyTab));
    EXPECT_EQ(group->GetFocus(), siblings.front()->GetModule());
    EXPECT_TRUE(Key(System::kKeyDown));
    EXPECT_EQ(group->GetFocus(), siblings[1]->GetModule());
    (void)a;
}
} // namespace

namespace
{
TEST_F(StructureViewTest, EditKeysAreUndoSteps)
{
    auto& a = AddProbe();
    AddProbe();
    MakeView();
    view->EnableInput(true);
    constexpr u8 kCommand = System::kModifierCommand;
    // Taken before any edit, so the paste is checked as exactly one more child and not against a
    // fixed number.
    const u32 before = Children(group->GetGroup());
    group->SetFocus(a);
    EXPECT_TRUE(Key(Letter('C'), kCommand));
    // With one module selected the paste goes into it; with none it adds the copy.
    EXPECT_TRUE(Key(Letter('D'), kCommand));
    EXPECT_TRUE(Key(Letter('V'), kCommand));
    EXPECT_EQ(LastStep(), L"Paste Module");
    EXPECT_EQ(Children(group->GetGroup()), before + 1);

    // The edit commands work on the selection, so a is focused again before each one instead of
    // relying on what the previous command left selected.
    group->SetFocus(a);
    // The modifier decides what D does: with Option it duplicates the selected module, with
    // Command, as above, it clears the selection.
    EXPECT_TRUE(Key(Letter('D'), System::kModifierOption));
    EXPECT_EQ(LastStep(), L"Duplicate");
    group->SetFocus(a);
    EXPECT_TRUE(Key(Letter('E'), kCommand));
    EXPECT_EQ(LastStep(), L"Encapsulate");
}

TEST_F(StructureViewTest, AFocusChangeMovesTheFocusWithoutARebuild)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    MakeView();
    // This node serves as a marker: if the graph were laid out anew, the first child would be a
    // different object, so finding it again shows that no rebuild took place.
    RAZ::Core::Object* node = view->root->GetFirstChild();
    group->SetFocus(b);
    view->OnNotify(Strova::Flags<u32>(Tessaline::kFocusChanged));
    view->OnUpdate();
    EXPECT_EQ(view->root->GetFirstChild(), node) << "the nodes stay";
    EXPECT_EQ(view->focusedFrame, view->FindFrame(&b));

    // A module focused before the view has seen it: the view rebuilds to show it.
    auto* late = &AddProbe();
    // Adding the module leaves work pending, and so may the focus change below. Both are wiped, so
    // the later update has just the focus notification to act on, and a frame for the new module
    // can come from no other cause.
    view->pending = 0;
    group->SetFocus(*late);
    view->pending = 0;
    view->OnNotify(Strova::Flags<u32>(Tessaline::kFocusChanged));
    view->OnUpdate();
    EXPECT_NE(view->FindFrame(late), nullptr);
    EXPECT_NE(view->FindFrame(&a), nullptr);
}

TEST_F(StructureViewTest, ALassoOfNoAreaDrawsAndSelectsNothing)
{
    auto& a = AddProbe();
    MakeView();
    group->SetFocus(a);
    // The lasso's fill is asked for by type and key. The query leaves found at null when the view
    // has nothing to draw, which is the expected answer here.
    const Address fill(Data::Detail::TypeIndexOf<System::Graphic>(), Strova::Key("selection-fill"));
    RAZ::MouseDownMsg click(false, false);
    EXPECT_TRUE(view->OnMessage(*view, click));
    EXPECT_EQ(group->GetSize(), 0u) << "the click clears the selection";
    // The selected state marks a lasso in progress: the press sets it and the release at the end
    // clears it.
    EXPECT_TRUE(view->CheckState(RAZ::Object::kSelected));
    RAZ::Event drag(RAZ::Keys::kMouseDrag);
    // The drag carries a default Point as its delta, so the lasso keeps no area although a drag
    // has been received.
    drag.OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<RAZ::Point>>(), RAZ::Keys::kDelta),
                       Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<RAZ::Point>()));
    EXPECT_TRUE(view->OnMessage(*view, drag));
    Strova::Object* found = nullptr;
    view->OnQueryObject(fill, found);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(group->GetSize(), 0u);
    RAZ::Event up(RAZ::Keys::kMouseUp);
    EXPECT_TRUE(view->OnMessage(*view, up));
    EXPECT_FALSE(view->CheckState(RAZ::Object::kSelected));
}
} // namespace

namespace
{
TEST_F(StructureViewTest, ArrowsFollowTheChainAndEscapeLeavesANestedGroup)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    Connect(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst());
    MakeView();
    view->EnableInput(true);
    group->Refresh();
    // The arrow keys walk the tracks, so the test first makes sure that the connection really put
    // b below a.
    ASSERT_EQ(group->GetTrack(b)->GetParent(), group->GetTrack(a)) << "b follows a in its chain";
    group->SetFocus(a);
    // Along x the flow keys are Left and Right.
    EXPECT_TRUE(Key(System::kKeyRight));
    EXPECT_EQ(group->GetFocus(), &b);
    EXPECT_FALSE(Key(System::kKeyRight)) << "nothing downstream of the chain's end";
    EXPECT_TRUE(Key(System::kKeyLeft));
    EXPECT_EQ(group->GetFocus(), &a);
    EXPECT_FALSE(Key(System::kKeyLeft)) << "the root track stands for no module";

    // In a nested group Escape with nothing selected shows the parent group.
    auto* nested = new (*Strova::Detail::kStandardAllocator)
        Tessaline::Engine::Group(instance->GetNetwork(), 0, 0, 0, 0, Tessaline::Engine::Group::kClass);
    probes.push_back(Reference<Tessaline::Engine::Module>(nested));
    Engine().AddModule(*nested);
    // The old view is let go before the structure's focus moves, and MakeView then builds one for
    // the nested group. The parent is remembered first because group is about to point elsewhere.
    view = nullptr;
    Tessaline::iGroup& parent = *group;
    group = &root->structure->SetFocus(*nested);
    MakeView();
    view->EnableInput(true);
    EXPECT_TRUE(Key(System::kKeyEscape));
    EXPECT_EQ(&root->structure->GetFocus(), &parent);
}

// What the thumbnail capture was asked for.
std::vector<std::pair<Module*, bool>> g_captured;
// The hook is a plain function pointer that can carry no state of its own, so the calls are
// recorded in a global, which the test clears before use.
void RecordCapture(Module& module, bool lowDensity) { g_captured.emplace_back(&module, lowDensity); }

TEST_F(StructureViewTest, CommandShiftTCapturesTheFocusedModulesThumbnail)
{
    auto& a = AddProbe();
    MakeView();
    view->EnableInput(true);
    const auto saved = Tessaline::g_capturepluginthumbnail;
    Tessaline::g_capturepluginthumbnail = &RecordCapture;
    g_captured.clear();
    constexpr u8 kCommandShift = System::kModifierCommand | System::kModifierShift;
    EXPECT_TRUE(Key(Letter('T'), kCommandShift)) << "consumed without a focus";
    EXPECT_TRUE(g_captured.empty());
    group->SetFocus(a);
    EXPECT_TRUE(Key(Letter('T'), kCommandShift));
    // The hook is put back before the ASSERT below, since a failing ASSERT returns at once and
    // would leave the recorder installed for later tests.
    Tessaline::g_capturepluginthumbnail = saved;
    ASSERT_EQ(g_captured.size(), 1u);
    EXPECT_EQ(g_captured[0].first, &a);
    EXPECT_FALSE(g_captured[0].second);
}

// What the slot menu was asked to fill.
std::vector<Module*> g_slotMenus;
// It records the module and adds no items, so the menu stays as the frame prepared it.
void RecordSlotMenu(Tessaline::RootView&, Tessaline::iGroup&, Module& module, RAZ::Menu&) { g_slotMenus.push_back(&module); }

TEST_F(StructureViewTest, ARightClickedFrameShowsTheSlotMenuForOneModule)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    MakeView();
    const auto saved = Tessaline::g_populateslotmenu;
    Tessaline::g_populateslotmenu = &RecordSlotMenu;
    g_slotMenus.clear();
    RAZ::MouseDownMsg right(true, false);
    auto& frame = *view->FindFrame(&a);
    EXPECT_TRUE(frame.OnMessage(frame, right));
    EXPECT_EQ(group->GetFocus(), &a) << "the click focuses the module";
    // One entry means that the frame asked for the slot menu once, and for the module under the
    // click.
    EXPECT_EQ(g_slotMenus, std::vector<Module*>{&a});

    // With two selected the frame offers the selection's commands instead.
    group->Select(b);
    group->Select(a);
    ASSERT_EQ(group->GetSize(), 2u);
    EXPECT_TRUE(frame.OnMessage(frame, right));
    Tessaline::g_populateslotmenu = saved;
    // The count is still 1 from the first click, so the second one did not go through the slot
    // menu hook.
    EXPECT_EQ(g_slotMenus.size(), 1u);
}

TEST_F(StructureViewTest, CommandShiftEExpandsTheSelectedGroups)
{
    auto& a = AddProbe();
    MakeView();
    view->EnableInput(true);
    group->SetFocus(a);
    // These steps are ASSERTs because the expansion below needs the group that they create, and
    // the cast of made relies on the type check.
    ASSERT_TRUE(Key(Letter('E'), System::kModifierCommand));
    Zove::Core::Module* made = Engine().GetFirst();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<Tessaline::Engine::Group>()) << "the module went into a new group";
    ASSERT_EQ(Children(Engine()), 1u);
    group->SetFocus(*static_cast<Module*>(made));
    EXPECT_TRUE(Key(Letter('E'), System::kModifierCommand | System::kModifierShift));
    // The root holds one child both before and after the expansion; what tells the two states
    // apart is whether that child is a group.
    ASSERT_EQ(Children(Engine()), 1u);
    EXPECT_FALSE(Engine().GetFirst()->Is<Tessaline::Engine::Group>()) << "its content is back in the root";
}
} // namespace
