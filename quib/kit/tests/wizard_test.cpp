// Wizards, overlays, the busy indicator and the focus pulse on the fake clock (no display).
#include "quib/kit/tests/clock_window.h"
#include "quib/kit/logo.h"
#include "quib/kit/wizard.h"

#include "platform/windowing/offscreen.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"

#include <cmath>
#include <vector>

namespace KitTest
{
namespace
{
using namespace Quib;
using WView = ArrayViewOfType<const wchar_t>;

// An object without a parent reports this instance rather than a null pointer, so the tests detect
// a closed wizard by comparing addresses with it.
RAZ::Object& Null() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Fixture that adds two things to ClockWindow: it restores the render switch after each test, and
// it reaches objects the wizard keeps out of plain sight, such as the buttons stored on a page.
struct WizardTest : ClockWindow
{
    void TearDown() override
    {
        ClockWindow::TearDown();
        // The switch is a global that one test turns off. Putting it back here rather than in that
        // test covers the case where an ASSERT leaves the test early.
        Quib::Detail::canRenderToTexture = true;
    }
    // The page comes back without an owner; handing it to SetContent gives it one.
    static RAZ::Object& NewPage()
    {
        return *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    }
    static RAZ::Button* Stored(RAZ::Object& page, const char* key)
    {
        // Asks with the same address the wizard stores under, the Button type plus "Prev" or
        // "Next". The result stays null when the page has no such button.
        Strova::Object* found = nullptr;
        page.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Button>(), Key(std::string_view(key))), found);
        return static_cast<RAZ::Button*>(found);
    }

    // Takes the host's newest child, so it needs an open overlay and gives the wizard's one only
    // while no other was added after it.
    RAZ::Object& Overlay() const { return *static_cast<RAZ::Object*>((*host)->GetLastChild()); }
};

// Two calls on one host differ in title, modal flag and style, which shows what a repeated call
// changes (flag and style) and what it leaves alone (the wizard and its title).
TEST_F(WizardTest, AquireKeepsOneWizardPerHostWithItsFirstTitleAndTheLastOverlayFlags)
{
    Wizard& first = Wizard::Aquire(**host, WView(L"First", 5), false, graphics[Graphics::kOverlay]);
    Wizard& second = Wizard::Aquire(**host, WView(L"Second", 6), true, graphics[Graphics::kMenu]);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(Narrow(RAZ::GetText(first.header)), "First");
    EXPECT_EQ((*host)->GetNumChildren(), 1u) << "one overlay";
    EXPECT_EQ(&first.GetParent(), &Overlay());
    EXPECT_EQ(&Overlay().GetStyle(), &graphics[Graphics::kMenu]) << "the last call's style";
    EXPECT_TRUE(first.Is<Wizard>());
    EXPECT_STREQ(Wizard::kObjectType.name, "Quib::Wizard");
    EXPECT_EQ(Wizard::kObjectType.parent, &RAZ::Zone::kObjectType);
    // Modal from the second call: a press on the backdrop is kept.
    Reference<RAZ::Object> overlay(Overlay());
    EXPECT_TRUE(Click(*overlay));
    // Lets a closing animation run out: had the press started one, the wizard would have lost its
    // parent by the next check.
    Settle();
    EXPECT_EQ(&first.GetParent(), &Overlay());
}

TEST_F(WizardTest, AWizardOfItsOwnTitlesItsHeaderAndItsWindow)
{
    // The length counts wide characters, with the dash as one: 7 for "Sign in", 3 for the dash and
    // its spaces, 9 for the name, 19 in all.
    Reference<Wizard> own(Make<Wizard>(WView(L"Sign in \u2014 Tessaline", 19)));
    EXPECT_EQ(RAZ::GetText(own->header), Array<wchar_t>(WView(L"Sign in \u2014 Tessaline", 19)));
    ASSERT_NE(own->window.Get(), Strova::Detail::NullInstance<System::Window>::instance);
    // The title is read back from the offscreen platform window, so the check covers the whole way
    // down from the constructor's argument.
    auto& native = static_cast<Platform::Windowing::OffscreenWindow&>(
        *static_cast<System::OSX::Window&>(*own->window).GetView().GetNative());
    // The native title is UTF-8, where the single wide dash U+2014 becomes the three bytes e2 80
    // 94.
    EXPECT_EQ(native.GetTitle(), "Sign in \xe2\x80\x94 Tessaline");
    EXPECT_EQ(&own->GetStyle(), &graphics[Graphics::kWizard]);
    // Its window holds it, as an open window does, and with it the toolkit library: the window
    // lets go here, as a closed one would, so the wizard goes with the test.
    auto* shown = dynamic_cast<RAZ::Window*>(&own->window->GetClient());
    ASSERT_NE(shown, nullptr);
    shown->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    own->window->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
}

