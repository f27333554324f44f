#include "app/ui/hints.h"

#include "app/ui/shell_hooks.h"
#include "app/ui/tests/hint_sheet_table.h"
#include "app/ui/tests/widget_fixture.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "testing/fake_main_view.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::HintEntry;
using Tessaline::HintFile;

std::string Narrow(const Array<wchar_t>& text)
{
    std::string s;
    for (wchar_t c : text) s.push_back(static_cast<char>(c));
    return s;
}

std::vector<std::string> Lines(const HintEntry& e)
{
    std::vector<std::string> lines;
    for (const auto& line : Tessaline::HintBody(e)) lines.push_back(Narrow(line));
    return lines;
}

Reference<HintFile> ParseText(const std::string& text)
{
    return Reference<HintFile>(
        &HintFile::Parse(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size()))));
}

const HintEntry& Entry(const HintFile& file, const char* name)
{
    const HintEntry* e = file.Find(Key(std::string_view(name)));
    if (!e) throw std::runtime_error(std::string("no entry ") + name);
    return *e;
}

TEST(HintFile, TutorialValuesGiveTheGuideFlags)
{
    const struct
    {
        const char* value;
        u8 flags;
    } cases[] = {
        {"\"\"", 0},
        {"Mandatory", 3},
        {"yes", 1},
        {"mandator", 1},
        {"\"this step is not MANDATORY at all\"", 3},
    };
    for (const auto& c : cases)
    {
        Reference<HintFile> file = ParseText(std::string("#propertysheet\nA: { title: T; tutorial: ") + c.value + "; };");
        EXPECT_EQ(Tessaline::HintFlags(Entry(*file, "A")), c.flags) << c.value;
    }
    Reference<HintFile> none = ParseText("A: { title: T; };");
    EXPECT_EQ(Tessaline::HintFlags(Entry(*none, "A")), 0);
}

TEST(HintFile, BodiesGiveLinesAndMissingMembersAreEmpty)
{
    Reference<HintFile> file = ParseText(
        "#propertysheet\n"
        "One: { body: \"only\"; title: \"One Line\"; };\n"
        "Two: { body: [ \"first\", \"second\" ]; title: Two; };\n"
        "Commas: { body: \"a\", \"b\"; };\n"
        "Bare: { };\n"
        "Wide: { body: [\"\xC3\xA9t\xC3\xA9\"]; };\n"
        "loose: text;\n");
    EXPECT_EQ(file->entries.GetSize(), 5u) << "a top-level value is no entry";
    EXPECT_EQ(Narrow(Tessaline::HintTitle(Entry(*file, "One"))), "One Line");
    EXPECT_EQ(Lines(Entry(*file, "One")), std::vector<std::string>({"only"}));
    EXPECT_EQ(Lines(Entry(*file, "Two")), std::vector<std::string>({"first", "second"}));
    EXPECT_EQ(Lines(Entry(*file, "Commas")), std::vector<std::string>({"a", "b"}));
    EXPECT_EQ(Narrow(Tessaline::HintTitle(Entry(*file, "Bare"))), "");
    EXPECT_EQ(Lines(Entry(*file, "Bare")), std::vector<std::string>({""}));
    const Array<wchar_t>& wide = Tessaline::HintBody(Entry(*file, "Wide"))[0];
    ASSERT_EQ(wide.GetSize(), 3u);
    EXPECT_EQ(wide[0], L'\u00E9');
    EXPECT_EQ(file->Find(Key("Missing")), nullptr);
}

TEST(HintFile, EntriesAreInKeyOrderNotFileOrder)
{
    Reference<HintFile> file =
        ParseText("#propertysheet\nAxis: { title: Axis; };\nStructure: { title: S; };\nAdd: { title: A; };\n");
    ASSERT_EQ(file->entries.GetSize(), 3u);
    const u32 expected[] = {0x0B87D4AEu, 0x23E55A16u, 0x7C82C09Au};
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Tessaline::HintKey(file->entries[i]).value, expected[i]) << i;
    EXPECT_EQ(file->Find(Key("Structure")), &file->entries[1]);
    // Of two blocks with one name the later wins, as a table keeps one entry per key.
    Reference<HintFile> twice = ParseText("Add: { title: First; };\nAxis: { };\nAdd: { title: Second; };\n");
    ASSERT_EQ(twice->entries.GetSize(), 2u);
    EXPECT_EQ(Narrow(Tessaline::HintTitle(Entry(*twice, "Add"))), "Second");
}

