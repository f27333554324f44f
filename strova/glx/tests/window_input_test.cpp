/*
 * Feeds mouse, key, drag and drop calls into a window and checks which widgets react, in what
 * order, and what goes out to the platform. Widgets append their callbacks to one shared log while
 * a recording platform keeps its own list; a test drains a list before the step it is about and
 * compares it afterwards. A pointer move mostly stores a position, and hover and drag callbacks
 * follow on the next clock tick or press. Capture and drag state is static, so the fixture resets
 * it around the tests. The last test delivers native events instead of calling the window
 * directly.
 */
#include "strova/glx/drag.h"
#include "strova/glx/hit_test.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/viewport.h"
#include "platform/windowing/offscreen.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;
using Log = std::vector<std::string>;
using Host = Strova::RAZ::Core::Window;

// A widget that logs the window's calls to it and answers as told.
class Target : public RAZ::Object
{
public:
    Target(Log& log, std::string name) : log(log), name(std::move(name)) {}
    void OnMouseEnter() override { log.push_back(name + " enter"); }
    void OnMouseLeave() override { log.push_back(name + " leave"); }
    u8 OnMouseClick(u8 flags) override
    {
        log.push_back(name + " click " + std::to_string(flags));
        // Runs before reply is read, so a callback can start a drag while the window is still
        // waiting for the answer to the press.
        if (onClick) onClick();
        return reply;
    }
    void OnMouseDrag(const Point& d) override
    {
        // The conversion cuts toward zero: an offset of 1.9 is logged as 1, and -0.5 as 0.
        log.push_back(name + " drag " + std::to_string(int(d.x)) + " " + std::to_string(int(d.y)));
    }
    void OnMouseRelease() override
    {
        // Logged before the callback, so whatever onRelease appends stands after the release
        // entry.
        log.push_back(name + " release");
        if (onRelease) onRelease();
    }
    bool OnKeyPress(System::KeyCode code, bool repeat) override
    {
        log.push_back(name + " key " + std::to_string(code) + (repeat ? " repeat" : ""));
        // Answering true marks the key as handled, so a Target with the focus keeps it from
        // climbing to its parents.
        return true;
    }
    void OnKeyRelease(System::KeyCode code) override { log.push_back(name + " keyup " + std::to_string(code)); }
    bool OnCharacter(wchar_t c) override
    {
        log.push_back(name + " char " + std::to_string(int(c)));
        return true;
    }
    bool OnDragOver(RAZ::Object&) override
    {
        log.push_back(name + " over");
        return accepts;
    }
    void OnDragEnter(RAZ::Object&) override { log.push_back(name + " dragenter"); }
    void OnDragLeave(RAZ::Object&) override { log.push_back(name + " dragleave"); }
    void OnDragDrop(RAZ::Object&) override { log.push_back(name + " drop"); }
    bool OnDropExternal(const Strova::Object&) override
    {
        log.push_back(name + " external");
        return takesDrop;
    }

    // Shared by the widgets of a test, which keeps their entries in the order of the calls across
    // widgets. Held by reference, so it has to outlive them.
    Log& log;
    std::string name;
    // Answer to a press. 2 and 3 start a capture, while 0 and the default 1 leave the state idle;
    // PressRepliesSetTheCaptureState lists the outcomes.
    u8 reply = 1;
    // While false, a drag over this widget is offered to its parent next.
    bool accepts = false;
    // While false, an external drop climbs on to the parent.
    bool takesDrop = false;
    std::function<void()> onClick;
    std::function<void()> onRelease;
};