// Goes through the footer's cases in turn: a page with no buttons, a page with its own left one,
// then Cancel pressed on a third page.
TEST_F(WizardTest, FooterTakesThePagesButtonsOrCancelAndAnEmptyRightButton)
{
    Wizard& wizard = Wizard::Aquire(**host, WView(L"W", 1), false, graphics[Graphics::kOverlay]);
    RAZ::Object& page = NewPage();
    wizard.SetContent(page, false);
    EXPECT_EQ(&wizard.GetContent(), &page);
    ASSERT_EQ(wizard.footer.GetNumChildren(), 2u);
    EXPECT_EQ(wizard.footer.GetFirstChild(), &wizard.cancel);
    EXPECT_EQ(Narrow(RAZ::GetText(wizard.cancel)), "Cancel");
    EXPECT_EQ(&wizard.cancel.GetStyle(), &graphics[Graphics::kDialogButton]);
    RAZ::Button* next = Stored(page, "Next");
    ASSERT_NE(next, nullptr) << "an empty right button is stored on the page";
    EXPECT_EQ(wizard.footer.GetLastChild(), next);
    // Accepts a text of no characters as well as one that holds nothing but its terminator.
    EXPECT_TRUE(RAZ::GetText(*next).GetSize() == 0 || Narrow(RAZ::GetText(*next)).empty());
    EXPECT_EQ(next->SearchDelegate(RAZ::Keys::kMouseDown), nullptr) << "no action";

    // A page with its own left button shows it instead of Cancel.
    RAZ::Object& second = NewPage();
    int back = 0;
    // The button has to be on the page before SetContent, which chooses between it and Cancel at
    // that moment.
    RAZ::Button& prev = SetWizardButton(second, false, kBack, [&] { ++back; });
    wizard.SetContent(second, false);
    EXPECT_EQ(wizard.footer.GetFirstChild(), &prev);
    EXPECT_EQ(wizard.cancel.IsLinked(), false);

    // Cancel closes the wizard.
    wizard.SetContent(NewPage(), false);
    // Closing drops the overlay's hold on the wizard; this reference keeps the object alive so
    // that its parent can still be read.
    Reference<RAZ::Object> keep(wizard);
    // With animations off the overlay leaves within the click itself, so the checks below need no
    // Settle.
    RAZ::AnimationScope still(false);
    Click(wizard.cancel);
    EXPECT_EQ(&keep->GetParent(), &Null()) << "the overlay left with its wizard";
    EXPECT_EQ((*host)->GetNumChildren(), 0u);
}

// Each round presses one footer button first with the right and then with the left mouse button.
// The counters and the wizard's parent show which action ran, if one did.
TEST_F(WizardTest, OnlyALeftPressActsOnTheFooterButtons)
{
    RAZ::AnimationScope still(false);
    int back = 0, next = 0;
    for (const char* which : {"Cancel", "Prev", "Next"})
    {
        Wizard& wizard = Wizard::Aquire(**host, WView(L"W", 1), false, graphics[Graphics::kOverlay]);
        Reference<RAZ::Object> keep(wizard);
        RAZ::Object& page = NewPage();
        // In the "Cancel" round the page gets no left button, because one would take Cancel's
        // place in the footer.
        if (std::string_view(which) != "Cancel") SetWizardButton(page, false, kBack, [&] { ++back; });
        SetWizardButton(page, true, kNext, [&] { ++next; });
        wizard.SetContent(page, false);
        RAZ::Button& button = std::string_view(which) == "Next" ? *Stored(page, "Next")
                              : std::string_view(which) == "Prev" ? *Stored(page, "Prev")
                                                                  : wizard.cancel;
        EXPECT_TRUE(RightClick(button)) << which << ": the wizard keeps the press from the backdrop";
        EXPECT_NE(&keep->GetParent(), &Null()) << which << ": a right press does not close the wizard";
        // The sum is enough here, as both counters start the round at 0 and only go up.
        EXPECT_EQ(back + next, 0) << which;
        Click(button);
        const bool closed = &keep->GetParent() == &Null();
        EXPECT_EQ(closed, std::string_view(which) == "Cancel") << which;
        EXPECT_EQ(back, std::string_view(which) == "Prev" ? 1 : 0) << which;
        EXPECT_EQ(next, std::string_view(which) == "Next" ? 1 : 0) << which;
        back = next = 0;
        // Prev and Next leave the wizard open. Without this, the next round's Aquire would return
        // the old wizard instead of making one.
        if (!closed) wizard.Close();
        Settle();
    }
}

