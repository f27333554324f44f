/*
 * Plays the scenes built by the Create functions on small objects and compares what each writes,
 * and when it stops, with values worked out by hand. A scene is handed to the player by Play,
 * which already applies its first step; after that it advances either through the player with Tick
 * or by direct Process calls in RunOut. Results are read from the modifier stored on the object
 * under the scene's key, or from the object's position, state or parent. The later tests drop the
 * object in mid-scene to check lifetimes, and count the allocations of a running tick.
 */
#include "strova/glx/scenes.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/allocation_guard.h"

#include <cmath>
#include <map>

namespace RazTest
{
namespace
{
using D = RAZ::Detail::CStyle;


// Adds a way to step a single scene and a shared key. RunOut calls Process on the scene itself, so
// other scenes held by the player do not advance with it.
struct ScenesTest : AnimFixture
{
    // Ticks until the object's scene under the key has left the player; the count of ticks.
    static int RunOut(RAZ::Animation& scene, int limit = 1000)
    {
        // Counting starts at 1 so that the result includes the tick that ended the scene. A scene
        // still running after the limit gives -1, so a check for a result above 0 fails for it
        // instead of hanging.
        for (int i = 1; i <= limit; ++i)
        {
            const bool running = scene.Process(kTick);
            if (!running) return i;
        }
        return -1;
    }
    const Key k{"k"};
};

TEST_F(ScenesTest, EasingCurvesAndTheCurveWords)
{
    struct Row
    {
        Easing curve;
        float at, expected;
    };
    // The expected values follow simple powers: at 0.5, 1 - 0.5^2 = 0.75 for kEaseOutModerate and
    // 1 - 0.5^3 = 0.875 for kEaseOut. For kEaseInOut at 0.25, 0.0625 / (0.0625 + 0.5625) = 0.1.
    // The rows at 0.25 tell apart curves that agree at the midpoint, such as kLinear and
    // kEaseInOut.
    for (const Row& r : {Row{kLinear, 0.5f, 0.5f}, Row{kEaseOutModerate, 0.5f, 0.75f}, Row{kEaseOut, 0.5f, 0.875f},
                         Row{kEaseInModerate, 0.5f, 0.25f}, Row{kEaseIn, 0.5f, 0.125f}, Row{kEaseInOut, 0.5f, 0.5f},
                         Row{kEaseInOut, 0.25f, 0.1f}, Row{kEaseOutModerate, 0.25f, 0.4375f}})
    {
        EXPECT_NEAR(r.curve(r.at), r.expected, 1e-6f) << r.at;
        // Both ends must be hit whatever the curve, or a scene would not begin and finish on the
        // values it was given.
        EXPECT_FLOAT_EQ(r.curve(0.0f), 0.0f);
        EXPECT_FLOAT_EQ(r.curve(1.0f), 1.0f);
    }
    // The order matters: words, picked, kTransferCurves and kTransferFns are compared index by
    // index, so an entry moved in one table must move in all. Note that the plain words "ease-in"
    // and "ease-out" select the moderate curves, not kEaseIn and kEaseOut.
    const char* words[4] = {"ease-in", "linear", "ease-out", "ease-in-out"};
    const Easing picked[4] = {kEaseInModerate, kLinear, kEaseOutModerate, kEaseInOut};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(kTransferCurves[i], Key(std::string_view(words[i])).value);
        EXPECT_EQ(kTransferFns[i], picked[i]);
        EXPECT_EQ(GetTransferFn(kTransferCurves[i]), picked[i]);
    }
    // A word that is in no table falls back to kEaseOutModerate, the same curve as "ease-out".
    EXPECT_EQ(GetTransferFn(Key("bouncy").value), kEaseOutModerate);
}

TEST_F(ScenesTest, AZeroLengthFadeShowsItsStartUntilTheNextTick)
{
    auto o = Make();
    // With a length of 0 the start value still has to be visible after Play; the first tick then
    // jumps to 0.75 and removes the scene from the player.
    Play(*o, k, CreateFade(*o, k, 0.25f, 0.75f, 0.0f, kLinear));
    EXPECT_FLOAT_EQ(GetOpacity(*o, k), 0.25f);
    Tick();
    EXPECT_FLOAT_EQ(GetOpacity(*o, k), 0.75f);
    EXPECT_EQ(Animation::GetNumActive(), 0u);
}

TEST_F(ScenesTest, AQuarterSecondLinearFadeEndsOnTheEighthTick)
{
    auto o = Make();
    RAZ::Animation& fade = CreateFade(*o, k, 0.0f, 1.0f, 0.25f, kLinear);
    Play(*o, k, fade);
    std::vector<float> seen;
    int ticks = 0;
    // The test on ticks makes the body run at least once, even if the active count were still 0
    // before the first tick. The assertion inside bounds the loop if the scene does not end.
    while (Animation::GetNumActive() != 0 || ticks == 0)
    {
        Tick();
        ++ticks;
        seen.push_back(GetOpacity(*o, k));
        ASSERT_LT(ticks, 20);
    }
    // A tick is 1/30 s: seven make 0.233 s, short of 0.25 s, and eight make 0.267 s.
    EXPECT_EQ(ticks, 8);
    // Entry 2 is the value after the third tick, so 0.1 s of clock time. The divisor is the length
    // plus 0.0001, which gives about 0.3998 rather than 0.4.
    EXPECT_NEAR(seen[2], 3.0f / 30.0f / 0.2501f, 1e-5f) << "linear in clock time";
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(Mod(*o, k).properties & D::kPropOpacity, 0u) << "opacity 1 is no override";
}

TEST_F(ScenesTest, AFadePastOneLeavesNoOpacityOverride)
{
    auto o = Make();
    // The target lies above full opacity on purpose: the fade must finish at 1.0, not 1.5, and
    // then clear its property bit just as a fade to exactly 1 does.
    RAZ::Animation& fade = CreateFade(*o, k, 0.5f, 1.5f, 0.1f, kEaseOutModerate);
    Play(*o, k, fade);
    EXPECT_EQ(Mod(*o, k).properties & D::kPropOpacity, D::kPropOpacity);
    EXPECT_GT(RunOut(fade), 0);
    EXPECT_FLOAT_EQ(Mod(*o, k).opacity, 1.0f);
    EXPECT_EQ(Mod(*o, k).properties & D::kPropOpacity, 0u);
}

TEST_F(ScenesTest, AnExponentialZoomEndsOnTheSeventeenthTick)
{
    auto o = Make();
    RAZ::Animation& zoom = CreateZoom(*o, k, 2.0f, 1.0f, 0.5f);
    Play(*o, k, zoom);
    // The distance left to the target decays exponentially. After the 1 ms start step the factor
    // is about 0.9884, so the zoom from 2 to 1 stands near 1.988.
    EXPECT_FLOAT_EQ(GetMagnification(*o, k), 2.0f - 1.0f * (1.0f - std::exp2(0.001f * -8.380822f / 0.5f)))
        << "the start step counts as 1 ms";
    Tick();
    // Steps multiply: the 1 ms factor 0.9884 times the factor of one tick, about 0.679, leaves
    // 0.671 of the distance, so the magnification is about 1.671.
    const float level = std::exp2(0.001f * -8.380822f / 0.5f) * std::exp2(kTick * -8.380822f / 0.5f);
    EXPECT_NEAR(GetMagnification(*o, k), 1.0f + level, 1e-5f);
    int ticks = 1;
    while (Animation::GetNumActive() != 0)
    {
        Tick();
        ASSERT_LT(++ticks, 40);
    }
    // Seventeen ticks are 0.567 s, so the scene still runs at 0.533 s although its length is 0.5
    // s. The approach never lands on the target by itself, yet the final value must be exactly 1
    // for the scale bit to be cleared.
    EXPECT_EQ(ticks, 17);
    EXPECT_FLOAT_EQ(GetMagnification(*o, k), 1.0f);
    EXPECT_EQ(Mod(*o, k).properties & D::kPropScale, 0u);
}

TEST_F(ScenesTest, AResizeEndsAtTheNaturalSizeOrAtZero)
{
    struct Row
    {
        float to;
        bool bounded;
    };
    // The bounded row ends at zero and must keep its modifier; the other ends at a nonzero height
    // and must drop it.
    for (const Row& r : {Row{80.0f, false}, Row{0.0f, true}})
    {
        auto parent = Make();
        // The parent's flow picks the axis that is animated. With kFlowY it is the height, and the
        // width limit stays at 1e9.
        parent->SetFlow(RAZ::kFlowY);
        Reference<Sized> o(new (*Strova::Detail::kStandardAllocator) Sized(Size(30.0f, 40.0f)));
        o->SetParent(*parent);
        RAZ::Animation& resize = CreateResize(*o, k, 40.0f, r.to, 0.25f);
        Play(*o, k, resize);
        // The start step leaves about 0.977 of the way. Towards 80 that is 80 - 39.08 = 40.92,
        // rounded to 41; towards 0 it is 39.08, rounded to 39.
        EXPECT_EQ(GetBounds(*o, k).Get<1>().height, std::nearbyint(r.to + (40.0f - r.to) * std::exp2(0.001f * -8.380822f / 0.25f)))
            << "along the parent's axis, made whole";
        EXPECT_EQ(GetBounds(*o, k).Get<1>().width, 1e9f);
        EXPECT_GT(RunOut(resize), 0);
        // At zero the upper height limit has to outlive the scene, since dropping it would let the
        // object spring back to its own height.
        if (r.bounded)
        {
            EXPECT_EQ(GetBounds(*o, k).Get<0>(), Size(0.0f, 0.0f));
            EXPECT_EQ(GetBounds(*o, k).Get<1>(), Size(1e9f, 0.0f));
        }
        else
            EXPECT_FALSE(HasMod(*o, k)) << r.to;
    }
}

TEST_F(ScenesTest, AStateFlashTogglesEachPeriod)
{
    auto o = Make();
    const Key state("blink");
    RAZ::Animation& flash = CreateFlash(*o, state, 0.5f);
    Play(*o, k, flash);
    std::vector<bool> on;
    for (int i = 0; i < 10; ++i)
    {
        // The state is read before the tick, so entry i belongs to i * 0.125 s. Entry 4 (0.5 s) is
        // still on and entry 8 (1.0 s) still off: the toggle needs the period to be exceeded, not
        // just reached.
        on.push_back(o->CheckState(state));
        Tick(0.125f);
    }
    // On through 0.5 s, off after it, on again after 1.0 s.
    EXPECT_EQ(on, (std::vector<bool>{true, true, true, true, true, false, false, false, false, true}));
    // The last entry was on, so this skip happens during an on phase and has to take the state
    // away.
    flash.OnSkip();
    EXPECT_FALSE(o->CheckState(state));
}

TEST_F(ScenesTest, AMoveEndsOnWholeUnitsAndRestoresTheAlignFlags)
{
    auto o = Make();
    o->SetPosition(Point(0.0f, 0.0f));
    o->SetAlignFlags(0x3D);
    RAZ::Animation& move = CreateMove(*o, 0.1f, Point(10.0f, -5.0f), kLinear);
    Play(*o, k, move);
    // Flags changed while the move runs are left alone by its ticks, but the end puts back 0x3D,
    // the value from before Play.
    o->SetAlignFlags(0x3E);
    Tick();
    // One tick covers 0.333 of the way: 3.33 rounds to 3 and -1.665 rounds to -2, so positions are
    // whole while moving too.
    EXPECT_EQ(o->position, Point(std::nearbyint(10.0f * kTick / 0.1001f), std::nearbyint(-5.0f * kTick / 0.1001f)));
    EXPECT_EQ(o->layoutData.alignFlags, 0x3E);
    EXPECT_GT(RunOut(move), 0);
    EXPECT_EQ(o->position, Point(10.0f, -5.0f));
    EXPECT_EQ(o->layoutData.alignFlags, 0x3D);
}

TEST_F(ScenesTest, APlaceholderMoveReturnsTheObjectOnlyAtTheOrigin)
{
    for (bool origin : {true, false})
    {
        auto parent = Make();
        auto a = Make();
        auto o = Make();
        auto b = Make();
        a->SetParent(*parent);
        o->SetParent(*parent);
        b->SetParent(*parent);
        o->SetPosition(Point(7.0f, 8.0f));
        // The fourth argument decides the outcome: with (0, 0) the object goes back to its parent
        // when the scene ends, with (5, 5) it stays in the placeholder. The reference keeps the
        // scene alive past its end so that this can be observed.
        Reference<RAZ::Animation> move(&CreateMove(*o, 0.1f, Point(0.0f, 30.0f), origin ? Point(0.0f, 0.0f) : Point(5.0f, 5.0f), kLinear));
        move->Play();
        RAZ::Object& holder = o->GetParent();
        EXPECT_NE(&holder, parent.Get());
        EXPECT_EQ(holder.GetPreviousSibling(), a.Get()) << "the placeholder keeps the place";
        EXPECT_EQ(holder.position, Point(7.0f, 8.0f));
        EXPECT_GT(RunOut(*move), 0);
        EXPECT_EQ(&o->GetParent() == parent.Get(), origin);
        // Once this reference is gone and the player has ticked again, both rows must look as
        // before the move: same parent, neighbours and position, and no placeholder left among the
        // three children.
        move = nullptr;
        Tick();
        EXPECT_EQ(&o->GetParent(), parent.Get()) << "destroying the scene restores the object";
        EXPECT_EQ(o->GetPreviousSibling(), a.Get());
        EXPECT_EQ(o->GetNextSibling(), b.Get());
        EXPECT_EQ(o->position, Point(7.0f, 8.0f));
        EXPECT_EQ(parent->GetNumChildren(), 3u);
    }
}

// The object, its scene and the placeholder hold one another while the move runs: the branch
// going must not leave them alive, whether the scene then runs out, is skipped or is dropped.
TEST_F(ScenesTest, APlaceholderMoveInABranchThatGoesLeavesNothingAlive)
{
    enum End
    {
        kRunOut,
        kSkip,
        kPlayerShutdown
    };
    for (End end : {kRunOut, kSkip, kPlayerShutdown})
    {
        auto parent = Make();
        auto o = Make();
        auto child = Make();
        o->SetParent(*parent);
        child->SetParent(*o);
        // Weak references watch the objects without keeping them alive, which a normal reference
        // here would do and so spoil the test.
        Strova::Detail::WeakReference<RAZ::Object> weakO(*o), weakChild(*child);
        // At 0.5 s the move is far from done after the single tick below, so the branch is dropped
        // in mid-scene. The 40 ticks of the run-out case, 1.33 s, are more than enough to end it.
        RAZ::Animation& move = CreateMove(*o, 0.5f, Point(0.0f, 30.0f), Point(0.0f, 0.0f), kLinear);
        Play(*o, k, move);
        Tick();
        ASSERT_NE(&o->GetParent(), parent.Get()) << end;
        // The placeholder lives inside the scene: its going is the scene's.
        Strova::Detail::WeakReference<RAZ::Object> weakMove(o->GetParent());
        o = nullptr;
        child = nullptr;
        parent = nullptr;
        // The scene may already have died with the branch. The check of weakMove comes before
        // OnSkip because move is a plain reference that would then dangle.
        if (end == kRunOut)
            for (int i = 0; i < 40 && weakMove.IsAlive(); ++i)
                Tick();
        else if (end == kSkip && weakMove.IsAlive())
            move.OnSkip();
        else if (end == kPlayerShutdown)
            library->player.Shutdown();
        EXPECT_FALSE(weakO.IsAlive()) << end;
        EXPECT_FALSE(weakChild.IsAlive()) << end;
        EXPECT_FALSE(weakMove.IsAlive()) << end;
    }
}

// What the null object's store holds: every address and the object there.
std::map<u64, const Strova::Object*> Contents(const RAZ::Object& o, const std::vector<Address>& probes)
{
    std::map<u64, const Strova::Object*> out;
    for (Address a : probes)
    {
        // Starting from null records an address with no object as a null entry, so an object that
        // appears later shows up as a difference between two maps.
        Strova::Object* found = nullptr;
        o.OnQueryObject(a, found);
        out[a.value] = found;
    }
    return out;
}

TEST_F(ScenesTest, AScenesOfADeadObjectRunOutWithoutTouchingTheNullObject)
{
    using Factory = RAZ::Animation& (*)(RAZ::Object&, Key);
    const std::vector<std::pair<const char*, Factory>> makers = {
        {"fade", [](RAZ::Object& o, Key key) -> RAZ::Animation& { return CreateFade(o, key, 0.0f, 1.0f, 0.1f, kLinear); }},
        {"zoom", [](RAZ::Object& o, Key key) -> RAZ::Animation& { return CreateZoom(o, key, 0.0f, 2.0f, 0.1f, kLinear); }},
        {"log zoom", [](RAZ::Object& o, Key key) -> RAZ::Animation& { return CreateZoom(o, key, 0.5f, 2.0f, 0.1f); }},
        {"resize", [](RAZ::Object& o, Key key) -> RAZ::Animation& { return CreateResize(o, key, 0.0f, 20.0f, 0.1f); }},
        {"move", [](RAZ::Object& o, Key) -> RAZ::Animation& { return CreateMove(o, 0.1f, Point(4.0f, 4.0f), kLinear); }},
        {"flash", [](RAZ::Object& o, Key) -> RAZ::Animation& { return CreateFlash(o, Key("blink"), 0.05f); }},
        {"opacity flash", [](RAZ::Object& o, Key key) -> RAZ::Animation& { return CreateFlash(o, key, 0.0f, 1.0f, 0.1f); }},
    };
    // The null object is shared, so a scene writing through a target that has died would leave its
    // traces here. Size, stored objects, position and align flags are noted first and compared
    // after each maker.
    RAZ::Object& null = Null();
    const std::vector<Address> probes = {
        Address(ObjectOf<Sequence<Key, Reference<D, true>, StandardCompare, false>>::GetTypeIndex(), Key()),
        Address(ObjectOf<Sequence<int, Key, StandardCompare, false>>::GetTypeIndex(), Key())};
    const u32 entries = null.GetSize();
    const auto before = Contents(null, probes);
    const Point position = null.position;
    const u8 align = null.layoutData.alignFlags;
    for (const auto& [name, make] : makers)
    {
        auto o = Make();
        Reference<RAZ::Animation> scene(&make(*o, k));
        scene->Play();
        Tick();
        // The object goes after the scene has played and ticked once, so the remaining steps, the
        // skip and the destruction all run with a dead target.
        o = nullptr;
        int ticks = 0;
        // Twelve ticks are 0.4 s, past the 0.1 s lengths. The cap also ends the loop for a scene
        // whose Process keeps returning true.
        for (; ticks < 12 && scene->Process(kTick); ++ticks)
        {
        }
        scene->OnSkip();
        scene = nullptr;
        EXPECT_EQ(null.GetSize(), entries) << name;
        EXPECT_EQ(Contents(null, probes), before) << name;
        EXPECT_EQ(null.position, position) << name;
        EXPECT_EQ(null.layoutData.alignFlags, align) << name;
    }
}

TEST_F(ScenesTest, ATickOfWaitsAllocatesNothingAndOfFadesOnlyTheModifierCopies)
{
    std::vector<Reference<RAZ::Object>> objects;
    std::vector<Reference<RAZ::Animation>> held;
    for (int i = 0; i < 100; ++i)
    {
        held.emplace_back(&CreateWait(10.0f));
        held.back()->Play();
    }
    // A tick outside the guard comes first, so that work done only once after Play is not counted.
    // The 10 s length keeps all waits running meanwhile.
    Tick();
    {
        Testing::AllocationGuard guard;
        // The listener is called directly, which keeps the count to the player's own work.
        library->player.listener(kTick);
        EXPECT_EQ(guard.GetCount(), 0u) << "waits";
    }
    held.clear();
    Tick();
    for (int i = 0; i < 100; ++i)
    {
        objects.push_back(Make());
        Play(*objects.back(), k, CreateFade(*objects.back(), k, 0.0f, 1.0f, 10.0f, kLinear));
    }
    Tick();
    {
        Testing::AllocationGuard guard;
        library->player.listener(kTick);
        // The count must match exactly: 100 running fades, one allocation each. A single extra
        // allocation for the whole tick would give 101 and fail.
        EXPECT_EQ(guard.GetCount(), 100u) << "one modifier copy per fade";
    }
}
} // namespace
} // namespace RazTest
