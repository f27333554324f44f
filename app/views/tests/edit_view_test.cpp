// The edit panel over a product instance's root view: the still image before the live editor,
// following the group's focus, the messages that end edit mode, drops and the module's stored
// properties after a visit.
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/edit_view.h"
#include "app/views/editor_frame.h"
#include "app/views/root_view_impl.h"
#include "app/views/tests/module_drag.h"
#include "app/views/vesk_styles.h"
#include "engine/groups/root.h"
#include "engine/module.h"
#include "engine/tests/support.h"
#include "strova/core/scope.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/message.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Strova;
using Tessaline::EditView;
using Tessaline::RootViewImpl;
using Tessaline::Engine::Module;

constexpr Key kStateKey{"EditViewTest/State"};

// An editor of a fixed size that keeps the context it was last given in its module's
// properties whenever they are encoded, as editors keep their view state.
class StatefulEditor : public Tessaline::Editor
{
public:
    StatefulEditor(Module& module, bool stretch) : Editor(module, 0)
    {
        RAZ::SetBounds(*this, Key("natural"), RAZ::Size(400.0f, 200.0f), RAZ::Size(400.0f, 200.0f));
        if (stretch) RAZ::SetFlag(*this, RAZ::Detail::kResizeX, true);
    }
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        if (message.key == Tessaline::Editor::SetViewContext::kMessageKey)
            context = RAZ::ReadArgument<Tessaline::ViewContext>(message, Key("context"), context);
        return Editor::OnMessage(source, message);
    }
    void OnEncode() const override
    {
        const u8 byte = static_cast<u8>(context);
        Tessaline::StoreBytes(module.GetMetaData(), kStateKey, ArrayViewOfType<const u8>(&byte, 1));
    }
    Tessaline::ViewContext context = Tessaline::kViewContextNone;
};

// An editor far taller than the panels it is shown in.
class TallEditor : public StatefulEditor
{
public:
    static constexpr float kWidth = 400.0f, kHeight = 1500.0f;
    explicit TallEditor(Module& module) : StatefulEditor(module, false)
    {
        RAZ::SetBounds(*this, Key("natural"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
    }
};

// An editor whose view state is the page its user turned to; as in the engines' editors, an
// ordinary reload (change context 0) keeps the page shown.
class PagedEditor : public Tessaline::Editor
{
public:
    static constexpr Key kPageKey{"EditViewTest/Page"};
    explicit PagedEditor(Module& module) : Editor(module, 0)
    {
        RAZ::SetBounds(*this, Key("natural"), RAZ::Size(400.0f, 200.0f), RAZ::Size(400.0f, 200.0f));
    }
    void OnReset() override { page = 0; }
    void OnEncode() const override
    {
        Tessaline::StoreBytes(module.GetMetaData(), kPageKey, ArrayViewOfType<const u8>(&page, 1));
    }
    bool OnDecode(u32 context) override
    {
        const Array<u8>* stored = Tessaline::QueryBytes(module.GetMetaData(), kPageKey);
        if (!stored || stored->Empty()) return false;
        if (context != 0) page = (*stored)[0];
        return true;
    }
    u8 page = 0;
};

Tessaline::Editor& MakePaged(Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) PagedEditor(module);
}

// An editor that takes every file it is given and counts them.
class OpeningEditor : public StatefulEditor
{
public:
    explicit OpeningEditor(Module& module) : StatefulEditor(module, false) {}
    bool OnOpen(ArrayViewOfType<const wchar_t>) override
    {
        ++opened;
        return true;
    }
    int opened = 0;
};

Tessaline::Editor& MakeOpening(Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) OpeningEditor(module);
}

Tessaline::Editor& MakeTall(Module& module) { return *new (*Strova::Detail::kStandardAllocator) TallEditor(module); }

Tessaline::Editor& MakePlain(Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) StatefulEditor(module, false);
}
Tessaline::Editor& MakeStretched(Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) StatefulEditor(module, true);
}

Array<u8> Bytes(Module& module)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    module.GetMetaData().Encode(encoder);
    return bytes;
}