struct WindowInputTest : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        // The state is static and would otherwise carry a capture or a recorded key press over
        // from an earlier test.
        Host::Processor::self = Host::Processor();
        Host::EnableIncrementalMouse(true);
        Host::InstallMouseUpdate(true);
        // The platform comes first because the window is built on a reference to it.
        platform = new (*Strova::Detail::kStandardAllocator) RecordingPlatform();
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        // Plays the platform's report of a 200 x 100 window at the origin; the coordinates in the
        // tests rely on this size.
        window->OnSetRect(System::WindowDisplay(1), System::Rect<int>{0, 0, 200, 100}, 1);
        Host::st_current = window.Get();
    }
    void TearDown() override
    {
        // The widgets leave the tree while the window still exists. After that the references go,
        // then the window, then the platform the window was built on.
        for (auto& t : targets)
            t->Detach();
        targets.clear();
        window = nullptr;
        platform = nullptr;
        // Reset after the window is gone, so that nothing its end does to the static state is left
        // for the next test.
        Host::Processor::self = Host::Processor();
        RazFixture::TearDown();
    }
    // Without a parent the widget goes into the window's container. The rectangle is in the
    // parent's coordinates, and a widget added later lies above its earlier siblings, so the order
    // of Add calls decides hit tests. The returned reference stays good when the vector grows,
    // since the vector holds references and not the widgets themselves.
    Target& Add(const char* name, Rect rect, RAZ::Object* parent = nullptr)
    {
        Reference<Target> t(new (*Strova::Detail::kStandardAllocator) Target(log, name));
        t->SetParent(parent ? *parent : static_cast<RAZ::Object&>(*window->container));
        t->SetRect(rect);
        targets.push_back(t);
        return *t;
    }
    void MoveTo(int x, int y) { window->OnMouseMove(x, y); }
    void Tick() { GetDesktop().OnClock(nullptr); }
    // Swapping leaves the log empty, so an expectation sees just the entries made since the
    // previous Take.
    Log Take()
    {
        Log taken;
        taken.swap(log);
        return taken;
    }
    // Kept apart from the widget log, so the order between a platform call and a widget callback
    // is not checked.
    Log TakePlatform()
    {
        Log taken;
        taken.swap(platform->calls);
        return taken;
    }

    // Declared before the targets, and so destroyed after them: members go in reverse order, and
    // the widgets refer to the log.
    Log log;
    std::vector<Reference<Target>> targets;
    Reference<RecordingPlatform> platform;
    Reference<RAZ::Window, false> window;
};

TEST_F(WindowInputTest, HitTestingFollowsOrderAnswersAndScale)
{
    Target& parent = Add("P", Rect(0, 0, 100, 100));
    // U covers 10 to 40 and O covers 20 to 50 on both axes, so (25, 25) is in both and (12, 12) in
    // U alone. X reaches from 90 to 130, past P's edge at 100.
    Target& under = Add("U", Rect(10, 10, 30, 30), &parent);
    Target& over = Add("O", Rect(20, 20, 30, 30), &parent);
    Target& outside = Add("X", Rect(90, 90, 40, 40), &parent);
    Target& holder = Add("Q", Rect(300, 0, 200, 200));
    Target& scaled = Add("S", Rect(10, 10, 50, 50), &holder);
    // Inside Q, S now covers 10 to 110, which is 10 + 50 * 2. So 109 is a hit and 111 falls
    // through to Q.
    scaled.SetScale(Scale(2, 2));
    Matrix matrix;
    // One matrix serves all the searches, and the loop checks that a search hands it back with its
    // offset and scale as before.
    matrix.offset = Point(0, 0);

    struct Case
    {
        const char* what;
        Point at;
        std::function<void()> arrange;
        RAZ::Object* expected;
    };
    // The cases run in order and their changes stay: O is still hidden when P is changed. The last
    // two look inside Q, which those changes do not touch.
    const std::vector<Case> cases = {
        {"the later sibling wins", Point(25, 25), [] {}, &over},
        {"the earlier one alone", Point(12, 12), [] {}, &under},
        {"a child over its parent's edge is found inside it", Point(95, 95), [] {}, &outside},
        {"and not outside it", Point(120, 120), [] {}, &Null()},
        {"3 hides the branch", Point(25, 25), [&] { over.EnableMouse(false, true); }, &under},
        {"2 returns the object", Point(25, 25), [&] { parent.EnableMouse(true, true); }, &parent},
        {"scale 2 contains (109, 109)", Point(300 + 109, 109), [] {}, &scaled},
        {"and not (111, 10)", Point(300 + 111, 10), [] {}, &holder},
    };
    for (const Case& c : cases)
    {
        c.arrange();
        EXPECT_EQ(FindMouseOver(*window->container, matrix, 0, 0, c.at), c.expected) << c.what;
        EXPECT_EQ(matrix.offset, Point(0, 0)) << c.what;
        EXPECT_EQ(matrix.scale.x, 1.0f);
    }
    // Children of the content are found anywhere, even outside the window (200 x 100).
    EXPECT_EQ(FindMouseOver(*window->container, matrix, 0, 0, Point(450, 150)), &holder);
    // The object the search starts from is no candidate itself: (12, 12) lies within its 30 x 30,
    // yet the answer is null.
    EXPECT_EQ(FindMouseOver(under, matrix, 0, 0, Point(12, 12)), &Null()) << "no children";
}

