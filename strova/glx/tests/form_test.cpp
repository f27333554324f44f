/*
 * Checks how forms, tab groups and accordions act as compounds of smaller objects: who receives a
 * style, where an event ends up, and which page or scroll offset results. The fixtures build on
 * one another, each releasing its own objects before the one below it is torn down. Events are fed
 * in by calling the mouse and key methods of a child, and handlers on an owner record what gets
 * through. Style checks compare addresses, so a part must hold the very style that was stored
 * under its key. The keyboard modifiers live in the application object and outlast a test unless
 * they are cleared.
 */
#include "strova/glx/form.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"

#include <string>
#include <vector>

using namespace RazTest;

namespace
{
Reference<Style, false> MakeStyle(Key name) { return Reference<Style, false>(new (*Strova::Detail::kStandardAllocator) Style(1.0f, name)); }
void AddChild(Style& parent, Style& child, Key id) { Data::Detail::Setter<Style>::Store(parent, id, child); }
// Asks the object for its text by type and an empty key. The answer "(none)" keeps an object
// without a text apart from one whose text is empty, which the untitled form relies on.
std::wstring TextOf(const RAZ::Object& o)
{
    Strova::Object* found = nullptr;
    o.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()), found);
    if (!found) return L"(none)";
    const RAZ::Text& t = *static_cast<RAZ::Text*>(found);
    // Built from pointer and length, so the stored text needs no terminator.
    return std::wstring(t.value.GetData(), t.value.GetSize());
}

struct FormTest : AnimFixture
{
    void TearDown() override
    {
        // Runs after a failed assertion too, so a test that stops with Shift held does not pass it
        // on to the next one.
        System::OSX::App::Acquire().m_modifiers = 0;
        AnimFixture::TearDown();
    }
};

TEST_F(FormTest, AFormIsAHeaderOverABodyStyledByTheStylesChildren)
{
    Reference<Form> untitled(new (*Strova::Detail::kStandardAllocator) Form());
    EXPECT_EQ(TextOf(*untitled->header), L"") << "no title: an empty header";
    Reference<Form> form(new (*Strova::Detail::kStandardAllocator) Form(ArrayViewOfType<const wchar_t>(L"Output")));
    EXPECT_EQ(TextOf(*form->header), L"Output");
    EXPECT_EQ(form->GetFirstChild(), form->header.Get());
    EXPECT_EQ(form->GetLastChild(), form->body.Get());
    // The mask picks out the flow bit, so other layout flags may change without failing this.
    EXPECT_EQ(form->layoutData.layoutFlags & kFlowY, kFlowY);
    EXPECT_EQ(form->body->layoutData.layoutFlags & kFlowY, kFlowY);

    auto style = MakeStyle(Key("form")), header = MakeStyle(Key("header")), body = MakeStyle(Key("body"));
    // The parts look up their styles by the key given here, "header" and "body", among the
    // children of the form's style.
    AddChild(*style, *header, Key("header"));
    AddChild(*style, *body, Key("body"));
    form->SetStyle(*style);
    EXPECT_EQ(&form->header->GetStyle(), header.Get());
    EXPECT_EQ(&form->body->GetStyle(), body.Get());
    // A style without these children must reset both parts to the null style; keeping the ones
    // from the previous style would be wrong.
    auto bare = MakeStyle(Key("bare"));
    form->SetStyle(*bare);
    EXPECT_EQ(&form->header->GetStyle(), Strova::Detail::NullInstance<Style>::instance);
    EXPECT_EQ(&form->body->GetStyle(), Strova::Detail::NullInstance<Style>::instance);
}

