// The kit's dialogs in a real window under a private X server, driven with xdotool: Return
// and Escape from a text field close the "Setup" dialog, and Tab in a wizard pulses the
// field it moves to.
#include "quib/kit/graphics.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/kit/wizard.h"

#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/glx/exchange.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "testing/fake_clock.h"
#include "testing/temp_folder.h"

#include <optional>
#include <string>

namespace KitKeys
{
namespace
{
using namespace RazTest;
using WView = ArrayViewOfType<const wchar_t>;

// Fit for plain ASCII only, as each character is cut to a char. Zero characters are dropped, so
// the result compares equal to an ordinary literal.
std::string Narrow(const Array<wchar_t>& text)
{
    std::string s;
    for (wchar_t c : text)
        if (c) s.push_back(static_cast<char>(c));
    return s;
}

// Each test calls Open itself and then checks HasFatalFailure, because a failed assertion inside
// Open returns from Open alone.
class KitKeysTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
    }
    void TearDown() override
    {
        // The focus is moved to the null object before the root is detached, so the desktop is not
        // left with a focus inside a tree that is going away. The desktop and the root are both
        // checked, since a test that failed early may have neither.
        if (Core::desktop) Core::desktop->SetFocus(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (root.Get()) root->Detach();
        root = Reference<RAZ::Object, false>();
        clock.reset();
        // The processor is static and outlives the test, so it is put back to a default one for
        // the next.
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // The shown window of 400 x 520 with a root object filling it.
    void Open()
    {
        platform = System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->SetDisplayMode(System::kWindowNormal);
        platform->SetRect(50, 50, 400, 520);
        platform->SendTop();
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        // Under X a window is mapped and given the focus asynchronously; keys sent before that
        // could be lost.
        ASSERT_TRUE(Wait([&] { return native.IsVisible() && native.IsKeyWindow(); }));
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == 400; }));
        root = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        // The window fits its content: the root keeps it at this size.
        RAZ::SetBounds(*root, Strova::Key("test"), RAZ::Size(400, 520), RAZ::Size(400, 520));
        window->SetContent(*root);
        Frame();
    }
    // In the fixture and its tests this name hides the key type, which is therefore written
    // Strova::Key there.
    void Key(const char* name) { Do({"key", "--window", WindowId(), name}); }
    void Type(const char* text) { Do({"type", "--window", WindowId(), text}); }
    // True when the focus is on the object or on anything below it, as a click may focus an inner
    // part. The walk up ends at the shared null object, not at a null pointer.
    static bool Focused(const RAZ::Object& object)
    {
        for (const RAZ::Object* f = &Core::desktop->GetFocus(); f != Strova::Detail::NullInstance<RAZ::Object>::instance; f = &f->GetParent())
            if (f == &object) return true;
        return false;
    }

    Testing::TempFolder home{"kitkeys"};
    Reference<RAZ::Object, false> root;
    // Empty until a test wants controlled time; up to then waits and frames run without the fake
    // clock.
    std::optional<Testing::FakeClock> clock;
};

// A settings page with one text field row.
class FieldPage : public Quib::PrefsDialog::Page
{
public:
    // The row starts with "old", the text the first Escape on the second page must bring back. The
    // view lengths count the letters without the terminator.
    FieldPage(Quib::PrefsDialog& dialog, const wchar_t* title)
        : Page(dialog, WView(title, u32(std::wcslen(title)))),
          row(new (*Strova::Detail::kStandardAllocator) Quib::TextEditRow(Quib::Graphics::Aquire(), WView(L"Name", 4),
                                                                          WView(L"old", 3)))
    {
        row->SetParent(*this);
    }
    RAZ::TextEdit& Field() const { return *row->editor; }
    // Reads the editor's present content, so it shows typing that has not been confirmed yet.
    std::string Text() const { return Narrow(RAZ::GetText(Field().GetContent())); }
    Reference<Quib::TextEditRow> row;
};