TEST_F(WindowInputTest, PressRepliesSetTheCaptureState)
{
    Target& a = Add("A", Rect(0, 0, 50, 50));
    struct Case
    {
        u8 reply;
        bool incremental;
        u8 state, mode;
    };
    // Replies 2 and 3 capture, giving state 1. Reply 3 asks for the incremental mode and falls
    // back to mode 2 when that is switched off. Reply 7 ends up like 1, without a capture.
    for (const Case& c : {Case{0, true, 0, 0}, Case{1, true, 0, 1}, Case{2, true, 1, 2}, Case{3, true, 1, 3},
                          Case{3, false, 1, 2}, Case{7, true, 0, 1}})
    {
        Host::EnableIncrementalMouse(c.incremental);
        a.reply = c.reply;
        MoveTo(10, 10);
        window->OnMouseDown(false, false);
        EXPECT_EQ(Host::Processor::self.state, c.state) << int(c.reply);
        EXPECT_EQ(Host::Processor::self.mouseMode, c.mode) << int(c.reply);
        // The state has to be idle after the release for the replies without a capture too, so one
        // pass does not lean on the one before.
        window->OnMouseUp(false);
        EXPECT_EQ(Host::Processor::self.state, 0u);
    }
    Host::EnableIncrementalMouse(true);

    // A press on empty space clears the focus.
    GetDesktop().SetFocus(a);
    // Inside the 200 x 100 window but outside A's 50 x 50.
    MoveTo(150, 80);
    window->OnMouseDown(false, false);
    EXPECT_EQ(&GetDesktop().GetFocus(), &Null());
    EXPECT_EQ(Host::Processor::self.state, 0u);

    // A second button during a capture is ignored; its release ends the capture.
    a.reply = 2;
    MoveTo(10, 10);
    window->OnMouseDown(false, false);
    // Drops the entries of the first press, so that what remains comes from the second button.
    Take();
    window->OnMouseDown(true, false);
    window->OnMouseUp(true);
    EXPECT_EQ(Take(), (Log{"A release"}));
    EXPECT_EQ(Host::Processor::self.state, 0u);
}

TEST_F(WindowInputTest, CapturedDragsAndIncrementalRelease)
{
    Target& a = Add("A", Rect(0, 0, 50, 50));
    MoveTo(10, 10);
    Tick();
    // 3 selects the incremental mode, in which the pointer is put back at the press point and the
    // moves are added up.
    a.reply = 3;
    window->OnMouseDown(false, false);
    Take();
    TakePlatform();
    Tick();
    EXPECT_EQ(Take(), (Log{"A drag 0 0"})) << "the frame after the press";
    Tick();
    EXPECT_TRUE(Take().empty()) << "no change, no drag";
    MoveTo(30, 10);
    EXPECT_EQ(TakePlatform(), (Log{"Warp 10 10"})) << "held at the press point";
    // The pointer was put back at x = 10, so this second report of x = 30 means another 20 to the
    // right: 20 + 20 = 40. The distance from the press point alone would give 20.
    MoveTo(30, 10);
    Tick();
    EXPECT_EQ(Take(), (Log{"A drag 40 0"})) << "offsets keep growing";
    window->OnMouseUp(false);
    EXPECT_EQ(Take(), (Log{"A release"}));
    EXPECT_EQ(window->mousePosition, Host::Processor::self.anchor);
    // The last report said (30, 10), but after an incremental drag the pointer counts as being
    // where the button went down.
    EXPECT_EQ(window->mousePosition, Point(10, 10));
}

