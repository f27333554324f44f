// The entry points open the dialog on a toolkit window's foreground: the caption and rows of
// each mode, and Cancel closing it.
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "app/views/freeze/freeze_content.h"
#include "app/views/freeze/freeze_dialog.h"
#include "app/views/freeze/tests/freeze_support.h"
#include "app/views/registrations.h"
#include "quib/kit/tests/clock_window.h"
#include "engine/groups/factory_table.h"
#include "orisca/engine.h"
#include "strova/data/arguments.h"
#include "strova/file/path.h"
#include "strova/glx/utilities.h"
#include "testing/patience.h"
#include "testing/temp_folder.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace ModelTest;
using Tessaline::FreezeDialog;
using Tessaline::FreezeDialogImpl;

// Built from pointer and size, so the text needs no terminator. The std::wstring it gives compares
// with a wide literal by content.
std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Depth first through everything below `from`, which itself is not tested. Null means that no
// dialog is open there, and the tests use that as their sign that it has closed.
FreezeDialogImpl* FindDialog(Strova::RAZ::Core::Object& from)
{
    for (Strova::RAZ::Core::Object* c = from.GetFirstChild(); c; c = c->GetNextSibling())
    {
        // The kind check is what makes the static_cast valid, so the two stay together. A match is
        // returned before its own children are searched.
        if (c->IsKindOf(Tessaline::kFreezeDialogImplClass)) return static_cast<FreezeDialogImpl*>(c);
        if (FreezeDialogImpl* found = FindDialog(*c)) return found;
    }
    return nullptr;
}

// Compares addresses among the direct children only: a grandchild gives false.
bool HasChild(Strova::RAZ::Object& parent, Strova::RAZ::Object& child)
{
    for (Strova::RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
        if (c == &child) return true;
    return false;
}

// Gives each test a network with one group, the group's editing interface and a window from the
// base class. The Show helpers open a dialog and return it, or null if none is found on the
// foreground.
struct FreezeWindow : KitTest::ClockWindow
{
    FreezeWindow() : group(rig.NewGroup(1, 0, 0, 1)), edit(Tessaline::iStructure::Aquire(rig.network)->AquireInterface(group))
    {
        FreezeTest::SampleLibrary();
    }
    void TearDown() override
    {
        // A test may leave its dialog open or stop early on a failed assertion. The dialog is
        // detached before the base class tears down, while the window can still be searched for
        // it.
        if (FreezeDialogImpl* dialog = FindDialog((*window)->GetForeground())) dialog->Detach();
        KitTest::ClockWindow::TearDown();
    }
    // The instrument freeze of a "Keys" module of three notes, shown on the window.
    FreezeDialogImpl* ShowKeysFreeze()
    {
        Reporting& keys = Report(rig, group, "Keys", 3, "e", "s");
        FreezeDialog::Show(**window, edit, keys, FreezeDialog::kInstrumentFreeze);
        Tick();
        return FindDialog((*window)->GetForeground());
    }

    // The instrument freeze of a sine module into the folder, over the zones (lowest key, key
    // past the last, key step, velocity step), shown on the window.
    FreezeDialogImpl* ShowSineFreeze(const Testing::TempFolder& folder, std::array<u8, 4> zones, const wchar_t* name)
    {
        // Registers the factory under the sine's class ID, so the module can also be made by ID
        // and not just by the direct call below.
        Tessaline::Engine::AquireModuleFactory(rig.network).GetValue().Insert(FreezeTest::SineClass().classID.value,
                                                                              &FreezeTest::CreateSine);
        rig.network.SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        // This reference ends with the function, while the dialog goes on using the module, so the
        // module has to be in the group before the dialog is shown.
        Strova::Reference<Zove::Module> sine(&FreezeTest::CreateSine(rig.network));
        group.AddModule(static_cast<Tessaline::Engine::Module&>(*sine));
        FreezeDialog::Show(**window, edit, static_cast<Tessaline::Engine::Module&>(*sine), FreezeDialog::kInstrumentFreeze);
        Tick();
        FreezeDialogImpl* dialog = FindDialog((*window)->GetForeground());
        // The callers assert on the result, so null fails the test there instead of being
        // dereferenced in the lines below.
        if (!dialog) return nullptr;
        // Settings are passed as bytes: the zones as four raw bytes in the order given above, the
        // folder and file name as packed wide strings. With {60, 61, 1, 128} there is one key, 60,
        // and one velocity zone, so a single zone to render.
        dialog->content->ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones,
                                      Bytes(Strova::ArrayViewOfType<const u8>(zones.data(), 4)));
        dialog->content->ApplySetting(FreezeDialogImpl::kFolder,
                                      Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(folder.Wide()));
        dialog->content->ApplySetting(FreezeDialogImpl::kFilename,
                                      Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(name)));
        Tick();
        return dialog;
    }

    // Members are initialised in this order, and the constructor needs it: the group is created
    // from the rig, and the interface is acquired from the rig's network for that group.
    Rig rig;
    Group& group;
    Tessaline::iGroup& edit;
};

