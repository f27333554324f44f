/*
 * Checks the guide's step order, target geometry and life cycle with a recording renderer, reading
 * the object tree and the stored setting instead of pixels. The fixture puts an 800x600 view in
 * the window's content, hangs hinted controls on it and opens a guide over it. Registering hint
 * files fills the guide's steps; a tick then attaches it to the view and shows the first step
 * whose control is present. Presses go straight to the guide's message handler, and finishing
 * shows up as the QuickStart setting. A test therefore adds its controls, opens the guide, and
 * ticks before it looks at rings or callouts.
 */
#include "app/ui/tutorial.h"

#include "app/ui/tests/product_sheet.h"
#include "app/ui/tests/widget_fixture.h"
#include "quib/settings.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/file/format.h"
#include "strova/file/key_map.h"
#include "strova/file/property_sheet_formats.h"
#include "testing/recording_renderer.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::HintFile;
using Tessaline::Tutorial;

// The view covers exactly size() bytes, so the parser gets no terminating null.
Reference<HintFile, false> ParseText(const std::string& text)
{
    return Reference<HintFile, false>(
        &HintFile::Parse(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size()))));
}

// Raw key values let a whole step list be compared, and printed on failure, as plain integers.
std::vector<u32> Keys(const Tutorial& guide)
{
    std::vector<u32> keys;
    for (Key k : guide.steps) keys.push_back(k.value);
    return keys;
}

// The order of the blocks matters: the guide takes Axis, Structure and Add from last to first.
// Macros is not among the steps the tests expect from this sheet.
const char kRootSheet[] = "#propertysheet\n"
                          "Axis: { title: Axis; tutorial: mandatory; };\n"
                          "Structure: { title: S; tutorial: mandatory; };\n"
                          "Add: { title: A; tutorial: mandatory; };\n"
                          "Macros: { title: M; tutorial: \"\"; };\n";