struct TabGroupTest : FormTest
{
    void SetUp() override
    {
        FormTest::SetUp();
        owner = Reference<RAZ::Object, false>(Make().Get());
        // Returning true takes the message. The index shows which tab was chosen and the source
        // shows who emitted it, so the two lists grow together, one entry per selection.
        SetEventHandler(*owner, Key("Select"), [this](RAZ::Object& source, Msg& m) {
            seen.push_back(GetEventIndex(m, Key("Select")));
            sources.push_back(&source);
            return true;
        });
        // Counts hover messages that get past the group. The tests expect it to stay at 0, so the
        // handler is here to notice a leak.
        SetEventHandler(*owner, Key("MouseEnter"), [this](RAZ::Object&, Msg&) {
            ++hovers;
            return true;
        });
        group = Reference<TabGroup>(new (*Strova::Detail::kStandardAllocator) TabGroup());
        group->SetParent(*owner);
        for (const wchar_t* caption : {L"One", L"Two", L"Three"})
        {
            pages.push_back(Reference<RAZ::Object>(Make().Get()));
            fields.push_back(Reference<RAZ::Object>(Make().Get()));
            // A field inside each page lets a key press start below the page and travel up to the
            // group, as it would from a real input.
            fields.back()->SetParent(*pages.back());
            group->AddItem(ArrayViewOfType<const wchar_t>(std::wstring_view(caption)), *pages.back());
        }
    }
    void TearDown() override
    {
        // The group goes before the pages and the owner it is attached to, and everything is gone
        // before the base fixture is torn down.
        group = nullptr;
        pages.clear();
        fields.clear();
        owner = nullptr;
        FormTest::TearDown();
    }
    RAZ::Object& Tab(u32 i) { return *group->tabs[i].Get(); }
    std::vector<bool> SelectedTabs()
    {
        std::vector<bool> out;
        for (u32 i = 0; i < group->tabs.GetSize(); ++i) out.push_back(Tab(i).CheckState(RAZ::Object::kSelected));
        return out;
    }
    Reference<RAZ::Object, false> owner;
    Reference<TabGroup> group;
    std::vector<Reference<RAZ::Object>> pages, fields;
    std::vector<u32> seen;
    std::vector<RAZ::Object*> sources;
    int hovers = 0;
};

