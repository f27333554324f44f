/*
 * Checks how a Dialog places itself, takes the focus and gives it back, both inside an owner
 * object and in a window of its own. SetUp puts an owner of a chosen natural size into the window,
 * Embedded builds a dialog on it, and Fill gives the body the content that decides the dialog's
 * size. Centring in an owner takes three steps in order: the owner is laid out, Show marks the
 * dialog as pending, and a clock tick sets the position. The focus belongs to the one shared
 * desktop, so a test that shows a dialog hides it again before it ends.
 */
#include "platform/display/display.h"
#include "strova/glx/dialog.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/utilities.h"

#include <tuple>

using namespace RazTest;

namespace
{
// An owner in a window and dialogs whose body content asks for a fixed size.
class DialogTest : public WindowedFixture
{
protected:
    void SetUp() override
    {
        WindowedFixture::SetUp();
        owner = Reference<Sized, false>(new (*Strova::Detail::kStandardAllocator) Sized(Size(800.0f, 600.0f)));
        owner->SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
        owner->SetParent(*window->container);
    }
    void TearDown() override
    {
        // The fake screens are a local of the test that sets them, so the backend must not keep
        // their address beyond it.
        Platform::Display::SetBackend(nullptr);
        // An empty Reference holds the shared null instance and not a null pointer, so that is
        // what a test without any dialog content is recognised by.
        if (content.Get() != Strova::Detail::NullInstance<RAZ::Object>::instance) content->Detach();
        content = nullptr;
        owner->Detach();
        owner = nullptr;
        WindowedFixture::TearDown();
    }
    Reference<Dialog, false> Embedded(Size body)
    {
        Reference<Dialog, false> d(new (*Strova::Detail::kStandardAllocator)
                                       Dialog(*owner, ArrayViewOfType<const wchar_t>(L"Title")));
        Fill(*d, body);
        return d;
    }
    void Fill(Dialog& d, Size body)
    {
        // Replaces the fixture's reference to the previous content, so TearDown detaches only the
        // latest one. The loops detach theirs at the end of each round.
        content = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) Sized(body));
        content->SetParent(d.body);
    }
    // One tick of the whole desktop, for what is not driven by calling the dialog's own OnClock.
    static void Frame() { Core::desktop->OnClock(nullptr); }

    // Its layout gives it its natural size.
    Reference<Sized, false> owner;
    Reference<RAZ::Object, false> content;
};

TEST_F(DialogTest, AnEmbeddedDialogIsCentredOnceItsOwnerIsLaidOut)
{
    // The offset is half the difference: (800 - 300) / 2 = 250. With 301 it is 249.5, which goes
    // down to 249. An owner narrower than the dialog gives (200 - 300) / 2 = -50, and this is not
    // clamped to 0.
    for (const auto& [ownerSize, body, at] :
         {std::tuple{Size(800.0f, 600.0f), Size(300.0f, 200.0f), Point(250.0f, 200.0f)},
          std::tuple{Size(800.0f, 600.0f), Size(301.0f, 200.0f), Point(249.0f, 200.0f)},
          std::tuple{Size(200.0f, 600.0f), Size(300.0f, 200.0f), Point(-50.0f, 200.0f)}})
    {
        owner->natural = ownerSize;
        RAZ::Detail::UpdateNow(*window->container);
        Reference<Dialog, false> d = Embedded(body);
        EXPECT_FALSE(d->IsVisible()) << "a fresh dialog is hidden";
        d->Show();
        EXPECT_TRUE(d->IsVisible());
        EXPECT_EQ(&d->GetParent(), owner.Get());
        // The low two bits hold the positioning, the next two pairs one orientation each. Until
        // the tick the dialog floats centred; afterwards it is absolute at the computed position.
        EXPECT_EQ(d->layoutData.alignFlags & 0x3F, kPositioningFloat | (kOrientationCenter << 2) | (kOrientationCenter << 4));
        EXPECT_TRUE(d->centerPending);
        d->OnClock(0.0f);
        EXPECT_FALSE(d->centerPending);
        EXPECT_EQ(d->position, at) << body.width << " in " << ownerSize.width;
        EXPECT_EQ(d->GetSize(), body);
        EXPECT_EQ(d->layoutData.alignFlags & 3, kPositioningAbsolute);
        d->Hide();
        content->Detach();
    }
}

