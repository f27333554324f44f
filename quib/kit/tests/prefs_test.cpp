// The "Setup" dialog and its "User Interface" page, over the recording renderer: the stored
// state, the closing keys and clicks, the refresh on settings changes, the scale settings,
// the toggles the renderer's configuration offers and the restarts.
#include "quib/kit/tests/instance_fixture.h"
#include "quib/kit/graphics_prefs.h"
#include "quib/kit/prefs_dialog.h"

#include "platform/runloop/application.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/glx/desktop.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/audio_plugin_standalone.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace KitTest
{
namespace
{
using Quib::PrefsDialog;

// Absence is expressed by one shared null object rather than a null pointer, so the test is for
// identity. It covers an Emit that nobody handled, an object without a parent and a desktop
// without focus.
bool IsNone(const RAZ::Object& object) { return &object == Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Counts its refreshes.
class CountingPage : public PrefsDialog::Page
{
public:
    // The field is a child of the page, so a key pressed on it has to climb through the page to
    // reach the dialog.
    CountingPage(PrefsDialog& dialog, const wchar_t* title) : Page(dialog, ArrayViewOfType<const wchar_t>(title))
    {
        field.SetParent(*this);
    }
    // Counts each refresh and does nothing else, so the total tells how often the dialog really
    // updated this page.
    void OnUpdate() override { ++updates; }
    RAZ::Object field;
    int updates = 0;
};

// Keeps one dialog at a time under a plain owner object. Tests call Build, then Tick to let the
// dialog open, and drive it by emitting messages at its objects instead of through platform
// events.
class PrefsTest : public InstanceTest
{
protected:
    PrefsTest() : InstanceTest("kitprefs") {}
    void SetUp() override
    {
        InstanceTest::SetUp();
        owner = Reference<RAZ::Object, false>(Make<RAZ::Object>().Get());
        // An empty configuration keeps toggles set up by one test from showing up in the next.
        SetConfiguration({});
    }
    void TearDown() override
    {
        // The dialog was built on the owner and the instance, so it is released first and the base
        // fixture's TearDown comes last.
        dialog = Reference<PrefsDialog, false>();
        owner = Reference<RAZ::Object, false>();
        SetConfiguration({});
        InstanceTest::TearDown();
    }

    // Replaces the previous dialog and gives the new one pages titled P0, P1 and so on. It appends
    // to counting without clearing it, so a test that builds repeatedly has to clear the list
    // itself or its indexes would reach pages of an earlier dialog.
    PrefsDialog& Build(u32 pages)
    {
        dialog = Reference<PrefsDialog, false>(Make<PrefsDialog>(*owner, *instance).Get());
        for (u32 i = 0; i < pages; ++i)
        {
            const std::wstring title = L"P" + std::to_wstring(i);
            counting.push_back(new (*Strova::Detail::kStandardAllocator) CountingPage(*dialog, title.c_str()));
        }
        return *dialog;
    }
    // Drives the desktop clock by hand with zero elapsed time, so tests decide exactly when the
    // first tick happens.
    static void Tick() { RAZ::Core::desktop->clockSignal.Notify(0.0f); }
    // Replaces the whole map instead of merging into it. The cast is unchecked, so the desktop's
    // renderer has to be the recording one. The graphics page takes its toggles from this map, so
    // set it before building the page.
    static void SetConfiguration(std::vector<std::pair<u32, u32>> entries)
    {
        auto& configuration = static_cast<Testing::RecordingRenderer*>(RAZ::Core::desktop->renderer)->settings.configuration;
        configuration.Clear();
        for (auto [key, value] : entries) configuration.Insert(Key(key), value);
    }
    // Gives the state as a host would store it: the open flag, then the page.
    static std::vector<u8> Encoded(const PrefsDialog& d)
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        d.Encode(encoder);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    // Emits a mouse press and returns true if some object took it, which separates a click that
    // was ignored from one that was handled without visible effect.
    static bool Click(RAZ::Object& target, bool right)
    {
        RAZ::MouseDownMsg message(right, false);
        return !IsNone(target.Emit(message));
    }
    // Sends a key without modifiers from the given object, as if it held the focus, and returns
    // true if that object or one further along the chain handled it.
    static bool Press(RAZ::Object& from, System::KeyCode code)
    {
        RAZ::KeyDownMsg message(code, false, Flags<u8>());
        return !IsNone(from.Emit(message));
    }
    File::PropertySet& Settings() { return instance->GetLibrary().GetSettings(); }

    Reference<RAZ::Object, false> owner;
    Reference<PrefsDialog, false> dialog;
    // Plain pointers that own nothing; they are good only while the dialog that holds the pages
    // lives.
    std::vector<CountingPage*> counting;
};

// Each case builds a new dialog, because the decision to open is made once, at a dialog's first
// tick.
TEST_F(PrefsTest, TheStoredStateChoosesThePageAndWhetherItOpensAtTheFirstTick)
{
    struct Case
    {
        const char* what;
        std::vector<u8> state;
        u32 page;
        bool open;
    };
    // The page is taken modulo the page count, so 7 with five pages gives 7 - 5 = 2. The single
    // byte {0} would mean closed if it were used, yet the case expects the dialog open: a state
    // too short for both values is dropped as a whole.
    const Case cases[] = {
        {"no state: the standalone kind opens on the first page", {}, 0, true},
        {"page 7 of 5 wraps to 2", {1, 7}, 2, true},
        {"closed on page 3", {0, 3}, 3, false},
        {"one byte keeps the defaults", {0}, 0, true},
    };
    for (const Case& c : cases)
    {
        PrefsDialog& d = Build(5);
        // With no state Decode is not called at all, which differs from decoding zero bytes.
        if (!c.state.empty())
        {
            Data::Decoder decoder(ArrayViewOfType<const u8>(c.state.data(), static_cast<u32>(c.state.size())));
            d.Decode(decoder);
        }
        // Decoding only records the wish to open; nothing may show before the tick.
        EXPECT_FALSE(d.IsVisible()) << c.what << ": hidden until the tick";
        Tick();
        EXPECT_EQ(d.tabs.pages->GetIndex(), c.page) << c.what;
        EXPECT_EQ(d.page, c.page) << c.what;
        EXPECT_EQ(d.IsVisible(), c.open) << c.what;
        d.Hide();
        // A second tick must not open the dialog again, or the user could never keep it closed.
        Tick();
        EXPECT_FALSE(d.IsVisible()) << c.what << ": the first tick only";
        // Hiding clears the open byte but leaves the page, so the next session returns to the same
        // one.
        EXPECT_EQ(Encoded(d), (std::vector<u8>{0, static_cast<u8>(c.page)})) << c.what << ": closed by the user";
        // These pages belong to the dialog that the next Build replaces.
        counting.clear();
    }
}

// The standalone kind would open by default, but with nothing to show it stays closed and stores
// {0, 0}.
TEST_F(PrefsTest, ADialogWithoutPagesStaysClosed)
{
    PrefsDialog& d = Build(0);
    Tick();
    EXPECT_FALSE(d.IsVisible());
    EXPECT_EQ(Encoded(d), (std::vector<u8>{0, 0}));
}

TEST_F(PrefsTest, TabsAndSetIndexFollowThePage)
{
    PrefsDialog& d = Build(3);
    Tick();
    // 258 is 0x102. The tab group has three pages and ignores that index, so page 0 stays on show,
    // while the stored page keeps the low byte, 0x02. The two values can therefore differ until
    // the next valid index.
    d.SetIndex(258);
    EXPECT_EQ(d.tabs.pages->GetIndex(), 0u) << "out of range shows nothing new";
    EXPECT_EQ(d.page, 2u) << "the low byte is kept";
    d.SetIndex(1);
    EXPECT_EQ(d.tabs.pages->GetIndex(), 1u);
    // Clicking a tab goes through the tab group and not through SetIndex, so this checks that the
    // dialog hears of page changes made there. The encoded {1, 2} then means open on the third
    // page.
    d.tabs.tabs[2].Get()->OnMouseClick(0);
    EXPECT_EQ(d.page, 2u);
    EXPECT_EQ(Encoded(d), (std::vector<u8>{1, 2}));
}

TEST_F(PrefsTest, OkClosesOnALeftClickOnlyAndReturnOrEscapeCloseFromAnyPage)
{
    PrefsDialog& d = Build(2);
    Tick();
    ASSERT_TRUE(d.IsVisible());
    // An unhandled click must come back as the null object, so that something else may still use
    // it.
    EXPECT_FALSE(Click(d.ok, true)) << "a right click is not handled";
    EXPECT_TRUE(d.IsVisible());
    EXPECT_TRUE(Click(d.ok, false));
    EXPECT_FALSE(d.IsVisible());

    for (System::KeyCode code : {System::kKeyReturn, System::kKeyEscape})
        for (u32 page : {0u, 1u})
        {
            // The page is chosen before showing, so that the field pressed below lies on the
            // visible page. Both keys are tried from both pages because they have to climb from a
            // field to the dialog wherever it is.
            d.SetIndex(page);
            d.Show();
            EXPECT_TRUE(Press(counting[page]->field, code)) << code << " on page " << page;
            EXPECT_FALSE(d.IsVisible()) << code << " on page " << page;
        }
    d.Show();
    // Some other key must be neither swallowed nor taken as a request to close.
    EXPECT_FALSE(Press(counting[0]->field, System::kKeyF1));
    EXPECT_TRUE(d.IsVisible());
}

// A page with tabs of its own (Inputs and Outputs), each holding a field.
class TabbedPage : public PrefsDialog::Page
{
public:
    // Nests each field in a sub-object of the inner tabs and those in the page, so a key from a
    // field meets the inner tab group before the dialog's own.
    TabbedPage(PrefsDialog& dialog) : Page(dialog, ArrayViewOfType<const wchar_t>(L"Tabbed"))
    {
        inner.SetParent(*this);
        for (u32 i = 0; i < 2; ++i)
        {
            fields[i].SetParent(sub[i]);
            inner.AddItem(ArrayViewOfType<const wchar_t>(i == 0 ? L"Inputs" : L"Outputs"), sub[i]);
        }
        // Starts on Inputs, the one that holds fields[0].
        inner.pages->SetIndex(0);
    }
    RAZ::TabGroup inner;
    RAZ::Object sub[2];
    RAZ::Object fields[2];
};

// Tab hides the page that holds the focus; the keys that follow must still reach the dialog.
TEST_F(PrefsTest, EscapeClosesAfterTabHidTheFocusedPage)
{
    PrefsDialog& d = Build(1);
    // The counting page has index 0 and the tabbed page index 1, which the case table relies on.
    TabbedPage& tabbed = *new (*Strova::Detail::kStandardAllocator) TabbedPage(d);
    Tick();
    ASSERT_TRUE(d.IsVisible());
    struct Case
    {
        const char* what;
        u32 page;
        RAZ::Object* focus;
    };
    // From the inner field the inner tabs take the Tab key and switch from Inputs to Outputs. The
    // counting page has no tabs of its own, so there the key reaches the dialog's tabs and
    // switches the page. In both cases the focused field ends up hidden.
    const Case cases[] = {
        {"the inner tabs", 1, &tabbed.fields[0]},
        {"the dialog's tabs", 0, &counting[0]->field},
    };
    for (const Case& c : cases)
    {
        d.SetIndex(c.page);
        // The previous round may have left Outputs on show, and then fields[0] would be hidden
        // before the key is even pressed.
        tabbed.inner.pages->SetIndex(0);
        d.Show();
        RAZ::Core::desktop->SetFocus(*c.focus);
        // Keys go to whatever holds the focus now, not to the case's object. Once Tab has moved
        // the focus, sending Escape to the old field would not show whether a real key press still
        // arrives.
        EXPECT_TRUE(Press(RAZ::Core::desktop->GetFocus(), System::kKeyTab)) << c.what;
        EXPECT_NE(&RAZ::Core::desktop->GetFocus(), c.focus) << c.what << ": the focus left the hidden page";
        EXPECT_TRUE(Press(RAZ::Core::desktop->GetFocus(), System::kKeyEscape)) << c.what;
        EXPECT_FALSE(d.IsVisible()) << c.what;
    }
    // Focus elsewhere in the dialog stays where it is.
    d.SetIndex(1);
    d.Show();
    // The OK button lies outside the page that is about to be hidden, so switching the inner tabs
    // has no reason to move the focus away from it.
    RAZ::Core::desktop->SetFocus(d.ok);
    tabbed.inner.pages->SetIndex(1);
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), &d.ok);
}

// A desktop dialog (a file or folder chooser) takes the key focus from the window and gives it
// back: the window hands it to its root, and the dialog that held it takes it back, so that
// Escape still closes it. Focus elsewhere when the window lost it stays with the root.
TEST_F(PrefsTest, TheDialogGetsTheFocusBackWhenItsWindowDoes)
{
    Reference<System::Window> platform(System::Window::Create(3u | 4u, false));
    Reference<RAZ::Window> window(Make<RAZ::Window>(*platform, Strova::Detail::gNullObject));
    Reference<RAZ::Object> content(Make<RAZ::Object>());
    window->SetContent(*content);
    Reference<RAZ::Object> held(Make<RAZ::Object>());
    RAZ::Object& other = *held;
    other.SetParent(*content);
    // This dialog hangs in the window's foreground rather than under the fixture's owner, since
    // losing and regaining the focus only matters inside a window.
    dialog = Reference<PrefsDialog, false>(Make<PrefsDialog>(window->GetForeground(), *instance).Get());
    counting.push_back(new (*Strova::Detail::kStandardAllocator) CountingPage(*dialog, L"P0"));
    PrefsDialog& d = *dialog;
    // The window's root object, which holds the focus after the window regains it unless the
    // dialog takes it back.
    RAZ::Object& root = static_cast<RAZ::Core::Window&>(*window).GetContent();
    Tick();
    ASSERT_TRUE(d.IsVisible());
    struct Case
    {
        const char* what;
        RAZ::Object* before;
        bool back;
    };
    // The dialog reclaims the focus for itself and not for the field that had it, so the first two
    // cases expect the same object. The last one lies outside the dialog, where reclaiming would
    // steal the focus.
    const Case cases[] = {
        {"a field of the page", &counting[0]->field, true},
        {"the dialog", &d, true},
        {"the content's own object", &other, false},
    };
    for (const Case& c : cases)
    {
        // The first two cases end with Escape closing the dialog, so it has to be shown again; a
        // hidden one would take nothing back.
        if (!d.IsVisible()) d.Show();
        RAZ::Core::desktop->SetFocus(*c.before);
        window->OnLoseFocus();
        // The desktop must hold no focus here, or the check after the window's return could pass
        // without anything having been restored.
        ASSERT_TRUE(IsNone(RAZ::Core::desktop->GetFocus())) << c.what;
        window->OnSetFocus();
        // The comparison waits for a tick, which leaves the dialog room to take the focus after
        // the root was given it.
        Tick();
        EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), c.back ? static_cast<RAZ::Object*>(&d) : &root) << c.what;
        if (!c.back) continue;
        EXPECT_TRUE(Press(RAZ::Core::desktop->GetFocus(), System::kKeyEscape)) << c.what;
        EXPECT_FALSE(d.IsVisible()) << c.what;
    }
    // Closed meanwhile, it takes nothing back.
    d.Show();
    RAZ::Core::desktop->SetFocus(d);
    window->OnLoseFocus();
    d.Hide();
    window->OnSetFocus();
    Tick();
    EXPECT_NE(&RAZ::Core::desktop->GetFocus(), static_cast<RAZ::Object*>(&d));
    // The window is a local and goes at the end of this test, before TearDown would release the
    // dialog built on its foreground, so the dialog is released here.
    dialog = Reference<PrefsDialog, false>();
}

