/*
 * Checks what objects in a tree are told when their branch enters, leaves or moves between
 * windows, and what the desktop's focus, mouse-over and clock set hold after such changes.
 * Notified objects append their notifications to one shared log, which the tests clear just before
 * the step of interest and then compare or search. SetUp makes two windows over null platform
 * windows, and Build links a five-object tree that stays outside both until a test gives root a
 * parent or makes it a window's content. TearDown lets go of the tree first, then the windows,
 * then the base fixture.
 */
#include "strova/glx/tests/raz_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;

// The list is one static for the whole process, so entries outlive a test; SetUp clears it, or a
// test would start with its predecessor's log.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Search yields a position in the set, so 0 is a hit and a negative result means the object is
// absent.
bool InClock(Core::Object& o) { return Core::desktop->clockSet.Search(&o) >= 0; }

class Notified : public RAZ::Object
{
public:
    // Switched on in the constructor, before the object can get a parent, so the first entry into
    // a window is logged too.
    explicit Notified(std::string n) : name(std::move(n)) { EnableOnAttachDetachWindow(true); }
    void OnAttachWindow() override
    {
        Events().push_back("attach " + name);
        // Runs after the log entry, so whatever the handler attaches is logged behind this object.
        if (onAttach) onAttach();
    }
    void OnDetachWindow() override
    {
        // Besides the name, records what the object can still see at that moment: "detach a none
        // clock" means the window was gone but the clock entry was not. The tests use this to pin
        // the order of the steps inside a detach.
        Events().push_back("detach " + name + (HasWindow() ? " window" : " none") +
                           (InClock(*this) ? " clock" : " -"));
    }
    void OnFocus() override { Events().push_back("focus " + name); }
    void OnLoseFocus() override { Events().push_back("lose " + name); }
    void OnMouseLeave() override { Events().push_back("leave " + name); }
    void OnMouseRelease() override { Events().push_back("release " + name); }
    std::string name;
    std::function<void()> onAttach;
};

Reference<Notified> MakeNamed(const std::string& n)
{
    return Reference<Notified>(new (*Strova::Detail::kStandardAllocator) Notified(n));
}

struct AttachTest : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        Events().clear();
        first = MakeWindow();
        second = MakeWindow();
    }
    void TearDown() override
    {
        // The tree's references go before the windows', and both before the base fixture is taken
        // down, so no reference held here reaches past RazFixture::TearDown.
        root = a = a1 = a2 = b = nullptr;
        first = nullptr;
        second = nullptr;
        RazFixture::TearDown();
    }
    Reference<RAZ::Window, false> MakeWindow()
    {
        Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        // The window below is built on a reference to this platform window. The vector is not
        // emptied in TearDown, so the platform window is held until the fixture itself is
        // destroyed, after first and second are let go.
        platforms.push_back(platform);
        return Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                          RAZ::Window(*platform, Strova::Detail::gNullObject));
    }
    // root > (a > a1, a2), b; a and a2 want the clock.
    void Build()
    {
        root = MakeNamed("root");
        a = MakeNamed("a");
        a1 = MakeNamed("a1");
        a2 = MakeNamed("a2");
        b = MakeNamed("b");
        // The order of these calls fixes the order of the children: a before b, a1 before a2. The
        // expected logs depend on it.
        a->SetParent(*root);
        a1->SetParent(*a);
        a2->SetParent(*a);
        b->SetParent(*root);
        // The clock is asked for while the tree has no window; the tests then look for a and a2 in
        // the clock set once root has entered one.
        a->EnableOnClock(true);
        a2->EnableOnClock(true);
    }

    std::vector<Reference<System::Window>> platforms;
    Reference<RAZ::Window, false> first, second;
    Reference<Notified> root, a, a1, a2, b;
};

TEST_F(AttachTest, ABranchEntersParentsFirstInDrawingOrderAndJoinsTheClock)
{
    Build();
    root->SetParent(*first->container);
    // The log was not cleared after Build, so this also shows that linking the tree outside a
    // window notifies nobody.
    EXPECT_EQ(Events(), (std::vector<std::string>{"attach root", "attach a", "attach a1", "attach a2", "attach b"}));
    for (Core::Object* o : {(Core::Object*)root.Get(), (Core::Object*)a.Get(), (Core::Object*)a2.Get()})
    {
        EXPECT_EQ(&o->GetWindow(), first.Get());
        EXPECT_TRUE(o->options & kOptionAttached);
    }
    EXPECT_TRUE(InClock(*a));
    EXPECT_TRUE(InClock(*a2));
    EXPECT_FALSE(InClock(*a1));

    Events().clear();
    // Goes straight from one window to the other without a Detach between. The window an object
    // reports must change down to a1, yet no detach and attach pair may show up.
    root->SetParent(*second->container);
    EXPECT_TRUE(Events().empty()) << "a move between windows notifies nobody";
    EXPECT_EQ(&a1->GetWindow(), second.Get());
    // The two entries are a and a2; a move that added them again or dropped them would change the
    // size.
    EXPECT_EQ(Core::desktop->clockSet.GetSize(), 2u);
}