TEST_F(DialogTest, AnOwnerWithoutAreaKeepsTheCentringPending)
{
    Reference<Dialog, false> d = Embedded(Size(300.0f, 200.0f));
    owner->natural = Size(0.0f, 600.0f);
    RAZ::Detail::UpdateNow(*window->container);
    d->Show();
    // A position no centring would give here, so that an untouched position can be told from a
    // computed one.
    d->position = Point(7.0f, 7.0f);
    d->OnClock(0.0f);
    EXPECT_TRUE(d->centerPending);
    EXPECT_EQ(d->position, Point(7.0f, 7.0f));
    // The qualified call goes straight to the base version and sets a size without a layout. At 1
    // x 1 the owner must still count as not laid out.
    owner->Core::Object::SetSize(Size(1.0f, 1.0f));
    d->OnClock(0.0f);
    EXPECT_TRUE(d->centerPending) << "an area of 1 is not laid out";
    owner->natural = Size(400.0f, 300.0f);
    owner->Accommodate();
    RAZ::Detail::UpdateNow(*window->container);
    d->OnClock(0.0f);
    EXPECT_FALSE(d->centerPending);
    // (400 - 300) / 2 and (300 - 200) / 2 are both 50.
    EXPECT_EQ(d->position, Point(50.0f, 50.0f));
    d->Hide();
}

TEST_F(DialogTest, ToggleShowsAndHidesAndTheFocusEndsOnTheOwner)
{
    Reference<Dialog, false> d = Embedded(Size(100.0f, 100.0f));
    d->Show();
    EXPECT_EQ(&GetDesktop().GetFocus(), &Null()) << "no focus in the owner's window: none taken";
    d->Hide();
    Reference<RAZ::Object, false> field = Make().Get();
    field->SetParent(*owner);
    // Unlike the first Show, the focus now lies in the owner's window, so showing moves it to the
    // dialog. Hiding then gives it to the owner, not back to the field that had it.
    GetDesktop().SetFocus(*field);
    d->Toggle();
    EXPECT_TRUE(d->IsVisible());
    EXPECT_EQ(&GetDesktop().GetFocus(), d.Get()) << "the focus was in the owner's window";
    d->Toggle();
    EXPECT_FALSE(d->IsVisible());
    EXPECT_EQ(&GetDesktop().GetFocus(), owner.Get());
    field->Detach();
}

TEST_F(DialogTest, TheStyleGivesThePartsTheirChildStyles)
{
    Reference<Dialog, false> d = Embedded(Size(10.0f, 10.0f));
    EXPECT_EQ(d->header.GetMouseCursor(), 1);
    EXPECT_EQ(d->header.mouse & 3, 0) << "presses on the title reach the zone";
    EXPECT_EQ(d->GetFirstChild(), &d->header);
    EXPECT_EQ(d->header.GetNextSibling(), &d->body);
    EXPECT_EQ(d->body.GetNextSibling(), &d->footer);
    EXPECT_EQ(GetText(d->header).GetSize(), 5u);
    EXPECT_EQ(d->zoneFlags & 0x0F, 0x0F) << "moves and resizes";

    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("dialog")));
    Reference<Style, false> header(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("header")));
    Reference<Style, false> body(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("body")));
    // The parts find their styles under these keys in the dialog's style. No footer is stored, so
    // the footer ends up with the null style.
    Data::Detail::Setter<Style>::Store(*style, Key("header"), *header);
    Data::Detail::Setter<Style>::Store(*style, Key("body"), *body);
    d->SetStyle(*style);
    EXPECT_EQ(&d->header.GetStyle(), header.Get());
    EXPECT_EQ(&d->body.GetStyle(), body.Get());
    EXPECT_EQ(&d->footer.GetStyle(), Strova::Detail::NullInstance<Style>::instance) << "no footer";
    Reference<Dialog, false> other = Embedded(Size(10.0f, 10.0f));
    other->SetStyle(*style);
    // Compares addresses: asking twice for the same style must give the same record, not a new one
    // each time.
    EXPECT_EQ(&Dialog::CStyle::Retrieve(*style), &Dialog::CStyle::Retrieve(*style)) << "one record per style";
}