// A broken sheet is no reason to lose the hints before the break.
TEST(HintFile, ASyntaxErrorKeepsTheEntriesReadBeforeIt)
{
    Reference<HintFile> file = ParseText("First: { title: One; };\nSecond: { title: ");
    ASSERT_NE(file->Find(Key("First")), nullptr);
    EXPECT_EQ(Narrow(Tessaline::HintTitle(*file->Find(Key("First")))), "One");
}

TEST(HintFile, UndoKeysAreThoseOfThisPlatform)
{
    EXPECT_EQ(Tessaline::GetUndoHintID(false), Key("UndoOSX"));
    EXPECT_EQ(Tessaline::GetUndoHintID(true), Key("RedoOSX"));
}

using WidgetTest::LibraryTest;
using EmbeddedSheets = LibraryTest;

TEST_F(EmbeddedSheets, HoldTheirEntriesAndGuideSteps)
{
    const struct
    {
        const wchar_t* path;
        u32 entries;
        std::vector<const char*> steps;
        std::vector<const char*> notSteps;
    } sheets[] = {
        {L"tessaline-hints.txt", 28, {"MainMenu", "AsgnMngr"}, {"Info", "WaveformZoombar"}},
        {L"orisca-hints.txt", 46, {}, {"Voices", "MapKeyboard"}},
    };
    for (const auto& s : sheets)
    {
        HintFile& file = HintFile::Retrieve(MakeView(s.path));
        EXPECT_EQ(file.entries.GetSize(), s.entries) << Narrow(Array<wchar_t>(MakeView(s.path)));
        u32 steps = 0;
        for (const HintEntry& e : file.entries) steps += Tessaline::HintFlags(e) != 0;
        EXPECT_EQ(steps, s.steps.size());
        for (const char* name : s.steps) EXPECT_EQ(Tessaline::HintFlags(Entry(file, name)), 3) << name;
        for (const char* name : s.notSteps) EXPECT_EQ(Tessaline::HintFlags(Entry(file, name)), 0) << name;
        EXPECT_EQ(&HintFile::Retrieve(MakeView(s.path)), &file) << "parsed once";
    }
}

using WidgetTest::HintRow;

TEST_F(EmbeddedSheets, TheMainWindowsSheetHoldsEveryEntryAsWritten)
{
    const std::vector<HintRow> rows = {
        {"MainMenu", L"Main Menu", {L"Click here to access the User Manual", L"Also for file actions and Setup"}, 3},
        {"AsgnMngr", L"Assignment Manager", {L"Assign MIDI Controllers and configure Host Automation"}, 3},
        {"Browser", L"Browser", {L"Show the Browser pane", L"Keyboard: F8"}},
        {"Lirrow", L"Lirrow", {L"Show the Lirrow content browser"}},
        {"Files", L"File Browser", {L"Show the File Browser"}},
        {"History", L"History", {L"View the Undo/Redo History"}},
        {"BPM", L"BPM", {L"Set the playback tempo"}},
        {"WaveformZoombar", L"Zoombar",
         {L"Drag to zoom and scroll", L"Drag with Ctrl/Cmd or Alt for x/y axis lock", L"Right/Cmd-click to toggle zoom in/out"}},
        {"Shop", L"Shop", {L"Show demo content from expansion SoundPacks"}},
        {"Cycle", L"Cycle", {L"Enable Cycle mode to quickly exchange presets and samples"}},
        {"Back", L"Back to Parent", {L"Navigate to the parent folder"}},
        {"Favourite", L"Favourite", {L"Click here to add the current folder to the favourites list"}},
        {"Audition", L"Audition", {L"Enable / disable sample audition"}},
        {"AuditionVolume", L"Audition Volume", {L"Set the sample audition volume", L"Right/Cmd-click to reset"}},
        {"BrowserPrev", L"Previous File", {L"Select the previous file"}},
        {"BrowserNext", L"Next File", {L"Select the next file"}},
        {"AsgnFilt", L"Filter", {L"Show only assigned parameters"}},
        {"Prev", L"Previous Preset", {L"Load the previous preset in the current folder"}},
        {"Next", L"Next Preset", {L"Load the next preset in the current folder"}},
        {"PresetMenu", L"Preset Menu", {L"Click here to browse presets"}},
        {"Embed", L"Saved With Samples", {L"Indicates that the current preset is saved with samples"}},
        {"SaveWin", L"Save Preset", {L"Click here to save the current sound", L"Keyboard: Ctrl+Shift+S"}},
        {"SaveOSX", L"Save Preset", {L"Click here to save the current sound", L"Keyboard: Cmd+Shift+S"}},
        {"UndoOSX", L"Undo", {L"Undo the last action", L"Keyboard: Cmd+Z"}},
        {"RedoOSX", L"Redo", {L"Redo the last undo", L"Keyboard: Cmd+Shift+Z"}},
        {"UndoWin", L"Undo", {L"Undo the last action", L"Keyboard: Ctrl+Z"}},
        {"RedoWin", L"Redo", {L"Redo the last undo", L"Keyboard: Ctrl+Y"}},
        {"Info", L"Info", {L"Show / hide the info bubble", L"Keyboard: F1"}},
    };
    WidgetTest::ExpectSheetHolds(WidgetTest::SheetText(Key("tessaline-hints.txt")), rows);
}