TEST_F(TabGroupTest, ClickingATabShowsItsPageAndMarksOnlyThatTab)
{
    EXPECT_EQ(TextOf(Tab(2)), L"Three");
    EXPECT_EQ(Tab(2).GetMouseCursor(), 8);
    // With no page shown the index is all ones, so it cannot be taken for tab 0.
    EXPECT_EQ(group->pages->GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(SelectedTabs(), (std::vector<bool>{false, false, false})) << "no tab before a choice";

    // Button 0 on the third tab has to do four things: show page 2, attach it below the pages
    // object, emit one Select with index 2, and mark that tab.
    Tab(2).OnMouseClick(0);
    EXPECT_EQ(group->pages->GetIndex(), 2u);
    EXPECT_EQ(&pages[2]->GetParent(), group->pages.Get());
    EXPECT_EQ(seen, std::vector<u32>{2});
    EXPECT_EQ(sources, std::vector<RAZ::Object*>{group.Get()}) << "emitted again from the tab group";
    EXPECT_EQ(SelectedTabs(), (std::vector<bool>{false, false, true}));

    Tab(0).OnMouseClick(1);
    EXPECT_EQ(group->pages->GetIndex(), 2u) << "a right click changes nothing";
    Tab(0).OnMouseEnter();
    EXPECT_EQ(hovers, 0) << "other tab messages stop at the tab group";
    Tab(0).OnMouseClick(0);
    EXPECT_EQ(SelectedTabs(), (std::vector<bool>{true, false, false}));
    // Still two entries after three clicks: the right click emitted nothing.
    EXPECT_EQ(seen, (std::vector<u32>{2, 0}));
}

TEST_F(TabGroupTest, TabAndShiftTabStepThroughThePagesAndWrap)
{
    EXPECT_TRUE(group->OnKeyPress(System::kKeyTab, false)) << "no page shown yet: consumed anyway";
    EXPECT_EQ(group->pages->GetIndex(), 0xFFFFFFFFu);

    struct Row
    {
        u32 from;
        u8 modifiers;
        u32 to;
    };
    // With three pages the step wraps at both ends: forward from 2 gives 0, and with Shift back
    // from 0 gives 2.
    for (const Row& r : {Row{1, 0, 2}, Row{2, 0, 0}, Row{0, System::kModifierShift, 2}, Row{1, System::kModifierShift, 0}})
    {
        // The start page is set directly, so a row does not depend on where the previous one
        // ended.
        group->pages->SetIndex(r.from);
        System::OSX::App::Acquire().m_modifiers = r.modifiers;
        EXPECT_TRUE(fields[r.from]->OnKeyPress(System::kKeyTab, false));
        EXPECT_EQ(group->pages->GetIndex(), r.to) << r.from << " " << int(r.modifiers);
    }
    // The last row leaves Shift set, and the check below is about a plain Return.
    System::OSX::App::Acquire().m_modifiers = 0;
    EXPECT_FALSE(fields[0]->OnKeyPress(System::kKeyReturn, false)) << "other keys pass";
}

// A clicked tab keeps the keyboard focus: its keys are the group's like any other's.
TEST_F(TabGroupTest, KeysOfAFocusedTabTravelOnAndTabStillSteps)
{
    int escapes = 0;
    SetEventHandler(*owner, Keys::kKeyDown, [&](RAZ::Object&, Msg& m) {
        escapes += IsKey(m, Keys::kKeyDown) == System::kKeyEscape;
        // Takes Escape and nothing else, so the Return pressed further down comes back as not
        // handled.
        return IsKey(m, Keys::kKeyDown) == System::kKeyEscape;
    });
    Tab(1).OnMouseClick(0);
    EXPECT_TRUE(Tab(1).OnKeyPress(System::kKeyEscape, false)) << "Escape from a tab reaches the owner";
    EXPECT_EQ(escapes, 1);
    // The click above chose page 1, so one step forward gives 2.
    EXPECT_TRUE(Tab(1).OnKeyPress(System::kKeyTab, false));
    EXPECT_EQ(group->pages->GetIndex(), 2u) << "Tab from a tab steps the pages";
    EXPECT_FALSE(Tab(1).OnKeyPress(System::kKeyReturn, false)) << "a key nobody takes is not handled";
    Tab(0).OnMouseEnter();
    EXPECT_EQ(hovers, 0) << "its other messages still stop at the tab group";
}

TEST_F(TabGroupTest, RestylingKeepsATabsOwnStyleAndTheBarFlowsAcross)
{
    auto own = MakeStyle(Key("own"));
    // Set before the group is styled: the later SetStyle must fill in tabs 0 and 2 but leave this
    // one alone.
    Tab(1).SetStyle(*own);
    auto style = MakeStyle(Key("tabs")), header = MakeStyle(Key("header")), tab = MakeStyle(Key("tab")),
         body = MakeStyle(Key("body"));
    // The tab style sits inside the header style, not beside it, so the group has to go through
    // "header" to find it.
    AddChild(*header, *tab, Key("tab"));
    AddChild(*style, *header, Key("header"));
    AddChild(*style, *body, Key("body"));
    group->SetStyle(*style);
    EXPECT_EQ(&Tab(0).GetStyle(), tab.Get());
    EXPECT_EQ(&Tab(1).GetStyle(), own.Get());
    EXPECT_EQ(&group->tabBar->GetStyle(), header.Get());
    EXPECT_EQ(&group->pages->GetStyle(), body.Get());

    group->SetRect(Rect(0, 0, 300, 200));
    // The update runs before the bar's flags are read, here and again after the flow changes, so
    // the checks see the flow after layout.
    RAZ::Detail::UpdateNow(*group);
    EXPECT_EQ(group->tabBar->layoutData.layoutFlags & kFlowY, 0) << "a vertical group has a horizontal bar";
    group->SetFlow(kFlowX | kFlowCenter | kFlowWrap);
    RAZ::Detail::UpdateNow(*group);
    EXPECT_EQ(group->tabBar->layoutData.layoutFlags & kFlowY, kFlowY);
    EXPECT_EQ(group->layoutData.layoutFlags & (kFlowCenter | kFlowWrap), 0) << "centre and wrap are cleared";

    group->Clear();
    EXPECT_EQ(group->tabBar->GetNumChildren(), 0u);
    EXPECT_EQ(group->tabs.GetSize(), 0u);
    EXPECT_EQ(group->pages->GetNumItems(), 0u);
}

struct RevealTest : FormTest
{
    void TearDown() override
    {
        // The references are members so that the early exit of the assertion in the loop still
        // releases them here, before the base fixture goes.
        accordion = nullptr;
        viewport = nullptr;
        FormTest::TearDown();
    }
    Reference<ViewPort> viewport;
    Reference<Accordion> accordion;
};

TEST_F(RevealTest, AnOpeningAccordionIsScrolledIntoTheView)
{
    struct Row
    {
        // The accordion starts at above and, once open, is body units high. For 150 and 30 it ends
        // at 180, so a view of 100 must move to 80. For 20 and 30 with offset 10 the span 20 to 50
        // lies within 10 to 110 and nothing moves.
        float above, body, offset, expected;
        const char* what;
    };
    // The view shows 100 units; the content is the spacer, the accordion and 400 below.
    for (const Row& r : {Row{150, 300, 0, 150, "taller than the view: its start at the view's start"},
                         Row{150, 30, 0, 80, "ends below: its end at the view's end"},
                         Row{20, 30, 10, 10, "wholly in view: the offset stays"},
                         Row{20, 30, 40, 20, "starts above: its start at the view's start"}})
    {
        AnimationScope off(false);
        viewport = Reference<ViewPort>(new (*Strova::Detail::kStandardAllocator) ViewPort(false, false, false));
        Reference<RAZ::Object> content(Make().Get());
        content->SetFlow(kFlowY);
        Reference<Sized> spacer(new (*Strova::Detail::kStandardAllocator) Sized(Size(100, r.above)));
        spacer->SetParent(*content);
        accordion = Reference<Accordion>(new (*Strova::Detail::kStandardAllocator) Accordion(false));
        accordion->SetParent(*content);
        Reference<Sized> inside(new (*Strova::Detail::kStandardAllocator) Sized(Size(100, r.body)));
        inside->SetParent(*accordion->body);
        // The 400 units below keep every expected offset within reach: even the shortest content,
        // 20 + 30 + 400 = 450, can scroll to 350.
        Reference<Sized> below(new (*Strova::Detail::kStandardAllocator) Sized(Size(100, 400)));
        below->SetParent(*content);
        viewport->SetContent(*content);
        viewport->GetView().SetViewSize(Size(100, 100));
        viewport->GetView().SetViewRange(Size(100, 100));
        viewport->SetRect(Rect(0, 0, 100, 100));
        RAZ::Detail::UpdateNow(*viewport);
        // Set after the first layout and while the accordion is still closed, so this is the
        // offset that opening starts from.
        viewport->GetView().SetOffset(Point(0, r.offset));
        SetEventHandler(*viewport, Key("AccordionOpen"), [](RAZ::Object&, Msg&) { return true; });
        accordion->Open(true, true);
        // An offset measured with a closed accordion would say nothing, so the test stops here if
        // opening failed.
        ASSERT_TRUE(accordion->IsOpen()) << r.what;
        // The offset is read after sixty ticks and compared exactly, so it has to land on the
        // value and not merely come near it.
        for (int i = 0; i < 60; ++i) Tick();
        EXPECT_EQ(viewport->GetView().GetOffset().y, r.expected) << r.what;
        viewport = nullptr;
    }
}
} // namespace
