/*
 * Drives widgets through their mouse, keyboard, focus, drag and style entry points and checks who
 * gets the resulting messages and which style ends up shown. A Receiver writes what reaches it to
 * a log shared by the whole parent chain, and a test arms it through `takes` and `onTake` before
 * calling the widget. The log is cleared between steps, so a comparison with Entry strings covers
 * the last step alone. The style tests build a small style tree with Styles and compare addresses,
 * since the widget must apply the very object that was stored.
 */
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/transition.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using WidgetInputTest = RazFixture;
using Log = std::vector<std::string>;

// Logs the messages that reach it, with the source's name, and answers as told.
class Receiver : public RAZ::Object
{
public:
    // Keeps a reference to the log, so the log must outlive the receiver; the tests declare it
    // first for that reason.
    Receiver(Log& log, std::string name) : log(log), name(std::move(name)) {}
    // Logs before deciding, so refused messages show up too. `onTake` runs before the answer is
    // returned and can write a reply into the message.
    bool OnMessage(RAZ::Object& source, Msg& message) override
    {
        const Receiver* from = dynamic_cast<Receiver*>(&source);
        log.push_back(name + "<" + std::to_string(message.key.value) + "<" + (from ? from->name : "?"));
        if (message.key == takes && onTake) onTake(message);
        return message.key == takes;
    }
    void OnSetStyle(const Style&) override { ++setStyles; }

    Log& log;
    std::string name;
    // Receivers refuse the messages sent here until a test sets this.
    Key takes{0u};
    // May stay empty: a taken message then carries no reply.
    std::function<void(Msg&)> onTake;
    int setStyles = 0;
};

Reference<Receiver> MakeReceiver(Log& log, const char* name)
{
    return Reference<Receiver>(new (*Strova::Detail::kStandardAllocator) Receiver(log, name));
}

// Must build the same text as Receiver::OnMessage: receiver, key value, source. With key value 7,
// P hearing from C gives "P<7<C".
std::string Entry(const char* at, Key key, const char* from) { return std::string(at) + "<" + std::to_string(key.value) + "<" + from; }

TEST_F(WidgetInputTest, APressReportsItsCaptureAndItsFollowUpsGoToTheHandler)
{
    Log log;
    auto parent = MakeReceiver(log, "P");
    auto child = MakeReceiver(log, "C");
    child->SetParent(*parent);
    EXPECT_EQ(child->OnMouseClick(0), 1u) << "nobody took it";
    log.clear();
    child->OnMouseRelease();
    EXPECT_TRUE(log.empty()) << "nothing remembered";

    // The child still refuses, so the press climbs to the parent, which becomes the remembered
    // handler.
    parent->takes = Keys::kMouseDown;
    EXPECT_EQ(child->OnMouseClick(1), 2u) << "taken without a reply";
    log.clear();
    // The parent takes only kMouseDown and refuses these messages, yet still gets them: they
    // follow the remembered press, not the answers. The first release ends that memory, so four
    // calls leave three entries.
    child->OnMouseDrag(Point{3, 4});
    child->OnMouseDrag(Point{5, 6});
    child->OnMouseRelease();
    child->OnMouseRelease();
    EXPECT_EQ(log, (Log{Entry("P", Keys::kMouseDrag, "C"), Entry("P", Keys::kMouseDrag, "C"),
                        Entry("P", Keys::kMouseUp, "C")}))
        << "drags and one release go to the parent, with the child as source";

    struct Case
    {
        // What the handler passes to EnableCapture; `reply` is what OnMouseClick must then return.
        // Declining both gives 1, the same result as a press nobody took.
        bool capture, incremental;
        u8 reply;
    };
    for (const Case& c : {Case{true, true, 3}, Case{false, false, 1}})
    {
        // Copies `c`, because the handler stays on the parent after this pass of the loop.
        parent->onTake = [c](Msg& m) { EnableCapture(m, c.capture, c.incremental); };
        EXPECT_EQ(child->OnMouseClick(0), c.reply);
    }
    // `takes` is still kMouseDown, so this handler sees the press made with 3, which IsClick
    // reports as 7.
    parent->onTake = [](Msg& m) { EXPECT_EQ(IsClick(m), 7u); };
    child->OnMouseClick(3);
}