TEST_F(WindowInputTest, KeysGoToTheirPressTargetAndEscapeCancelsADrag)
{
    Target& a = Add("A", Rect(0, 0, 50, 50));
    Target& b = Add("B", Rect(60, 0, 50, 50));
    EXPECT_FALSE(window->OnKeyPress(System::kKeyTab, true)) << "a repeat without a press: the null object";
    GetDesktop().SetFocus(a);
    window->OnKeyPress(System::KeyCode(4), false);
    // The focus moves while key 4 is down. The repeat and the release still go to A, which took
    // the press; the second release finds no press on record and reaches nobody.
    GetDesktop().SetFocus(b);
    window->OnKeyPress(System::KeyCode(4), true);
    window->OnKeyRelease(System::KeyCode(4));
    window->OnKeyRelease(System::KeyCode(4));
    EXPECT_EQ(Take(), (Log{"A key 4", "A key 4 repeat", "A keyup 4"}));

    // The pointer is over B, which also has the focus, so B would hear the escape key if the drag
    // did not use it up.
    MoveTo(70, 10);
    a.StartDrag(5, 6);
    EXPECT_TRUE(window->OnKeyPress(System::kKeyEscape, false));
    EXPECT_EQ(Host::Processor::self.state, 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "B key 15"), 0) << "the key goes nowhere else";
}

// Every modifier reports as key 0: with two held, the release of the last one still reaches
// the handler that took their presses (the one that tells a modifier sequence has ended).
TEST_F(WindowInputTest, TheLastOfSeveralHeldModifiersIsReleasedToItsPressHandler)
{
    Target& parent = Add("P", Rect(0, 0, 50, 50));
    // The focused object has no handler, so the presses climb to P. The releases must then go to P
    // as the handler, although the focus is on the leaf.
    Reference<RAZ::Object> leaf(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    leaf->SetParent(parent);
    // The parent's delegate takes the presses, as a view does for the keys of its children.
    parent.SetDelegate(Keys::kKeyDown, [this](RAZ::Object&, Msg& m) {
        // Turning down other messages lets them travel on and keeps the log to presses and
        // releases.
        if (m.key != Keys::kKeyDown && m.key != Keys::kKeyUp) return false;
        log.push_back(m.key == Keys::kKeyDown ? "down" : "up");
        return true;
    });
    System::OSX::App& app = System::OSX::App::Acquire();
    // The app object is shared by the whole process, and UpdateModifiers reports the difference to
    // what is stored here, so the steps have to start from none held.
    app.m_modifiers = 0;
    GetDesktop().SetFocus(*leaf);
    // Held is the full set after a change, not the key that changed. Going from Option to Option
    // and Shift is a second press, going back is a release, and repeating 0 reports nothing.
    struct Step
    {
        u8 held;
        Log heard;
    } steps[] = {
        {System::kModifierOption, {"down"}},
        {System::kModifierOption | System::kModifierShift, {"down"}},
        {System::kModifierOption, {"up"}},
        {0, {"up"}},
        {0, {}},
    };
    for (const Step& s : steps)
    {
        app.UpdateModifiers(*window, s.held);
        EXPECT_EQ(Take(), s.heard) << int(s.held);
    }
    app.m_modifiers = 0;
    // The leaf is not in targets, so TearDown would not detach it.
    leaf->Detach();
}

// A window that has the keyboard while the focus sits in another window: its presses and its
// characters both stay with it.
TEST_F(WindowInputTest, ATypedCharacterStaysInTheWindowThatGotItsKey)
{
    // Both windows share one platform object; what sets them apart here is the tree that holds the
    // focus.
    Reference<RAZ::Window, false> other(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject));
    other->OnSetRect(System::WindowDisplay(1), System::Rect<int>{0, 0, 200, 100}, 1);
    Target& field = Add("F", Rect(0, 0, 50, 50), other->container);
    GetDesktop().SetFocus(field);
    window->OnKeyPress(System::KeyCode(44), false);
    window->OnCharacter(L' ');
    EXPECT_EQ(Take(), Log{}) << "neither the press nor its character reach the other window's field";
    other->OnKeyPress(System::KeyCode(44), false);
    other->OnCharacter(L' ');
    EXPECT_EQ(Take(), (Log{"F key 44", "F char 32"})) << "in its own window the focus gets both";
    // The other window ends with this test, before TearDown runs, so its widget has to leave it
    // here. Clearing targets drops the fixture's reference, and field must not be used after that.
    field.Detach();
    targets.clear();
    other = nullptr;
}