// The shown page refreshes at once; the others carry the mark until they are shown.
TEST_F(PrefsTest, ASettingChangedElsewhereRefreshesEveryPage)
{
    PrefsDialog& d = Build(3);
    Tick();
    // Runs the refreshes left over from building and opening, so that the counts reset below start
    // from a settled dialog.
    RAZ::Detail::UpdateNow(d);
    // Shows a page, runs the waiting updates and compares the page's total count, not the increase
    // since the last call. Calls joined by && stop at the first mismatch, so later pages are then
    // not shown at all.
    auto refreshed = [&](u32 shown, int times) {
        d.SetIndex(shown);
        RAZ::Detail::UpdateNow(d);
        return counting[shown]->updates == times;
    };
    for (CountingPage* p : counting) p->updates = 0;
    Quib::Detail::StoreFlag(Settings(), Quib::kAnimations, false);
    EXPECT_TRUE(refreshed(0, 1) && refreshed(1, 1) && refreshed(2, 1)) << "global settings";
    // Page 0 is shown a second time with no new setting, so its count must still be 1: showing a
    // page alone is no reason to refresh it.
    EXPECT_TRUE(refreshed(0, 1)) << "once per change";
    // The key is none the dialog knows of; a store to the instance's state refreshes the pages
    // whatever the key. Each total goes from 1 to 2.
    Quib::Detail::StoreFlag(instance->GetState(), Key("Other"), true);
    EXPECT_TRUE(refreshed(1, 2) && refreshed(2, 2) && refreshed(0, 2)) << "instance settings";
}

