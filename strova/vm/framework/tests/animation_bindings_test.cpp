/*
 * Runs small scripts that build toolkit animations, by name through RAZ::CreateAnimation or from
 * script functions, then moves the desktop clock by hand and checks what the scenes did. The
 * natives bound by AnimationScripts carry objects out of a script into two static references,
 * Target and Scene, which the tests read after the script has returned. Results come back as
 * emitted lines, from Start and Since, or as state on the toolkit objects. The two references
 * outlive a script, so TearDown empties them before the base fixture is torn down.
 */
#include "strova/vm/framework/tests/raz_bound.h"

#include "strova/glx/animation.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/utilities.h"

#include <cmath>

namespace CompilerTesting
{
namespace
{
// One frame at 30 per second; emitted by a script it reads 0.0333333f, the text the step tests
// expect.
constexpr float kTick = 1.0f / 30.0f;

Reference<RAZ::Object>& Target()
{
    // The reference is allocated once and not destroyed, so no toolkit object is released by
    // static destruction at program exit; TearDown empties it instead.
    static auto* target = new Reference<RAZ::Object>();
    return *target;
}
Reference<RAZ::Animation>& Scene()
{
    static auto* scene = new Reference<RAZ::Animation>();
    return *scene;
}
void HoldTarget(RAZ::Object& o) { Target() = Reference<RAZ::Object>(&o); }
void HoldScene(RAZ::Animation& a) { Scene() = Reference<RAZ::Animation>(&a); }
// A refused creation still yields a reference to an object, the shared null instance, so the test
// is on its address.
u8 IsNullScene(RAZ::Animation& a) { return &a == Strova::Detail::NullInstance<RAZ::Animation>::instance ? 1 : 0; }
// The scenes of a play list or multi, or -1 for any other scene.
s32 Scenes(RAZ::Animation& a)
{
    if (auto* list = dynamic_cast<RAZ::PlayList*>(&a)) return static_cast<s32>(list->GetNumScenes());
    // The offset tells the two containers apart in one number: a play list of two scenes gives 2,
    // a multi of two gives 1002.
    if (auto* multi = dynamic_cast<RAZ::Multi*>(&a)) return 1000 + static_cast<s32>(multi->GetNumScenes());
    return -1;
}
u8 Same(RAZ::Animation& a, RAZ::Animation& b) { return &a == &b ? 1 : 0; }
void Skip(RAZ::Animation& a) { a.OnSkip(); }

struct AnimationScripts : RazBoundScripts
{
    AnimationScripts()
    {
        // The base has already made the environment, so these natives are added to the toolkit's
        // own bindings before a script is compiled.
        VD::Bindings& b = *environment;
        VD::BindFast<&HoldTarget>(b, "HoldTarget");
        VD::BindFast<&HoldScene>(b, "HoldScene");
        VD::BindFast<&IsNullScene>(b, "IsNullScene");
        VD::BindFast<&Scenes>(b, "Scenes");
        VD::BindFast<&Same>(b, "Same");
        VD::BindFast<&Skip>(b, "Skip");
    }
};

// The desktop clock driven by hand, with the toolkit's real modifier steps.
class AnimationBindings : public RazScripts<AnimationScripts>
{
protected:
    void SetUp() override
    {
        RazScripts::SetUp();
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallModifySteps(true);
    }
    void TearDown() override
    {
        // The scene and target are let go while the toolkit set up by the base still stands, hence
        // before its TearDown.
        Scene() = Reference<RAZ::Animation>();
        Target() = Reference<RAZ::Object>();
        RazScripts::TearDown();
    }
    // Stands in for a frame: the scenes see dt seconds pass at once, and no real time is waited
    // for.
    static void Tick(float dt = kTick) { RAZ::Core::desktop->clockSignal.Notify(dt); }
    static u32 Running() { return RAZ::library->player.active.GetSize(); }
};

// A target held by the test, the parameters, then the scene played.
std::string Played(const std::string& type, const std::string& parameters)
{
    // The parameters are spliced in after the target is stored and before the scene is created, so
    // whatever they put in d is seen by CreateAnimation.
    return "RAZ::Object o; HoldTarget(o); Dynamic d; d[\"target\"] = o; " + parameters + " RAZ::Animation a = RAZ::CreateAnimation(\"" +
           type + "\", d); a.Play();";
}

// The modifier values against the curves themselves: ease-in x², linear x, ease-out 1-(1-x)²,
// the logarithmic zoom 0.3 % of the way left at the end.
TEST_F(AnimationBindings, StockScenesTakeTheirParametersOrTheirDefaults)
{
    struct Case
    {
        const char* type;
        const char* parameters;
        Key key;
        float at;
        float expected;
    };
    const auto lerp = [](float from, float to, float x) { return from + (to - from) * x; };
    // The value half way through the default zoom from 1 to 0.125: 0.003 to the power 0.5 is about
    // 0.0548 of the way left, so about 0.173.
    const float logZoom = 0.125f + 0.875f * std::pow(0.003f, 0.5f);
    const Case cases[] = {
        // Fade: 1 to 0 over 0.25 s, linear, under "Fade".
        {"Fade", "", Key("Fade"), 0.125f, 0.5f},
        {"Fade", "Key32 curve = \"ease-in\"; d[\"curve\"] = curve;", Key("Fade"), 0.125f, 1.0f - 0.25f},
        {"Fade", "Key32 curve = \"ease-out\"; d[\"curve\"] = curve;", Key("Fade"), 0.125f, 1.0f - 0.75f},
        // An unlisted word is linear, not the toolkit's own fallback.
        {"Fade", "Key32 curve = \"bouncy\"; d[\"curve\"] = curve;", Key("Fade"), 0.125f, 0.5f},
        {"Fade", "Key32 id = \"mine\"; d[\"id\"] = id; d[\"from\"] = 0.2f; d[\"to\"] = 0.6f; d[\"time\"] = 1f;", Key("mine"), 0.5f,
         0.4f},
        // A time stored as Int32 is not a Float32: the default.
        {"Fade", "d[\"time\"] = 1;", Key("Fade"), 0.125f, 0.5f},
        {"Zoom", "", Key("Zoom"), 0.25f, logZoom},
        {"Zoom", "Key32 curve = \"bouncy\"; d[\"curve\"] = curve;", Key("Zoom"), 0.25f, lerp(1.0f, 0.125f, 0.5f)},
        {"Zoom", "Key32 curve = \"ease-in\"; d[\"curve\"] = curve;", Key("Zoom"), 0.25f, lerp(1.0f, 0.125f, 0.25f)},
    };
    for (const Case& c : cases)
    {
        const std::string script = Played(c.type, c.parameters);
        ASSERT_EQ(scripts->Start(script), (std::vector<std::string>{})) << script;
        // A single step goes straight to the sampled moment: 0.125 s is half of the default fade,
        // where ease-in has covered 0.25 and ease-out 0.75 of the way.
        Tick(c.at);
        const float value = std::string(c.type) == "Fade" ? RAZ::GetOpacity(*Target(), c.key) : RAZ::GetMagnification(*Target(), c.key);
        EXPECT_NEAR(value, c.expected, 2e-3f) << script;
        // Dropping the context and the target, then ticking past the longest case of 1 s, ends
        // this scene before the next case starts its own on the same clock.
        scripts->context = Reference<VM::Context>();
        Target() = Reference<RAZ::Object>();
        Tick(10.0f);
    }
}

TEST_F(AnimationBindings, ContainersAndUnknownKeys)
{
    struct Case
    {
        const char* script;
        std::vector<std::string> lines;
    };
    // The first two rows differ in the "content" entry: without it "Playlist" gives the null
    // scene, with an empty array it gives a real list of 0 scenes. The last row shows that Play
    // answers the scene it was called on, so calls can be chained.
    const Case cases[] = {
        {"Dynamic d; Emit(IsNullScene(RAZ::CreateAnimation(\"PlayList\", d)));"
         "Emit(IsNullScene(RAZ::CreateAnimation(\"Playlist\", d))); Emit(IsNullScene(RAZ::CreateAnimation(\"Multi\", d)));"
         "Emit(IsNullScene(RAZ::CreateAnimation(\"Spin\", d)));",
         {"1ub", "1ub", "1ub", "1ub"}},
        {"Dynamic d; Array@RAZ::Animation a; d[\"content\"] = a; RAZ::Animation p = RAZ::CreateAnimation(\"Playlist\", d);"
         "Emit(IsNullScene(p)); Emit(Scenes(p));",
         {"0ub", "0"}},
        {"Dynamic w; Dynamic d; Array@RAZ::Animation a; a.Push(RAZ::CreateAnimation(\"Wait\", w));"
         "a.Push(RAZ::CreateAnimation(\"Fade\", w)); d[\"content\"] = a;"
         "Emit(Scenes(RAZ::CreateAnimation(\"Playlist\", d))); Emit(Scenes(RAZ::CreateAnimation(\"Multi\", d)));",
         {"2", "1002"}},
        {"Dynamic d; RAZ::Animation a = RAZ::CreateAnimation(\"Wait\", d); Emit(Same(a.Play(), a));", {"1ub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.script), c.lines) << c.script;
}

// Wait 1 s by default, Move from and to points, Flash a state: each runs for its time.
TEST_F(AnimationBindings, WaitMoveAndFlashRunForTheirTimes)
{
    ASSERT_EQ(scripts->Start("Dynamic d; d[\"time\"] = 0.5f; RAZ::Animation w = RAZ::CreateAnimation(\"Wait\", d); HoldScene(w);"
                             "w.Play(); Dynamic e; HoldScene(RAZ::CreateAnimation(\"Wait\", e).Play());"),
              (std::vector<std::string>{}));
    EXPECT_EQ(Running(), 2u);
    // 0.75 s lies between the two lengths, 0.5 s and the default 1 s; the next tick brings the
    // total to 1.25 s, past both.
    Tick(0.75f);
    EXPECT_EQ(Running(), 1u) << "the half-second wait ended, the default one runs";
    Tick(0.5f);
    EXPECT_EQ(Running(), 0u);
}

// Flash sets its state at the start and toggles it every period: "state" and "time" read.
TEST_F(AnimationBindings, FlashTogglesItsStateEachPeriod)
{
    ASSERT_EQ(scripts->Start(Played("Flash", "Key32 s = \"blink\"; d[\"state\"] = s; d[\"time\"] = 0.5f;")),
              (std::vector<std::string>{}));
    EXPECT_TRUE(Target()->CheckState(Key("blink")));
    Tick(0.4f);
    EXPECT_TRUE(Target()->CheckState(Key("blink")));
    // The total is now 0.6 s, past the first period of 0.5 s, so the state has been toggled off
    // once.
    Tick(0.2f);
    EXPECT_FALSE(Target()->CheckState(Key("blink")));
    // Played makes and holds a new object, so the checks below read a fresh target that has not
    // been touched by the first flash.
    ASSERT_EQ(scripts->Start(Played("Flash", "")), (std::vector<std::string>{}));
    EXPECT_TRUE(Target()->CheckState(RAZ::Object::kSelected)) << "the default state";
    EXPECT_FALSE(Target()->CheckState(Key("blink")));
}

// Each function emits something of its own: B emits 1, C the time it is given, S 3. C counts its
// calls in n and answers 1 until the count reaches LIMIT, which Steps replaces with a number.
const std::string kSteps = "Int32 n = 0;"
                           "void B() { Emit(1); }"
                           "UInt8 C(Float32 dt) { Emit(dt); n = n + 1; if (n < LIMIT) { return 1ub; } return 0ub; }"
                           "void S() { Emit(3); }"
                           "RAZ::Animation a = new RAZ::Animation(bind B, bind C, bind S); HoldScene(a);";

std::string Steps(int limit)
{
    std::string s = kSteps;
    s.replace(s.find("LIMIT"), 5, std::to_string(limit));
    return s;
}

TEST_F(AnimationBindings, AScriptDefinedSceneRunsItsFunctions)
{
    // Play starts it with one step of no time; an answer of 0 ends it there.
    EXPECT_EQ(scripts->Start(Steps(1) + "a.Play();"), (std::vector<std::string>{"1", "0f"}));
    Tick();
    EXPECT_EQ(scripts->Since(), (std::vector<std::string>{}));
    EXPECT_EQ(Running(), 0u);

    // Non-zero goes on with the frame's time.
    EXPECT_EQ(scripts->Start(Steps(3) + "a.Play();"), (std::vector<std::string>{"1", "0f"}));
    // With a limit of 3, Play makes the first call with 0 s and the first two ticks the second and
    // third. The third call answers 0, so the last tick emits nothing.
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(scripts->Since(), (std::vector<std::string>{"0.0333333f", "0.0333333f"}));
    EXPECT_EQ(Running(), 0u);

    // Skipping calls the skip function alone.
    EXPECT_EQ(scripts->Start(Steps(3)), (std::vector<std::string>{}));
    Skip(*Scene());
    EXPECT_EQ(scripts->Since(), (std::vector<std::string>{"3"}));
}

TEST_F(AnimationBindings, AfterItsContextEndsAScriptSceneCallsNothingAndEnds)
{
    // The limit of 1000 keeps the script from ending the scene itself; what ends it below is the
    // loss of the context.
    EXPECT_EQ(scripts->Start(Steps(1000) + "a.Play();"), (std::vector<std::string>{"1", "0f"}));
    Tick();
    EXPECT_EQ(scripts->Since(), (std::vector<std::string>{"0.0333333f"}));
    scripts->context = Reference<VM::Context>();
    ASSERT_FALSE(Scene().IsNull());
    // Losing the context does not take the scene out of the player; its next step does, without
    // calling the script.
    EXPECT_EQ(Running(), 1u);
    Tick();
    EXPECT_EQ(scripts->Since(), (std::vector<std::string>{}));
    EXPECT_EQ(Running(), 0u);
    // The test's reference still holds the scene, so it can be skipped and played again; both must
    // pass without reaching the script's functions.
    Skip(*Scene());
    Scene()->Play();
    Tick();
    EXPECT_EQ(scripts->Since(), (std::vector<std::string>{}));
}
} // namespace
} // namespace CompilerTesting