class EditViewTest : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        view = Reference<RootViewImpl, false>(
            static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
        group = &view->structure->GetFocus();
        source = KitTest::Make<RAZ::Object>();
        view->EnableEditMode(true);
    }
    void TearDown() override
    {
        RAZ::Core::desktop->dragEndSignal.Notify(*source);
        panel = nullptr;
        view = nullptr;
        source = nullptr;
        probes.clear();
        InstanceFixture::TearDown();
    }
    Zove::Network& Network() { return instance->GetNetwork(); }
    // A probe in the root group, of an editor class of its own.
    EngineTest::Probe& AddProbe(Tessaline::EditorFactory factory)
    {
        auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network());
        probes.push_back(Reference<Module>(probe));
        Tessaline::AquireEditorFactories(Network()).GetValue().Retrieve(probe->GetClass().classID.value) =
            factory;
        probe->Attach(instance->GetRoot().GetOwnAccess());
        return *probe;
    }
    EditView& Open()
    {
        panel = new (*Strova::Detail::kStandardAllocator) EditView(*view);
        return *panel;
    }
    bool EditMode() const { return (view->flags & RootViewImpl::kEditMode) != 0; }
    bool Live() const { return &panel->frame.editor->GetParent() == &panel->frame.holder; }
    bool Send(RAZ::Object& from, RAZ::Msg& message) { return panel->OnMessage(from, message); }
    void StartDrag(Module& module) { ViewsTest::StartModuleDrag(*source, module); }

    Reference<RootViewImpl, false> view;
    Tessaline::iGroup* group = nullptr;
    Reference<EditView, false> panel;
    Reference<RAZ::Object, false> source;
    std::vector<Reference<Module>> probes;
};

// Outside a window an ordinary module shows a still image for 0.25 s, then its live editor;
// a stretching editor is live at once and fills the width.
TEST_F(EditViewTest, AStillImageComesFirstUnlessTheEditorIsLiveAtOnce)
{
    Module& plain = AddProbe(&MakePlain);
    group->SetFocus(plain);
    EditView& edit = Open();
    ASSERT_EQ(edit.frame.module, &plain);
    ASSERT_NE(edit.frame.editor.Get(), nullptr);
    EXPECT_FALSE(Live());
    ASSERT_NE(edit.frame.holder.GetFirstChild(), nullptr);
    EXPECT_NE(dynamic_cast<RAZ::Detail::Snapshot*>(edit.frame.holder.GetFirstChild()), nullptr);
    EXPECT_EQ(edit.frame.holder.GetNumChildren(), 1u);
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), edit.frame.editor.Get());
    edit.frame.OnClock(0.2f);
    EXPECT_FALSE(Live()) << "0.2 s: still the image";
    edit.frame.OnClock(0.1f);
    EXPECT_TRUE(Live());
    EXPECT_EQ(edit.frame.holder.GetNumChildren(), 1u) << "the image went";
    EXPECT_EQ(((edit.frame.layoutData.alignFlags >> 2) & 3), RAZ::kOrientationCenter);

    Module& wide = AddProbe(&MakeStretched);
    group->SetFocus(wide);
    EXPECT_EQ(edit.frame.module, &wide);
    EXPECT_TRUE(Live());
    EXPECT_TRUE(edit.frame.stretch);
    EXPECT_EQ(((edit.frame.layoutData.alignFlags >> 2) & 3), RAZ::kOrientationFit);
    EXPECT_EQ(&edit.frame.GetParent(), &edit.content);
    EXPECT_EQ(&edit.GetStyle(), Tessaline::veskstyles->overlay);
    EXPECT_EQ(&edit.frame.GetStyle(), Tessaline::veskstyles->overlayEditView);
}

