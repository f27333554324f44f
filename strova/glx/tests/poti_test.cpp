/*
 * Drives a Poti and a DragEdit through their mouse handlers and checks the value, the stored
 * objects and the transaction stages that reach a parent. The fixture holds the parent and one
 * control at a time, and the parent's handler collects what it hears in one shared list. Tests
 * clear that list when they want to see only the next step. The second fixture builds on the
 * first, puts a DragEdit in the poti's place and adds helpers that read its text and imitate
 * typing. Keyboard modifiers belong to the application object, so setup and teardown both reset
 * them.
 */
#include "strova/glx/behaviour.h"
#include "strova/glx/poti.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_app.h"

#include <cmath>
#include <cwchar>
#include <string>
#include <tuple>
#include <vector>

using namespace RazTest;

namespace
{
using Stages = std::vector<int>;

// A poti (or drag edit) under a parent that writes down the transaction stages it hears.
class PotiTest : public WindowedFixture
{
protected:
    void SetUp() override
    {
        WindowedFixture::SetUp();
        // A Shift left over from an earlier test would turn the drags here into the fine mode, so
        // the modifiers start at zero.
        System::OSX::App::Acquire().m_modifiers = 0;
        parent = Make().Get();
        SetEventHandler(*parent, Keys::kTransaction,
                        [this](RAZ::Object&, Msg& m)
                        {
                            stages.push_back(IsTransaction(m));
                            return true;
                        });
    }
    void TearDown() override
    {
        System::OSX::App::Acquire().m_modifiers = 0;
        // A test that destroys its poti clears the flag first, because there is nothing left to
        // detach then. Otherwise the control leaves the parent before both references are dropped
        // and the base fixture goes down.
        if (live) poti->Detach();
        poti = nullptr;
        parent = nullptr;
        WindowedFixture::TearDown();
    }
    // Holds the new control through a Poti reference but hands back its own type, so the derived
    // fixture shares this teardown. A second call replaces the reference to the earlier control,
    // which a looping test therefore detaches itself.
    template <class T = Poti> T& Place(T* made)
    {
        poti = Reference<Poti, false>(made);
        live = true;
        poti->SetParent(*parent);
        return *made;
    }
    Poti& MakePoti() { return Place(new (*Strova::Detail::kStandardAllocator) Poti(Key("data"))); }
    // A press, drag messages carrying the whole displacement since the press, and a release.
    void Drag(std::initializer_list<Point> deltas, bool shift = false)
    {
        // The assertion leaves only this helper, not the calling test, so a failed press shows up
        // again in the caller's later checks.
        ASSERT_EQ(poti->OnMouseClick(0), Core::kMouseCaptureIncremental);
        // Shift goes down after the press and comes up after the release, so the drag messages and
        // the release see it and the press does not.
        System::OSX::App::Acquire().m_modifiers = shift ? System::kModifierShift : 0;
        for (const Point& d : deltas)
            poti->OnMouseDrag(d);
        poti->OnMouseRelease();
        System::OSX::App::Acquire().m_modifiers = 0;
    }

