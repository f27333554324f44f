// The root view's layout over a product instance: the panels and their records in the root
// module, what each toggle rebuilds, the bread crumb of nested groups and the start page.
#include "app/folders.h"
#include "app/interface/structure.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/rack/rack_view.h"
#include "app/services.h"
#include "app/views/edit_view.h"
#include "app/views/root_view_impl.h"
#include "app/views/structure/structure_view.h"
#include "app/views/view_impl.h"
#include "app/views/vesk_styles.h"
#include "engine/class.h"
#include "engine/groups/key_split.h"
#include "engine/groups/root.h"
#include "engine/players/event_player.h"
#include "engine/tests/support.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/animation.h"
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::RootViewImpl;
using Tessaline::Engine::Group;
// Views held weakly: a view built anew may take the freed address of the one it replaces.
using Held = Strova::Detail::WeakReference<RAZ::Object>;

class RootLayoutTest : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        view = MakeView();
    }
    void TearDown() override
    {
        view = nullptr;
        held.clear();
        InstanceFixture::TearDown();
    }
    Reference<RootViewImpl, false> MakeView()
    {
        return Reference<RootViewImpl, false>(
            static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
    }
    Tessaline::Engine::Root& Root() { return instance->GetRoot(); }
    Zove::Network& Network() { return instance->GetNetwork(); }
    Tessaline::iStructure& Structure() { return *view->structure; }
    std::vector<u8> Stored(Key key)
    {
        const Array<u8>* bytes = Tessaline::QueryBytes(Root().GetMetaData(), key);
        return bytes ? std::vector<u8>(bytes->begin(), bytes->end()) : std::vector<u8>{};
    }
    void Store(Key key, std::vector<u8> bytes)
    {
        Tessaline::StoreBytes(Root().GetMetaData(), key, ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size())));
    }
    Group& NewGroup(Group& parent, const wchar_t* label)
    {
        auto* group = new (*Strova::Detail::kStandardAllocator) Group(Network(), 0, 0, 0, 0, Tessaline::Engine::kVeskClass);
        held.emplace_back(group);
        parent.AddModule(*group);
        group->SetLabel(Tessaline::Engine::WText(ArrayViewOfType<const wchar_t>(label)));
        return *group;
    }
    EngineTest::Probe& AddProbe(Group& group)
    {
        auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network());
        held.emplace_back(probe);
        probe->AddInput(true);
        probe->AddOutput(true);
        group.AddModule(*probe);
        return *probe;
    }
    static std::wstring Text(const RAZ::Object& object)
    {
        const auto& text = RAZ::GetText(object);
        return std::wstring(text.GetData(), text.GetSize());
    }
    // The bread crumb as texts, arrows as ">", the selected crumb in brackets.
    std::vector<std::wstring> Crumbs()
    {
        std::vector<std::wstring> out;
        for (RAZ::Core::Object* child = view->breadCrumb.GetFirstChild(); child; child = child->GetNextSibling())
        {
            auto& object = *static_cast<RAZ::Object*>(child);
            if (&object.GetStyle() != Tessaline::veskstyles->breadCrumbArrow)
                out.push_back(object.CheckState(RAZ::Object::kSelected) ? L"[" + Text(object) + L"]" : Text(object));
            else
                out.push_back(L">");
        }
        return out;
    }
    RAZ::Object* QuickStart()
    {
        for (RAZ::Core::Object* child = view->content.GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->GetID() == RootViewImpl::kQuickStartKey)
                return static_cast<RAZ::Object*>(child);
        return nullptr;
    }
    const RAZ::Style* RackStyle() const
    {
        auto* rack = dynamic_cast<Tessaline::RackView*>(view->mainView.Get());
        return rack ? rack->configuration.style : nullptr;
    }
    bool IsRack() const { return dynamic_cast<Tessaline::RackView*>(view->mainView.Get()) != nullptr; }
    static bool IsChildOf(const RAZ::Object& object, const RAZ::Object& parent)
    {
        return object.IsLinked() && &object.GetParent() == &parent;
    }
    std::wstring LastStep()
    {
        const auto label = Network().GetHistoryDescription(*Network().GetNewest()->GetPrev());
        return std::wstring(label.GetData(), label.GetSize());
    }

    Reference<RootViewImpl, false> view;
    std::vector<Reference<Tessaline::Engine::Module>> held;
};

