/*
 * Drives style transitions through state changes on one object and steps them with a fixed tick.
 * SetUp builds a black base style with a red hover sub-style and a 0.25 second transition, so the
 * red channel of the blend reads directly as the curve's value. A state change stores a Transition
 * on the object, which shows a blended style until its position reaches 1 and then the target. The
 * tests cover timing, reversal, interruption by a third style, layer lists and the class record.
 */
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/transition.h"
#include "testing/allocation_guard.h"

#include <cmath>

namespace RazTest
{
namespace
{
using RAZ::Detail::Transition;
using RAZ::Object;

struct TransitionTest : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        base = new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("base"));
        hover = Sub(*base, Object::kHover);
        Data::Detail::Setter<const float>::Store(*base, Key("transition"), 0.25f);
        Colour(*hover, {255, 0, 0});
        Colour(*base, {0, 0, 0});
        w = Make();
        w->SetStyle(*base);
    }
    void TearDown() override
    {
        // The object goes before the style it shows, and both before the base fixture is torn
        // down.
        w = Reference<RAZ::Object, false>();
        base = Reference<Style, false>();
        AnimFixture::TearDown();
    }
    static Style* Sub(Style& owner, Key state)
    {
        // The owner holds the sub-style once it is stored; the returned pointer is good for as
        // long as the owner keeps it.
        Style* sub = Style::CreateState(1.0f, state);
        Data::Detail::Setter<Style>::Store(owner, state, *sub);
        return sub;
    }
    // A holder of its own: a sub-style's setter would write into the parent's.
    static void Colour(Style& s, Array<float> rgb)
    {
        Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(std::move(rgb)));
        s.OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("bg-colour")), std::move(value));
    }
    static void Curve(Style& s, const char* word)
    {
        Array<char> text;
        for (const char* c = word; *c; ++c)
            text.Push(*c);
        Data::Detail::Setter<Array<char>>::Store(s, Key("transition-curve"), text);
    }
    // Dereferences the lookup unchecked, so call it only after a state change has stored a
    // transition.
    Transition& Running() { return *Transition::Find(*w); }
    float Red() { return Running().blend->backgroundColour.r; }

    Reference<Style, false> base;
    Style* hover = nullptr;
    Reference<RAZ::Object, false> w;
};

TEST_F(TransitionTest, TheStateChangeItselfShowsTheBlend)
{
    w->SetState(Object::kHover, 0);
    Transition* t = Transition::Find(*w);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w->shownStyle, t->transitionStyle.Get()) << "inside the SetState call";
    EXPECT_EQ(t->position, 0.0f);
    EXPECT_FLOAT_EQ(Red(), 0.0f) << "one step at the start position";
    EXPECT_EQ(t->blend->properties & RAZ::Detail::CStyle::kPropBgColour, RAZ::Detail::CStyle::kPropBgColour);
    Tick();
    // A tick moves the position by 4/30, since 1/30 of a second is divided by 0.25. Ease-out is 1
    // - (1 - p)^2, which gives about 0.249 here.
    EXPECT_NEAR(Red(), 1.0f - (1.0f - 4.0f / 30.0f) * (1.0f - 4.0f / 30.0f), 1e-5f) << "ease-out by default";
}

TEST_F(TransitionTest, ItEndsOnTheTickThatReachesItsTime)
{
    w->SetState(Object::kHover, 0);
    Transition& t = Running();
    // Seven ticks reach 28/30, just short of the end; the eighth passes 1 and the position is
    // clamped to it.
    for (int i = 1; i <= 7; ++i)
    {
        Tick();
        EXPECT_EQ(w->shownStyle, t.transitionStyle.Get()) << i;
    }
    Tick();
    EXPECT_EQ(w->shownStyle, hover) << "the 8th tick shows the target, no blend";
    EXPECT_EQ(t.position, 1.0f);
    EXPECT_EQ(Transition::Find(*w), &t) << "the finished transition stays stored";
    // The active count is checked one tick after the end, not on the finishing tick itself.
    Tick();
    EXPECT_EQ(Animation::GetNumActive(), 0u);
}