    Reference<RAZ::Object, false> parent;
    Reference<Poti, false> poti;
    // True while poti holds a control that TearDown has to detach.
    bool live = false;
    // Stages in the order heard: 0 begins, 1 performs, 2 ends, 3 cancels. A plain drag with two
    // changes reads 0, 1, 1, 2.
    Stages stages;
};

TEST_F(PotiTest, ANewPotiPublishesItsValueUnderItsKey)
{
    Poti& p = MakePoti();
    EXPECT_FALSE(p.circular);
    EXPECT_EQ(p.sensitivity, 128.0f);
    EXPECT_EQ(p.step, 0.0f);
    EXPECT_EQ(p.GetDefault(), 0.0f);
    // The low four bits of the layout flags hold the flow, so the other bits are masked off before
    // comparing.
    EXPECT_EQ(p.layoutData.layoutFlags & 0x0F, kFlowY) << "the drag axis is y";
    EXPECT_EQ(p.GetMouseCursor(), 8);
    // The lookup by type and key must give the address of the member itself, not of a copy, so
    // that whoever finds it shares the poti's value.
    EXPECT_EQ(Stored(p, Address(Value::GetTypeIndex(), Key("data"))), &p.value);
    // The property calls, with the sensitivity kept at 1 or more.
    ObjectOf<u8> on(1);
    p(Key("SetCircular"), on);
    EXPECT_TRUE(p.circular);
    ObjectOf<float> tiny(0.25f);
    p(Key("SetSensitivity"), tiny);
    EXPECT_EQ(p.sensitivity, 1.0f);
}

// The result of SetRange speaks for the two ends only. A new step with the same ends is stored,
// yet the call returns false.
TEST_F(PotiTest, SetRangeAlwaysTakesTheStepAndClampsValueAndOrigin)
{
    Poti& p = MakePoti();
    EXPECT_FALSE(p.SetRange(0.0f, 1.0f, 0.5f)) << "same ends";
    EXPECT_EQ(p.step, 0.5f);
    ASSERT_TRUE(p.SetValue(0.75f));
    EXPECT_FALSE(p.SetValue(0.75f));
    // The value 0.75 lies above the new top and drops to 0.5. The origin 0 still fits, and its
    // normalised place is (0 + 2) / 2.5 = 0.8.
    EXPECT_TRUE(p.SetRange(-2.0f, 0.5f, 0.0f));
    EXPECT_EQ(p.GetValue(), 0.5f);
    EXPECT_EQ(p.value.GetOrigin(), 0.0f) << "0 clamped into the range";
    EXPECT_FLOAT_EQ(p.value.GetNormalisedOrigin(), 0.8f);
    // Both the value 0.5 and the origin 0 lie below the new bottom, so both rise to 1.
    EXPECT_TRUE(p.SetRange(1.0f, 3.0f, 0.0f));
    EXPECT_EQ(p.value.GetOrigin(), 1.0f);
    EXPECT_EQ(p.GetValue(), 1.0f);
    EXPECT_TRUE(stages.empty()) << "setters send no transaction";
}

// The drag model: per message the accumulator moves by range * direction * (previous - z) / s,
// s 30 times larger with Shift, clamped to the range.
TEST_F(PotiTest, DraggingMovesTheValueRelativelyWithAFineMode)
{
    struct Case
    {
        bool shift;
        Point delta;
        bool xAxis;
        float expect;
    };
    // With a range of 1 and a sensitivity of 128, 64 units up give 64 / 128 = 0.5, and Shift
    // divides that by 30. Moving 32 down from 0 stays clamped at 0. On the x axis moving right
    // counts as up: 32 / 128 = 0.25.
    const Case cases[] = {
        {false, Point(0.0f, -64.0f), false, 0.5f},
        {true, Point(0.0f, -64.0f), false, 0.5f / 30.0f},
        {false, Point(0.0f, 32.0f), false, 0.0f},
        {false, Point(32.0f, 0.0f), true, 0.25f},
    };
    for (const Case& c : cases)
    {
        // A new poti for each case starts at 0 again, which the expected values count on.
        Poti& p = MakePoti();
        if (c.xAxis) p.SetFlow(kFlowX);
        stages.clear();
        // Half the way and then the whole way, both measured from the press. Adding the two
        // messages up would give one and a half times the expected value. Each of them changes the
        // value, hence two performs.
        Drag({Point(c.delta.x * 0.5f, c.delta.y * 0.5f), c.delta}, c.shift);
        EXPECT_FLOAT_EQ(p.GetValue(), c.expect) << c.shift << " " << c.delta.x << "," << c.delta.y;
        // No change, no transaction.
        EXPECT_EQ(stages, c.expect != 0.0f ? (Stages{0, 1, 1, 2}) : Stages{});
        // Takes this poti off the parent before the next pass replaces the fixture's reference to
        // it.
        poti->Detach();
    }
}

// The value 0.3 sits 0.05 above the step at 0.25, and a snapped drag keeps that 0.05. The values
// it can reach are therefore 0.05 + k * 0.25 and not the bare multiples of the step.
TEST_F(PotiTest, SnappingKeepsThePressOffsetAfterTheFirstMessage)
{
    Poti& p = MakePoti();
    p.SetRange(0.0f, 2.0f, 0.25f);
    p.SetValue(0.3f);
    p.SetSensitivity(256.0f);
    ASSERT_EQ(p.OnMouseClick(0), Core::kMouseCaptureIncremental);
    p.OnMouseDrag(Point(0.0f, -10.0f));
    EXPECT_FLOAT_EQ(p.GetValue(), 0.3f + 20.0f / 256.0f) << "the first message moves freely";
    float unsnapped = 0.3f + 20.0f / 256.0f;
    for (float z : {-30.0f, -45.0f, -80.0f})
    {
        p.OnMouseDrag(Point(0.0f, z));
        // Computed from the press each time, since snapping must not feed back into the
        // accumulator. At -30 this is 0.3 + 60 / 256 = 0.534, nearest to step 2, so the value is
        // 0.5 + 0.05 = 0.55. At -80 it is 0.925, step 4, so 1.05.
        unsnapped = 0.3f + (-z) * 2.0f / 256.0f;
        const float expect = std::nearbyint(unsnapped / 0.25f) * 0.25f + 0.05f;
        EXPECT_NEAR(p.GetValue(), expect, 1e-6f) << z;
        const float k = (p.GetValue() - 0.05f) / 0.25f;
        EXPECT_NEAR(k, std::nearbyint(k), 1e-4f) << "on 0.05 + k * 0.25";
    }
    p.OnMouseRelease();
    // With Shift nothing snaps.
    p.SetValue(0.3f);
    // The step is still 0.25 here, so a snapped result would be far from the expected 0.3 +
    // 0.0078.
    Drag({Point(0.0f, -10.0f), Point(0.0f, -30.0f)}, true);
    EXPECT_NEAR(p.GetValue(), 0.3f + 60.0f / (256.0f * 30.0f), 1e-6f);
}

// From 0.9 the first message would lead to 1.4, and the accumulator is cut to 1. The way back from
// -128 to -115.2 is 12.8 units, or 12.8 / 128 = 0.1, which gives 0.9. Without the cut the sum
// would stand at 1.8 and the value would still stick at 1.
TEST_F(PotiTest, TheAccumulatorStopsAtAnEndSoReversingMovesAtOnce)
{
    Poti& p = MakePoti();
    p.SetValue(0.9f);
    ASSERT_EQ(p.OnMouseClick(0), Core::kMouseCaptureIncremental);
    p.OnMouseDrag(Point(0.0f, -64.0f));
    EXPECT_EQ(p.GetValue(), 1.0f);
    p.OnMouseDrag(Point(0.0f, -128.0f));
    EXPECT_EQ(p.GetValue(), 1.0f);
    p.OnMouseDrag(Point(0.0f, -115.2f));
    EXPECT_NEAR(p.GetValue(), 0.9f, 1e-5f) << "back down by 12.8 units from the end";
    p.OnMouseRelease();
    // Three messages but two performs: the second one left the value at 1 and sent nothing.
    EXPECT_EQ(stages, (Stages{0, 1, 1, 2}));
}

TEST_F(PotiTest, ADoubleClickResetsToTheDefaultUnlessSomeoneHandlesIt)
{
    Poti& p = MakePoti();
    p.SetDefault(2.0f);
    p.SetValue(0.25f);
    EXPECT_EQ(p.OnMouseClick(2), Core::kMouseCaptureClick);
    EXPECT_EQ(p.GetValue(), 1.0f) << "the default clamped into the range";
    // The reset is a whole transaction of its own, begun, performed and ended inside the one
    // click.
    EXPECT_EQ(stages, (Stages{0, 1, 2}));
    stages.clear();
    p.OnMouseClick(2);
    EXPECT_TRUE(stages.empty()) << "already at the default";

    p.SetValue(0.25f);
    // A handler that returns true takes the double click, and the poti then leaves its value
    // alone.
    SetEventHandler(*parent, Key("DoubleClick"), [](RAZ::Object&, Msg&) { return true; });
    p.OnMouseClick(2);
    EXPECT_EQ(p.GetValue(), 0.25f);
    EXPECT_TRUE(stages.empty());
}

TEST_F(PotiTest, ARightClickGoesToTheAncestorsFirst)
{
    Poti& p = MakePoti();
    p.SetValue(0.5f);
    int heard = 0;
    SetEventHandler(*parent, Keys::kMouseDown,
                    [&](RAZ::Object&, Msg& m)
                    {
                        // Counts the message only if it says that the secondary button was
                        // pressed; a missing argument reads as false.
                        heard += ReadArgument<bool>(m, Keys::kRmb, false);
                        return true;
                    });
    EXPECT_EQ(p.OnMouseClick(1), Core::kMouseCaptureClick);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(p.GetValue(), 0.5f) << "a context menu took it";

    // An empty handler takes the earlier one away. Nobody claims the click now, so the poti falls
    // back to its default of 0 in a full transaction.
    SetEventHandler(*parent, Keys::kMouseDown, {});
    p.OnMouseClick(1);
    EXPECT_EQ(p.GetValue(), 0.0f);
    EXPECT_EQ(stages, (Stages{0, 1, 2}));
}

TEST_F(PotiTest, DestroyingAPotiDuringADragEndsTheTransaction)
{
    Poti& p = MakePoti();
    // Listens on the poti itself, because the parent is out of reach once the poti is detached.
    // The 10 marks these entries, and returning false lets the message travel on to the parent.
    SetEventHandler(p, Keys::kTransaction,
                    [this](RAZ::Object&, Msg& m)
                    {
                        stages.push_back(10 + IsTransaction(m));
                        return false;
                    });
    ASSERT_EQ(p.OnMouseClick(0), Core::kMouseCaptureIncremental);
    p.OnMouseDrag(Point(0.0f, -10.0f));
    p.Detach();
    // Cleared after the detach, so that the list holds only what the destruction sends: the end
    // stage, 10 + 2 = 12.
    stages.clear();
    // Must be cleared before the reference goes, or TearDown would call Detach through a null
    // reference.
    live = false;
    poti = nullptr;
    EXPECT_EQ(stages, (Stages{12}));
}

TEST_F(PotiTest, ACircularPotiIsHitOnlyInsideItsCircle)
{
    // The rectangle's position plays no part: the point counts from its corner, otherwise 20, 20
    // would lie far outside a rectangle that starts at 100, 100.
    EXPECT_TRUE(RAZ::Detail::InsideCircle(Rect(100.0f, 100.0f, 40.0f, 10.0f), Point(20.0f, 20.0f))) << "own coordinates";
    EXPECT_FALSE(RAZ::Detail::InsideCircle(Rect(0.0f, 0.0f, 40.0f, 40.0f), Point(2.0f, 2.0f)));
    EXPECT_TRUE(RAZ::Detail::InsideCircle(Rect(0.0f, 0.0f, 40.0f, 40.0f), Point(20.0f, 0.0f))) << "on the circle";

    Poti& p = MakePoti();
    // The mouse position is given to the window, so the parent has to hang in it. The centre then
    // adds up as 10 + 5 + 20 = 35 on both axes.
    parent->SetParent(*window->container);
    parent->SetPosition(Point(10.0f, 10.0f));
    p.Core::Object::SetRect(Rect(5.0f, 5.0f, 40.0f, 40.0f));
    // The centre lies at 35, 35 of the window; a hit radius narrows the circle about it.
    for (const auto& [circular, radius, pointer, code] :
         {std::tuple{true, 0.0f, Point(17.0f, 17.0f), 0}, std::tuple{true, 0.0f, Point(35.0f, 35.0f), 1},
          std::tuple{false, 0.0f, Point(17.0f, 17.0f), 1}, std::tuple{true, 0.0f, Point(52.0f, 35.0f), 1},
          std::tuple{true, 10.0f, Point(52.0f, 35.0f), 0}, std::tuple{true, 10.0f, Point(35.0f, 26.0f), 1},
          std::tuple{true, 10.0f, Point(35.0f, 24.0f), 0}, std::tuple{false, 10.0f, Point(52.0f, 35.0f), 1}})
    {
        // The corner point 17, 17 is 18 off on each axis, about 25.5 from the centre and so
        // outside the radius of 20, though inside the rectangle. With a hit radius of 10, a
        // distance of 9 hits and 11 misses. A poti that is not circular ignores the radius.
        p.SetCircular(circular);
        p.hitRadius = radius;
        window->SetMousePosition(pointer);
        EXPECT_EQ(p.OnMouseOver(0, 0), code) << circular << " r " << radius << " at " << pointer.x << ", " << pointer.y;
    }
    // TearDown detaches only the poti, so the parent is taken out of the window here.
    parent->Detach();
}
} // namespace