// The records the discard stores, read back on the way in; a short record or one of another
// version leaves the panel as made. The snapshots panel's record survives a save and load.
TEST_F(RootLayoutTest, PanelStatesTravelThroughTheRootModule)
{
    view->OnUpdate();
    view->ToggleView(2);
    ASSERT_FALSE(view->snapshotsView.IsNull());
    EXPECT_TRUE(IsChildOf(*view->snapshotsView, view->mainSplit));
    EXPECT_TRUE(view->snapshotsButton.CheckState(RAZ::Object::kSelected));
    RAZ::SetBounds(*view->snapshotsView, RAZ::Split::kObjectType.key, RAZ::Size{224.0f, 0.0f}, RAZ::kLarge);
    view->ToggleView(2);
    EXPECT_TRUE(view->snapshotsView.IsNull());
    EXPECT_FALSE(view->snapshotsButton.CheckState(RAZ::Object::kSelected));
    const std::vector<u8> expected{0x05, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x01, 0xE0, 0x00, 0x00, 0x00};
    EXPECT_EQ(Stored(Key("SnapshotsView")), expected);

    const Array<wchar_t> path = ShellTest::Wide(home.Native("panels.tsprj"));
    ASSERT_TRUE(Root().Save(path.GetView(), false));
    Store(Key("SnapshotsView"), {});
    ASSERT_TRUE(Root().Open(path.GetView()));
    EXPECT_EQ(Stored(Key("SnapshotsView")), expected) << "saved and loaded with the project";
    view->ToggleView(2);
    ASSERT_FALSE(view->snapshotsView.IsNull());
    EXPECT_EQ(Get<0>(RAZ::GetBounds(*view->snapshotsView, RAZ::Split::kObjectType.key)).width, 224.0f);
    view->ToggleView(2);

    // Records the panel does not take: it keeps the state it was made with.
    const struct
    {
        const char* what;
        std::vector<u8> record;
    } ignored[] = {
        {"six bytes", {0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF}},
        {"another version", {0x05, 0x00, 0x00, 0x00, 0xFD, 0xFF, 0x02, 0x10, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : ignored)
    {
        Store(Key("SnapshotsView"), c.record);
        view->ToggleView(2);
        ASSERT_FALSE(view->snapshotsView.IsNull()) << c.what;
        EXPECT_EQ(view->snapshotsView->flags, Tessaline::SnapshotsView::kTrackFocus) << c.what;
        view->ToggleView(2);
    }

    // The multi-component panel: 13 bytes at 0xFFFD.
    view->ToggleView(3);
    ASSERT_FALSE(view->automationView.IsNull());
    EXPECT_TRUE(IsChildOf(*view->automationView, view->panelSplit));
    view->ToggleView(3);
    const std::vector<u8> mc = Stored(Key("MultiComponentView"));
    ASSERT_EQ(mc.size(), 19u);
    EXPECT_EQ(std::vector<u8>(mc.begin(), mc.begin() + 6), (std::vector<u8>{13, 0, 0, 0, 0xFD, 0xFF}));
}

// The edit panel comes with edit mode and a focused module, stores its empty record on the
// way out, and goes when edit mode is on without a focused module.
TEST_F(RootLayoutTest, TheEditPanelNeedsEditModeAndAFocus)
{
    view->OnUpdate();
    view->EnableEditMode(true);
    EXPECT_TRUE(view->editView.IsNull()) << "no focused module";
    view->EnableEditMode(false);
    EngineTest::Probe& probe = AddProbe(Root());
    Structure().GetFocus().SetFocus(probe);
    view->EnableEditMode(true);
    ASSERT_FALSE(view->editView.IsNull());
    EXPECT_TRUE(IsChildOf(*view->editView, *view->mainView)) << "over the main view";
    view->EnableEditMode(false);
    view->OnUpdate();
    EXPECT_TRUE(view->editView.IsNull());
    EXPECT_EQ(Stored(Key("EditView")), (std::vector<u8>{0, 0, 0, 0, 0, 0}));
}

// A panel still on its way out when edit mode comes back (Escape, then Return at once) goes
// after the next one came: the new panel keeps edit mode, and the next end of edit mode (an
// outside click, Escape) takes the new panel away.
TEST_F(RootLayoutTest, APanelThatGoesLateLeavesTheNextOnesEditMode)
{
    // The exit ends at once; the panel is still held until the next update pass.
    RAZ::AnimationScope still(false);
    view->OnUpdate();
    EngineTest::Probe& probe = AddProbe(Root());
    Structure().GetFocus().SetFocus(probe);
    view->EnableEditMode(true);
    ASSERT_FALSE(view->editView.IsNull());
    const Held first(*view->editView);
    view->EnableEditMode(false);
    view->EnableEditMode(true);
    ASSERT_FALSE(view->editView.IsNull());
    const Held second(*view->editView);
    ASSERT_TRUE(first.IsAlive()) << "the first panel waits for the update pass";
    view->OnUpdate();
    ASSERT_FALSE(first.IsAlive());
    EXPECT_TRUE(view->flags & RootViewImpl::kEditMode) << "the first panel ended the second's edit mode";
    ASSERT_FALSE(view->editView.IsNull());
    EXPECT_EQ(view->editView.Get(), second.Get());
    view->EnableEditMode(false);
    view->OnUpdate();
    EXPECT_TRUE(view->editView.IsNull()) << "edit mode ended, the second panel stays";
    EXPECT_FALSE(second.IsAlive());
}

// Backspace and Delete while the pointer is over the open editor go to the part under it (a
// zone map removing its zones), wherever the keyboard focus is; with the pointer elsewhere they
// remove the focused module as before.
TEST_F(RootLayoutTest, DeleteOverTheOpenEditorGoesToThePartUnderThePointer)
{
    static RAZ::Object* part = nullptr;
    static int taken = 0;
    struct PartEditor : Tessaline::Editor
    {
        explicit PartEditor(Tessaline::Engine::Module& module) : Editor(module, 0)
        {
            RAZ::SetFlag(*this, RAZ::Detail::kResizeX, true);
            inner.SetParent(*this);
            RAZ::SetEventHandler(inner, RAZ::Keys::kKeyDown, [](RAZ::Object&, RAZ::Msg&) { return ++taken, true; });
            part = &leaf;
            leaf.SetParent(inner);
        }
        RAZ::Object inner, leaf;
    };
    view->OnUpdate();
    EngineTest::Probe& probe = AddProbe(Root());
    Tessaline::AquireEditorFactories(Network()).GetValue().Retrieve(probe.GetClass().classID.value) =
        [](Tessaline::Engine::Module& module) -> Tessaline::Editor& {
        return *new (*Strova::Detail::kStandardAllocator) PartEditor(module);
    };
    Structure().GetFocus().SetFocus(probe);
    view->EnableEditMode(true);
    ASSERT_FALSE(view->editView.IsNull());
    Tessaline::Editor& editor = *view->editView->frame.editor;
    ASSERT_TRUE(IsWithin(editor, *view)) << "the editor is live";
    const auto present = [&] { return probe.GetParent() == &Root(); };

    struct Case
    {
        const char* what;
        RAZ::Object* from;
        bool overPart;
        System::KeyCode code;
        int taken;
        bool kept;
    };
    const Case cases[] = {
        {"Delete from the editor, pointer over the part", &editor, true, System::kKeyDelete, 1, true},
        {"Backspace from the bread crumb, pointer over the part", &view->breadCrumb, true, System::kKeyBackspace, 1, true},
        {"Delete from the editor, pointer over the patch", &editor, false, System::kKeyDelete, 0, false},
    };
    for (const Case& c : cases)
    {
        taken = 0;
        RAZ::Core::desktop->mouseOver = c.overPart ? *part : *view->mainView;
        RAZ::KeyDownMsg key(c.code, false, Flags<u8>{0});
        c.from->Emit(key);
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(present(), c.kept) << c.what;
    }
    RAZ::Core::desktop->mouseOver = *Strova::Detail::NullInstance<RAZ::Object>::instance;
    part = nullptr;
}

// The macro panel twice keeps the main view; the structure/rack switch rebuilds the bar and
// the main view and keeps the panels; the axis alone rebuilds with the other style.
TEST_F(RootLayoutTest, TogglesRebuildWhatTheyChange)
{
    view->OnUpdate();
    ASSERT_FALSE(IsRack()) << "structure first";
    EXPECT_TRUE(view->structureButton.CheckState(RAZ::Object::kSelected));
    Held first(*view->mainView);
    Held firstBar(*static_cast<RAZ::Object*>(view->navBar.GetFirstChild()->GetNextSibling()));

    view->ToggleView(1);
    ASSERT_FALSE(view->macroView.IsNull());
    EXPECT_EQ(view->panelSplit.GetFirstChild(), view->macroView.Get()) << "above the content";
    EXPECT_TRUE(view->macrosButton.CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(view->mainView.Get(), first.Get()) << "a panel leaves the main view";
    view->ToggleView(1);
    EXPECT_TRUE(view->macroView.IsNull());
    const std::vector<u8> macro = Stored(Key("MacroView"));
    ASSERT_GE(macro.size(), 6u) << "stored on the way out";
    view->ToggleView(1);
    ASSERT_FALSE(view->macroView.IsNull()) << "and made again";

    view->ToggleView(2);
    Held macroPanel(*view->macroView);
    Held snapshotsPanel(*view->snapshotsView);
    view->ToggleView(0);
    EXPECT_NE(view->mainView.Get(), first.Get());
    EXPECT_TRUE(IsRack());
    EXPECT_NE(view->navBar.GetFirstChild()->GetNextSibling(), firstBar.Get()) << "a new navigation bar";
    EXPECT_FALSE(view->structureButton.CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(view->macroView.Get(), macroPanel.Get());
    EXPECT_EQ(view->snapshotsView.Get(), snapshotsPanel.Get());

    // Rack mode, vertical (0x0020): the axis switch gives the strip in the next pass.
    EXPECT_EQ(RackStyle(), Tessaline::veskstyles->contentRack);
    Held rack(*view->mainView);
    view->ToggleAxis();
    EXPECT_EQ(view->mainView.Get(), rack.Get()) << "not before the update pass";
    view->OnUpdate();
    EXPECT_EQ(RackStyle(), Tessaline::veskstyles->contentStrip);
    EXPECT_FALSE(view->GetViewAxis());
    EXPECT_EQ(view->macroView.Get(), macroPanel.Get());

    // Structure mode: the structure axis bit alone.
    view->ToggleView(0);
    const u16 before = view->flags;
    view->ToggleAxis();
    EXPECT_EQ(view->flags ^ before, RootViewImpl::kStructureAxis);
    Held structure(*view->mainView);
    view->OnUpdate();
    EXPECT_NE(view->mainView.Get(), structure.Get());
}

// Crumbs root to focus with the focus selected; the parent keeps the deeper crumbs; a deleted
// group takes its crumb and those after it; a click on another crumb enters it, on the current
// one starts renaming.
TEST_F(RootLayoutTest, TheBreadCrumbFollowsTheGroups)
{
    Group& outer = NewGroup(Root(), L"Outer");
    Group& inner = NewGroup(outer, L"Inner");
    const std::wstring rootLabel = Text(*static_cast<RAZ::Object*>(
        (view->OnUpdate(), view->breadCrumb.GetFirstChild())));
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{L"[" + rootLabel + L"]"}));

    Structure().SetFocus(inner);
    view->OnUpdate();
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{rootLabel, L">", L"Outer", L">", L"[Inner]"}));

    Structure().SetFocus(outer);
    view->OnUpdate();
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{rootLabel, L">", L"[Outer]", L">", L"Inner"}));

    outer.RemoveModule(inner);
    view->OnUpdate();
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{rootLabel, L">", L"[Outer]"}));

    // A click on the root crumb enters the root.
    auto* rootCrumb = static_cast<RAZ::Object*>(view->breadCrumb.GetFirstChild());
    view->OnCrumbClick(*rootCrumb);
    EXPECT_EQ(&Structure().GetFocus().GetGroup(), &static_cast<Group&>(Root()));
    view->OnUpdate();
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{L"[" + rootLabel + L"]", L">", L"Outer"}));

    // The current crumb opens a rename field; its commit renames the group in one step.
    Structure().SetFocus(outer);
    view->OnUpdate();
    auto* current = static_cast<RAZ::Object*>(view->breadCrumb.GetLastChild());
    view->OnCrumbClick(*current);
    auto* field = static_cast<RAZ::Object*>(current->GetLastChild());
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->Is<RAZ::TextEdit>());
    RAZ::Object& typing = static_cast<RAZ::TextEdit*>(field)->GetContent();
    for (wchar_t c : std::wstring(L"Renamed"))
    {
        RAZ::KeyCharacterMsg character(c);
        typing.Emit(character);
    }
    RAZ::KeyDownMsg enter(System::kKeyReturn, false, Flags<u8>{0});
    typing.Emit(enter);
    const auto label = Tessaline::GetLabel(static_cast<Zove::Module&>(outer), ArrayViewOfType<const wchar_t>(L""));
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"Renamed");
    view->OnUpdate();
    EXPECT_EQ(Crumbs().back(), L"[Renamed]") << "the crumb shows the new label";
    Network().Undo();
    view->OnUpdate();
    EXPECT_EQ(Crumbs().back(), L"[Outer]") << "the rename is one undo step";
}