TEST_F(FreezeWindow, EachModeOpensItsContentAboveTheOutputRows)
{
    FreezeDialogImpl* dialog = ShowKeysFreeze();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(W(Strova::RAZ::GetText(dialog->header)), L"Instrument Freeze");
    // The content's dynamic type tells which mode was opened; the cast gives null for the content
    // of another mode.
    EXPECT_NE(dynamic_cast<FreezeDialogImpl::InstrumentFreeze*>(dialog->content.Get()), nullptr);
    EXPECT_TRUE(HasChild(*dialog->output.body, dialog->embed)) << "a preset is saved: \"Embed Samples\"";
    // The file name starts as the name of the module being frozen.
    EXPECT_EQ(W(FreezeDialogImpl::GetFilename(dialog->content->settings)), L"Keys");

    EXPECT_TRUE(Click(dialog->cancel));
    Tick();
    EXPECT_EQ(FindDialog((*window)->GetForeground()), nullptr) << "Cancel closes the overlay and the dialog";

    // Without a module and a mode, Show opens the bounce of the whole group.
    FreezeDialog::Show(**window, edit);
    Tick();
    dialog = FindDialog((*window)->GetForeground());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(W(Strova::RAZ::GetText(dialog->header)), L"Project Bounce");
    EXPECT_EQ(&dialog->content->module, &group) << "the group's own module";
    EXPECT_FALSE(HasChild(*dialog->output.body, dialog->embed));
}

// Laid out on the window: Cancel at the footer's start, OK at its far end.
TEST_F(FreezeWindow, CancelStartsTheFooterAndOkEndsIt)
{
    FreezeDialogImpl* dialog = ShowKeysFreeze();
    ASSERT_NE(dialog, nullptr);
    // Absolute rectangles put the footer and both buttons in one coordinate space, so their edges
    // can be compared directly.
    const Strova::RAZ::Rect footer = Strova::RAZ::GetAbsRect(dialog->footer);
    const Strova::RAZ::Rect cancel = Strova::RAZ::GetAbsRect(dialog->cancel), ok = Strova::RAZ::GetAbsRect(dialog->ok);
    // Padding and margins are read from the styles in use, so the test holds when the style's
    // numbers change.
    const Strova::RAZ::Margin& pad = dialog->footer.layoutData.cstyle->padding;
    const Strova::RAZ::Margin& first = dialog->cancel.layoutData.cstyle->margin;
    const Strova::RAZ::Margin& last = dialog->ok.layoutData.cstyle->margin;
    // Without spare width, buttons packed side by side could meet both edge checks below.
    ASSERT_GT(footer.size.width, cancel.size.width + ok.size.width + 40.0f) << "room between the buttons";
    // The button's edge less its margin must meet the footer's edge plus its padding. With a
    // footer at 100, padding 8 and margin 4, Cancel starts at 112.
    EXPECT_EQ(cancel.origin.x - first.left, footer.origin.x + pad.left);
    EXPECT_EQ(ok.origin.x + ok.size.width + last.right, footer.origin.x + footer.size.width - pad.right);
    EXPECT_EQ(ok.origin.y, cancel.origin.y);
    EXPECT_EQ(ok.size.height, cancel.size.height);
}