// Closed, the dialog is out of the window, and every setting stored anywhere tells of itself,
// as does the instance's state at each save a host asks for: a change marked at each one drew
// the whole window again.
TEST_F(PrefsTest, SettingNoticesWhileClosedMarkOneChangeUntilTheUpdateRuns)
{
    // There is no Tick here, so the dialog has never opened and is in no window.
    PrefsDialog& d = Build(1);
    struct Case
    {
        const char* name;
        Strova::Signal<u32>& signal;
    } cases[] = {{"global settings", Settings().GetSignal()}, {"instance state", instance->GetState().GetSignal()}};
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears any update still waiting, including the one the previous case leaves behind with
        // its last notice; otherwise the first notice would add no change and the count below
        // would be 0.
        RAZ::Detail::UpdateNow(d);
        ASSERT_FALSE(d.HasWindow());
        ASSERT_FALSE(d.IsUpdateWaiting());
        const u32 before = *RAZ::Core::desktop->changeWatch;
        // Three notices and one counted change: the first marks the dialog, and the other two find
        // the mark already set.
        for (int i = 0; i < 3; ++i) c.signal.Notify(0u);
        EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
        EXPECT_TRUE(d.IsUpdateWaiting()) << "the pages would stay as they were when opened";
        RAZ::Detail::UpdateNow(d);
        // The baseline is read again after the update, because running it may itself move the
        // counter.
        const u32 updated = *RAZ::Core::desktop->changeWatch;
        c.signal.Notify(0u);
        EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
    }
}