// The panel follows the group's focus; the module already shown is not rebuilt; a group left
// without a focused module ends edit mode.
TEST_F(EditViewTest, ThePanelFollowsTheGroupsFocus)
{
    Module& a = AddProbe(&MakeStretched);
    Module& b = AddProbe(&MakeStretched);
    group->SetFocus(a);
    EditView& edit = Open();
    Tessaline::Editor* first = edit.frame.editor.Get();
    ASSERT_EQ(&first->GetModule(), &a);
    EXPECT_EQ(view->SearchEditor(a), nullptr) << "the panel's editor is not the cache's";

    group->SetFocus(b);
    ASSERT_EQ(&edit.frame.editor->GetModule(), &b);
    Tessaline::Editor* second = edit.frame.editor.Get();
    RAZ::Core::desktop->SetFocus(edit);
    edit.SetContent(b);
    EXPECT_EQ(edit.frame.editor.Get(), second) << "nothing rebuilt";
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), second) << "only the keyboard focus moves";

    ASSERT_TRUE(EditMode());
    group->SelectNone();
    EXPECT_FALSE(EditMode());
}

// Escape and clicks outside the editor end edit mode; clicks inside it and other keys do not.
// The discard message leaves a still image in place of the editor.
TEST_F(EditViewTest, MessagesThatEndEditMode)
{
    Module& a = AddProbe(&MakeStretched);
    group->SetFocus(a);
    EditView& edit = Open();
    RAZ::Object inside;
    inside.SetParent(*edit.frame.editor);

    struct Case
    {
        const char* what;
        RAZ::Object* from;
        bool key;
        System::KeyCode code;
        bool handled;
        bool ends;
    };
    const Case cases[] = {
        {"click on the editor", edit.frame.editor.Get(), false, System::KeyCode(0), true, false},
        {"click inside the editor", &inside, false, System::KeyCode(0), true, false},
        {"click on the background", &edit, false, System::KeyCode(0), true, true},
        {"click on the frame", &edit.frame, false, System::KeyCode(0), true, true},
        {"Escape", &edit, true, System::kKeyEscape, true, true},
        {"Backspace", &edit, true, System::kKeyBackspace, false, false},
    };
    for (const Case& c : cases)
    {
        view->EnableEditMode(true);
        RAZ::MouseDownMsg click(false, false);
        RAZ::KeyDownMsg key(c.code, false, Flags<u8>(0));
        EXPECT_EQ(c.key ? Send(*c.from, key) : Send(*c.from, click), c.handled) << c.what;
        EXPECT_EQ(EditMode(), !c.ends) << c.what;
    }
    // The frame keeps presses inside the editor from going further.
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(edit.frame.OnMessage(inside, press));
    EXPECT_FALSE(edit.frame.OnMessage(edit.frame.sideBar, press));

    inside.Detach();
    RAZ::Event discard(EditView::kDiscardMessage);
    EXPECT_TRUE(Send(*view, discard));
    EXPECT_FALSE(Live());
    ASSERT_EQ(edit.frame.holder.GetNumChildren(), 1u);
    EXPECT_NE(dynamic_cast<RAZ::Detail::Snapshot*>(edit.frame.holder.GetFirstChild()), nullptr);
}

// A module in the drag cache is accepted and dropped into the group with the focus.
TEST_F(EditViewTest, ADroppedModuleJoinsTheGroup)
{
    Module& a = AddProbe(&MakeStretched);
    group->SetFocus(a);
    EditView& edit = Open();
    RAZ::Event over(RAZ::Keys::kDragOver), drop(RAZ::Keys::kDragDrop);
    EXPECT_FALSE(Send(edit, over)) << "nothing dragged";

    auto* dragged = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network());
    probes.push_back(Reference<Module>(dragged));
    Tessaline::AquireEditorFactories(Network()).GetValue().Retrieve(dragged->GetClass().classID.value) =
        &MakeStretched;
    StartDrag(*dragged);
    EXPECT_TRUE(Send(edit, over));
    EXPECT_TRUE(Send(edit, drop));
    EXPECT_EQ(dragged->GetParentModule(), &static_cast<Zove::Module&>(instance->GetRoot()));
    EXPECT_EQ(group->GetFocus(), dragged);
    EXPECT_EQ(edit.frame.module, dragged) << "the panel follows the new focus";
}

