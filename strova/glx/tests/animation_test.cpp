/*
 * Drives the animation player with hand-made clock ticks and checks the exact order in which
 * scenes are begun, stepped and skipped. Probe scenes append each call to a shared log; Play
 * itself logs a begin and a step with dt 0, and each Tick adds steps of 1/30 s, logged as 33. Most
 * tests clear the log after starting, so that it holds only what the next tick does. The number of
 * active scenes and the player's connection to the clock show whether finished or stopped scenes
 * were really let go. Lists and multis are checked the same way, through the probes they contain.
 */
#include "strova/glx/animation.h"
#include "strova/glx/tests/anim_fixture.h"

namespace RazTest
{
namespace
{
using Log = std::vector<std::string>;

struct PlayerTest : AnimFixture
{
    // The caller has to keep the returned reference: the player does not keep a scene running that
    // nobody else holds.
    Reference<Probe> MakeProbe(const char* name, int steps = 1000)
    {
        return Reference<Probe>(new (*Strova::Detail::kStandardAllocator) Probe(log, name, steps));
    }
    Log log;
};

TEST_F(PlayerTest, WithTheSwitchOffPlayReachesTheEndBeforeItReturns)
{
    auto p = MakeProbe("a");
    {
        // The switch is off only within these braces, so the check after them sees the restored
        // value.
        AnimationScope still(false);
        p->Play();
        EXPECT_EQ(log, (Log{"a begin", "a skip"}));
    }
    EXPECT_EQ(AnimationScope::st_enabled, 1u) << "the scope restores the switch";
    Tick();
    EXPECT_EQ(log, (Log{"a begin", "a skip"})) << "a skipped scene is not stepped again";
    EXPECT_EQ(Animation::GetNumActive(), 0u);
    EXPECT_FALSE(PlayerListens());
}

TEST_F(PlayerTest, ASceneNobodyHoldsRunsOnlyItsStart)
{
    // A raw pointer takes no reference, so nothing but the player knows this scene. Its start
    // still runs inside Play, but the tick drops it without a step, hence no "a clock 33".
    Probe* p = new (*Strova::Detail::kStandardAllocator) Probe(log, "a");
    p->Play();
    EXPECT_TRUE(PlayerListens());
    Tick();
    EXPECT_EQ(log, (Log{"a begin", "a clock 0"}));
    EXPECT_EQ(Animation::GetNumActive(), 0u);
    EXPECT_FALSE(PlayerListens()) << "the player leaves the clock with nothing to do";
}

TEST_F(PlayerTest, PlayingUnderAnOccupiedKeyStopsTheOldSceneWithoutItsEnd)
{
    auto o = Make();
    Probe* a = new (*Strova::Detail::kStandardAllocator) Probe(log, "a");
    Probe* b = new (*Strova::Detail::kStandardAllocator) Probe(log, "b");
    // Neither scene is held by the test; the object's slot for the key keeps the one playing there
    // alive, and replacing or stopping it lets it go.
    Play(*o, Key("k"), *a);
    Play(*o, Key("k"), *b);
    log.clear();
    Tick();
    // Had the first scene lived on, "a clock 33" would be here; had it been ended properly, "a
    // skip" would be.
    EXPECT_EQ(log, (Log{"b clock 33"}));
    EXPECT_EQ(Animation::GetNumActive(), 1u);
    Stop(*o, Key("k"));
    Tick();
    EXPECT_EQ(log, (Log{"b clock 33"})) << "stopped: no step, no skip";
    EXPECT_EQ(Animation::GetNumActive(), 0u);
}

TEST_F(PlayerTest, ReplayingAnActiveSceneRestartsItOnce)
{
    auto p = MakeProbe("a");
    p->Play();
    p->Play();
    // The second Play runs the whole start again at once, and begin resets the probe's remaining
    // steps.
    EXPECT_EQ(log, (Log{"a begin", "a clock 0", "a begin", "a clock 0"}));
    log.clear();
    Tick();
    EXPECT_EQ(log, (Log{"a clock 33"})) << "one entry in the active set";
    EXPECT_EQ(Animation::GetNumActive(), 1u);
}

TEST_F(PlayerTest, EmptyContainersFinishOnTheirFirstStep)
{
    for (bool list : {true, false})
    {
        Reference<Animation> c(list ? static_cast<Animation*>(new (*Strova::Detail::kStandardAllocator) PlayList())
                                    : new (*Strova::Detail::kStandardAllocator) Multi());
        // Begin returns whether the scene still has something to do, and an empty container has
        // nothing even though no time has passed.
        EXPECT_FALSE(c->Begin(kTick)) << list;
    }
}

TEST_F(PlayerTest, AListStartsItsNextSceneInTheTickThePreviousFinished)
{
    Reference<PlayList> list(new (*Strova::Detail::kStandardAllocator) PlayList());
    // Three steps are used up as follows: the start takes two with dt 0 and the first tick takes
    // the last, so the list moves on in that tick. The second probe's two steps are its own start
    // and the second tick.
    auto a = MakeProbe("a", 3);
    auto b = MakeProbe("b", 2);
    list->AddScene(*a);
    list->AddScene(*b);
    list->Play();
    // The list's own start restarts its first scene, then steps it with dt 0.
    EXPECT_EQ(log, (Log{"a begin", "a clock 0", "a clock 0"}));
    log.clear();
    Tick();
    EXPECT_EQ(log, (Log{"a clock 33", "b begin", "b clock 0"})) << "no carry-over of the tick";
    log.clear();
    Tick();
    EXPECT_EQ(log, (Log{"b clock 33"}));
    EXPECT_EQ(Animation::GetNumActive(), 0u);
    EXPECT_FALSE(PlayerListens());
    // A finished list points at the shared null scene, not at its last scene or at a null pointer.
    EXPECT_EQ(list->current.Get(), &lib->nullScene);
}

TEST_F(PlayerTest, ALoopingListAlternatesAndRestartsEachScene)
{
    Reference<PlayList> list(new (*Strova::Detail::kStandardAllocator) PlayList());
    list->EnableLoop(true);
    // One step means the probe already reports its end in the dt 0 step of its start. The list
    // does not act on that result: it moves on at its next own step, so each scene after the first
    // is started in one tick and stepped with 33 in the following one.
    auto a = MakeProbe("a", 1);
    auto b = MakeProbe("b", 1);
    list->AddScene(*a);
    list->AddScene(*b);
    list->Play();
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(log, (Log{"a begin", "a clock 0", "a clock 0", "b begin", "b clock 0", "b clock 33", "a begin",
                        "a clock 0", "a clock 33", "b begin", "b clock 0", "b clock 33", "a begin", "a clock 0"}));
    EXPECT_EQ(Animation::GetNumActive(), 1u);
}

TEST_F(PlayerTest, SkippingAListStartsEveryLaterSceneSkipped)
{
    Reference<PlayList> list(new (*Strova::Detail::kStandardAllocator) PlayList());
    auto a = MakeProbe("a");
    auto b = MakeProbe("b");
    auto c = MakeProbe("c");
    list->AddScene(*a);
    list->AddScene(*b);
    list->AddScene(*c);
    list->Play();
    log.clear();
    list->OnSkip();
    // Later scenes go through begin and skip, the same pair Play gives with the switch off, and
    // the switch must be back on afterwards.
    EXPECT_EQ(log, (Log{"b begin", "b skip", "c begin", "c skip"})) << "the current one is not skipped";
    EXPECT_EQ(AnimationScope::st_enabled, 1u);
}

TEST_F(PlayerTest, AMultiStepsEverySceneUntilAllHaveFinished)
{
    Reference<Multi> multi(new (*Strova::Detail::kStandardAllocator) Multi());
    // The longer scene's five steps are two with dt 0 at the start and three ticks, so the multi
    // ends on the third. The shorter one's two steps are gone before the first tick, yet it goes
    // on being stepped.
    auto a = MakeProbe("a", 2);
    auto b = MakeProbe("b", 5);
    multi->AddScene(*a);
    multi->AddScene(*b);
    multi->Play();
    Tick();
    EXPECT_EQ(Animation::GetNumActive(), 1u);
    log.clear();
    Tick();
    EXPECT_EQ(log, (Log{"a clock 33", "b clock 33"})) << "a finished one is stepped again";
    EXPECT_EQ(Animation::GetNumActive(), 1u);
    Tick();
    EXPECT_EQ(Animation::GetNumActive(), 0u);
}

TEST_F(PlayerTest, ASceneStartedByAHookIsSteppedFromTheNextTick)
{
    auto o = Make();
    auto later = MakeProbe("later");
    struct Starter : Probe
    {
        using Probe::Probe;
        bool OnClock(float dt) override
        {
            // Play steps a scene with dt 0 before it returns, so the dt test delays the nested
            // Play to a real tick; the flag keeps later ticks from starting the other scene again.
            if (dt > 0.0f && !started)
            {
                started = true;
                RAZ::Play(*target, Key("later"), *other);
            }
            return Probe::OnClock(dt);
        }
        RAZ::Object* target = nullptr;
        Animation* other = nullptr;
        bool started = false;
    };
    Reference<Starter> s(new (*Strova::Detail::kStandardAllocator) Starter(log, "s"));
    s->target = o.Get();
    s->other = later.Get();
    s->Play();
    log.clear();
    Tick();
    // The nested start logs before its starter because the starter calls the base step last. A
    // "later clock 33" here would mean the player had stepped a scene added during the same pass.
    EXPECT_EQ(log, (Log{"later begin", "later clock 0", "s clock 33"}));
    log.clear();
    Tick();
    // One step for each of the two scenes; their order is left open.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(Animation::GetNumActive(), 2u);
}

TEST_F(PlayerTest, TheClassRecordsAndTheNullScene)
{
    struct Row
    {
        const ObjectClass* record;
        const char* name;
        u32 key;
        const ObjectClass* parent;
    };
    for (const Row& r : {Row{&Animation::kObjectType, "RAZ::Animation", 0x34F2B346u, &Strova::Object::kObjectType},
                         Row{&PlayList::kObjectType, "PlayList", 0xB4D4E677u, &Animation::kObjectType},
                         Row{&Multi::kObjectType, "Multi", 0x0DB26210u, &Animation::kObjectType}})
    {
        EXPECT_STREQ(r.record->name, r.name);
        EXPECT_EQ(r.record->key.value, r.key) << r.name;
        EXPECT_EQ(r.record->parent, r.parent) << r.name;
        // Looking the key up must give the very same record, not an equal copy.
        EXPECT_EQ(Strova::Detail::FindClass(Key(r.key)), r.record) << r.name;
    }
    EXPECT_FALSE(lib->nullScene.OnClock(1.0f));
    EXPECT_EQ(Strova::Detail::NullInstance<Animation>::instance, &lib->nullScene);
    EXPECT_FALSE(PlayerListens()) << "the player is built idle";
}
} // namespace
} // namespace RazTest