TEST_F(KitKeysTest, ReturnAndEscapeInAFieldOfAnyPageCloseTheSetupDialogAndTheFieldStillEdits)
{
    QuibTest::FakeHost host;
    Reference<QuibTest::TestInstance> instance(new (*Strova::Detail::kStandardAllocator) QuibTest::TestInstance(host));
    Open();
    if (HasFatalFailure()) return;
    Reference<Quib::PrefsDialog, false> dialog(
        new (*Strova::Detail::kStandardAllocator) Quib::PrefsDialog(*root, *instance));
    // The order of creation is the page index: SetIndex(1) must show pages[1].
    FieldPage* pages[2] = {new (*Strova::Detail::kStandardAllocator) FieldPage(*dialog, L"One"),
                           new (*Strova::Detail::kStandardAllocator) FieldPage(*dialog, L"Two")};
    ASSERT_TRUE(Until([&] { return dialog->IsVisible(); })) << "the standalone kind opens it at the first tick";

    struct Case
    {
        u32 page;
        const char* key;
        const char* typed;
        // The cases share the two pages, so texts carry over. Page 0 takes "xy" by Return, and its
        // later Escape goes back to "xy", not "old"; page 1 goes back to "old" first and then
        // takes "ab".
        const char* kept;
    };
    // Return keeps what was typed; Escape takes the edit back.
    for (const Case& c : {Case{0, "Return", "xy", "xy"}, Case{1, "Escape", "zz", "old"}, Case{0, "Escape", "zz", "xy"},
                          Case{1, "Return", "ab", "ab"}})
    {
        const std::string what = std::string(c.key) + " on page " + std::to_string(c.page);
        dialog->SetIndex(c.page);
        // The first case finds the dialog already open; each later one finds it closed by the key
        // of the case before.
        if (!dialog->IsVisible()) dialog->Show();
        // The page change slides; the click waits for it.
        ASSERT_TRUE(Until([&] {
            // A field without a window or a width has no spot to click, and a running animation
            // would move it away from the pointer.
            return pages[c.page]->Field().HasWindow() && pages[c.page]->Field().size.width > 0 &&
                   !RAZ::library->player.listener.IsConnected();
        })) << what;
        ClickOn(pages[c.page]->Field());
        ASSERT_TRUE(Until([&] { return Focused(pages[c.page]->Field()); }))
            << what << ": focus on " << Core::desktop->GetFocus().GetClass().name;
        // Selecting everything makes the typing replace the text: "old" becomes "xy", not "oldxy".
        Key("ctrl+a");
        Type(c.typed);
        // The edit must have arrived before the closing key is sent. Otherwise an Escape case
        // could pass with nothing to take back.
        ASSERT_TRUE(Until([&] { return pages[c.page]->Text() == c.typed; })) << what << ": " << pages[c.page]->Text();
        Key(c.key);
        EXPECT_TRUE(Until([&] { return !dialog->IsVisible(); })) << what << ": the dialog closes";
        EXPECT_EQ(pages[c.page]->Text(), c.kept) << what;
        // The focus went back to the dialog's owner, not into the closed dialog.
        EXPECT_EQ(&Core::desktop->GetFocus(), root.Get()) << what;
        // Its release too has come, and a frame after it.
        ASSERT_TRUE(Delivered()) << what;
        Frame();
        EXPECT_FALSE(dialog->IsVisible()) << what << ": stays closed";
    }
    // A key the field does not take bubbles as before: Return with the focus on the page.
    dialog->Show();
    ASSERT_TRUE(Until([&] { return dialog->HasWindow(); }));
    // The last case left page 1 showing. The focus goes to the page itself, so no editor sees the
    // Return first.
    Core::desktop->SetFocus(*pages[1]);
    Key("Return");
    EXPECT_TRUE(Until([&] { return !dialog->IsVisible(); }));
    // The dialog leaves the tree and its reference is dropped while the instance and host it was
    // built with still exist.
    dialog->Detach();
    dialog = Reference<Quib::PrefsDialog, false>();
}