// In a window: an ordinary module is live at once, and a module the root view shows elsewhere
// keeps its stored properties byte for byte after a visit, though the panel's editor stored its
// own state there on leaving the window.
TEST_F(EditViewTest, AVisitInAWindowLeavesTheStoredPropertiesAsTheyWere)
{
    Module& a = AddProbe(&MakePlain);
    Module& b = AddProbe(&MakePlain);
    Module& c = AddProbe(&MakePlain);
    Reference<RAZ::Object> owner(KitTest::Make<RAZ::Object>());
    // Held, as a frame holds it, so the cache keeps it.
    Reference<Tessaline::Editor> cached(&view->AquireEditor(a, *owner, Tessaline::kViewContextRack, 0));
    System::Detail::NullWindow platform;
    Reference<RAZ::Window> window = KitTest::Make<RAZ::Window>(platform, Strova::Detail::gNullObject);
    window->SetContent(*view);
    group->SetFocus(c);
    EditView& edit = *new (*Strova::Detail::kStandardAllocator) EditView(*view);
    panel = &edit;
    edit.SetParent(view->content);
    ASSERT_TRUE(edit.HasWindow());

    const Array<u8> before = Bytes(a);
    ASSERT_EQ((*Tessaline::QueryBytes(a.GetMetaData(), kStateKey))[0], u8(Tessaline::kViewContextRack));
    group->SetFocus(a);
    EXPECT_TRUE(Live()) << "in a window: no still image";
    group->SetFocus(b);
    // Read without encoding, which would let the cached editor write its state again.
    const Array<u8>* kept = Tessaline::QueryBytes(a.GetMetaData(), kStateKey);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ((*kept)[0], u8(Tessaline::kViewContextRack)) << "the panel's state was taken back";
    EXPECT_TRUE(before == Bytes(a));

    // Without a cached editor the panel's own state stays.
    group->SetFocus(c);
    const Array<u8>* left = Tessaline::QueryBytes(b.GetMetaData(), kStateKey);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ((*left)[0], u8(Tessaline::kViewContextNone));
    panel = nullptr;
    window->SetContent(*KitTest::Make<RAZ::Object>());
}

// A module shown reduced in the structure or rack view has a cached editor beside the panel's:
// the panel's view state is the one every encode keeps, so an undo, and closing the panel and
// opening it again, bring it back to the page its user turned to.
TEST_F(EditViewTest, TheStateKeptIsThePanelsNotAReducedFramesEditor)
{
    struct Case
    {
        const char* what;
        Tessaline::ViewContext context;
        RAZ::Size granted;
    };
    const Case cases[] = {
        {"structure node", Tessaline::kViewContextStructure, RAZ::Size(0.0f, 0.0f)},
        {"reduced rack slot", Tessaline::kViewContextRack, RAZ::Size(100.0f, 50.0f)},
    };
    for (const Case& c : cases)
    {
        Module& m = AddProbe(&MakePaged);
        Reference<Tessaline::EditorFrame> frame(
            Tessaline::EditorFrame::Create(*view, *group, m, c.context, 0));
        frame->SetMaxSize(c.granted);
        ASSERT_NE(view->SearchEditor(m), nullptr) << c.what;
        group->SetFocus(m);
        const auto page = [this]() -> u8& { return static_cast<PagedEditor&>(*panel->frame.editor).page; };
        const auto reopen = [&]()
        {
            panel = nullptr;
            Open();
        };
        Open();
        ASSERT_EQ(panel->frame.module, &m) << c.what;
        page() = 7;
        reopen();
        EXPECT_EQ(page(), 7) << c.what << ": closed and opened again on its page";
        // The user turns to another page before each edit, which encodes the module first; the
        // undo decodes what that encode kept.
        for (u8 turned = 2; turned < 5; ++turned)
        {
            page() = turned;
            const Array<u8> before = Bytes(m);
            const Array<u8>* kept = Tessaline::QueryBytes(m.GetMetaData(), PagedEditor::kPageKey);
            ASSERT_NE(kept, nullptr) << c.what;
            EXPECT_EQ((*kept)[0], turned) << c.what << ", edit on page " << int(turned);
            page() = 9;
            u32 undo = 2;
            Strova::Detail::ScopeOf<u32> scope(undo);
            Data::Decoder decoder(before.GetView());
            m.GetMetaData().Decode(decoder);
            EXPECT_EQ(page(), turned) << c.what << ", undo on page " << int(turned);
        }
        page() = 6;
        reopen();
        EXPECT_EQ(page(), 6) << c.what << ": after the edits, opened again on its page";
        panel = nullptr;
    }
}