TEST_F(WindowInputTest, WindowFocusAndDraggingFilesOut)
{
    Target& a = Add("A", Rect(0, 0, 50, 50));
    window->OnSetFocus();
    EXPECT_EQ(&GetDesktop().GetFocus(), window->container) << "the content, not a descendant";
    GetDesktop().SetFocus(a);
    window->OnSetFocus();
    EXPECT_EQ(&GetDesktop().GetFocus(), &a) << "focus already in this window stays";

    MoveTo(10, 10);
    a.StartDrag(5, 6);
    Take();
    window->OnLoseFocus();
    EXPECT_EQ(Host::Processor::self.state, 0u) << "the drag is cancelled";
    EXPECT_EQ(&GetDesktop().GetFocus(), &Null());

    a.reply = 2;
    // The pointer has not moved since (10, 10), so this press lands on A and captures.
    window->OnMouseDown(false, false);
    Take();
    TakePlatform();
    window->DragFiles(Array<Array<wchar_t>>());
    EXPECT_EQ(Take(), (Log{"A release"})) << "the capture ends first";
    EXPECT_EQ(TakePlatform(), (Log{"DragFiles 0"}));
    EXPECT_EQ(window->cursor, 255u) << "the next shape is sent again";
}

TEST_F(WindowInputTest, TheHostHandsGeometryToThePlatform)
{
    TakePlatform();
    // Halves round to the even number on the way to the platform: 10.5 becomes 10 and 11.5 becomes
    // 12.
    window->SetRect(Rect(10.5f, 11.5f, 300, 200));
    window->SetDisplayMode(System::WindowDisplay(2));
    EXPECT_EQ(TakePlatform(), (Log{"SetRect 10 12 300 200", "Display 2"}));
    // The new report has the size SetUp reported and differs in position, so the number of align
    // calls must not grow.
    const u32 aligns = Testing::FakeRazTables::Of("align").size();
    window->OnSetRect(System::WindowDisplay(2), System::Rect<int>{40, 30, 200, 100}, 1);
    EXPECT_EQ(window->GetRect(), Rect(40, 30, 200, 100));
    EXPECT_EQ(Testing::FakeRazTables::Of("align").size(), aligns) << "no resize, no refresh";
    // The pointer position is cut, not rounded: 7.9 becomes 7, unlike the rectangle above.
    window->SetMousePosition(Point(7.9f, 3.2f));
    EXPECT_EQ(TakePlatform(), (Log{"Warp 7 3"}));
    EXPECT_EQ(GetDesktop().pointerMoved, 1u);
}

TEST_F(WindowInputTest, ThePointerUpdateTracksHoverEachFrame)
{
    Add("A", Rect(0, 0, 50, 50));
    Target& b = Add("B", Rect(100, 0, 50, 50));
    // Set directly, with the moved mark cleared, so that the tick has no move event to go by.
    window->mousePosition = Point(10, 10);
    GetDesktop().pointerMoved = 0;
    Tick();
    EXPECT_EQ(Take(), (Log{"A enter"})) << "the first tick hovers without an event";
    Tick();
    EXPECT_TRUE(Take().empty());
    // B was added after A and lies above it, so at the same place it takes the hover from A. The
    // leave has to come before the enter.
    b.SetPosition(Point(0, 0));
    Tick();
    EXPECT_EQ(Take(), (Log{"A leave", "B enter"})) << "moved under a still pointer";
    MoveTo(180, 90);
    Tick();
    EXPECT_EQ(Take(), (Log{"B leave"}));
    EXPECT_EQ(&GetDesktop().GetMouseOver(), &Null());

    // A press during a capture is ignored.
    MoveTo(10, 10);
    Tick();
    b.reply = 2;
    window->OnMouseDown(false, false);
    Take();
    window->OnMouseDown(false, false);
    EXPECT_TRUE(Take().empty());
    window->OnMouseUp(false);
}