// ---- The graphics page.

static_assert(Quib::Detail::ScaleKey(0, 0).value == 0xBD3A62BBu);
// Scales are stored under these keys, so the values are fixed here: a different formula would no
// longer find scales that are already stored. The second argument only separates 0 from the rest,
// as 1 and 2 give the same key.
static_assert(Quib::Detail::ScaleKey(0, 1).value == 0xB1482FA1u);
static_assert(Quib::Detail::ScaleKey(0, 2).value == 0xB1482FA1u);
// Against product 0 the key grows by 0xDC - 0xBB = 0x21, which is 33.
static_assert(Quib::Detail::ScaleKey(1, 0).value == 0xBD3A62DCu, "the product counts 33 times");
static_assert(Quib::Detail::ScaleKey(QuibTest::kProductID, 1).value == 0xBDF94F75u, "modulo 2^32");
static_assert(Quib::kScaleIDs[0].value == 0xD6522D0Eu && Quib::kScaleIDs[1].value == 0xCA5FF9F4u);

// Adds the graphics page to an otherwise empty dialog and reads back what it shows and stores.
// Changes that reopen editors only take effect in AppTick.
class GraphicsPageTest : public PrefsTest
{
protected:
    // A restart asked for runs here, while this test's hosts live.
    void TearDown() override
    {
        AppTick();
        PrefsTest::TearDown();
    }
    // Calls the application's timer handler directly. Tick drives the desktop's clock instead, and
    // a test that waits for a restart needs this one.
    static void AppTick() { System::OSX::App::OnTimer(0, &System::OSX::App::Acquire()); }
    // Builds a new dialog with this page alone, opens it and runs the update, so that texts and
    // check states are filled in on return. The reference is good until the next Build.
    Quib::GraphicsDialog& Page(bool fullScreen)
    {
        Build(0);
        Quib::AddGraphicsDialog(*dialog, fullScreen);
        Tick();
        // The cast is unchecked; index 0 is right because Build(0) added no other page.
        auto& page = static_cast<Quib::GraphicsDialog&>(dialog->GetPage(0));
        RAZ::Detail::UpdateNow(*dialog);
        return page;
    }
    // Returns the labels in the order of the buttons, so comparing the list checks the order as
    // well as the content.
    static std::vector<std::string> Toggles(const Quib::GraphicsDialog& page)
    {
        std::vector<std::string> out;
        for (Quib::OptionButton* b : page.optionButtons) out.push_back(Narrow(RAZ::GetText(*b)));
        return out;
    }
    u32 Product() const { return instance->GetLibrary().GetProductID(); }
    // Copies the raw bytes, so tests can compare the stored format itself rather than a value read
    // back through the same code that wrote it.
    std::vector<u8> Stored(Strova::Key key) { 
        ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(Settings(), key);
        return std::vector<u8>(bytes.data, bytes.data + bytes.size);
    }
};