// A cached editor shown at full size takes input: its state still reaches the panel, also
// after the same editor was a structure node before.
TEST_F(EditViewTest, AFullSizeFramesEditorStillHandsItsStateToThePanel)
{
    Module& m = AddProbe(&MakePaged);
    Reference<Tessaline::EditorFrame> node(
        Tessaline::EditorFrame::Create(*view, *group, m, Tessaline::kViewContextStructure, 0));
    node = Reference<Tessaline::EditorFrame>();
    Reference<Tessaline::EditorFrame> slot(
        Tessaline::EditorFrame::Create(*view, *group, m, Tessaline::kViewContextRack, 0));
    slot->SetMaxSize(RAZ::Size(800.0f, 800.0f));
    Reference<Tessaline::Editor>* cached = view->SearchEditor(m);
    ASSERT_NE(cached, nullptr);
    static_cast<PagedEditor&>(**cached).page = 5;
    group->SetFocus(m);
    EditView& edit = Open();
    EXPECT_EQ(static_cast<PagedEditor&>(*edit.frame.editor).page, 5);
}

// A file opened while the panel shows a module that a structure node also shows reduced goes
// to the panel's editor, the one its user works in, not to the cached one under it.
TEST_F(EditViewTest, AFileOpenedWhileThePanelShowsTheModuleGoesToThePanelsEditor)
{
    auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network());
    probes.push_back(Reference<Module>(probe));
    Tessaline::AquireEditorFactories(Network()).GetValue().Retrieve(probe->GetClass().classID.value) = &MakeOpening;
    probe->AddInput();
    probe->AddOutput();
    Tessaline::Add(*group, *probe, true);
    Module& m = *probe;
    group->Refresh();
    ASSERT_NE(group->GetTrack(m), nullptr) << "the module lies on a track of the group";
    Reference<Tessaline::EditorFrame> node(
        Tessaline::EditorFrame::Create(*view, *group, m, Tessaline::kViewContextStructure, 0));
    Reference<Tessaline::Editor>* cached = view->SearchEditor(m);
    ASSERT_NE(cached, nullptr);
    group->SetFocus(m);
    EditView& edit = Open();
    // The panel the root view shows in edit mode.
    view->editView = panel;
    ASSERT_EQ(edit.frame.module, &m);
    ASSERT_NE(edit.frame.editor.Get(), cached->Get());
    EXPECT_TRUE(view->Open(MakeView(L"/samples/tone.wav")));
    EXPECT_EQ(static_cast<OpeningEditor&>(*edit.frame.editor).opened, 1) << "the panel's editor";
    EXPECT_EQ(static_cast<OpeningEditor&>(**cached).opened, 0) << "not the structure node's";
    view->editView = nullptr;
}