// An empty root shows the three items; "Empty" stores false, which survives a reopen;
// "Sequence" and "Layer" give racks with their module.
// A right press on a crumb is no click: the focus stays and no rename field opens.
TEST_F(RootLayoutTest, ARightPressOnACrumbIsNoClick)
{
    Group& outer = NewGroup(Root(), L"Outer");
    Structure().SetFocus(outer);
    view->OnUpdate();
    const std::vector<std::wstring> crumbs = Crumbs();
    for (RAZ::Core::Object* c : {view->breadCrumb.GetFirstChild(), view->breadCrumb.GetLastChild()})
    {
        auto& crumb = static_cast<RAZ::Object&>(*c);
        const u32 children = crumb.GetNumChildren();
        RAZ::MouseDownMsg right(true, false);
        crumb.Emit(right);
        EXPECT_EQ(&Structure().GetFocus().GetGroup(), &outer);
        EXPECT_EQ(crumb.GetNumChildren(), children) << "no rename field";
        view->OnUpdate();
        EXPECT_EQ(Crumbs(), crumbs);
    }
    RAZ::MouseDownMsg left(false, false);
    static_cast<RAZ::Object&>(*view->breadCrumb.GetFirstChild()).Emit(left);
    EXPECT_EQ(&Structure().GetFocus().GetGroup(), &static_cast<Group&>(Root()));
}

