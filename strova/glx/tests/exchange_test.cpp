/*
 * An exchange replaces one child of a container by another: the old child is detached at once, the
 * new one takes its place unseen, and two snapshots slide and fade until the new child is shown.
 * The tests check positions, opacities and child order during and after that. A second group
 * covers the focus highlight, which plays on a marked object when focus enters it by key and
 * stores its animation on that object, next to a running exchange if there is one. The last test
 * swaps children within and across parents.
 */
#include "strova/glx/exchange.h"
#include "strova/glx/message.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"

#include <cmath>

namespace RazTest
{
namespace
{
using RAZ::Detail::ObjectRefObject;

struct ExchangeTest : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        // The flag is global, so its old value is put back in TearDown. It is forced on here so
        // that the result does not depend on what the test machine can render.
        saved = RAZ::Detail::g_canrendertotexture;
        RAZ::Detail::g_canrendertotexture = true;
    }
    void TearDown() override
    {
        RAZ::Detail::g_canrendertotexture = saved;
        AnimFixture::TearDown();
    }
    bool saved = false;
    // Lists the children in sibling order, which the tests compare. The unchecked cast relies on
    // each child being a RAZ::Object.
    static std::vector<RAZ::Object*> Children(RAZ::Object& parent)
    {
        std::vector<RAZ::Object*> out;
        for (Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
            out.push_back(static_cast<RAZ::Object*>(c));
        return out;
    }
    static Reference<Sized> MakeSized(Size natural)
    {
        return Reference<Sized>(new (*Strova::Detail::kStandardAllocator) Sized(natural));
    }
    // The upper 32 bits of an entry's key hold the type and the lower ones tell entries of that
    // type apart, so the shift counts animations under whatever counter they were stored.
    static int ScenesOn(const RAZ::Object& o)
    {
        int n = 0;
        for (const auto& entry : o.GetEntries())
            if ((entry.key.value >> 32) == RunTimeTypeIndex<RAZ::Animation>::value) ++n;
        return n;
    }
    // Cubic ease-out: fast at first, so half the time gives 1 - 0.125 = 0.875 of the way.
    static float Faster(float x) { return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x); }
};

TEST_F(ExchangeTest, TheSlideDistanceOffsetAndDurationFollowTheContainer)
{
    struct Row
    {
        float height, d, offset;
    };
    for (const Row& r : {Row{600.0f, 192.0f, 24.0f}, Row{100.0f, 50.0f, 6.0f}})
    {
        auto c = Make();
        c->SetFlow(RAZ::kFlowY);
        c->SetRect(Rect(0, 0, 200, r.height));
        auto o = MakeSized(Size(50, 20)), n = MakeSized(Size(60, 30));
        o->SetParent(*c);
        RAZ::Detail::UpdateNow(*c);
        const Point oldAt = o->position;
        RAZ::Detail::Exchange<RAZ::Detail::YAxis>(*c, *o, *n, true);
        // The order is the old snapshot, the new child, the fresh snapshot. The fresh one is last
        // and starts r.d below the place where the new child already lies.
        const auto kids = Children(*c);
        ASSERT_EQ(kids.size(), 3u);
        RAZ::Object& oldShot = *kids[0];
        RAZ::Object& freshShot = *kids[2];
        EXPECT_EQ(kids[1], n.Get());
        EXPECT_EQ(&o->GetParent(), &Null());
        EXPECT_FLOAT_EQ(GetOpacity(*n, Key()), 0.0f) << "in place but invisible";
        const float start = n->position.y + r.d;
        EXPECT_EQ(freshShot.position.y, start) << r.height;
        Tick();
        // The slide runs at 768 units a second: 192 units take 0.25 s, 50 take about 0.065 s.
        const float t = kTick / (r.d / 768.0f + 0.0001f);
        // Positions are rounded to whole units, so the expected values are too. Both snapshots
        // move with the same easing, but the fresh one fades in with the cube of t and the old one
        // fades out evenly.
        EXPECT_EQ(oldShot.position.y, std::nearbyint(oldAt.y - r.offset * Faster(t))) << r.height;
        EXPECT_EQ(freshShot.position.y, std::nearbyint(start + (n->position.y - start) * Faster(t))) << r.height;
        EXPECT_NEAR(GetOpacity(freshShot, Key()), t * t * t, 1e-5f);
        EXPECT_NEAR(GetOpacity(oldShot, Key()), 1.0f - t, 1e-5f);
        // Lets this exchange finish before the next row starts its own.
        for (int i = 0; i < 20; ++i)
            Tick();
    }
}