TEST_F(GraphicsPageTest, TheScaleIsStoredAsAFloatAndTheSizeRowShowsItsName)
{
    Quib::GraphicsDialog& page = Page(false);
    // The row hangs in the view section only when the page is built without full screen.
    EXPECT_EQ(&page.sizeRow.GetParent(), page.viewSection.body.Get());
    EXPECT_EQ(Narrow(RAZ::GetText(*page.sizeRow.editor)), "Medium") << "nothing stored";

    Quib::SetStyleSheetScale(Product(), 1.125f);
    // 1.125 is 0x3F900000 as a 32-bit float, stored with the low byte first.
    EXPECT_EQ(Stored(Quib::Detail::ScaleKey(Product(), 0)), (std::vector<u8>{0x00, 0x00, 0x90, 0x3F}));
    Quib::SetStyleSheetScale(Product(), 1.75f);
    // Storing a scale does not touch the row; its text follows when the update runs.
    RAZ::Detail::UpdateNow(*dialog);
    EXPECT_EQ(Narrow(RAZ::GetText(*page.sizeRow.editor)), "Huge");
    // No size is named for 1.1, so the row goes on showing "Huge" although the scale now read back
    // is 1.1.
    Quib::SetStyleSheetScale(Product(), 1.1f);
    RAZ::Detail::UpdateNow(*dialog);
    EXPECT_EQ(Narrow(RAZ::GetText(*page.sizeRow.editor)), "Huge") << "a scale of no entry keeps the text";
    EXPECT_EQ(Quib::GetStyleSheetScale(Product(), 2.0f), 1.1f) << "not checked against the table";
    // The second argument is the fallback, returned here because nothing was stored for the
    // neighbouring product.
    EXPECT_EQ(Quib::GetStyleSheetScale(Product() + 1, 2.0f), 2.0f) << "another product";
}