TEST_F(WidgetInputTest, HoverMarksTheChainAndMovesWithThePointer)
{
    Log log;
    auto p = MakeReceiver(log, "P");
    auto a = MakeReceiver(log, "A");
    auto b = MakeReceiver(log, "B");
    a->SetParent(*p);
    b->SetParent(*p);
    // Taking the enter is what makes P the receiver of the later leave.
    p->takes = Keys::kMouseEnter;
    a->OnMouseEnter();
    EXPECT_TRUE(a->CheckState(RAZ::Object::kHover));
    EXPECT_TRUE(p->CheckState(RAZ::Object::kHover));
    // One entry for A and one for its parent.
    EXPECT_EQ(lib->hoverChain.GetSize(), 2u);

    log.clear();
    a->OnMouseLeave();
    EXPECT_FALSE(a->CheckState(RAZ::Object::kHover));
    EXPECT_FALSE(p->CheckState(RAZ::Object::kHover));
    EXPECT_EQ(log, (Log{Entry("P", Keys::kMouseLeave, "A")})) << "to whoever took the enter";
    // Entering the sibling marks the shared parent again but must not bring back A's mark.
    b->OnMouseEnter();
    EXPECT_TRUE(b->CheckState(RAZ::Object::kHover));
    EXPECT_TRUE(p->CheckState(RAZ::Object::kHover));
    EXPECT_FALSE(a->CheckState(RAZ::Object::kHover));
    b->OnMouseLeave();
    EXPECT_EQ(lib->hoverChain.GetSize(), 0u);
}

TEST_F(WidgetInputTest, KeysFocusAndDragsReachTheRightObject)
{
    Log log;
    auto p = MakeReceiver(log, "P");
    auto a = MakeReceiver(log, "A");
    auto b = MakeReceiver(log, "B");
    a->SetParent(*p);
    b->SetParent(*p);
    a->takes = Keys::kKeyDown;
    EXPECT_TRUE(a->OnKeyPress(System::kKeyTab, false));
    EXPECT_FALSE(b->OnKeyPress(System::kKeyTab, false));
    log.clear();
    // A takes only kKeyDown, yet the release reaches it because it took the press. The second
    // release finds no remembered press and sends nothing.
    a->OnKeyRelease(System::kKeyTab);
    a->OnKeyRelease(System::kKeyTab);
    EXPECT_EQ(log, (Log{Entry("A", Keys::kKeyUp, "A")})) << "one release, to the press handler";

    p->takes = Keys::kFocus;
    a->OnFocus();
    EXPECT_TRUE(a->CheckState(RAZ::Object::kFocused));
    log.clear();
    a->OnLoseFocus();
    EXPECT_FALSE(a->CheckState(RAZ::Object::kFocused));
    EXPECT_EQ(log, (Log{Entry("P", Keys::kLoseFocus, "A")}));

    // Drag questions go to the widget alone; a handler without `accept` accepts.
    struct Case
    {
        const char* what;
        bool takes;
        std::function<void(Msg&)> reply;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"handled without accept", true, nullptr, true},
        {"accept false", true, [](Msg& m) { Data::Detail::Setter<const bool>::Store(m, Keys::kAccept, false); }, false},
        {"unhandled", false, nullptr, false},
    };
    for (const Case& c : cases)
    {
        // With P refusing too, the "unhandled" case shows whether the question climbs: if it did,
        // P would add a second log entry.
        p->takes = Key(0u);
        a->takes = c.takes ? Keys::kDragOver : Key(0u);
        // Captures by reference, which holds because the handler is replaced on each pass and
        // again after the loop.
        a->onTake = [&](Msg& m) {
            EXPECT_EQ(IsDragDrop(m, Keys::kDragOver), b.Get());
            if (c.reply) c.reply(m);
        };
        log.clear();
        EXPECT_EQ(a->OnDragOver(*b), c.accepted) << c.what;
        EXPECT_EQ(log.size(), 1u) << "the parent is not asked";
    }
    const ObjectOf<int> data(5);
    a->takes = Keys::kDropExternal;
    a->onTake = [&](Msg& m) { EXPECT_EQ(static_cast<DropExternalMsg&>(m).Arg1().GetClass().GetTypeIndex(), data.GetClass().GetTypeIndex()); };
    EXPECT_TRUE(a->OnDropExternal(data));
}