TEST_F(ExchangeTest, WithAnimationsOffTheExchangeCompletesInsideTheCall)
{
    auto c = Make();
    c->SetFlow(RAZ::kFlowY);
    c->SetRect(Rect(0, 0, 200, 300));
    auto o = MakeSized(Size(50, 20)), n = MakeSized(Size(60, 30));
    o->SetParent(*c);
    {
        AnimationScope still(false);
        RAZ::Detail::Exchange<RAZ::Detail::YAxis>(*c, *o, *n, false);
    }
    EXPECT_EQ(Children(*c), (std::vector<RAZ::Object*>{n.Get()}));
    EXPECT_FLOAT_EQ(GetOpacity(*n, Key()), 1.0f);
    // The container keeps a record of its current content, which has to name the new child even
    // when nothing was animated.
    auto* record = static_cast<ObjectRefObject<true>*>(Stored(*c, RAZ::Detail::ContentAddress()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->object.Get(), n.Get());
    EXPECT_EQ(ScenesOn(*c), 0);
}

struct HighlightTest : ExchangeTest
{
    void SetUp() override
    {
        ExchangeTest::SetUp();
        root = Reference<RAZ::Object, false>(Make().Get());
        EnableFocusHighlight(*RootObject());
        // Stands in for the real highlight: it notes the object and returns a plain wait of 0.1 s,
        // so made lists the highlights in the order they started.
        SetFocusHighlight(*RootObject(), [this](RAZ::Object& o) -> RAZ::Animation& {
            made.push_back(&o);
            return CreateWait(0.1f);
        });
    }
    void TearDown() override
    {
        // The root goes while the base fixture is still set up.
        root = Reference<RAZ::Object, false>();
        ExchangeTest::TearDown();
    }
    // A Focus emitted from the object, inside a key press when asked.
    void Focus(RAZ::Object& object, bool byKey)
    {
        Event focus(Key("Focus"));
        if (!byKey)
        {
            object.Emit(focus);
            return;
        }
        auto presser = Make();
        // The Focus is emitted from inside the delivery of KeyDown, and that nesting is the only
        // difference from the click above. The test of the key keeps other messages to the presser
        // from sending a Focus.
        presser->SetDelegate(Key(), [&](RAZ::Object&, Msg& m) {
            if (m.key == Key("KeyDown")) object.Emit(focus);
            return true;
        });
        Event key(Key("KeyDown"));
        presser->Emit(key);
    }
    Reference<RAZ::Object> Child(RAZ::Object& parent, bool marked)
    {
        auto o = Make();
        o->SetParent(parent);
        if (marked) SetFlag(*o, kFocusHighlightKey, true);
        return o;
    }
    RAZ::Object* RootObject() { return static_cast<RAZ::Object*>(root.GetObject()); }
    Reference<RAZ::Object, false> root;
    std::vector<RAZ::Object*> made;
};

TEST_F(HighlightTest, OnlyKeyPressFocusIntoANewMarkedObjectHighlights)
{
    auto marked = Child(*root, true);
    auto inner = Child(*marked, false);
    auto plain = Child(*root, false);
    Focus(*inner, false);
    EXPECT_TRUE(made.empty()) << "a click records the object and plays nothing";
    Focus(*marked, true);
    EXPECT_TRUE(made.empty()) << "the focus stayed inside the recorded object";
    // No marked object holds plain, so this focus clears the record. Without it the next focus on
    // inner would count as staying inside marked and play nothing.
    Focus(*plain, true);
    Focus(*inner, true);
    Focus(*marked, true);
    EXPECT_EQ(made, (std::vector<RAZ::Object*>{marked.Get()})) << "two changes inside one marked object: one highlight";
    EXPECT_EQ(ScenesOn(*marked), 1);
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(ScenesOn(*marked), 0) << "a finished highlight leaves the store";
    DisableFocusHighlight(*root);
    // The same way out and back in that gave a highlight before; made keeps its one entry.
    Focus(*plain, true);
    Focus(*marked, true);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(HighlightTest, AHighlightOnTheContainerDoesNotStopARunningExchange)
{
    SetFlag(*root, kFocusHighlightKey, true);
    auto plain = Child(*root, false);
    root->SetFlow(RAZ::kFlowY);
    root->SetRect(Rect(0, 0, 200, 300));
    auto o = MakeSized(Size(50, 20)), n = MakeSized(Size(60, 30));
    o->SetParent(*root);
    // The exchange's count starts where the highlights' does: 1 comes up in both.
    RAZ::Detail::g_setcontentid = 0;
    RAZ::Detail::Exchange<RAZ::Detail::YAxis>(*root, *o, *n, true);
    // Highlights under the counter keys 0, 1 and 2 of the same container.
    for (int i = 0; i < 3; ++i)
    {
        // The nearest marked object is the root, so this starts a highlight on it. The focus on
        // the root itself then stays inside the recorded object and adds none, which makes one
        // highlight a round and three in all.
        Focus(*plain, true);
        Focus(*root, true);
        // Without a marked ancestor the record forgets the last one.
        SetFlag(*root, kFocusHighlightKey, false);
        Focus(*plain, true);
        SetFlag(*root, kFocusHighlightKey, true);
    }
    EXPECT_EQ(made.size(), 3u);
    for (int i = 0; i < 12; ++i)
        Tick();
    // The new child stands where the old one stood, after plain.
    EXPECT_EQ(Children(*root), (std::vector<RAZ::Object*>{plain.Get(), n.Get()})) << "the snapshots are detached";
    EXPECT_FLOAT_EQ(GetOpacity(*n, Key()), 1.0f);
    EXPECT_EQ(ScenesOn(*root), 0) << "no finished exchange or highlight stays stored";
    EXPECT_EQ(Animation::GetNumActive(), 0u);
}

TEST_F(ExchangeTest, SwapExchangesPlacesExactly)
{
    auto p = Make(), q = Make();
    std::vector<Reference<RAZ::Object>> kids;
    for (int i = 0; i < 4; ++i)
    {
        kids.push_back(Make());
        kids.back()->SetParent(*p);
    }
    auto other = Make();
    other->SetParent(*q);
    RAZ::Object *a = kids[0].Get(), *b = kids[1].Get(), *c = kids[2].Get(), *d = kids[3].Get();
    // Neighbours are a case of their own, since the place next to one child is the other child.
    RAZ::Detail::Swap(*a, *b);
    EXPECT_EQ(Children(*p), (std::vector<RAZ::Object*>{b, a, c, d})) << "adjacent";
    RAZ::Detail::Swap(*b, *d);
    EXPECT_EQ(Children(*p), (std::vector<RAZ::Object*>{d, a, c, b})) << "the first child with a later one";
    RAZ::Detail::Swap(*c, *other);
    EXPECT_EQ(Children(*p), (std::vector<RAZ::Object*>{d, a, other.Get(), b})) << "across parents";
    EXPECT_EQ(Children(*q), (std::vector<RAZ::Object*>{c}));
}
} // namespace
} // namespace RazTest