TEST_F(GraphicsPageTest, ChoosingASizeFromTheRowsMenuStoresItsExactScale)
{
    Quib::GraphicsDialog& page = Page(false);
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    // The row receives the menu as an argument of the open message, so a choice can later be
    // emitted at the same menu object.
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    ASSERT_TRUE(RAZ::Event::Emit(page.sizeRow, RAZ::Keys::kMenuOpen, std::move(arguments)));
    using Select = RAZ::MsgType<RAZ::Keys::kMenuSelect.value, u32, RAZ::Keys::kIndex.value>;
    struct Case
    {
        u32 index;
        std::vector<u8> bytes;
        const char* name;
    };
    // Index 2 stores 1.25 (0x3FA00000), index 3 stores 1.5 (0x3FC00000) and index 0 stores 1.0
    // (0x3F800000). Compact comes last to show that index 0 counts as a choice too.
    for (const Case& c : {Case{2, {0x00, 0x00, 0xA0, 0x3F}, "Large"}, Case{3, {0x00, 0x00, 0xC0, 0x3F}, "Extra Large"},
                          Case{0, {0x00, 0x00, 0x80, 0x3F}, "Compact"}})
    {
        EXPECT_TRUE(Select::Emit(*menu, c.index));
        EXPECT_EQ(Stored(Quib::Detail::ScaleKey(Product(), 0)), c.bytes) << c.name;
        RAZ::Detail::UpdateNow(*dialog);
        EXPECT_EQ(Narrow(RAZ::GetText(*page.sizeRow.editor)), c.name);
    }
}