TEST_F(DialogTest, FocusInsideBringsTheDialogToTheFront)
{
    Reference<Dialog, false> d = Embedded(Size(10.0f, 10.0f));
    Reference<RAZ::Object, false> sibling = Make().Get();
    d->Show();
    // Added after the dialog, the sibling is the owner's last child and so in front. The dialog
    // has to move past it to pass the last check.
    sibling->SetParent(*owner);
    GetDesktop().SetFocus(*d);
    Dialog::OnFocusNotification(*d);
    EXPECT_EQ(owner->GetLastChild(), sibling.Get()) << "the dialog itself holds the focus";
    GetDesktop().SetFocus(*content);
    Dialog::OnFocusNotification(*d);
    EXPECT_EQ(owner->GetLastChild(), d.Get());
    d->Hide();
    sibling->Detach();
}

// A desktop file chooser takes the key focus from the window and gives it back: the window
// hands it to its root, and a shown dialog that held it takes it back at the next tick, so that
// its keys (Escape, Return) still reach it. Nothing else is taken over.
TEST_F(DialogTest, AShownDialogGetsTheFocusBackWhenItsWindowDoes)
{
    Reference<Dialog, false> d = Embedded(Size(10.0f, 10.0f));
    Reference<RAZ::Object, false> field = Make().Get();
    field->SetParent(*owner);
    // One row per place of the focus before the window loses it, and who must hold it after the
    // window has it back and one tick has run.
    struct Case
    {
        const char* what;
        RAZ::Object* before;
        bool hideMeanwhile;
        RAZ::Object* after;
    };
    const Case cases[] = {
        {"inside the dialog", content.Get(), false, d.Get()},
        {"the dialog itself", d.Get(), false, d.Get()},
        {"outside the dialog", field.Get(), false, window->container},
        {"the dialog closed meanwhile", d.Get(), true, owner.Get()},
    };
    for (const Case& c : cases)
    {
        d->Show();
        GetDesktop().SetFocus(*c.before);
        window->OnLoseFocus();
        ASSERT_EQ(&GetDesktop().GetFocus(), &Null()) << c.what;
        if (c.hideMeanwhile) d->Hide();
        window->OnSetFocus();
        // The window first hands the focus to its root; the dialog takes it back only at this
        // tick.
        Frame();
        EXPECT_EQ(&GetDesktop().GetFocus(), c.after) << c.what;
        // The last row has already hidden it. Each round must start from a hidden dialog.
        if (d->IsVisible()) d->Hide();
    }
    // The focus moved within the window by other means stays where it went.
    d->Show();
    GetDesktop().SetFocus(*d);
    // The window never lost the focus here, so the tick must leave this change alone although the
    // dialog held the focus before.
    GetDesktop().SetFocus(*window->container);
    Frame();
    EXPECT_EQ(&GetDesktop().GetFocus(), window->container);
    d->Hide();
    field->Detach();
}

TEST_F(DialogTest, AnOwnWindowDialogIsCentredOnTheMainScreen)
{
    Platform::Display::Fake screens;
    Platform::Display::SetBackend(&screens);
    // The exact left edges on a screen 1440 wide are 569.5, 570.5 and 570. Halves go to the even
    // number, so all three give 570, unlike the embedded dialog, which rounds 249.5 down.
    for (const auto& [width, x] : {std::tuple{301.0f, 570.0f}, std::tuple{299.0f, 570.0f}, std::tuple{300.0f, 570.0f}})
    {
        Reference<Dialog, false> d(new (*Strova::Detail::kStandardAllocator)
                                       Dialog(ArrayViewOfType<const wchar_t>(L"Own")));
        Fill(*d, Size(width, 200.0f));
        EXPECT_EQ(d->zoneFlags & 0x0F, 0) << "the platform moves it";
        EXPECT_FALSE(d->IsVisible());
        d->Show();
        EXPECT_TRUE(d->IsVisible());
        // The dialog keeps its host window as a stored object, found by type; null here would mean
        // that Show made no window.
        const Strova::Object* host = Stored(*d, Address(Data::Detail::TypeIndexOf<RAZ::Window>(), Key()));
        ASSERT_NE(host, nullptr);
        const RAZ::Window& w = static_cast<const RAZ::Window&>(*host);
        EXPECT_EQ(&w.GetContent(), d.Get());
        EXPECT_EQ(w.GetRect(), Rect(x, 350.0f, width, 200.0f)) << width;
        EXPECT_EQ(&GetDesktop().GetFocus(), d.Get());
        d->Toggle();
        EXPECT_FALSE(d->IsVisible());
        content->Detach();
        // The host window holds the dialog as its content: take it out to let both go.
        d->Detach();
    }
}
} // namespace