// The entries without a title keep the sheet's own words.
TEST_F(EmbeddedSheets, TheOriscaSheetHoldsEveryEntryAsWritten)
{
    const std::vector<HintRow> rows = {
        {"Voices", L"Voice Count", {L"The current number of active voices", L"Click to set maximum polyphony"}},
        {"Panic", L"Panic", {L"Click to kill all voices"}},
        {"GrpView", L"Group Manager", {L"Show / hide the Group manager"}},
        {"GrpTrk", nullptr, {}},
        {"PadView", nullptr, {}},
        {"PadRoot", nullptr, {}},
        {"MapView", nullptr, {}},
        {"Loop", L"Loop", {L"Toggle Loop On / Off", L"Further loop options are available in the Map View"}},
        {"ADHSR", L"Sustain Mode", {L"Enable Envelope Sustain", L"Affects all envelopes"}},
        {"AmpEnv", L"Amplitude Envelope", {L"Enable the Amplitude Envelope"}},
        {"Attack", L"Attack", {L"The time taken to reach the peak"}},
        {"Hold", L"Hold", {L"The time before the peak starts to fall"}},
        {"Decay", L"Decay", {L"The time taken to fall from the peak to the sustain level"}},
        {"Sustain", L"Sustain", {L"Defines the minimum envelope amplitude until the note is released"}},
        {"Release", L"Release", {L"The time taken to fall to zero when the envelope is released"}},
        {"Velocity", L"Velocity Sensitivity", {L"Sets the amount to which velocity affects envelope amplitude"}},
        {"Reverse", L"Reverse", {L"Enable reverse playback"}},
        {"Unison", L"Unison", {L"Set the number of unison voices", L"Unison Spread is available as a modulation source"}},
        {"Mono", L"Mono Mode", {L"Enable monophonic legato glide"}},
        {"Pitch", L"Pitch", {L"Pitch transpose in semitones"}},
        {"Glide", L"Glide", {L"Legato glide time"}},
        {"FiltMode", nullptr, {}},
        {"FiltCut", nullptr, {}},
        {"FiltRes", nullptr, {}},
        {"Shape", nullptr, {}},
        {"Drive", nullptr, {}},
        {"FxSlots", L"FX Slots", {L"Drag items left or right to reorder"}},
        {"FxEnable", L"FX Enable", {L"Enable or bypass the FX section"}},
        {"FxPower", L"FX Slot Enable", {L"Enable or bypass the FX slot"}},
        {"FxMenu", L"FX Mode", {L"Selects the FX algorithm for the FX slot"}},
        {"FxKeyTrk", nullptr, {}},
        {"ModSource", L"Modulation Source", {L"Click to select the modulator to edit, or drag to target parameters"}},
        {"LfoSync", L"Sync", {L"Enable tempo sync", L"In Lock mode, the phase is synchronised to the song position"}},
        {"LfoShp", L"Shape", {L"Morphs through triangle, sine and square"}},
        {"LfoPhs", L"Phase", {L"Rotates the LFO start phase"}},
        {"LfoSpd", L"Speed", {L"Sets the LFO frequency"}},
        {"LfoDiv", L"Division", {L"Tempo sync must be enabled"}},
        {"TableRetrig", L"Retrig", {L"Enable Retrig", L"When on, play position will reset when triggering voices"}},
        {"TableStep", L"Step", {L"Sets the duration of each step in musical intervals"}},
        {"TableLength", L"Length", {L"Sets the number of steps"}},
        {"Gain", L"Output Gain", {L"Adjusts the output volume"}},
        {"Pan", L"Pan", {L"Sets the stereo-pan position"}},
        {"Choke", L"Choke", {L"Select a Choke Group for the current Group"}},
        {"Cycle", L"Cycle", {L"Select a Cycle Group for the current Group"}},
        {"Output", L"Output", {L"Select the output for the current Group"}},
        {"MapKeyboard", L"Keyboard", {L"Click to audition keys", L"Right-click to set the root key"}},
    };
    WidgetTest::ExpectSheetHolds(WidgetTest::SheetText(Key("orisca-hints.txt")), rows);
}