TEST_F(GraphicsPageTest, RelativeMouseAndAnimationsToggleTheirStoredBytes)
{
    Quib::GraphicsDialog& page = Page(false);
    EXPECT_TRUE(page.relativeMouse.CheckState(RAZ::Object::kSelected)) << "true when absent";
    EXPECT_TRUE(page.animations.CheckState(RAZ::Object::kSelected));

    // This is a global byte of the window processor that outlives the test, so its value is saved
    // and put back before the animations part. A failed EXPECT does not leave the function, so the
    // restore still runs.
    u8& incremental = RAZ::Window::Processor::st_mouseover_return[3];
    const u8 before = incremental;
    EXPECT_TRUE(Click(page.relativeMouse, true)) << "right and left clicks alike";
    EXPECT_EQ(Stored(Quib::kRelativeMouse), std::vector<u8>{0});
    // Off and on differ in the lowest bit only: 2 is binary 10 and 3 is binary 11.
    EXPECT_EQ(incremental, 2) << "incremental mouse off";
    EXPECT_TRUE(Click(page.relativeMouse, false));
    EXPECT_EQ(Stored(Quib::kRelativeMouse), std::vector<u8>{1});
    EXPECT_EQ(incremental, 3) << "incremental mouse on";
    incremental = before;

    EXPECT_TRUE(Click(page.animations, false));
    EXPECT_EQ(Stored(Quib::kAnimations), std::vector<u8>{0});
    // The click changes the stored byte; the button's own state is compared after the update has
    // read it back.
    RAZ::Detail::UpdateNow(*dialog);
    EXPECT_FALSE(page.animations.CheckState(RAZ::Object::kSelected));
}

TEST_F(GraphicsPageTest, TheTogglesFollowTheRendererInKeyOrder)
{
    using R = System::Renderer;
    struct Case
    {
        const char* what;
        bool fullScreen;
        std::vector<std::pair<u32, u32>> configuration;
        std::vector<std::string> toggles;
        bool sizeRow;
    };
    // Retina stands first here but third in the expected list, which shows that the toggles follow
    // the keys and not the order of insertion.
    const std::vector<std::pair<u32, u32>> linux = {{R::kRetinaKey.value, 0},         {R::kAntiAliasingKey.value, 1},
                                                    {R::kShadersKey.value, 1},        {R::kTextureRenderingKey.value, 0},
                                                    {R::kTrueFullscreenKey.value, 1}};
    // The presence of a key gives the toggle and its value only the check state, so Retina with
    // value 0 still gets a button. "True Fullscreen" also needs the full screen page, and the size
    // row needs the opposite. In the last case two texture keys yield one button.
    const Case cases[] = {
        {"full screen", true, linux, {"Anti-Aliasing", "True Fullscreen", "Retina", "Shaders", "Texture Rendering"}, false},
        {"no full screen", false, linux, {"Anti-Aliasing", "Retina", "Shaders", "Texture Rendering"}, true},
        {"the null renderer", true, {}, {}, false},
        {"a Direct3D texture key replaces the plain one", false,
         {{R::kTextureRenderingKey.value, 1}, {0xAA3F9A4Bu, 1}}, {"Texture Rendering (D3D)"}, true},
    };
    for (const Case& c : cases)
    {
        // The configuration has to be in place before Page, which builds the buttons from it.
        SetConfiguration(c.configuration);
        Quib::GraphicsDialog& page = Page(c.fullScreen);
        EXPECT_EQ(Toggles(page), c.toggles) << c.what;
        EXPECT_EQ(&page.sizeRow.GetParent() == page.viewSection.body.Get(), c.sizeRow) << c.what;
        EXPECT_TRUE(IsNone(page.rendererRow.GetParent())) << c.what << ": no renderer key";
        for (Quib::OptionButton* b : page.optionButtons)
        {
            // The button's ID is the configuration key it stands for, so its expected check state
            // is looked up by that ID; any value but 0 counts as on.
            bool on = false;
            for (auto [k, v] : c.configuration)
                if (k == b->GetID().value) on = v != 0;
            EXPECT_EQ(b->CheckState(RAZ::Object::kSelected), on) << c.what << " " << Narrow(RAZ::GetText(*b));
        }
    }
}

TEST_F(GraphicsPageTest, AReportedRendererGetsItsRow)
{
    const u32 renderer = Quib::GraphicsDialog::kRendererKey.value;
    // The entry's value is itself the key of the renderer's name, and the row turns it back into
    // readable text.
    for (auto [value, text] : {std::pair<u32, const char*>{Key("Direct3D").value, "Direct3D"},
                               std::pair<u32, const char*>{Key("OpenGL").value, "OpenGL"}})
    {
        SetConfiguration({{renderer, value}});
        // A full screen page has no size row, yet the renderer row must still appear, in the
        // engine section.
        Quib::GraphicsDialog& page = Page(true);
        EXPECT_EQ(&page.rendererRow.GetParent(), page.engineSection.body.Get()) << text;
        EXPECT_EQ(Narrow(RAZ::GetText(*page.rendererRow.editor)), text);
        EXPECT_EQ(page.renderer, value);
        EXPECT_TRUE(Toggles(page).empty()) << "the renderer key is no toggle";
    }
}