// Sets the same button twice, first with an empty function and then with a real one, while the
// page is already showing it.
TEST_F(WizardTest, SetWizardButtonEnablesTheVisibleButtonOnceItHasAnAction)
{
    Wizard& wizard = Wizard::Aquire(**host, WView(L"W", 1), false, graphics[Graphics::kOverlay]);
    RAZ::Object& page = NewPage();
    // An empty function counts as no action, so the button is stored and labelled but greyed.
    RAZ::Button& next = SetWizardButton(page, true, kNext, FnOfType<void()>());
    EXPECT_TRUE(Disabled(next));
    wizard.SetContent(page, false);
    EXPECT_EQ(wizard.footer.GetLastChild(), &next);
    int clicked = 0;
    EXPECT_EQ(&SetWizardButton(page, true, kNext, [&] { ++clicked; }), &next) << "the same, shown button";
    EXPECT_FALSE(Disabled(next));
    EXPECT_EQ(Narrow(RAZ::GetText(next)), "Next");
    Click(next);
    EXPECT_EQ(clicked, 1);
}

// Counts the pages made to prove that a click ran the maker, and asks Playing() right after it to
// tell a slide from an immediate change.
TEST_F(WizardTest, Animate255AnimatesNextAndNotPrevAndNothingAnimatesWithoutTextures)
{
    Wizard& wizard = Wizard::Aquire(**host, WView(L"W", 1), false, graphics[Graphics::kOverlay]);
    int made = 0;
    PageMaker make = [&](Wizard&) -> RAZ::Object& {
        ++made;
        return NewPage();
    };
    RAZ::Object& first = NewPage();
    wizard.SetContent(first, false);
    Settle();
    // SetContent has already put an empty right button in the footer, so this call only gives that
    // one its text and action.
    RAZ::Button& next = SetWizardButton(wizard, first, true, kNext, make, 255);
    // This button comes after SetContent, so it is stored on the page while the footer goes on
    // showing Cancel.
    RAZ::Button& prev = SetWizardButton(wizard, first, false, kBack, make, 255);
    Click(next);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Playing()) << "Next slides";
    Settle();

    // The click replaced the page, and buttons belong to their page, so the new one needs its own
    // before it can be pressed.
    RAZ::Object& shown = wizard.GetContent();
    SetWizardButton(wizard, shown, false, kBack, make, 255);
    Click(*Stored(shown, "Prev"));
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(Playing()) << "Prev changes at once";
    EXPECT_EQ(wizard.body.GetLastChild(), &wizard.GetContent());
    (void)prev;

    // Without render-to-texture, animate 1 changes at once too.
    Quib::Detail::canRenderToTexture = false;
    RAZ::Object& now = wizard.GetContent();
    SetWizardButton(wizard, now, true, kNext, make, 1);
    Click(*Stored(now, "Next"));
    EXPECT_EQ(made, 3);
    EXPECT_FALSE(Playing());
    // One child means the old page left at once; a slide would still have both to show.
    ASSERT_EQ(wizard.body.GetNumChildren(), 1u);
    EXPECT_EQ(wizard.body.GetFirstChild(), &wizard.GetContent());
}

// Closes a modal wizard by call, then presses the page, the body and the backdrop of a second one
// while switching its modal flag.
TEST_F(WizardTest, CloseEndsAModalWizardAndOnlyABackdropClickEndsANonModalOne)
{
    {
        Wizard& modal = Wizard::Aquire(**host, WView(L"M", 1), true, graphics[Graphics::kOverlay]);
        modal.SetContent(NewPage(), false);
        RAZ::AnimationScope still(false);
        modal.Close();
        EXPECT_EQ((*host)->GetNumChildren(), 0u);
    }
    Wizard& wizard = Wizard::Aquire(**host, WView(L"N", 1), false, graphics[Graphics::kOverlay]);
    RAZ::Object& page = NewPage();
    wizard.SetContent(page, false);
    Settle();
    RAZ::AnimationScope still(false);
    // The page has no handler for the press. It climbs to the wizard, which takes it, so it does
    // not reach the backdrop that would close the overlay.
    EXPECT_TRUE(Click(page)) << "the wizard takes presses";
    EXPECT_TRUE(Click(wizard.body));
    EXPECT_EQ((*host)->GetNumChildren(), 1u);
    // Held because the last click discards the overlay while the test still uses it.
    Reference<RAZ::Object> overlay(Overlay());
    wizard.SetModal(true);
    EXPECT_TRUE(Click(*overlay)) << "modal: the backdrop keeps the press";
    EXPECT_EQ((*host)->GetNumChildren(), 1u);
    // SetModal sets this style again each time it changes the flag.
    EXPECT_EQ(&overlay->GetStyle(), &graphics[Graphics::kOverlay]);
    wizard.SetModal(false);
    Click(*overlay);
    EXPECT_EQ((*host)->GetNumChildren(), 0u) << "the backdrop press closes it";
}