// The main window's sheet writes every body as a bracketed list; the editors' sheets never do.
TEST_F(EmbeddedSheets, BodyFormsAreThoseOfEachSheet)
{
    const struct
    {
        const Resources::Item* item;
        u32 entries;
        bool lists;
    } sheets[] = {{&Tessaline::tessaline_hints_txt, 28, true}, {&OriscaX::orisca_hints_txt, 46, false}};
    for (const auto& s : sheets)
    {
        const Array<u8> bytes = Resources::Extract(*s.item);
        const std::string text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
        EXPECT_EQ(text.rfind("#propertysheet\n", 0), 0u);
        u32 bodies = 0, lists = 0;
        for (size_t at = text.find("body:"); at != std::string::npos; at = text.find("body:", at + 1))
        {
            ++bodies;
            lists += text.compare(at, 7, "body: [") == 0;
        }
        EXPECT_EQ(bodies, s.entries);
        EXPECT_EQ(lists, s.lists ? s.entries : 0u);
    }
}

TEST_F(EmbeddedSheets, AMissingPathGivesASheetWithoutEntries)
{
    HintFile& file = HintFile::Retrieve(L"nowhere-hints.txt");
    EXPECT_TRUE(file.entries.Empty());
    EXPECT_EQ(file.Find(Key("MainMenu")), nullptr);
}

using Hints = LibraryTest;

TEST_F(Hints, ObjectsCarryTheirSheetAndKeyAndParentsAreWalkedOnRequest)
{
    HintFile& file = HintFile::Retrieve(Tessaline::kTessalineHintsTxt);
    Reference<RAZ::Object> button = Make(), label = Make(), other = Make();
    label->SetParent(*button);
    EXPECT_EQ(&Tessaline::SetHint(*button, file, Key("Browser")), button.Get());
    EXPECT_EQ(button->GetID(), Key("Browser"));
    EXPECT_EQ(Tessaline::GetHint(*button), file.Find(Key("Browser")));
    EXPECT_EQ(Tessaline::GetHint(*label), nullptr) << "only the object itself";
    EXPECT_EQ(Tessaline::FindHintUpwards(*label), file.Find(Key("Browser")));
    // A key the sheet lacks is no hint; an ID without a sheet neither.
    Tessaline::SetHint(*other, file, Key("NoSuchEntry"));
    EXPECT_EQ(Tessaline::GetHint(*other), nullptr);
    Reference<RAZ::Object> plain = Make();
    plain->SetID(Key("Browser"));
    EXPECT_EQ(Tessaline::GetHint(*plain), nullptr);
    // A second sheet replaces the first.
    Reference<HintFile> mine = ParseText("Browser: { title: Mine; };");
    Tessaline::SetHint(*button, *mine, Key("Browser"));
    EXPECT_EQ(Narrow(Tessaline::HintTitle(*Tessaline::GetHint(*button))), "Mine");
}