// A base style with sub-styles, built by hand.
struct Styles
{
    Styles() : base(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("base"))) {}
    // The owner may itself be a sub-style, which is how a state is nested in another state.
    Style& Sub(Style& owner, Key state)
    {
        Style* sub = Style::CreateState(1.0f, state);
        Data::Detail::Setter<Style>::Store(owner, state, *sub);
        return *sub;
    }
    Reference<Style, false> base;
};

TEST_F(WidgetInputTest, StatesPickTheirSubStyleByPriority)
{
    Log log;
    Styles s;
    Style& hover = s.Sub(*s.base, RAZ::Object::kHover);
    Style& selected = s.Sub(*s.base, RAZ::Object::kSelected);
    auto w = MakeReceiver(log, "W");
    w->SetStyle(*s.base);

    w->SetState(RAZ::Object::kHover, 1000);
    // Setting a state that is already set keeps its first priority. Were 5000 taken over, hover
    // would outrank the 3000 given to selected below.
    w->SetState(RAZ::Object::kHover, 5000);
    // Asks for the state list by type with an empty key; `f` stays null if there is none, which
    // the assertion catches.
    const auto* list = static_cast<ObjectOf<Sequence<int, Key, StandardCompare, false>>*>(
        [&] { Strova::Object* f = nullptr; w->OnQueryObject(Address(ObjectOf<Sequence<int, Key, StandardCompare, false>>::GetTypeIndex(), Key()), f); return f; }());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetValue().GetSize(), 1u);
    EXPECT_EQ(list->GetValue().GetKey(0), 1000);
    EXPECT_EQ(&w->GetAppliedStyle(), &hover);

    w->SetState(RAZ::Object::kSelected, 3000);
    EXPECT_EQ(&w->GetAppliedStyle(), &selected) << "selected wins over hover";
    w->ClearState(RAZ::Object::kSelected);
    EXPECT_EQ(&w->GetAppliedStyle(), &hover);

    Styles n;
    Style& nestedHover = n.Sub(*n.base, RAZ::Object::kHover);
    Style& nested = n.Sub(nestedHover, RAZ::Object::kSelected);
    // Competes with the nested style: both are for selected, and the one inside the active hover
    // style must win.
    n.Sub(*n.base, RAZ::Object::kSelected);
    auto u = MakeReceiver(log, "U");
    u->SetStyle(*n.base);
    u->SetState(RAZ::Object::kHover, 1000);
    u->Select(true);
    EXPECT_EQ(&u->GetAppliedStyle(), &nested) << "nested in hover wins with both";

    // The state is recorded, but without a matching sub-style the widget is neither restyled nor
    // marked dirty.
    const int before = w->setStyles;
    w->dirty = 0;
    w->SetState(Key("used"), 4000);
    EXPECT_TRUE(w->CheckState(Key("used")));
    EXPECT_EQ(w->setStyles, before) << "no sub-style changes nothing";
    EXPECT_EQ(w->dirty, 0u);

    // Equal priorities: the one set first is looked up last and wins.
    Styles t;
    Style& one = t.Sub(*t.base, Key("one"));
    t.Sub(*t.base, Key("two"));
    auto v = MakeReceiver(log, "V");
    v->SetStyle(*t.base);
    v->SetState(Key("one"), 7);
    v->SetState(Key("two"), 7);
    EXPECT_EQ(&v->GetAppliedStyle(), &one);

    // Disabling is not counted: one Activate(true) undoes two Activate(false) calls.
    v->Activate(false);
    v->Activate(false);
    v->Activate(true);
    EXPECT_FALSE(v->CheckState(RAZ::Object::kDisabled));
}