// A press held on a widget whose branch leaves the tree: removed, the widget has its release
// once while its parents still hold it; destroyed, nothing is called. Either way the capture
// is free, the button's own release ends nothing, and the next press is routed by position.
TEST_F(WindowInputTest, ACaptureEndsWhenItsBranchLeavesTheTree)
{
    Target& other = Add("B", Rect(120, 0, 50, 50));
    Reference<Target> holder(new (*Strova::Detail::kStandardAllocator) Target(log, "H"));
    // Members of their owners, as widgets often are: destroyed while their parent holds them.
    using Slot = std::optional<Target>;
    // The middle entry is written from inside the release callback, so it shows that C still has
    // its parent at that moment.
    const Log released{"C release", "C parents P", "C leave"};
    struct Case
    {
        const char* what;
        std::function<void(Slot& parent, Slot& child)> remove;
        Log expected;
    };
    // Detaching C, detaching P and moving P to a holder outside the window all count as leaving
    // the tree, and give the same three entries.
    const std::vector<Case> cases = {
        {"the widget detached", [](Slot&, Slot& c) { c->Detach(); }, released},
        {"its parent detached", [](Slot& p, Slot&) { p->Detach(); }, released},
        {"its parent moved out of the window", [&](Slot& p, Slot&) { p->SetParent(*holder); }, released},
        {"the widget destroyed", [](Slot&, Slot& c) { c.reset(); }, {}},
        {"its parent destroyed", [](Slot& p, Slot&) { p.reset(); }, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Empty slots for this pass; the widgets are built inside them, so reset() destroys one at
        // once, whoever still refers to it.
        Slot parent, child;
        parent.emplace(log, "P");
        child.emplace(log, "C");
        parent->SetParent(*window->container);
        parent->SetRect(Rect(0, 0, 100, 100));
        child->SetParent(*parent);
        child->SetRect(Rect(10, 10, 30, 30));
        child->reply = 2;
        MoveTo(20, 20);
        window->OnMouseDown(false, false);
        // Without a capture on C the rest of the pass would prove nothing, so these two checks
        // stop it.
        ASSERT_EQ(&GetDesktop().GetMouseOver(), &*child);
        ASSERT_EQ(Host::Processor::self.state, 1u);
        Take();
        // The release names the parent it still has.
        child->onRelease = [&] { log.push_back(std::string("C parents ") + (&child->GetParent() == &*parent ? "P" : "none")); };
        c.remove(parent, child);
        EXPECT_EQ(Take(), c.expected);
        EXPECT_EQ(Host::Processor::self.state, 0u);
        EXPECT_EQ(&GetDesktop().GetMouseOver(), &Null());
        window->OnMouseUp(false);
        EXPECT_TRUE(Take().empty()) << "the button's release ends no capture";
        MoveTo(130, 10);
        window->OnMouseDown(false, false);
        EXPECT_EQ(&GetDesktop().GetMouseOver(), &other);
        window->OnMouseUp(false);
        // Hover entries may stand beside the click, so the click is counted instead of comparing
        // the whole log.
        const Log routed = Take();
        EXPECT_EQ(std::count(routed.begin(), routed.end(), "B click 0"), 1);
        // A case may have emptied either slot. What is left has to leave its tree before the slots
        // go out of scope, and in one case that tree is the holder's, which outlives the pass.
        if (child) child->Detach();
        if (parent) parent->Detach();
    }
}

// Only the held widget's own branch ends its capture: other branches leaving the tree, and the
// null object that stands for "no object" (a viewport without content detaches it when it
// goes), leave the drag running.
TEST_F(WindowInputTest, ACaptureStaysWhileOtherBranchesLeave)
{
    Target& held = Add("C", Rect(10, 10, 30, 30));
    Target& other = Add("B", Rect(120, 0, 50, 50));
    held.reply = 2;
    MoveTo(20, 20);
    window->OnMouseDown(false, false);
    ASSERT_EQ(Host::Processor::self.state, 1u);
    // Uses up the drag of 0 0 that follows a press, which would otherwise show up in the first
    // case.
    Tick();
    Take();
    struct Case
    {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"another widget detached", [&] { other.Detach(); }},
        {"the null object detached", [&] { Null().Detach(); }},
        {"a viewport without content destroyed",
         [] { Reference<RAZ::ViewPort> port(new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(false, false, false)); }},
    };
    // The offset counts from the press at x = 20. A case moves one further than the last, so the
    // three expect drags of 1, 2 and 3.
    int x = 20;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.leave();
        EXPECT_EQ(Host::Processor::self.state, 1u);
        EXPECT_EQ(&GetDesktop().GetMouseOver(), &held);
        MoveTo(++x, 20);
        Tick();
        EXPECT_EQ(Take(), (Log{"C drag " + std::to_string(x - 20) + " 0"})) << "the drag goes on";
    }
    window->OnMouseUp(false);
    EXPECT_EQ(Take().front(), "C release");
}