class HintPaneTest : public WidgetTest::LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        file = Reference<HintFile, false>(&HintFile::Retrieve(Tessaline::kTessalineHintsTxt));
        content = Make();
        window->SetContent(*content);
        button = Make();
        button->SetParent(*content);
        Tessaline::SetHint(*button, *file, Key("History"));
        label = Make();
        label->SetParent(*button);
        pane = Reference<Tessaline::HintPane, false>(new (*Strova::Detail::kStandardAllocator) Tessaline::HintPane());
        pane->SetParent(*content);
        Settle();
    }
    void TearDown() override
    {
        pane = nullptr;
        label = button = content = nullptr;
        file = nullptr;
        LibraryTest::TearDown();
    }
    void Settle() { RAZ::Detail::UpdateNow(*pane); }
    void Hover(RAZ::Object& over)
    {
        RAZ::Core::desktop->mouseOver = Strova::Detail::WeakReference<RAZ::Object>(over);
        RAZ::Core::desktop->mouseOverSignal.Notify(over);
        Settle();
    }
    void Run(float seconds)
    {
        for (float t = 0; t < seconds; t += kTick) Tick();
    }
    float Opacity() const { return RAZ::GetOpacity(*pane, Key()); }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> texts;
        for (RAZ::Core::Object* c = pane->GetFirstChild(); c; c = c->GetNextSibling())
            if (c->Is<RAZ::Label>()) texts.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c))));
        return texts;
    }

    Reference<HintFile, false> file;
    Reference<RAZ::Object, false> content, button, label;
    Reference<Tessaline::HintPane, false> pane;
};

TEST_F(HintPaneTest, HoveringAChildShowsItsHintedAncestorAndFadesIn)
{
    EXPECT_TRUE(pane->Enabled());
    EXPECT_FLOAT_EQ(Opacity(), 0.0f);
    Hover(*label);
    EXPECT_EQ(pane->current, file->Find(Key("History")));
    EXPECT_EQ(Shown(), std::vector<std::string>({"History", "View the Undo/Redo History"}));
    Run(0.25f);
    EXPECT_NEAR(Opacity(), 0.4f, 0.05f) << "linear over 0.5 s";
    Run(0.35f);
    EXPECT_NEAR(Opacity(), 0.8f, 1e-4f);
    // Empty space: the pane fades out and keeps its last texts.
    Hover(*content);
    EXPECT_EQ(pane->current, nullptr);
    Run(0.6f);
    EXPECT_NEAR(Opacity(), 0.0f, 1e-4f);
    EXPECT_EQ(Shown().size(), 2u);
}

// The sheet's entries name the Mac's keys; the pane names this keyboard's.
TEST_F(HintPaneTest, ShortcutHintsNameTheControlKeyAndTheEntriesStayAsWritten)
{
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"UndoOSX", {"Undo", "Undo the last action", "Keyboard: Ctrl+Z"}},
        {"RedoOSX", {"Redo", "Redo the last undo", "Keyboard: Ctrl+Shift+Z"}},
        {"SaveOSX", {"Save Preset", "Click here to save the current sound", "Keyboard: Ctrl+Shift+S"}},
        {"AuditionVolume", {"Audition Volume", "Set the sample audition volume", "Right/Ctrl-click to reset"}},
    };
    for (const auto& [entry, shown] : cases)
    {
        Tessaline::SetHint(*button, *file, Key(std::string_view(entry)));
        Hover(*content);
        Hover(*label);
        EXPECT_EQ(Shown(), shown) << entry;
    }
    EXPECT_EQ(Narrow(Tessaline::HintBody(*file->Find(Key("UndoOSX")))[1]), "Keyboard: Cmd+Z") << "the sheet's text";
}

// The shown entry lives in its sheet: the pane keeps the sheet when the hinted object and
// everyone else let it go.
TEST_F(HintPaneTest, TheShownHintOutlivesItsObjectAndSheet)
{
    {
        Reference<RAZ::Object, false> own = Make();
        own->SetParent(*content);
        Reference<HintFile, false> sheet = ParseText("Own: { title: Mine; body: [\"line\"]; };");
        Tessaline::SetHint(*own, *sheet, Key("Own"));
        Hover(*own);
        own->Detach();
    }
    pane->Update();
    Settle();
    EXPECT_EQ(Shown(), std::vector<std::string>({"Mine", "line"}));
}