TEST_F(WidgetInputTest, TransitionsStartOnlyForAPositiveFiniteTime)
{
    Log log;
    struct Case
    {
        float seconds;
        const char* curve; // null: none set
        bool played;
        Easing expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A missing or unknown curve name falls back to kEaseOutModerate. Negative, infinite, NaN and
    // zero times start no transition.
    const std::vector<Case> cases = {
        {0.25f, nullptr, true, kEaseOutModerate},  {0.25f, "ease-out", true, kEaseOutModerate},
        {0.25f, "bouncy", true, kEaseOutModerate}, {0.25f, "linear", true, kLinear},
        {0.25f, "ease-in-out", true, kEaseInOut},  {0.25f, "ease-in", true, kEaseInModerate},
        {-1.0f, nullptr, false, nullptr},           {inf, nullptr, false, nullptr},
        {std::nanf(""), nullptr, false, nullptr},   {0.0f, nullptr, false, nullptr},
    };
    for (const Case& c : cases)
    {
        Styles s;
        Style& hover = s.Sub(*s.base, RAZ::Object::kHover);
        Data::Detail::Setter<const float>::Store(*s.base, Key("transition"), c.seconds);
        if (c.curve) Data::Detail::Setter<const Key>::Store(*s.base, Key("transition-curve"), Key(c.curve));
        auto w = MakeReceiver(log, "W");
        w->SetStyle(*s.base);
        {
            // Puts the widget in hover with no blend running; the scope ends with the block, so
            // the change back to the base can animate.
            AnimationScope still(false);
            w->SetState(RAZ::Object::kHover, 1000);
        }
        EXPECT_EQ(w->shownStyle, &hover) << "with animations off at once";
        w->ClearState(RAZ::Object::kHover);
        // The applied style changes at once, even while `shownStyle` still points to the blend.
        EXPECT_EQ(&w->GetAppliedStyle(), s.base.Get());
        RAZ::Detail::Transition* t = RAZ::Detail::Transition::Find(*w);
        // Must be an assertion, since `t` is dereferenced below when a transition was expected.
        ASSERT_EQ(t != nullptr, c.played) << c.seconds;
        if (!c.played)
        {
            EXPECT_EQ(w->shownStyle, s.base.Get()) << "applied at once: " << c.seconds;
            continue;
        }
        EXPECT_EQ(w->shownStyle, t->transitionStyle.Get()) << "the blend shows until the transition ends";
        // The rate is the inverse of the time: 1 / 0.25 = 4.
        EXPECT_EQ(t->rate, 4.0f);
        EXPECT_EQ(t->curve, c.expected) << (c.curve ? c.curve : "none");
        t->OnSkip();
        EXPECT_EQ(w->shownStyle, s.base.Get());
    }
}

TEST_F(WidgetInputTest, ModifiersKeepOneEntryPerKey)
{
    auto w = Make();
    RAZ::Detail::CStyle& first = RAZ::Detail::CStyle::Create(lib->nullCStyle, 1.0f, 0.5f, RAZ::Detail::CStyle::kRenderAuto);
    // Keeps the first style alive after it is replaced, so its count can still be read. The
    // expected 1 is this reference alone.
    Reference<RAZ::Detail::CStyle> firstKeep(&first);
    RAZ::Detail::CStyle& second = RAZ::Detail::CStyle::Create(lib->nullCStyle, 1.0f, 0.25f, RAZ::Detail::CStyle::kRenderAuto);
    w->SetMod(Key("m"), first);
    w->SetMod(Key("m"), second);
    EXPECT_EQ(&w->SearchMod(Key("m")), &second);
    EXPECT_EQ(first.GetRetainCount(), 1u) << "the first is released";
    w->dirty = 0;
    // Clearing a key that has no entry leaves the widget unmarked, and looking it up yields the
    // shared null style.
    w->ClearMod(Key("absent"));
    EXPECT_EQ(w->dirty, 0u);
    EXPECT_EQ(&w->SearchMod(Key("absent")), &lib->nullCStyle);
    w->ClearMod(Key("m"));
    EXPECT_EQ(&w->SearchMod(Key("m")), &lib->nullCStyle);
}
} // namespace
} // namespace RazTest