// Renders one zone to the end and follows the dialog from the click on OK to its release.
TEST_F(FreezeWindow, OkRendersOnTheDialogsClockAndTheCompletionClosesTheDialog)
{
    Testing::TempFolder folder("freeze-window");
    FreezeDialogImpl* dialog = ShowSineFreeze(folder, {60, 61, 1, 128}, L"One");
    ASSERT_NE(dialog, nullptr);
    // Watches the dialog without keeping it alive. It is taken before the click because the plain
    // pointer must not be used once the dialog has closed.
    const Strova::Detail::WeakReference<Strova::RAZ::Object> watch(*dialog);
    EXPECT_FALSE(Disabled(dialog->ok));
    EXPECT_TRUE(Click(dialog->ok));
    // Checked before the next tick, while the render cannot yet have completed on the clock.
    EXPECT_TRUE(Disabled(dialog->ok));
    EXPECT_TRUE(Disabled(dialog->cancel)) << "no way to cancel a running render";
    // Each step ticks the clock and then sleeps briefly to give the render time. The result is not
    // used here: if the wait runs out, the check after it fails.
    Testing::StepUntil(
        [&]
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { return !FindDialog((*window)->GetForeground()); });
    EXPECT_EQ(FindDialog((*window)->GetForeground()), nullptr) << "the completion closes the dialog";
    // A completed freeze shows as an engine module among the group's children. The pointer cast
    // gives null for other modules, so one match is enough.
    bool frozen = false;
    for (Zove::Core::Module& child : group.GetChildren()) frozen |= dynamic_cast<OriscaX::Engine*>(&child) != nullptr;
    EXPECT_TRUE(frozen);
    EXPECT_EQ(LastStep(rig.network), L"Instrument Freeze");
    // Closed, it is released: the finished render holds it no longer.
    EXPECT_FALSE(watch.IsAlive()) << "the closed dialog is released";
}

// A window that goes while the render runs (a quit, a closed editor) runs no clock for it: the
// dialog lets the renderer go, which ends its jobs, and nothing it wrote is left.
TEST_F(FreezeWindow, ARenderWhoseWindowGoesEndsAndLeavesNoFiles)
{
    namespace fs = std::filesystem;
    // Declared before the dialog's reference, so the folder is destroyed after it. The 24 × 4 = 96
    // zones leave plenty still to render when the first raw file appears.
    Testing::TempFolder folder("freeze-window-gone");
    // 24 keys of 4 velocity zones.
    Strova::Reference<FreezeDialogImpl> dialog(ShowSineFreeze(folder, {36, 60, 1, 32}, L"Gone"));
    // The strong reference keeps the dialog alive past Detach, so its state can still be read
    // afterwards.
    ASSERT_FALSE(dialog.IsNull());
    ASSERT_TRUE(Click(dialog->ok));
    // Searches the folder and its subfolders afresh on each call, so every check sees the files as
    // they are at that moment.
    auto files = [&](const char* extension)
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder.Native()))
            if (entry.path().extension() == extension) found.push_back(entry.path());
        return found;
    };
    // Under way: the first job's raw file is there.
    ASSERT_TRUE(Testing::StepUntil(
        [&]
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { return !files(".raw").empty(); }));
    // Proves that the render is still running; had it finished, the checks after Detach would say
    // nothing about stopping one.
    ASSERT_TRUE(dialog->GetRenderer()->IsBusy());
    // No tick follows, so the checks below hold only if Detach itself has ended the jobs and
    // removed their files by the time it returns.
    dialog->Detach();
    EXPECT_FALSE(dialog->IsRendering()) << "the renderer is let go";
    EXPECT_TRUE(files(".raw").empty()) << files(".raw").size() << " raw files stay";
    EXPECT_TRUE(files(".wav").empty()) << files(".wav").size() << " WAVs of a freeze nobody applies stay";
    bool frozen = false;
    for (Zove::Core::Module& child : group.GetChildren()) frozen |= dynamic_cast<OriscaX::Engine*>(&child) != nullptr;
    EXPECT_FALSE(frozen) << "nothing completes the freeze";
}
} // namespace