TEST_F(WindowInputTest, InternalDragsFindTargetsAndDropInOrder)
{
    Target& parent = Add("P", Rect(0, 0, 100, 100));
    Add("C", Rect(10, 10, 30, 30), &parent);
    Target& source = Add("S", Rect(150, 0, 40, 40));
    Log signals;
    SignalListener<RAZ::Object&> onOver(GetDesktop().dragOverSignal, [&](RAZ::Object& o) {
        signals.push_back(&o == &parent ? "over P" : &o == &Null() ? "over null" : "over ?");
    });
    // Written to the widget log, unlike the over signal, so that its place between the drop and
    // the leave can be checked.
    SignalListener<RAZ::Object&> onEnd(GetDesktop().dragEndSignal, [&](RAZ::Object&) { log.push_back("end"); });
    MoveTo(160, 10);
    Tick();
    Take();
    TakePlatform();
    // 5 is the cursor shape over a target and 6 the one without, as the platform calls below show.
    // S lies under the pointer, so it is asked first and declines.
    source.StartDrag(5, 6);
    EXPECT_EQ(Take(), (Log{"S leave", "S over"}));
    EXPECT_EQ(TakePlatform(), (Log{"Cursor 6"})) << "no target: the no-drop shape at once";
    EXPECT_EQ(Host::Processor::self.state, 2u);

    parent.accepts = true;
    MoveTo(20, 20);
    Tick();
    EXPECT_EQ(Take(), (Log{"C over", "P over", "P dragenter"})) << "a declining child passes to its parent";
    // The signals are not cleared in between, so this also shows that the start, which found no
    // target, sent none.
    EXPECT_EQ(signals, (Log{"over P"}));
    EXPECT_EQ(TakePlatform(), (Log{"Cursor 5"}));
    MoveTo(21, 20);
    Tick();
    EXPECT_EQ(Take(), (Log{"C over", "P over"})) << "asked again on each move";
    EXPECT_TRUE(TakePlatform().empty()) << "the shape changes only with the target";

    window->OnMouseUp(false);
    // P is still the target when the drop arrives and is told to leave after the end signal.
    // Ordinary hovering then resumes at C without waiting for a tick.
    EXPECT_EQ(Take(), (Log{"P drop", "end", "P dragleave", "C enter"}));
    EXPECT_EQ(Host::Processor::self.state, 0u);
    EXPECT_EQ(&GetDesktop().GetDragSource(), &Null());
}