TEST_F(TransitionTest, GoingBackStartsWhereTheCurveGivesTheComplement)
{
    struct Row
    {
        const char* curve;
        float runningPosition, running, start;
    };
    // The position where ease-out gives 0.25: 1 - (1 - p)^2 = 0.25 has the solution p = 1 -
    // sqrt(0.75).
    const float fast = 1.0f - std::sqrt(0.75f);
    // The new start p solves curve(p) = 1 - curve(old position). For ease-out at 0.25 this is 1 -
    // (1 - p)^2 = 0.75, so p = 0.5; for ease-in it is p^2 = 0.75.
    for (const Row& r : {Row{nullptr, fast, 0.25f, 0.5f}, Row{"ease-in-out", 0.25f, 0.1f, 0.75f},
                         Row{"linear", 0.25f, 0.25f, 0.75f}, Row{"ease-in", 0.5f, 0.25f, std::sqrt(0.75f)}})
    {
        if (r.curve) Curve(*base, r.curve);
        w->SetState(Object::kHover, 0);
        Transition& first = Running();
        // The reversal replaces the stored transition; this reference keeps the old one alive for
        // the checks on it below.
        Reference<Transition> keep(&first);
        // Position is time divided by 0.25, so a quarter of the wanted position is the time to
        // pass in.
        Tick(r.runningPosition / 4.0f);
        ASSERT_NEAR(first.curve(first.position), r.running, 1e-5f) << (r.curve ? r.curve : "none");
        const float before = Red();
        w->ClearState(Object::kHover);
        Transition& second = Running();
        ASSERT_NE(&second, &first);
        EXPECT_NEAR(second.position, r.start, 1e-5f) << (r.curve ? r.curve : "none");
        // At a curve value of 0.25 red is 0.25. The way back runs from red 1 to 0 and starts at
        // 0.75, which gives 0.25 again.
        EXPECT_NEAR(Red(), before, 1e-5f) << "no jump in the drawing";
        EXPECT_EQ(first.position, 1.0f);
        EXPECT_EQ(first.apply, &Transition::Nothing);
        // Ten ticks cover 40/30 of the range, enough to finish from any start in the table and
        // leave the base style shown for the next row.
        for (int i = 0; i < 10; ++i)
            Tick();
        EXPECT_EQ(w->shownStyle, base.Get());
    }
}

TEST_F(TransitionTest, AThirdStyleStopsTheRunningOneWithoutItsTarget)
{
    Style* selected = Sub(*base, Object::kSelected);
    Colour(*selected, {0, 0, 255});
    // The blue stored for the new sub-style must not have leaked into the base, or the blend would
    // start from the wrong colour.
    ASSERT_EQ(RAZ::Detail::CompiledStyle(*base).backgroundColour.b, 0.0f);
    w->SetState(Object::kHover, 0);
    Tick();
    Reference<Transition> first(&Running());
    w->SetState(Object::kSelected, 3000);
    Transition& second = Running();
    EXPECT_EQ(second.blend->from.Get(), &RAZ::Detail::CompiledStyle(*hover)) << "from where the first was heading";
    // With the first curve at about 0.249 the start is 1 - sqrt(0.249), about 0.501, the same rule
    // as for going back.
    EXPECT_NEAR(second.position, 1.0f - std::sqrt(first->curve(4.0f / 30.0f)), 1e-5f) << "the complement rule";
    for (int i = 0; i < 12; ++i)
    {
        Tick();
        EXPECT_NE(w->shownStyle, hover) << i;
    }
    EXPECT_EQ(w->shownStyle, selected);
}

TEST_F(TransitionTest, OnlyTheSlotWhoseListsDifferGetsAMorphLayer)
{
    auto layers = [](std::initializer_list<const char*> texts) {
        Array<Array<char>> list;
        for (const char* t : texts)
        {
            Array<char> text;
            for (const char* c = t; *c; ++c)
                text.Push(*c);
            list.Push(std::move(text));
        }
        return list;
    };
    // Hover's list is stored before the base has one, because a sub-style's setter would write
    // into a list it finds in the parent.
    Data::Detail::Setter<Array<Array<char>>>::Store(*hover, Key("fg"), layers({"Fill(colour: 3)", "Fill(colour: 4)"}));
    Data::Detail::Setter<Array<Array<char>>>::Store(*base, Key("bg"), layers({"Fill(colour: 1)"}));
    Data::Detail::Setter<Array<Array<char>>>::Store(*base, Key("fg"), layers({"Fill(colour: 2)"}));
    w->SetState(Object::kHover, 0);
    const auto& blend = *Running().blend;
    const auto& from = RAZ::Detail::CompiledStyle(*base);
    // One layer against two becomes a single morph layer in the slot, not one blend layer per
    // entry.
    ASSERT_EQ(blend.foreground.GetSize(), 1u);
    EXPECT_TRUE(blend.foreground[0]->stateful) << "the morph layer";
    EXPECT_EQ(blend.background.GetSize(), from.background.GetSize());
    for (u32 i = 0; i < blend.background.GetSize(); ++i)
        EXPECT_EQ(blend.background[i].Get(), from.background[i].Get()) << "the background list is inherited: kept";
    EXPECT_TRUE(blend.rendererBits & RAZ::Detail::CStyle::kRendererState);
}

TEST_F(TransitionTest, ATickOfATransitionAllocatesNothingItself)
{
    w->SetState(Object::kHover, 0);
    Transition& t = Running();
    Testing::AllocationGuard guard;
    // Process is called directly and the guard starts after the state change, so neither the
    // set-up nor the clock's own work is counted.
    EXPECT_TRUE(t.Process(kTick));
    EXPECT_EQ(guard.GetCount(), 0u);
}

TEST_F(TransitionTest, TheClassRecord)
{
    EXPECT_STREQ(Transition::kObjectType.name, "Transition");
    // The key is written out as a number, so a changed key fails here even when lookup and record
    // still agree with each other.
    EXPECT_EQ(Transition::kObjectType.key.value, 351685456u);
    EXPECT_EQ(Transition::kObjectType.parent, &Animation::kObjectType);
    EXPECT_EQ(Strova::Detail::FindClass(Key(351685456u)), &Transition::kObjectType) << "registered at start-up";
}
} // namespace
} // namespace RazTest