TEST_F(AttachTest, LeavingForAParentOutsideEveryWindowAndDetachingDifferInOrder)
{
    Build();
    root->SetParent(*first->container);
    auto outside = Make();
    Events().clear();
    // Moving under a parent without a window takes a, a1 and a2 out, parents first. root and b
    // stay in the window and log nothing; a1 shows "-" because it never asked for the clock.
    a->SetParent(*outside);
    EXPECT_EQ(Events(), (std::vector<std::string>{"detach a none clock", "detach a1 none -", "detach a2 none clock"}))
        << "the window is gone before the notification, the clock entry after it";
    EXPECT_FALSE(InClock(*a));

    // Puts a back into the window, now behind b, since a new child goes last. The Detach below
    // walks children from the last, so a and its children come before b.
    a->SetParent(*root);
    Events().clear();
    root->Detach();
    // a came back as root's last child.
    EXPECT_EQ(Events(), (std::vector<std::string>{"detach root window -", "detach a window -",
                                                  "detach a2 window -", "detach a1 window -", "detach b window -"}))
        << "children last to first, the clock entry already gone";
    EXPECT_EQ(Core::desktop->clockSet.GetSize(), 0u);
    EXPECT_FALSE(root->HasWindow());
}

TEST_F(AttachTest, AnObjectAddedByAnAttachHandlerIsAttachedOnce)
{
    Build();
    auto late = MakeNamed("late");
    // late can be reached twice: by its own SetParent, and by the walk that goes on from a to a's
    // children. The count below must still be one.
    a->onAttach = [&] { late->SetParent(*a); };
    root->SetParent(*first->container);
    int count = 0;
    for (const std::string& e : Events())
        count += e == "attach late" ? 1 : 0;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(&late->GetWindow(), first.Get());
    // The handler captures the local late by reference, while a lives on until TearDown, so it is
    // removed before late goes out of scope.
    a->onAttach = {};
}

TEST_F(AttachTest, DestroyingTheFocusGivesItToTheContent)
{
    Build();
    // Makes root the window's content, which is where focus is expected to fall back when its
    // holder is destroyed.
    first->SetContent(*root);
    std::vector<RAZ::Object*> told;
    SignalListener<RAZ::Object&> listener(GetDesktop().focusSignal, [&](RAZ::Object& o) { told.push_back(&o); });
    {
        // An object that is not heap-owned ends with its scope, still in the window.
        Notified doomed("doomed");
        doomed.SetParent(*a);
        GetDesktop().SetFocus(doomed);
        EXPECT_TRUE(doomed.options & kOptionFocus);
        // SetFocus has itself told the listener and the log; clearing both leaves just what the
        // end of doomed causes.
        told.clear();
        Events().clear();
    }
    // The window's content, not its container.
    EXPECT_EQ(&GetDesktop().GetFocus(), root.Get());
    EXPECT_TRUE(root->options & kOptionFocus);
    // One signal in total: the change to root is reported, with no extra report for a state in
    // between.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], root.Get());
    // The log may hold other entries, so it is searched for the one that must be missing and not
    // compared whole.
    for (const std::string& e : Events())
        EXPECT_NE(e, "lose doomed");
}

TEST_F(AttachTest, DestroyingTheMouseOverLeavesTheNullObjectAndTheCaptureIdle)
{
    Build();
    root->SetParent(*first->container);
    {
        Notified doomed("doomed");
        doomed.SetParent(*a);
        Core::Window::Processor::SetMouseOver(doomed);
        // Both fields are set by hand to something other than 0, so that the zeros expected after
        // the destruction prove a reset.
        Core::Window::Processor::self.state = 1;
        Core::Window::Processor::self.mouseMode = 2;
        Events().clear();
    }
    // Unlike focus, the mouse-over has no fallback in the tree; it becomes the null object.
    EXPECT_EQ(&GetDesktop().GetMouseOver(), &Null());
    EXPECT_EQ(Core::Window::Processor::self.state, 0u);
    EXPECT_EQ(Core::Window::Processor::self.mouseMode, 0u);
    for (const std::string& e : Events())
    {
        EXPECT_NE(e, "leave doomed");
        EXPECT_NE(e, "release doomed");
    }
}