TEST_F(KitKeysTest, TabInAWizardPulsesTheStopItMovesToAndAClickDoesNot)
{
    Open();
    if (HasFatalFailure()) return;
    Quib::Graphics& kit = Quib::Graphics::Aquire();
    Quib::Wizard& wizard = Quib::Wizard::Aquire(*root, WView(L"Sign in", 7), true, kit[Quib::Graphics::kOverlay]);
    // Two focus stops a key can move between.
    RAZ::Button* stops[2] = {};
    // The builder writes the buttons into stops by reference, so it must have run before stops[0]
    // and stops[1] are dereferenced below.
    Quib::ShowPage(
        wizard,
        [&](Quib::Wizard&) -> RAZ::Object& {
            auto& page = *new (*Strova::Detail::kStandardAllocator) Quib::WizardPage(kit);
            for (auto*& stop : stops)
            {
                stop = new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(WView(L"Stop", 4)));
                stop->SetStyle(kit[Quib::Graphics::kDialogButton]);
                RAZ::SetFlag(*stop, RAZ::Detail::kWantsFocusFlag, true);
                stop->SetParent(page);
            }
            return page;
        },
        false);
    RAZ::Object& first = *stops[0];
    RAZ::Object& second = *stops[1];
    ASSERT_TRUE(Until([&] {
        return second.HasWindow() && second.size.width > 0 && !RAZ::library->player.listener.IsConnected();
    }));
    RAZ::Object& foreground = window->GetForeground();
    // The later counts are relative to this one, so other children of the foreground do not
    // matter.
    const u32 layers = foreground.GetNumChildren();

    ClickOn(first);
    ASSERT_TRUE(Until([&] { return Focused(first); }));
    // A few frames give an unwanted pulse the time to appear before the count is taken.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(foreground.GetNumChildren(), layers) << "a focus the mouse moved is not pulsed";

    // The pulse is timed on the test's clock from here.
    clock.emplace(1700000000, 1000.0);
    // Without the reset the desktop's next step would be measured across the jump from the real
    // clock to the fake one.
    Core::desktop->ResetClock();
    auto tick = [&] {
        // Each step is 25 on the clock, the 0.025 seconds that the loop below adds to its time.
        clock->Advance(25.0);
        Pump();
        Core::desktop->OnClock(nullptr);
    };
    // Tab goes from the first stop to the second and shift+Tab back again, so the order of the
    // keys matters.
    for (const char* key : {"Tab", "shift+Tab"})
    {
        RAZ::Object& target = std::string(key) == "Tab" ? second : first;
        Key(key);
        // The fake clock stands still during this wait, so the pulse does not age however long the
        // key takes to arrive.
        ASSERT_TRUE(Wait([&] {
            Pump();
            return Focused(target);
        })) << key;
        tick();
        ASSERT_EQ(foreground.GetNumChildren(), layers + 1) << key << ": the pulse's marker";
        auto& marker = *static_cast<RAZ::Object*>(foreground.GetFirstChild());
        // Time starts at 0.025 because one tick has already been taken to bring the marker up.
        float highest = 0, at = 0, time = 0.025f;
        // The limit of 2 seconds ends the loop if the marker stays; the check on its lifetime then
        // fails instead of the test hanging.
        while (marker.IsLinked() && time < 2)
        {
            tick();
            time += 0.025f;
            if (!marker.IsLinked()) break;
            EXPECT_EQ(RAZ::GetAbsRect(marker), RAZ::GetAbsRect(target)) << key << ": over the field at " << time;
            // Strictly greater, so the time kept is the first at which the peak was reached.
            if (RAZ::GetOpacity(marker, Strova::Key()) > highest)
            {
                highest = RAZ::GetOpacity(marker, Strova::Key());
                at = time;
            }
        }
        EXPECT_NEAR(highest, 0.25f, 1e-3f) << key;
        // The tolerance is just over one tick, 0.474 to 0.526; the one for the end is just over
        // two, because the marker's removal is only noticed at a tick.
        EXPECT_NEAR(at, 0.5f, 0.026f) << key;
        EXPECT_NEAR(time, 1.0f, 0.051f) << key << ": gone after its second";
        EXPECT_EQ(foreground.GetNumChildren(), layers) << key;
    }
    wizard.Close();
    RAZ::AnimationScope still(false);
    // Sixty ticks move the fake clock on by 1.5 seconds, so that what the close has started can
    // end before TearDown takes the root away.
    for (int i = 0; i < 60; ++i) tick();
}
} // namespace
} // namespace KitKeys
