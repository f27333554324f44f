// The slicer editor's hint sheet: every entry with its title, lines, third line and guide
// mark, and its bodies written as one text or texts separated by commas, never as a list.
#include "app/ui/tests/hint_sheet_table.h"
#include "app/zirv/tests/editor_fixture.h"

namespace
{
using WidgetTest::HintRow;
using ZirvHints = WidgetTest::LibraryTest;

// Play and ExportSlice are the rows that carry both bits together. Other rows leave the field out,
// or write 0 when they need to reach the field after it.
constexpr Strova::u8 kStep = Tessaline::kHintStep | Tessaline::kHintMandatory;
// Shared by the three export rows, so their third line is worded in one place. Like the other
// third line it is a narrow string, while titles and body lines are wide.
constexpr const char* kDrag = "Drag to start Drag & Drop";

// Rows without a title keep the sheet's own words.
const std::vector<HintRow>& Rows()
{
    // Fields go by position: key, title, body lines, mark, third line. A row with a third line but
    // no mark must therefore write 0 between them, as Tail does. The vector is built on the first
    // call and kept, so later calls return the same rows. Rows with a null title and no lines
    // still matter, because the sheet's bodies are counted against the size of this table.
    static const std::vector<HintRow> rows = {
        {"Play", L"Play Mode", {L"Play the loop synchronised with the host transport"}, kStep},
        {"MIDI", L"MIDI Mode", {L"Trigger slices individually by MIDI"}},
        {"Cut", nullptr, {}},
        {"Panic", L"Panic", {L"Click to kill all voices"}},
        {"Track", L"Track", {L"Auto-select the last triggered slice"}},
        {"All", L"All", {L"Edit all slices simultaneously"}},
        {"Trim", L"Trim", {L"Edit the start and length of the entire loop"}},
        {"Marker", L"Marker", {L"Edit slice position and length, plus tail options"}},
        {"Loop", L"Loop", {L"Edit slice loop options"}},
        {"LengthUnlink", L"Length Unlink", {L"Unlink the slice end from the next slice"}},
        {"LoopEnable", L"Loop Enable", {L"Enable slice loop"}},
        {"LoopUnlink", L"Loop Unlink", {L"Unlink the slice loop region from the slice start and length"}},
        {"LoopRelease", L"Loop Release",
         {L"When enabled, the loop will continue after the MIDI note is released", L"Only applies when Amp Envelope is enabled"}},
        {"LoopFlip", L"Loop Flip", {L"Enable forward-reverse loop mode"}},
        {"Tail", L"Tail Generation", {L"Enable tail generation to reduce 'choppy' artefacts", L"Works best on percussive material"},
         0, "When disabled, a fade-out is applied instead"},
        {"FadeOut", L"Max Fade Out", {L"Set the fade out length"}},
        {"TailLength", L"Max Tail Length", {L"Set the generated tail length"}},
        {"Choke", L"Choke", {L"Select a Choke Group for the selected Slice"}},
        {"Tempo", L"BPM", {L"The original BPM", L"Drag or double-click to adjust, right-click for options"}},
        {"Beats", L"Number of Beats", {L"The original length, in beats", L"Drag or double-click to adjust, right-click for options"}},
        {"ExportMIDI", L"Export MIDI", {L"Export a MIDI file to play the loop", L"Click to Export to Folder"}, 0, kDrag},
        {"ExportSlice", L"Export Slices", {L"Export individual slices as audio", L"Click to Export to Folder"}, kStep, kDrag},
        {"ExportLoop", L"Export Loop", {L"Render the entire loop to audio", L"Click to Export to Folder"}, 0, kDrag},
        {"ExportOptions", L"Export Options", {L"Configure audio rendering options"}},
        {"SliceMode", L"Slice Mode", {L"Select a slicing algorithm", L"Grid mode requires BPM and Beats to be correctly specified"}},
        {"Sensitivity", L"Sensitivity", {L"Turn towards the right to lower the slice detection threshold"}},
        {"RootKey", L"Root Key", {L"The MIDI note assigned to the first slice", L"Click to start MIDI learn"}},
        {"AmpEnv", L"Amplitude Envelope", {L"Enable the Amplitude Envelope"}},
        {"Gate", nullptr, {}},
        {"Attack", nullptr, {}},
        {"Hold", nullptr, {}},
        {"Decay", nullptr, {}},
        {"Velocity", nullptr, {}},
        {"LfoSync", nullptr, {}},
        {"LfoShp", nullptr, {}},
        {"LfoPhs", nullptr, {}},
        {"LfoSpd", nullptr, {}},
        {"LfoDiv", nullptr, {}},
        {"PitchDec", L"Decrement Pitch", {L"Decrement pitch by 1 semitone", L"Keyboard: Numeric -"}},
        {"PitchInc", L"Increment Pitch", {L"Increment pitch by 1 semitone", L"Keyboard: Numeric +"}},
        {"Pitch", L"Pitch", {L"Pitch transpose in semitones", L"Fine tune with Shift"}},
        {"Reverse", L"Reverse", {L"Enable reverse playback"}},
        {"Gain", L"Gain", {L"Adjusts the output volume"}},
        {"Pan", L"Pan", {L"Sets the stereo-pan position"}},
        {"FxSlots", nullptr, {}},
        {"FxEnable", nullptr, {}},
        {"FxPower", nullptr, {}},
        {"FxMenu", nullptr, {}},
        {"FxKeyTrk", nullptr, {}},
        {"ModSource", nullptr, {}},
        {"ModDest", nullptr, {}},
        {"ModAmount", nullptr, {}},
        {"Output", L"Output", {L"Select the output for the current Slice"}},
    };
    return rows;
}

// Checks the sheet in two ways: the helper compares it with the table row by row, then a plain
// scan of the raw text looks at how each body is written and how many there are. The scan sees the
// notation itself, which a parsed sheet would no longer show.
TEST_F(ZirvHints, TheSheetHoldsEveryEntryAsWritten)
{
    const std::string text = WidgetTest::SheetText(Strova::Key("zirv-hints.txt"));
    WidgetTest::ExpectSheetHolds(text, Rows());
    size_t bodies = 0;
    // Searching again from one past the last match keeps the same "body:" from being found twice.
    // The loop ends when find returns npos.
    for (size_t at = text.find("body:"); at != std::string::npos; at = text.find("body:", at + 1))
    {
        ++bodies;
        // The compared span is the seven characters of "body: [", so a body that opens a list
        // gives 0 and fails. The failure prints the 40 characters from there, enough to recognise
        // the entry.
        EXPECT_NE(text.compare(at, 7, "body: ["), 0) << text.substr(at, 40);
    }
    // Ties the sheet to the table in both directions: an entry added to the sheet needs a row
    // here, even when it has no title. It also fails if the scan found no bodies, in which case
    // the loop above would have checked nothing.
    EXPECT_EQ(bodies, Rows().size());
    // The item the editor finds by name is this library's one and only.
    EXPECT_EQ(Strova::Resources::Item::Retrieve(Strova::Key("zirv-hints.txt")), &Zirv::zirv_hints_txt);
}

// The editor's own controls show the sheet's words.
using ZirvEditorHints = ZirvEditorTest::EditorFixture;

// Goes from a live control to its hint entry and flattens that entry into one string, so that
// title, lines and their order are compared at once.
TEST_F(ZirvEditorHints, TheHeaderAndStripShowTheSheetsTexts)
{
    // The controls read below belong to the editor, so it has to be open first.
    Open();
    // Title first, then each body line after " / "; a control without an entry gives "(none)". The
    // early return builds a std::wstring explicitly because all returns of the lambda must deduce
    // the same type.
    const auto shown = [](const Strova::RAZ::Object& o) {
        const Tessaline::HintEntry* e = Tessaline::GetHint(o);
        if (!e) return std::wstring(L"(none)");
        std::wstring s = ZirvEditorTest::W(Tessaline::HintTitle(*e));
        for (const auto& line : Tessaline::HintBody(*e)) s += L" / " + ZirvEditorTest::W(line);
        return s;
    };
    EXPECT_EQ(shown(editor->midi), L"MIDI Mode / Trigger slices individually by MIDI");
    EXPECT_EQ(shown(editor->lengthUnlink), L"Length Unlink / Unlink the slice end from the next slice");
    // A control with no hint entry, which takes the null branch of the lambda.
    EXPECT_EQ(shown(editor->poly), L"(none)");
}
} // namespace