// Shows a 420 x 330 page, then a 20 x 20 one, and compares the body's minimum before and after.
TEST_F(WizardTest, TheBodyKeepsTheFirstPagesSizeAsItsMinimum)
{
    Wizard& wizard = Wizard::Aquire(**host, WView(L"W", 1), false, graphics[Graphics::kOverlay]);
    RAZ::Object& big = NewPage();
    // Equal minimum and maximum pin the page to exactly this size.
    RAZ::SetBounds(big, Key("fixed"), RAZ::Size(420, 330), RAZ::Size(420, 330));
    wizard.SetContent(big, false);
    Tick();
    // The first of the two bounds is the minimum. It is compared with "at least" because the
    // body's padding and the page's margin are added to the page's 420 x 330.
    const RAZ::Size minimum = RAZ::GetBounds(wizard.body, Key()).Get<0>();
    EXPECT_GE(minimum.width, 420.0f);
    EXPECT_GE(minimum.height, 330.0f);
    RAZ::Object& small = NewPage();
    RAZ::SetBounds(small, Key("fixed"), RAZ::Size(20, 20), RAZ::Size(20, 20));
    wizard.SetContent(small, false);
    // Two more ticks give the body the chance to measure again, which it must not do.
    Tick();
    Tick();
    EXPECT_EQ(RAZ::GetBounds(wizard.body, Key()).Get<0>(), minimum) << "set once, kept";
}

// Checks the page's greyed buttons first, then a separate overlay on the host, where a second call
// under the same key must reuse the indicator.
TEST_F(WizardTest, AProgressPageHasDisabledButtonsAndOneIndicatorPerOverlay)
{
    Wizard& wizard = Wizard::Aquire(**host, WView(L"W", 1), false, graphics[Graphics::kOverlay]);
    RAZ::Object& page = CreateProgressPage(wizard, Array<wchar_t>(WView(L"Working", 7)));
    wizard.SetContent(page, false);
    ASSERT_NE(Stored(page, "Prev"), nullptr);
    EXPECT_TRUE(Disabled(*Stored(page, "Prev")));
    EXPECT_TRUE(Disabled(*Stored(page, "Next")));
    EXPECT_EQ(wizard.footer.GetFirstChild(), Stored(page, "Prev")) << "not Cancel";

    RAZ::Object& overlay = ShowProgressOverlay(**host, Array<wchar_t>(WView(L"One", 3)), graphics[Graphics::kBusy], Key(5u));
    // The repeated key finds the open overlay, so "Two" replaces "One" on the indicator that is
    // already there.
    EXPECT_EQ(&ShowProgressOverlay(**host, Array<wchar_t>(WView(L"Two", 3)), graphics[Graphics::kBusy], Key(5u)), &overlay);
    ASSERT_EQ(overlay.GetNumChildren(), 1u) << "one indicator";
    auto& progress = *static_cast<RAZ::Object*>(overlay.GetFirstChild());
    EXPECT_EQ(progress.GetID(), Key("Progress"));
    EXPECT_EQ(Narrow(RAZ::GetText(progress)), "Two");
    EXPECT_EQ(&progress.GetStyle(), graphics[Graphics::kBusy].QueryChildByID(Key("Logo"), nullptr));
    EXPECT_EQ(RAZ::GetBounds(progress, Key()).Get<0>(), RAZ::Size(192, 192));
    // The wizard leaves the clock in its first tick, and the clock set's next object (by
    // address, so maybe the indicator) misses that tick.
    Tick();
    Tick();
    Strova::Object* graphic = nullptr;
    progress.OnQueryObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()), graphic);
    EXPECT_NE(graphic, nullptr) << "the logo frame is stored for the style's graphic layer";

    // Nothing was shown under this key, so there is nothing to discard and the answer is false.
    EXPECT_FALSE(Quib::DiscardOverlay(**host, Key(6u)));
    RAZ::AnimationScope still(false);
    EXPECT_TRUE(Quib::DiscardOverlay(**host, Key(5u)));
}