// A hinted control that goes while the pointer is on it (a page or a list built anew) takes its
// hint with it once the pointer is over nothing, as when the pointer leaves any control.
TEST_F(HintPaneTest, TheHintOfAControlThatWentUnderThePointerGoesWhenThePointerIsOverNothing)
{
    {
        Reference<RAZ::Object, false> own = Make();
        own->SetParent(*content);
        Tessaline::SetHint(*own, *file, Key("History"));
        RAZ::Core::Window::Processor::SetMouseOver(*own);
        Settle();
        Run(0.6f);
        ASSERT_NEAR(Opacity(), 0.8f, 1e-4f);
        own->Detach();
    }
    RAZ::Core::Window::Processor::SetMouseOver(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    Settle();
    EXPECT_EQ(pane->current, nullptr);
    Run(0.6f);
    EXPECT_NEAR(Opacity(), 0.0f, 1e-4f);
}

TEST_F(HintPaneTest, ObjectsOfAnotherWindowGiveNoHint)
{
    Reference<RAZ::Object> loose = Make();
    Tessaline::SetHint(*loose, *file, Key("History"));
    Hover(*loose);
    EXPECT_EQ(pane->current, nullptr);
}

TEST_F(HintPaneTest, TheSettingSwitchesThePaneAndOnShowsWhatIsUnderTheMouse)
{
    Hover(*button);
    Run(0.6f);
    Tessaline::HintPane::Enable(false);
    EXPECT_EQ(Quib::Detail::GetSetting(Settings(), Key("hints")).GetSize(), 1u);
    EXPECT_FALSE(Quib::Detail::GetFlag(Settings(), Key("hints"), true));
    EXPECT_FALSE(pane->Enabled()) << "followed before Enable returned";
    Settle();
    EXPECT_FALSE(pane->mouseOverListener.IsConnected());
    Run(0.6f);
    EXPECT_NEAR(Opacity(), 0.0f, 1e-4f);
    // While off the mouse is ignored.
    RAZ::Core::desktop->mouseOver = Strova::Detail::WeakReference<RAZ::Object>(*label);
    RAZ::Core::desktop->mouseOverSignal.Notify(*label);
    Tessaline::SetHint(*label, *file, Key("Files"));
    Tessaline::HintPane::Enable(true);
    EXPECT_TRUE(pane->Enabled());
    EXPECT_EQ(pane->current, file->Find(Key("Files"))) << "no mouse movement needed";
    Settle();
    EXPECT_TRUE(pane->mouseOverListener.IsConnected());
    Run(0.6f);
    EXPECT_NEAR(Opacity(), 0.8f, 1e-4f);
    // A new pane starts from the stored choice.
    Tessaline::HintPane::Enable(false);
    Tessaline::HintPane second;
    EXPECT_FALSE(second.Enabled());
}

// The pane of a closed editor's view is out of the window, and every setting stored anywhere
// tells of itself: a change marked at each one drew the whole window again.
using LooseHintPane = WidgetTest::LibraryTest;

TEST_F(LooseHintPane, SettingNoticesWhileNotShownMarkOneChangeUntilTheUpdateRuns)
{
    Tessaline::HintPane loose;
    RAZ::Detail::UpdateNow(loose);
    ASSERT_FALSE(loose.HasWindow());
    auto& signal = Settings().GetSignal();
    const Strova::u32 before = *RAZ::Core::desktop->changeWatch;
    for (int i = 0; i < 3; ++i) signal.Notify(0u);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(loose.IsUpdateWaiting()) << "the pane would stay as it was when shown";
    RAZ::Detail::UpdateNow(loose);
    const Strova::u32 updated = *RAZ::Core::desktop->changeWatch;
    signal.Notify(0u);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}

using ShellHooks = LibraryTest;

TEST_F(ShellHooks, AreFoundOnTheNearestAncestorThatHasThem)
{
    Reference<Testing::FakeMainView> outer(new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView());
    Reference<Testing::FakeMainView> inner(new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView());
    Reference<RAZ::Object> control(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    inner->SetParent(*outer);
    control->SetParent(*inner);
    EXPECT_EQ(Tessaline::FindShellHooks(*control), inner.Get());
    control->SetParent(*outer);
    EXPECT_EQ(Tessaline::FindShellHooks(*control), outer.Get());
    control->Detach();
    EXPECT_EQ(Tessaline::FindShellHooks(*control), nullptr);
}
} // namespace