TEST_F(GraphicsPageTest, TogglingAnOptionStoresTheEffectiveMapWithThatEntryChanged)
{
    using R = System::Renderer;
    // All three entries come from the renderer; the library's stored map must end up with all of
    // them after a single click.
    SetConfiguration({{R::kRetinaKey.value, 0}, {R::kAntiAliasingKey.value, 1}, {R::kShadersKey.value, 1}});
    Quib::GraphicsDialog& page = Page(false);
    ASSERT_EQ(Toggles(page), (std::vector<std::string>{"Anti-Aliasing", "Retina", "Shaders"}));
    // Button 1 is Retina, which goes from 0 to 1. The other two entries are stored unchanged,
    // since storing only the clicked one would lose what was in effect for them.
    EXPECT_TRUE(Click(*page.optionButtons[1], false));
    const Quib::Library::GraphicsConfiguration stored = instance->GetLibrary().GetGraphicsConfiguration();
    std::vector<std::pair<u32, u32>> entries;
    for (const auto& e : stored) entries.emplace_back(e.key, e.value);
    EXPECT_EQ(entries, (std::vector<std::pair<u32, u32>>{
                           {R::kAntiAliasingKey.value, 1}, {R::kRetinaKey.value, 1}, {R::kShadersKey.value, 1}}));
    // Button 0 is Anti-Aliasing, which goes from 1 to 0. The right button toggles just as the left
    // one does.
    EXPECT_TRUE(Click(*page.optionButtons[0], true));
    EXPECT_EQ(instance->GetLibrary().GetGraphicsConfiguration().SearchValue(R::kAntiAliasingKey.value)[0], 0u);
}

// An editor client that logs its editor's closing and opening.
class LoggingClient : public System::Detail::PassiveClient
{
public:
    // Keeps a reference to the caller's list, which therefore has to outlive the client.
    explicit LoggingClient(std::vector<std::string>& out) : log(out) {}
    // A window has to be returned, so each opening hands out a null window and no real one is
    // created.
    System::Window& OnOpenEditor() override
    {
        log.push_back("open");
        return *new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow();
    }
    void OnCloseEditor() override { log.push_back("close"); }
    std::vector<std::string>& log;
};

// Opens a real host entry with a logging client, then checks which settings make the next
// application tick close and reopen its editor.
TEST_F(GraphicsPageTest, AScaleOrAnimationsChangeReopensTheEditorsAtTheNextTick)
{
    using Host = System::Common::Standalone<System::AudioPlugin>;
    std::vector<std::string> log;
    LoggingClient client(log);
    auto& list = System::Instance::GetList();
    auto* editor = new (*Strova::Detail::kStandardAllocator) Host(System::OSX::App::Acquire(), list);
    // The client is set before the editor opens, so that the calls go to the log.
    editor->SetClient(&client);
    editor->OpenEditor();
    Quib::GraphicsDialog& page = Page(false);
    auto tick = [] { AppTick(); };
    // Runs anything still pending from opening the editor and building the page; the log is then
    // cleared, so the entries below come from the changes alone.
    tick();
    log.clear();

    Quib::SetStyleSheetScale(Product(), 1.25f);
    // The new scale can be read at once, and only the reopening waits for the tick. Reopening
    // straight away could close an editor while its own click handler is still running.
    EXPECT_EQ(Quib::GetStyleSheetScale(Product(), 0.0f), 1.25f);
    EXPECT_TRUE(log.empty()) << "nothing before the tick";
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"close", "open"}));
    log.clear();
    Click(page.animations, false);
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"close", "open"}));
    log.clear();
    Click(page.relativeMouse, false);
    tick();
    EXPECT_TRUE(log.empty()) << "relative mouse needs no restart";

    // The editor closes while its client is still set; then the client is unhooked and the host
    // leaves the list, so that nothing there refers to the locals of this test.
    editor->CloseEditor();
    editor->SetClient(nullptr);
    list.Detach(*editor);
    client.SetOnStack();
}
} // namespace
} // namespace KitTest