// Compares the points drawn by two indicators with each other and with a logo built directly at
// the expected phase.
TEST_F(WizardTest, IndicatorsAttachedTogetherTurnInStepFromTheClocksFraction)
{
    Tick(0.25f); // the desktop's last tick at 1250 ms: phase (1.25 - 1) x 0.5
    // Two keys give two overlays and so two indicators. Both attach before the clock moves again
    // and therefore read the same time.
    ShowProgressOverlay(**host, Array<wchar_t>(WView(L"A", 1)), graphics[Graphics::kBusy], Key(1u));
    ShowProgressOverlay(**host, Array<wchar_t>(WView(L"B", 1)), graphics[Graphics::kBusy], Key(2u));
    // Picks the logo's points out of the recorded renderer calls. The same filter serves the
    // indicators and the model, so the two lists can be compared directly.
    auto frames = [] {
        std::vector<std::vector<System::Point<float>>> out;
        for (const auto& call : Testing::RecordingRenderer::Calls())
            if (call.what == "CreatePrimitives" && call.kind == 2u && call.points.size() == 18) out.push_back(call.points);
        return out;
    };
    // Forgets what was drawn up to here, so that the list holds just the coming tick.
    Testing::RecordingRenderer::Calls().clear();
    Tick();
    const auto drawn = frames();
    Testing::RecordingRenderer::Calls().clear();
    // 0.25 x 0.5 = 0.125 is the phase at attaching. An indicator draws before it advances, so its
    // first frame must match this one.
    Reference<System::Graphic> model = CreateLogoVector(*RAZ::Core::desktop->renderer, RAZ::Size(192, 192), 0.125f);
    const auto expected = frames();
    ASSERT_EQ(drawn.size(), 2u);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(drawn[0], drawn[1]) << "in step";
    EXPECT_EQ(drawn[0], expected[0]);
    RAZ::AnimationScope still(false);
    Quib::DiscardOverlay(**host, Key(1u));
    Quib::DiscardOverlay(**host, Key(2u));
}

TEST(WizardHighlight, OpacityIsTheRaisedCosineOfThePeak)
{
    // The polynomial is held against the library cosine over one whole pulse. At t = 0.25 both
    // sides give about 0.125, half the peak.
    for (float t : {0.0f, 0.1f, 0.25f, 0.4f, 0.5f, 0.8f, 1.0f})
        EXPECT_NEAR(HighlightOpacity(0.25f, t), 0.25f * (1 - std::cos(6.2831853f * t)) / 2, 2e-4f) << t;
}

// Steps the pulse by 25 ms and records when the marker was most opaque and when it left the
// foreground layer.
TEST_F(WizardTest, AOneSecondDragOverPulsePeaksAtAQuarterHalfwayAndLeaves)
{
    RAZ::Object& target = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    target.SetParent(**host);
    target.SetRect(RAZ::Rect(10, 20, 30, 40));
    Reference<RAZ::Animation> pulse(&CreateHighlight(target, graphics[Graphics::kDragOver], 1.0f));
    RAZ::Object& foreground = (*window)->GetForeground();
    const u32 before = foreground.GetNumChildren();
    RAZ::Play(target, Key("pulse"), *pulse);
    ASSERT_EQ(foreground.GetNumChildren(), before + 1);
    // The marker is sent to the bottom of the layer, which makes it the first child.
    auto& marker = *static_cast<RAZ::Object*>(foreground.GetFirstChild());
    float highest = 0, at = 0, time = 0;
    // The two-second bound ends the loop even if the marker were to stay.
    while (marker.IsLinked() && time < 2)
    {
        Tick(0.025f);
        time += 0.025f;
        // The marker may have left during this very tick, so it is checked again before its
        // opacity is read.
        if (marker.IsLinked() && RAZ::GetOpacity(marker, Key()) > highest)
        {
            highest = RAZ::GetOpacity(marker, Key());
            at = time;
        }
    }
    EXPECT_NEAR(highest, 0.25f, 1e-3f);
    // The tolerance is one 25 ms step and a little more, since the peak can only be seen on a
    // tick.
    EXPECT_NEAR(at, 0.5f, 0.026f);
    EXPECT_FALSE(marker.IsLinked());
    // The marker leaves on the first tick past the full second, at about 1.025, so two steps of
    // tolerance are allowed.
    EXPECT_NEAR(time, 1.0f, 0.051f) << "gone after its second";
    RAZ::Stop(target, Key("pulse"));
}
} // namespace
} // namespace KitTest