namespace
{
// Typed as a keyboard delivers it: into the field's content, which has the focus.
void TypeInto(Strova::RAZ::TextEdit& editor, const std::wstring& text, bool end)
{
    Strova::RAZ::Object& field = editor.GetContent();
    Strova::RAZ::Core::desktop->SetFocus(field);
    // Each character arrives as a key press followed by its character message. The press carries
    // no key code, so the text comes from the character alone.
    for (wchar_t c : text)
    {
        Strova::RAZ::KeyDownMsg key(Strova::System::kKeyNone, false, Strova::Flags<u8>{0});
        field.Emit(key);
        Strova::RAZ::KeyCharacterMsg character(c);
        field.Emit(character);
    }
    // Return ends the edit. Without it the field is left as if the user were still typing.
    if (end)
    {
        Strova::RAZ::KeyDownMsg enter(Strova::System::KeyCode(Strova::System::kKeyReturn), false, Strova::Flags<u8>{0});
        field.Emit(enter);
    }
    // Focus moves to the toolkit's null object, so the field does not keep it after the helper
    // returns.
    Strova::RAZ::Core::desktop->SetFocus(*Strova::Detail::NullInstance<Strova::RAZ::Object>::instance);
}

// What the user types into the dialog's fields is what the render uses: the file name as it is
// typed (OK may follow without Return), the notes once the field's edit ends.
TEST_F(FreezeWindow, TypedFieldsChangeTheSettings)
{
    FreezeDialogImpl* dialog = ShowKeysFreeze();
    ASSERT_NE(dialog, nullptr);
    auto* freeze = dynamic_cast<FreezeDialogImpl::InstrumentFreeze*>(dialog->content.Get());
    ASSERT_NE(freeze, nullptr);

    TypeInto(*dialog->filename.editor, L"Bell", false);
    Tick();
    EXPECT_EQ(W(FreezeDialogImpl::GetFilename(dialog->content->settings)), L"Bell");
    // The tick has passed the new setting back through the dialog, which must not replace what the
    // user typed.
    EXPECT_EQ(W(Strova::RAZ::GetText(dialog->filename.editor->GetContent())), L"Bell") << "the update keeps the typed text";

    // C3 is key 60 here and C4, twelve semitones up, is key 72.
    TypeInto(*freeze->keyLo.editor, L"C3", true);
    TypeInto(*freeze->keyHi.editor, L"C4", true);
    Tick();
    const Bytes* zones = freeze->GetSetting(FreezeDialogImpl::InstrumentFreeze::kZones);
    ASSERT_NE(zones, nullptr);
    // Asserted before the bytes are indexed.
    ASSERT_EQ(zones->GetSize(), 4u);
    EXPECT_EQ(unsigned((*zones)[0]), 60u) << "Key Lo";
    EXPECT_EQ(unsigned((*zones)[1]), 72u) << "Key Hi";
    // Neither typed field covers this byte, so it must keep its starting value of 4 while the two
    // before it change.
    EXPECT_EQ(unsigned((*zones)[2]), 4u) << "the zone sizes stay";
    EXPECT_EQ(W(Strova::RAZ::GetText(freeze->keyLo.editor->GetContent())), L"C3");
}
} // namespace

namespace
{
// The bounce's end shows its folder in the window's file browser, which lives under the window's
// content, not under the overlay that holds the dialog.
TEST_F(FreezeWindow, ABounceAsksTheWindowsContentToBrowseToItsFolder)
{
    // The delegate writes to both of these by reference, so it has to be cleared before they go
    // out of scope.
    Strova::Array<wchar_t> browsed;
    int asked = 0;
    (*host)->SetDelegate(Strova::Key("BrowseTo"),
                         [&](Strova::RAZ::Object&, Strova::RAZ::Msg& message)
                         {
                             // Counted before the path is looked up, so a message without one
                             // still counts and shows as an empty `browsed`.
                             ++asked;
                             if (const Strova::Array<wchar_t>* path =
                                     Strova::RAZ::FindArgument<Strova::Array<wchar_t>>(message, Strova::Key("path")))
                                 browsed = *path;
                             return true;
                         });
    FreezeDialog::Show(**window, edit);
    Tick();
    FreezeDialogImpl* dialog = FindDialog((*window)->GetForeground());
    ASSERT_NE(dialog, nullptr);
    Testing::TempFolder folder("bounce-window");
    dialog->content->ApplySetting(FreezeDialogImpl::kFolder,
                                  Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(folder.Wide()));
    // Nothing to render: the bounce ends on the next clock.
    dialog->content->Toggle(FreezeDialogImpl::Bounce::kCurrentState, true);
    Tick();
    EXPECT_TRUE(Click(dialog->ok));
    Testing::StepUntil(
        [&]
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { return !FindDialog((*window)->GetForeground()); });
    EXPECT_EQ(FindDialog((*window)->GetForeground()), nullptr);
    // Exactly one request, however many ticks the wait took.
    EXPECT_EQ(asked, 1);
    // The expected path goes through CorrectDirectory because the message carries the folder in
    // that form, which may differ from the temporary folder's own spelling.
    EXPECT_EQ(W(browsed), W(Strova::File::CorrectDirectory(folder.Wide().GetView())));
    (*host)->ClearDelegate(Strova::Key("BrowseTo"));
}
} // namespace