namespace
{
class DragEditTest : public PotiTest
{
protected:
    DragEdit& MakeEdit() { return Place(new (*Strova::Detail::kStandardAllocator) DragEdit()); }
    static std::string Shown(DragEdit& e)
    {
        // Brings the edit up to date before reading, so that a changed value or format has reached
        // the text. The copy narrows each wide character to a char, which is enough for the plain
        // ASCII texts used here.
        RAZ::Detail::UpdateNow(e);
        return std::string(e.text.value.GetData(), e.text.value.GetData() + e.text.value.GetSize());
    }
    // Typing lasts as long as a behaviour is stored in the edit under the text editing key.
    static bool Typing(DragEdit& e)
    {
        return Stored(e, Address(Data::Detail::TypeIndexOf<RAZ::Detail::AbstractBehaviour>(), RAZ::Detail::kTextEditKey));
    }
    // What the text editing behaviour sends on Return (2) or Escape (3) once the user typed.
    static void Type(DragEdit& e, const wchar_t* typed, Transaction last)
    {
        // The text goes in before the messages, because the edit reads it when the last one
        // arrives.
        e.text.SetValue(Array<wchar_t>(ArrayViewOfType<const wchar_t>(typed)));
        TransactionMsg::Emit(e, kTransactionBegin, 0);
        TransactionMsg::Emit(e, kTransactionPerform, 0);
        TransactionMsg::Emit(e, last, 0);
    }
};

TEST_F(DragEditTest, TheFormatsRoundInFloatBeforePrinting)
{
    DragEdit& e = MakeEdit();
    EXPECT_EQ(Stored(e, Address(Value::GetTypeIndex(), Key())), &e.value) << "the empty key";
    EXPECT_EQ(Stored(e, Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key())), &e.text);
    // Makes room for 2.6 and -1.26, which the starting range of 0 to 1 would clamp.
    e.SetRange(-10.0f, 10.0f, 0.0f);
    // 0.0015 x 999.99994 is 1.4999999 in float, taken to 1: a plain 1000 would give 0.002.
    for (const auto& [decimals, value, shown] :
         {std::tuple{3u, 0.0015f, "0.001"}, std::tuple{9u, 0.0015f, "0.001"}, std::tuple{0u, 2.6f, "3"},
          std::tuple{1u, -1.26f, "-1.3"}, std::tuple{2u, 1.23456f, "1.23"}})
    {
        // Nine decimals print the same as three, so a large request gives no longer text.
        e.SetPrecision(decimals);
        e.SetValue(value);
        EXPECT_EQ(Shown(e), shown) << decimals << " " << value;
    }
    // The first function turns the value into text and replaces the number format; the second
    // turns typed text back into a value.
    e.SetTextConverter([](float) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"knob")); },
                       [](const Array<wchar_t>&) { return 0.0f; });
    EXPECT_EQ(Shown(e), "knob");
}