TEST_F(WindowInputTest, ADragStartedFromAPressReleasesTheCaptureFirst)
{
    Target& a = Add("A", Rect(0, 0, 50, 50));
    a.reply = 2;
    a.onClick = [&] {
        // Mid-press: the capture the press set up is ended by the drag.
        a.StartDrag(5, 6);
    };
    MoveTo(10, 10);
    window->OnMouseDown(false, false);
    const Log seen = Take();
    // Guards the indexing below. The click is expected at 1 because the press first brings the
    // hover up to date.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], "A click 0");
    EXPECT_EQ(seen[2], "A release");
    EXPECT_EQ(Host::Processor::self.state, 2u) << "the reply is ignored";
    window->OnMouseUp(false);

    struct Case
    {
        Point offset;
        bool starts;
    };
    // (1.5, 1) is about 1.8 away in a straight line, less than 2, and still starts a drag, so that
    // distance is not what is compared. (1, 1) is not enough, and a negative offset counts like a
    // positive one.
    for (const Case& c : {Case{Point(1, 1), false}, Case{Point(1.5f, 1), true}, Case{Point(-3, 0), true}})
        EXPECT_EQ(IsInitiatingDrag(c.offset, 2.0f), c.starts) << c.offset.x;
}

TEST_F(WindowInputTest, ExternalDropsClimbToTheContentAndLeaveTheStateIdle)
{
    Target& outer = Add("O", Rect(0, 0, 100, 100));
    Target& inner = Add("I", Rect(10, 10, 30, 30), &outer);
    inner.reply = 2;
    MoveTo(20, 20);
    window->OnMouseDown(false, false);
    ASSERT_EQ(Host::Processor::self.state, 1u);
    Take();
    const ObjectOf<int> data(1);
    window->OnDrop(data);
    // There is no release entry for I: the drop ends the capture without telling the widget that
    // held it.
    EXPECT_EQ(Take(), (Log{"I external", "O external"})) << "then the content, which declines";
    EXPECT_EQ(Host::Processor::self.state, 0u);
    EXPECT_EQ(Host::Processor::self.mouseMode, 0u);
}
TEST_F(WindowInputTest, EventsOfTheFakeWindowSystemReachTheTree)
{
    Reference<System::Window> system(System::Window::Create(7, false));
    Reference<RAZ::Window, false> host(new (*Strova::Detail::kStandardAllocator)
                                           RAZ::Window(*system, Strova::Detail::gNullObject));
    host->SetDisplayMode(System::kWindowNormal);
    system->SetRect(0, 0, 200, 100);
    EXPECT_EQ(host->GetRect(), Rect(0, 0, 200, 100)) << "the platform's report";
    Reference<Target> t(new (*Strova::Detail::kStandardAllocator) Target(log, "T"));
    t->SetParent(*host->container);
    t->SetRect(Rect(20, 20, 50, 50));
    t->reply = 2;
    // The casts are unchecked and rely on the system window being an OSX one whose view has an
    // offscreen native window.
    auto& native = static_cast<Platform::Windowing::OffscreenWindow&>(
        *static_cast<System::OSX::Window&>(*system).GetView().GetNative());
    auto event = [](Platform::Windowing::EventType type, double x, double y) {
        Platform::Windowing::Event e;
        e.type = type;
        // 100 is the window height set above and has to change with it: y = 30 from the top is
        // sent as 70 and arrives as 30 again.
        e.location = {x, 100 - y}; // the native window counts from the bottom
        e.clickCount = 1;
        return e;
    };
    native.Deliver(event(Platform::Windowing::EventType::kMouseMoved, 30, 30));
    EXPECT_EQ(host->mousePosition, Point(30, 30));
    native.Deliver(event(Platform::Windowing::EventType::kLeftMouseDown, 30, 30));
    // The tick between press and release is what brings the drag of 0 0 into the log.
    Tick();
    native.Deliver(event(Platform::Windowing::EventType::kLeftMouseUp, 30, 30));
    EXPECT_EQ(Take(), (Log{"T enter", "T click 0", "T drag 0 0", "T release"}));
    t->Detach();
    // The host goes before the system window it was built on, which is then given the null client
    // in place of the host.
    host = nullptr;
    system->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
}
} // namespace
} // namespace RazTest