// The names the pane and the guide look up are those the product sheet's block writes.
TEST(ProductSheet, WritesTheHintAndGuideStylesTheCodeNames)
{
    Data::Dynamic sheet;
    EXPECT_EQ(WidgetTest::ReadProductSheet(sheet), 0);
    const auto child = &WidgetTest::SheetChild;
    const Data::Dynamic* hints = child(sheet, "Hints");
    // Asserted, not just expected, because the next lookups dereference it.
    ASSERT_NE(hints, nullptr);
    EXPECT_NE(child(*hints, "Title"), nullptr);
    EXPECT_NE(child(*hints, "Content"), nullptr);
    const Data::Dynamic* tutorial = child(sheet, "Tutorial");
    ASSERT_NE(tutorial, nullptr);
    for (const char* name : {"Skip", "OK", "Circle", "Frame"}) EXPECT_NE(child(*tutorial, name), nullptr) << name;
    const Data::Dynamic* frame = child(*tutorial, "Frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(child(*frame, "Text"), nullptr);
    EXPECT_NE(child(*frame, "Arrow"), nullptr);
}

// Traced: 200x20 at (10, 20) has halves 100 and 10, and 100 / 10.01 is above 4, so the box reaches
// 4 * 10 = 40 to each side of the centre (110, 30) and 10 up and down. 30x30 has halves of 15, so
// its square reaches 15 + 4 = 19 from the centre (15, 15), giving -4 and a side of 38.
TEST(TutorialTarget, IsAFlatBoxForLongControlsElseASquare)
{
    // The model: half sizes rounded to whole numbers; a flat 4:1 box when big / (0.01 + small) > 4.
    const struct
    {
        RAZ::Point at;
        RAZ::Size size;
        RAZ::Rect expected;
    } cases[] = {
        // A long horizontal slider: 8 half-heights wide, 2 high, around its centre.
        {{10, 20}, {200, 20}, {70, 20, 80, 20}},
        // A tall thin one stays horizontal.
        {{0, 0}, {20, 200}, {-30, 90, 80, 20}},
        // A square button: half-side of half its larger side plus 4.
        {{0, 0}, {30, 30}, {-4, -4, 38, 38}},
        // Exactly 4: 40 / 10.01 is not above 4, so a square of 2 (40 + 4).
        {{0, 0}, {80, 20}, {-4, -34, 88, 88}},
        // Half sizes round to even: 15.5 -> 16, 4.5 -> 4, and 16 / 4.01 is not above 4.
        {{0, 0}, {31, 9}, {-4, -16, 40, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tessaline::Detail::GetTutorialTargetRect(c.at, c.size), c.expected)
            << c.size.width << "x" << c.size.height;
}

// Owns the view, the hint files and the controls a guide works on. The guide is not opened in
// SetUp, since tests differ in the controls, the dialog and the forced flag.
class TutorialTest : public WidgetTest::LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        content = Make();
        content->size = RAZ::Size(800, 600);
        window->SetContent(*content);
        view = SizedObject(800, 600);
        view->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        view->SetParent(*content);
        main = Reference<HintFile, false>(&HintFile::Retrieve(Tessaline::kTessalineHintsTxt));
        root = ParseText(kRootSheet);
    }
    void TearDown() override
    {
        // The guide goes first, as it was built on the view and had both hint files registered
        // with it; the base fixture is torn down last, after the objects placed in its window.
        guide = nullptr;
        controls.clear();
        view = content = nullptr;
        main = root = nullptr;
        LibraryTest::TearDown();
    }
    // The name must be a key of the given file, as that is how the guide matches a step to a
    // control. The returned reference stays valid while controls holds the object, even after it
    // is detached.
    RAZ::Object& AddControl(HintFile& file, const char* name, RAZ::Size size)
    {
        // Measured at its size, so layout keeps it.
        Reference<RAZ::Object, false> control(new (*Strova::Detail::kStandardAllocator) RazTest::Sized(size));
        Tessaline::SetHint(*control, file, Key(std::string_view(name)));
        control->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
        control->SetParent(*view);
        controls.push_back(control);
        return *control;
    }
    // Registers root before main, which is what puts Add, Structure and Axis ahead of AsgnMngr and
    // MainMenu. The guide is not attached yet on return: that takes a tick. A second call replaces
    // the guide, and references to the previous one must not be used after that.
    Tutorial& Open(bool forced, RAZ::Object* dialog = nullptr)
    {
        guide = Reference<Tutorial, false>(new (*Strova::Detail::kStandardAllocator) Tutorial(*view, dialog, forced));
        guide->RegisterHintFile(*root);
        guide->RegisterHintFile(*main);
        return *guide;
    }
    // Depth first, the starting object included, and the first match wins. A leftover duplicate
    // goes unnoticed here, so tests that care count the children instead.
    static RAZ::Object* Find(RAZ::Object& in, Key id)
    {
        if (in.GetID() == id) return &in;
        for (RAZ::Core::Object* c = in.GetFirstChild(); c; c = c->GetNextSibling())
            if (RAZ::Object* f = Find(static_cast<RAZ::Object&>(*c), id)) return f;
        return nullptr;
    }
    // The same walk as Find with a predicate, for objects known by their state and not by an ID.
    template <class P> static RAZ::Object* FindWhere(RAZ::Object& in, P is)
    {
        if (is(in)) return &in;
        for (RAZ::Core::Object* c = in.GetFirstChild(); c; c = c->GetNextSibling())
            if (RAZ::Object* f = FindWhere(static_cast<RAZ::Object&>(*c), is)) return f;
        return nullptr;
    }
    // Skips hit testing and hands the guide the message as if it came from source; the result
    // tells whether the guide took it.
    bool Press(RAZ::Object& source)
    {
        RAZ::MouseDownMsg down(false, false);
        return guide->OnMessage(source, down);
    }
    // The button is a member of the guide and exists before it is shown, so its parent is what
    // tells the two cases apart.
    bool ExitShown() const { return &guide->exitButton.GetParent() == guide.Get(); }
    // Counts anything stored under QuickStart as finished, whatever the value.
    bool Finished() { return !Quib::Detail::GetSetting(Settings(), Key("QuickStart")).Empty(); }

    Reference<RAZ::Object, false> content, view;
    Reference<HintFile, false> main, root;
    Reference<Tutorial, false> guide;
    std::vector<Reference<RAZ::Object, false>> controls;
};

TEST_F(TutorialTest, StepsAreTheMandatoryOnesFirstInRegistrationOrder)
{
    Tutorial& t = Open(false);
    // Three steps from the root sheet, then two from the main file: files follow registration
    // order, while the root sheet's blocks come out last to first.
    const std::vector<u32> expected = {Key("Add").value, Key("Structure").value, Key("Axis").value,
                                       Key("AsgnMngr").value, Key("MainMenu").value};
    EXPECT_EQ(Keys(t), expected);
    EXPECT_EQ(t.mandatoryCount, 5u);
    // An optional step goes behind every mandatory one, whenever it is registered.
    Reference<HintFile, false> extra = ParseText("Late: { tutorial: yes; }; Must: { tutorial: Mandatory; };");
    // "Mandatory" with a capital counts as mandatory too. Must therefore lands at index 5, right
    // behind the five already there, and raises the count to 6; Late, being optional, ends up at
    // index 6.
    t.RegisterHintFile(*extra);
    EXPECT_EQ(t.steps.GetSize(), 7u);
    EXPECT_EQ(t.steps[5], Key("Must"));
    EXPECT_EQ(t.steps[6], Key("Late"));
    EXPECT_EQ(t.mandatoryCount, 6u);
}

TEST_F(TutorialTest, WalksTheControlsThisViewHasAndStoresTheEndOnlyWhenFinished)
{
    // The root view's steps have no control here: they are skipped.
    RAZ::Object& menu = AddControl(*main, "MainMenu", RAZ::Size(40, 24));
    RAZ::Object& assign = AddControl(*main, "AsgnMngr", RAZ::Size(200, 20));
    EXPECT_TRUE(Tutorial::ShouldView());
    Tutorial& t = Open(false);
    EXPECT_FALSE(t.HasWindow());
    Tick();
    ASSERT_TRUE(t.HasWindow()) << "attached on the first tick";
    EXPECT_EQ(&t.GetParent(), view.Get());
    // First found step: AsgnMngr, the last mandatory one but one.
    RAZ::Object* ring = Find(t, Key("Indicator"));
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(Find(t, Key("Frame")), nullptr);
    RAZ::Point at(0, 0);
    // Adds up the positions through the parents to get the control's place in the window. The
    // chain ends at the shared null object, not at a null pointer.
    for (const RAZ::Object* o = &assign; o != &Null(); o = &o->GetParent()) at = RAZ::Point(at.x + o->position.x, at.y + o->position.y);
    // The expected box depends on this size, so a layout that changed it must stop the test here.
    ASSERT_EQ(assign.size, RAZ::Size(200, 20));
    const RAZ::Rect box = Tessaline::Detail::GetTutorialTargetRect(at, assign.size);
    // The spotlight is the target box grown by 16 on each side: the flat 80x20 box of this 200x20
    // control becomes 112x52.
    EXPECT_EQ(t.spotlight->GetValue(),
              RAZ::Rect(box.origin.x - 16, box.origin.y - 16, box.size.width + 32, box.size.height + 32));
    EXPECT_FALSE(ExitShown()) << "not forced: the exit button waits for the last mandatory step";
    RAZ::Object* ok = Find(t, Key("OK"));
    ASSERT_NE(ok, nullptr);
    // A click elsewhere is swallowed and changes nothing.
    EXPECT_TRUE(Press(*content));
    // stepIndex is one past the step on show. AsgnMngr is steps[3], so it reads 4, and 5 once
    // MainMenu, steps[4], is up.
    EXPECT_EQ(t.stepIndex, 4u);
    EXPECT_TRUE(Press(*ok));
    EXPECT_EQ(t.stepIndex, 5u);
    EXPECT_TRUE(ExitShown()) << "shown with the last mandatory step";
    EXPECT_NE(Find(t, Key("Indicator")), ring) << "the previous ring went";
    (void)menu;
    EXPECT_FALSE(Finished());
    ok = Find(t, Key("OK"));
    ASSERT_NE(ok, nullptr);
    // OK on the last step stores the end at once, before the exit transition has run; the checks
    // below rely on no tick in between.
    Press(*ok);
    EXPECT_TRUE(Finished());
    EXPECT_FALSE(Tutorial::ShouldView());
    EXPECT_EQ(Quib::Detail::GetSetting(Settings(), Key("QuickStart")).GetSize(), 1u);
    // Sixty ticks are an upper bound for the transition, not its exact length.
    for (int i = 0; i < 60; ++i) Tick();
    EXPECT_FALSE(t.HasWindow()) << "the exit transition detaches it";
}

TEST_F(TutorialTest, ForcedShowsTheExitButtonAtOnceAndExitEnds)
{
    AddControl(*main, "MainMenu", RAZ::Size(40, 24));
    AddControl(*main, "AsgnMngr", RAZ::Size(40, 24));
    Tutorial& t = Open(true);
    Tick();
    ASSERT_TRUE(t.HasWindow());
    EXPECT_TRUE(ExitShown());
    EXPECT_FALSE(Finished());
    // Exit finishes the guide although the MainMenu step has not been shown yet.
    EXPECT_TRUE(Press(t.exitButton));
    EXPECT_TRUE(Finished());
    RAZ::Event other(Key("MouseUp"));
    EXPECT_FALSE(t.OnMessage(t.exitButton, other)) << "only presses are taken";
}

TEST_F(TutorialTest, WaitsForThePreferencesDialogAndLeavingEarlyKeepsTheOffer)
{
    AddControl(*main, "MainMenu", RAZ::Size(40, 24));
    Reference<RAZ::Object, false> dialog = Make();
    dialog->SetParent(*content);
    // While the dialog is in the window, a tick leaves the guide unattached; the first tick after
    // it is detached attaches it.
    Tutorial& t = Open(false, dialog.Get());
    Tick();
    EXPECT_FALSE(t.HasWindow());
    dialog->Detach();
    Tick();
    EXPECT_TRUE(t.HasWindow());
    // Closing the view in between stores nothing.
    guide = nullptr;
    view->Clear();
    EXPECT_FALSE(Finished());
    EXPECT_TRUE(Tutorial::ShouldView());
}

// Below the control lies in the bottom 40 units kept for the exit button, and so do the sides:
// the callout goes above, its arrow pointing down.
TEST_F(TutorialTest, ACalloutNearTheBottomTakesTheNextPlacementThatFits)
{
    RAZ::Object& control = AddControl(*main, "MainMenu", RAZ::Size(40, 24));
    // AddControl aligns inline, where layout would choose the place; absolute alignment makes the
    // position below hold.
    control.SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
    control.position = RAZ::Point(380, 560);
    Tutorial& t = Open(false);
    Tick();
    ASSERT_TRUE(t.HasWindow());
    EXPECT_EQ(t.size, RAZ::Size(800, 600));
    RAZ::Object* frame = Find(t, Key("Frame"));
    ASSERT_NE(frame, nullptr);
    RAZ::Object* arrow = FindWhere(*frame, [](RAZ::Object& o) { return o.CheckState(Key("South")); });
    ASSERT_NE(arrow, nullptr) << "a placement fitted";
    EXPECT_EQ(FindWhere(*frame, [](RAZ::Object& o) { return o.CheckState(Key("North")); }), nullptr);
    // The control's centre is (400, 572) and its target square reaches 20 + 4 = 24 from it, so the
    // top is 548, and 532 with the spotlight's 16. The bottom would be 612, past the 560 left
    // above the exit button's room.
    EXPECT_EQ(frame->position, RAZ::Point(400, 532)) << "above the spotlight's top centre";
    // The frame already stands at its final place; the slide is an offset on the arrow's parent
    // inside it.
    RAZ::Object& inner = arrow->GetParent();
    EXPECT_EQ(inner.position, RAZ::Point(0, -64)) << "slides in from above";
}

// The editor closes with the guide unfinished and its callout still sliding in: the view, the
// guide and the callout all go with it, each time it opens and closes again.
TEST_F(TutorialTest, AViewClosedWhileTheCalloutSlidesInLeavesNoneOfTheGuideAlive)
{
    for (int round = 0; round < 3; ++round)
    {
        // SetUp makes the view for the first round only; later rounds need a new one because the
        // previous round let it go.
        if (view.IsNull())
        {
            view = SizedObject(800, 600);
            view->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
            view->SetParent(*content);
        }
        AddControl(*main, "MainMenu", RAZ::Size(40, 24));
        Tutorial& t = Open(false);
        Tick();
        ASSERT_TRUE(t.HasWindow()) << round;
        RAZ::Object* ok = Find(t, Key("OK"));
        ASSERT_NE(ok, nullptr) << round;
        // Weak references watch the three objects without keeping them alive. After the release
        // below, t and ok must not be touched, only these.
        Strova::Detail::WeakReference<RAZ::Object> weakGuide(t), weakOK(*ok), weakText(ok->GetParent());
        // The fixture's own strong references have to go before the checks: one left in guide
        // would keep weakGuide alive and hide whether the tree let go of it.
        guide = nullptr;
        controls.clear();
        view->Detach();
        view = nullptr;
        EXPECT_FALSE(weakGuide.IsAlive()) << round;
        EXPECT_FALSE(weakText.IsAlive()) << round;
        EXPECT_FALSE(weakOK.IsAlive()) << round;
        EXPECT_TRUE(Tutorial::ShouldView()) << "still offered: " << round;
    }
}

// The window resized or the side bar hidden under a step: its ring, spotlight and callout go
// where the control now is, and a control that left the window passes the turn to the next step.
TEST_F(TutorialTest, AStepFollowsItsControlAndMovesOnWhenTheControlGoes)
{
    RAZ::Object& menu = AddControl(*main, "MainMenu", RAZ::Size(40, 24));
    RAZ::Object& assign = AddControl(*main, "AsgnMngr", RAZ::Size(30, 30));
    for (RAZ::Object* c : {&menu, &assign}) c->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
    menu.position = RAZ::Point(100, 100);
    assign.position = RAZ::Point(300, 300);
    Tutorial& t = Open(true);
    Tick();
    ASSERT_TRUE(t.HasWindow());
    ASSERT_EQ(t.stepIndex, 4u);
    // Takes the width as the larger side, so it holds only for controls at least as wide as high
    // that get a square target. 30x30 at (560, 120): r = 15 + 4 + 16 = 35 around (575, 135),
    // giving (540, 100, 70, 70).
    const auto spotAround = [](RAZ::Point at, RAZ::Size size) {
        // A square control: half its side plus 4 around its centre, then 16 more on every side.
        const float r = std::rint(size.width * 0.5f) + 4 + 16;
        const float cx = at.x + std::rint(size.width * 0.5f), cy = at.y + std::rint(size.height * 0.5f);
        return RAZ::Rect(cx - r, cy - r, 2 * r, 2 * r);
    };
    // Looks at the guide's direct children only, and counts them so that a ring or callout left
    // from the old place shows up as 2.
    const auto count = [&](Key id) {
        int n = 0;
        for (RAZ::Core::Object* c = t.GetFirstChild(); c; c = c->GetNextSibling()) n += static_cast<RAZ::Object*>(c)->GetID() == id;
        return n;
    };
    struct Move
    {
        const char* what;
        RAZ::Point to;
    };
    // The second place puts the spotlight at (0, 500, 70, 70). Its bottom, 570, is below the 560
    // limit, so the callout cannot go underneath.
    for (const Move& m : {Move{"moved right", {560, 120}}, Move{"moved to the bottom left", {20, 520}}})
    {
        assign.position = m.to;
        Tick();
        const RAZ::Rect want = spotAround(m.to, assign.size);
        EXPECT_EQ(t.spotlight->GetValue(), want) << m.what;
        RAZ::Object* ring = Find(t, Key("Indicator"));
        ASSERT_NE(ring, nullptr) << m.what;
        EXPECT_EQ(ring->position, want.origin) << m.what;
        EXPECT_EQ(count(Key("Indicator")), 1) << m.what << ": the old ring stays drawn";
        EXPECT_EQ(count(Key("Frame")), 1) << m.what << ": the old callout stays drawn";
        RAZ::Object* frame = Find(t, Key("Frame"));
        ASSERT_NE(frame, nullptr) << m.what;
        // The move has just replaced the callout, so the guide is updated before the frame's
        // bounds are read. The limit of 560 is the 600 high window less the 40 kept for the exit
        // button.
        RAZ::Detail::UpdateNow(t);
        EXPECT_TRUE(frame->position.x >= 0 && frame->position.y >= 0 && frame->position.x + frame->size.width <= 800 &&
                    frame->position.y + frame->size.height <= 560)
            << m.what << ": the callout runs off the window";
        EXPECT_EQ(t.stepIndex, 4u) << m.what;
    }
    // The fixture's controls list still holds the object, so assign stays valid; it has only left
    // the window.
    assign.Detach();
    Tick();
    EXPECT_EQ(t.stepIndex, 5u) << "a control that left the window is passed over";
    // MainMenu is 40x24 at (100, 100): r = 20 + 4 + 16 = 40 around (120, 112), giving (80, 72, 80,
    // 80).
    EXPECT_EQ(t.spotlight->GetValue(), spotAround(menu.position, RAZ::Size(40, 24)));
    EXPECT_EQ(count(Key("Indicator")), 1);
    EXPECT_FALSE(Finished());
}

TEST_F(TutorialTest, WithoutStepsTheFirstStepFinishes)
{
    // Built directly because Open would register both hint files. With an empty step list the
    // first tick finds nothing to show and stores the end.
    guide = Reference<Tutorial, false>(new (*Strova::Detail::kStandardAllocator) Tutorial(*view, nullptr, false));
    Tick();
    EXPECT_TRUE(Finished());
}

TEST_F(TutorialTest, TheVeilIsBlackAtItsAlphaOutsideTheSpotlight)
{
    // No tick here: the guide stays unattached, so its size and spotlight are set by hand for the
    // graphic to read.
    Tutorial& t = Open(false);
    t.size = RAZ::Size(300, 200);
    t.spotlight->GetValue() = RAZ::Rect(10, 10, 50, 50);
    Reference<System::Graphic> veil(&Tessaline::Detail::CreateTutorialGraphic(t));
    // The recorder's list is shared, so calls made earlier have to go before the single veil call
    // can be counted.
    Testing::RecordingRenderer::Calls().clear();
    veil->Render(System::Transform(), System::Colour{1, 1, 1, 1});
    ASSERT_EQ(Testing::RecordingRenderer::Calls().size(), 1u);
    const System::Colour c = Testing::RecordingRenderer::Calls()[0].colour;
    EXPECT_EQ(c, (System::Colour{0, 0, 0, 112.0f / 255.0f})) << "the given colour is ignored";
}
} // namespace