// The number passed to SetSensitivity is a factor on the size of the range, 2 until it is set. For
// -5 to 15 the size is 20, so the field holds 40, and with a factor of 3 it holds 60.
TEST_F(DragEditTest, SensitivityFollowsTheRangeSize)
{
    DragEdit& e = MakeEdit();
    EXPECT_TRUE(e.SetRange(-5.0f, 15.0f, 1.0f));
    EXPECT_EQ(e.sensitivity, 40.0f) << "twice the range";
    e.SetSensitivity(3.0f);
    EXPECT_EQ(e.sensitivity, 60.0f);
    EXPECT_EQ(e.step, 1.0f);
    EXPECT_FALSE(e.SetRange(-5.0f, 15.0f, 0.0f));
    EXPECT_EQ(e.sensitivity, 60.0f);
    // Disabling clears the two low mouse bits together with setting the state, and enabling has to
    // restore both.
    e.Enable(false);
    EXPECT_EQ(e.mouse & 3, 0);
    EXPECT_TRUE(e.CheckState(RAZ::Object::kDisabled));
    e.Enable(true);
    EXPECT_EQ(e.mouse & 3, 3);
    EXPECT_FALSE(e.CheckState(RAZ::Object::kDisabled));
}

TEST_F(DragEditTest, ADragShowsTheNewValueAndOwnersHearIt)
{
    DragEdit& e = MakeEdit();
    e.SetPrecision(2);
    e.SetRange(0.0f, 4.0f, 0.0f);
    // Twice the range's size runs through it: 3 units up move by 3 / 2.
    Drag({Point(0.0f, -1.0f), Point(0.0f, -3.0f)});
    EXPECT_EQ(Shown(e), "1.50");
    EXPECT_EQ(stages, (Stages{0, 1, 1, 2}));
}