// An editor taller than the panel scrolls: the panel's viewport shows a y bar the pointer can
// take (the sheet gives it a thickness and a drawn thumb), the editor's top row shows first,
// and at the end of the range its last row lies inside the panel's body.
TEST_F(EditViewTest, AnEditorTallerThanThePanelScrollsToItsLastRow)
{
    Module& tall = AddProbe(&MakeTall);
    group->SetFocus(tall);
    EditView& edit = Open();
    // The live editor in place of the still image.
    edit.frame.OnClock(1.0f);
    ASSERT_TRUE(Live());
    constexpr float kPanelWidth = 800.0f, kPanelHeight = 600.0f;
    edit.SetSize(RAZ::Size(kPanelWidth, kPanelHeight));
    RAZ::Detail::UpdateNow(edit);

    RAZ::ViewPort& viewport = edit.viewport;
    ASSERT_EQ(viewport.barState[1], 1) << "a y bar";
    EXPECT_EQ(viewport.barState[0], 0xFF) << "the editor is narrower than the panel";
    const RAZ::AbstractViewBar& bar = *viewport.bar[1];
    EXPECT_GE(bar.size.width, 8.0f) << "thick enough to take";
    EXPECT_GT(bar.size.height, kPanelHeight / 2);
    ASSERT_NE(bar.GetFirstChild(), nullptr);
    const auto& shown = static_cast<const RAZ::Object&>(*bar.GetFirstChild());
    EXPECT_NE(&shown.GetStyle(), Strova::Detail::NullInstance<RAZ::Style>::instance) << "the thumb is drawn";
    EXPECT_GT(shown.size.height, 0.0f);
    EXPECT_LT(shown.size.height, bar.size.height) << "a part of the track, as a part of the editor shows";

    const RAZ::Object& body = viewport.GetContent().GetParent();
    const RAZ::Object& editor = *edit.frame.editor;
    const auto top = [](const RAZ::Object& o) { return RAZ::GetAbsRect(o).origin.y; };
    const auto bottom = [](const RAZ::Object& o) { return RAZ::GetAbsRect(o).origin.y + RAZ::GetAbsRect(o).size.height; };
    EXPECT_EQ(editor.size.height, TallEditor::kHeight);
    EXPECT_GE(top(editor), top(body)) << "the first row shows first";
    EXPECT_GT(bottom(editor), bottom(body));

    viewport.GetView().SetOffset(RAZ::Point(0.0f, 1e9f));
    RAZ::Detail::UpdateNow(edit);
    EXPECT_LE(bottom(editor), bottom(body) + 0.5f) << "the last row is reachable";
    EXPECT_GE(bottom(editor), bottom(body) - 40.0f) << "and the view ends close after it";
}

// A change of the group that focuses nothing new (here the root view storing its flag word,
// as every save of the patch does) brings the keyboard focus back to the panel's editor from
// elsewhere in its window, but never takes it from another window, such as the script
// editor the user is typing in.
TEST_F(EditViewTest, AChangeThatFocusesNothingNewLeavesTheFocusInAnotherWindow)
{
    Module& a = AddProbe(&MakePlain);
    System::Detail::NullWindow platform, otherPlatform;
    Reference<RAZ::Window> window = KitTest::Make<RAZ::Window>(platform, Strova::Detail::gNullObject);
    window->SetContent(*view);
    Reference<RAZ::Object> typing(KitTest::Make<RAZ::Object>());
    Reference<RAZ::Window> other = KitTest::Make<RAZ::Window>(otherPlatform, Strova::Detail::gNullObject);
    other->SetContent(*typing);
    ASSERT_TRUE(typing->HasWindow());
    group->SetFocus(a);
    EditView& edit = *new (*Strova::Detail::kStandardAllocator) EditView(*view);
    panel = &edit;
    edit.SetParent(view->content);
    ASSERT_TRUE(edit.HasWindow());
    Tessaline::Editor* shown = edit.frame.editor.Get();
    ASSERT_EQ(&RAZ::Core::desktop->GetFocus(), shown);

    RAZ::Core::desktop->SetFocus(*typing);
    view->OnEncode();
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), typing.Get()) << "the other window keeps the keys";
    EXPECT_EQ(edit.frame.editor.Get(), shown);

    // Within its own window, and with no focus at all, the panel's editor takes it back.
    RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    for (RAZ::Object* from : {static_cast<RAZ::Object*>(view.Get()), none})
    {
        RAZ::Core::desktop->SetFocus(*from);
        view->OnEncode();
        EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), shown);
    }
    panel = nullptr;
    window->SetContent(*KitTest::Make<RAZ::Object>());
    other->SetContent(*KitTest::Make<RAZ::Object>());
}

// Going away clears edit mode in both flag words.
TEST_F(EditViewTest, DestructionClearsEditMode)
{
    Module& a = AddProbe(&MakeStretched);
    group->SetFocus(a);
    Open();
    view->builtFlags = static_cast<u16>(view->builtFlags | RootViewImpl::kEditMode);
    RAZ::Core::desktop->SetFocus(*panel->frame.editor);
    panel = nullptr;
    EXPECT_FALSE(EditMode());
    EXPECT_EQ(view->builtFlags & RootViewImpl::kEditMode, 0);
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), view.Get());
}
} // namespace