// The destroyed mouse-over object goes without a word, so its listeners (a hint shown for it)
// hear where the pointer is at the next pointer update, also when that is over nothing; a
// pointer over nothing that was over nothing before tells no one.
TEST_F(AttachTest, AfterTheMouseOverIsDestroyedTheNextPointerUpdateReportsWhatIsUnderIt)
{
    Build();
    root->SetParent(*first->container);
    std::vector<const RAZ::Object*> heard;
    SignalListener<RAZ::Object&> listener(GetDesktop().mouseOverSignal,
                                          [&](RAZ::Object& over) { heard.push_back(&over); });
    // Four passes: the object leaves by destruction or by Detach, and the pointer is then over b
    // or over nothing.
    for (const bool detachedFirst : {false, true})
        for (const bool overSomething : {false, true})
        {
            SCOPED_TRACE(std::string(detachedFirst ? "taken out, then let go; " : "destroyed in the tree; ") +
                         (overSomething ? "over b" : "over nothing"));
            if (detachedFirst)
            {
                Reference<Notified> doomed = MakeNamed("doomed");
                doomed->SetParent(*a);
                Core::Window::Processor::SetMouseOver(*doomed);
                heard.clear();
                // Here the object leaves the tree while its reference still keeps it alive; it
                // ends at the close of this block. heard is cleared just before, so a report made
                // by either step would show.
                doomed->Detach();
            }
            else
            {
                Notified doomed("doomed");
                doomed.SetParent(*a);
                Core::Window::Processor::SetMouseOver(doomed);
                heard.clear();
            }
            EXPECT_EQ(&GetDesktop().GetMouseOver(), &Null());
            EXPECT_TRUE(heard.empty()) << "not while it goes";
            // With Null() the mouse-over goes from the null object to the null object, and one
            // report is still due because the earlier loss went unannounced.
            RAZ::Object& under = overSomething ? static_cast<RAZ::Object&>(*b) : Null();
            Core::Window::Processor::SetMouseOver(under);
            EXPECT_EQ(heard, std::vector<const RAZ::Object*>{&under});
            // The report owed is paid by the first update; the same object again adds nothing, so
            // the size stays 1.
            Core::Window::Processor::SetMouseOver(under);
            EXPECT_EQ(heard.size(), 1u) << "once";
            // Puts the pointer back over nothing, so the next pass and the check after the loops
            // start from the same state. The last pass ends with a step from b to nothing, which
            // may be heard, hence the clear below.
            Core::Window::Processor::SetMouseOver(Null());
        }
    heard.clear();
    Core::Window::Processor::SetMouseOver(Null());
    EXPECT_TRUE(heard.empty());
}

TEST_F(AttachTest, SetFocusTellsTheOldFocusAfterClearingItsOption)
{
    Build();
    bool clearedFirst = false;
    struct Watch : Notified
    {
        using Notified::Notified;
        // Samples the state from inside the notification: the loser's focus option must be off and
        // the desktop must already name the new focus. Looking after SetFocus returns could not
        // show this order.
        void OnLoseFocus() override
        {
            *cleared = !(options & kOptionFocus) && &Core::desktop->GetFocus() == next;
            Notified::OnLoseFocus();
        }
        bool* cleared = nullptr;
        RAZ::Object* next = nullptr;
    };
    Reference<Watch> x(new (*Strova::Detail::kStandardAllocator) Watch("x"));
    // OnLoseFocus writes through cleared without a null check, so both pointers are set before x
    // can gain and lose the focus.
    x->cleared = &clearedFirst;
    x->next = b.Get();
    std::vector<std::string> told;
    SignalListener<RAZ::Object&> listener(GetDesktop().focusSignal,
                                          [&](RAZ::Object& o) { told.push_back(&o == b.Get() ? "b" : &o == x.Get() ? "x" : "?"); });
    GetDesktop().SetFocus(*x);
    Events().clear();
    told.clear();
    GetDesktop().SetFocus(*b);
    EXPECT_TRUE(clearedFirst);
    // The old focus hears of its loss before the new one hears of its gain.
    EXPECT_EQ(Events(), (std::vector<std::string>{"lose x", "focus b"}));
    // The signal carries the new focus alone; "x" or "?" here would mean it also fired for another
    // object.
    EXPECT_EQ(told, (std::vector<std::string>{"b"}));
    EXPECT_TRUE(b->options & kOptionFocus);
    GetDesktop().SetFocus(*b);
    EXPECT_EQ(told.size(), 1u) << "the same focus again tells nobody";
    // Moves the focus to the null object, so b is no longer the focus when its reference is
    // dropped in TearDown.
    GetDesktop().SetFocus(Null());
}
} // namespace
} // namespace RazTest