TEST_F(DragEditTest, ReturnAppliesTheTypedTextClampedAndEscapeSendsNothing)
{
    DragEdit& e = MakeEdit();
    e.SetRange(0.5f, 2.0f, 0.0f);
    e.SetValue(1.5f);
    e.OnMouseClick(2);
    EXPECT_TRUE(Typing(e));
    EXPECT_EQ(e.GetValue(), 1.5f) << "the double click starts typing, no reset";
    EXPECT_TRUE(stages.empty());

    // "abc" reads as 0, clamped into 0.5..2.
    Type(e, L"abc", kTransactionEnd);
    EXPECT_FALSE(Typing(e));
    EXPECT_EQ(e.GetValue(), 0.5f);
    // Type sends three messages from the edit as well, and the edit keeps those to itself. The
    // parent hears just the one transaction that the change from 1.5 to 0.5 causes.
    EXPECT_EQ(stages, (Stages{0, 1, 2})) << "only the typed change";
    // No precision was set, and the edit prints no decimals then, so 0.5 shows as 0.
    EXPECT_EQ(Shown(e), "0");

    stages.clear();
    e.OnMouseClick(2);
    Type(e, L"1.75", kTransactionCancel);
    EXPECT_FALSE(Typing(e));
    EXPECT_EQ(e.GetValue(), 0.5f);
    EXPECT_TRUE(stages.empty());

    // A typed value equal to the value sends nothing either.
    e.OnMouseClick(2);
    Type(e, L"0.5", kTransactionEnd);
    EXPECT_TRUE(stages.empty());
}