TEST_F(RootLayoutTest, TheStartPageOfAnEmptyPatch)
{
    view->OnUpdate();
    RAZ::Object* page = QuickStart();
    ASSERT_NE(page, nullptr);
    std::vector<std::wstring> titles;
    for (RAZ::Core::Object* child = page->GetFirstChild(); child; child = child->GetNextSibling())
    {
        const auto& title = RAZ::GetText(*static_cast<RAZ::Object*>(child), Key("Title"));
        titles.emplace_back(title.GetData(), title.GetSize());
    }
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Sequence", L"Layer", L"Empty"}));

    view->Start(RootViewImpl::QuickStart::StartEmpty);
    view->OnUpdate();
    EXPECT_EQ(QuickStart(), nullptr);
    EXPECT_EQ(Stored(RootViewImpl::kQuickStartKey), (std::vector<u8>{0x00}));
    EXPECT_EQ(view->flags & (RootViewImpl::kStructure | RootViewImpl::kRackAxis), 0x21);
    const Array<wchar_t> path = ShellTest::Wide(home.Native("empty.tsprj"));
    ASSERT_TRUE(Root().Save(path.GetView(), false));
    Store(RootViewImpl::kQuickStartKey, {0x01});
    ASSERT_TRUE(Root().Open(path.GetView()));
    Reference<RootViewImpl, false> reopened = MakeView();
    reopened->OnUpdate();
    EXPECT_EQ(Stored(RootViewImpl::kQuickStartKey), (std::vector<u8>{0x00}));
    EXPECT_EQ(QuickStart(), nullptr);
    reopened = nullptr;

    const struct
    {
        RootViewImpl::QuickStart kind;
        u16 axis;
        const ObjectClass& made;
    } starts[] = {
        {RootViewImpl::QuickStart::StartSequence, 0, Tessaline::Engine::EventPlayer::kObjectType},
        {RootViewImpl::QuickStart::StartLayer, RootViewImpl::kRackAxis, Tessaline::Engine::KeySplit::kObjectType},
    };
    for (const auto& c : starts)
    {
        view->flags = 0x0061;
        view->Start(c.kind);
        EXPECT_EQ(view->flags & (RootViewImpl::kStructure | RootViewImpl::kRackAxis), c.axis);
        ASSERT_NE(Root().GetFirst(), nullptr);
        auto* added = static_cast<Zove::Module*>(Root().GetFirst());
        EXPECT_TRUE(added->IsKindOf(c.made));
        view->OnUpdate();
        EXPECT_TRUE(IsRack());
        EXPECT_EQ(QuickStart(), nullptr) << "the root holds a module";
        Root().RemoveModule(static_cast<Tessaline::Engine::Module&>(*added));
    }
}
// The instance joins the root's event output to its external output, as it does for every
// hosted project: that is the host's wire, not the patch's, and the page still shows. A wire
// inside the root, from its input straight to its output, is the patch's and hides it.
TEST_F(RootLayoutTest, OnlyThePatchsOwnWiresHideTheStartPage)
{
    Zove::Core::Pin& events = Root().AddOutput(&Zove::EventStream::kObjectType);
    Zove::Core::Pin& in = Root().AddInput(&Zove::StereoStream::kObjectType);
    Zove::Core::Pin& out = Root().AddOutput(&Zove::StereoStream::kObjectType);
    Store(Key("Touch"), {1}); // a change of the root's properties rewires it
    ASSERT_EQ(events.GetDestinations().GetSize(), 1u) << "the instance wired the root's events out";
    const Zove::Core::Module& sink = events.GetDestinations()[0]->GetModule();
    ASSERT_NE(&sink, &Root());
    ASSERT_NE(sink.GetParent(), &Root());
    view->OnUpdate();
    EXPECT_NE(QuickStart(), nullptr) << "an empty project under a host";

    ASSERT_TRUE(Root().AddDestination(in, out));
    view->OnUpdate();
    EXPECT_EQ(QuickStart(), nullptr) << "the root passes its input through";
    Root().RemoveDestinations(in);
    view->OnUpdate();
    EXPECT_NE(QuickStart(), nullptr);
}
} // namespace