// An entry that leaves the value where it is (unreadable text at the bottom end, a number past
// an end, the same number written otherwise) must not leave the typed text standing for it.
TEST_F(DragEditTest, AnEntryThatKeepsTheValueShowsTheValueAgain)
{
    DragEdit& e = MakeEdit();
    e.SetPrecision(1);
    e.SetRange(0.5f, 2.0f, 0.0f);
    for (const auto& [value, typed, last, shown] :
         {std::tuple{0.5f, L"abc", kTransactionEnd, "0.5"}, std::tuple{2.0f, L"5000", kTransactionEnd, "2.0"},
          std::tuple{1.5f, L"1.50", kTransactionEnd, "1.5"}, std::tuple{1.5f, L"1.75", kTransactionCancel, "1.5"}})
    {
        // A known value first, so the text has a form to return to. After typing 5000 at 2.0 the
        // clamped result is again 2.0, and only a fresh print brings the text back from 5000.
        e.SetValue(value);
        EXPECT_EQ(Shown(e), shown);
        stages.clear();
        e.OnMouseClick(2);
        ASSERT_TRUE(Typing(e));
        Type(e, typed, last);
        EXPECT_FALSE(Typing(e));
        EXPECT_EQ(e.GetValue(), value);
        EXPECT_TRUE(stages.empty()) << "nothing changed";
        EXPECT_EQ(Shown(e), shown) << "after typing " << std::string(typed, typed + wcslen(typed));
    }
}
} // namespace
