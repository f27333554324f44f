// The granular editor's hint sheet holds an entry for every key the editor attaches, with its
// title, lines and guide mark.
#include "app/ui/hints.h"
#include "app/ui/tests/hint_sheet_table.h"
#include "app/ui/tests/widget_fixture.h"

namespace
{
using FerriskHints = WidgetTest::LibraryTest;
using WidgetTest::HintRow;

// Works from the table below in two passes: the sheet's text is checked against the rows, then the
// parsed HintFile is checked for the same number of entries. It needs only the library fixture,
// since no engine or editor takes part. A change to a hint's wording in the sheet has to be made
// in the table as well, or this test fails.
TEST_F(FerriskHints, EveryKeyHasItsEntryAsWritten)
{
    // A row gives the key, the title, the lines in order and, where needed, the guide flags; a row
    // without flags takes HintRow's default. GateMode is the one row that passes flags, two of
    // them joined with a bitwise or. The key identifies an entry, not the title: MstAtk and GrnAtk
    // are both titled "Attack" but carry different lines, so rows must not be merged or looked up
    // by title.
    const std::vector<HintRow> rows = {
        {"Volume", L"Output Meter", {L"Displays the current output level", L"Click and drag to set the master level"}},
        {"Compare", L"Compare", {L"Click to listen to the original sample", L"Keyboard: P"}},
        {"Restart", L"Restart", {L"Reset the sample position and restart all modulations"}},
        {"GateMode", L"Gate", {L"Disable for continuous sound generation"}, Tessaline::kHintStep | Tessaline::kHintMandatory},
        {"FXEnable", L"FX Enable", {L"Enable or bypass the FX unit"}},
        {"MstRtrg", L"Retrig", {L"When enabled, modulation recordings and the sample play position are reset on MIDI notes"}},
        {"MstAtk", L"Attack", {L"Sets the attack time for the master envelope", L"Gate must be enabled"}},
        {"MstRe", L"Release", {L"Sets the release time for the master envelope", L"Gate must be enabled"}},
        {"MstVe", L"Velocity", {L"Determines the extent to which grain amplitude is affected by MIDI velocity"}},
        {"GrnPitch", L"Pitch", {L"Grain pitch transpose in semitones"}},
        {"GrnWrap", L"Wrap", {L"When playing chords, wrap ensures that the note cycle is forced to a particular divisor"}},
        {"GrnSpace", L"Space", {L"Sets the frequency of grain trigger events"}},
        {"GrnSpeed", L"Speed", {L"Sets the sample traversal speed", L"100% is the original speed"}},
        {"GrnDens", L"Density", {L"Affects grain length, and consequently the amount of overlapping grains"}},
        {"GrnAtk", L"Attack", {L"Determines the grain envelope shape", L"At center, attack and decay times are equal"}},
        {"GrnRev", L"Reverse", {L"Enables reverse playback"}},
        {"GrnPan", L"Pan", {L"Sets the grain stereo position"}},
        {"Shape", L"Shape", {L"Increases the overall amplitude by raising the volume of quieter parts"}},
        {"Drive", L"Drive", {L"Distortion amount"}},
        {"SRAmt", L"Resample Frequency", {L"Samplerate reduction frequency"}},
        {"SRMix", L"Resample Mix", {L"Samplerate reduction dry / wet mix"}},
        {"FiltCut", L"Filter Cutoff", {L"Sets the filter center frequency"}},
        {"FiltRes", L"Filter Resonance", {L"The amount of signal boost around the center frequency"}},
        {"FiltMix", L"Filter Mix", {L"Filter dry / wet mix"}},
        {"FiltMode", L"Filter Mode", {L"Set the filter to low-pass, band-pass or high-pass mode"}},
        {"Colour", L"Colour", {L"EQ balance"}},
        {"RvbSize", L"Reverb Size", {L"Room size"}},
        {"RvbTime", L"Reverb Time", {L"Decay time"}},
        {"RvbColor", L"Reverb Tone", {L"Lo-hi balance"}},
        {"RvbMix", L"Reverb Mix", {L"Reverb dry / wet mix"}},
        // Its tutorial is the empty text: no step.
        {"ModRing", L"Modulation Ring", {L"Click and drag in the outer-ring to record modulation", L"Right/Cmd-click to clear"}},
        {"ModPlay", L"Modulation Play", {L"Play or pause recorded modulation"}},
        {"CycleShp", L"Cycle Shape", {L"Select a modulation shape"}},
        {"CycleAmt", L"Cycle Amount", {L"Sets the amount of modulation"}},
        {"CycleSpd", L"Cycle Speed", {L"Determines the traversal speed through the selected shape", L"Right is slower"}},
        {"ChordMemory", L"Chord Memory", {L"Displays the current chord"}},
    };
    // Takes the sheet as plain text, so this pass does not depend on how HintFile parses it.
    const std::string text = WidgetTest::SheetText(Strova::Key("ferrisk-hints.txt"));
    WidgetTest::ExpectSheetHolds(text, rows);
    // What the editor is given is the same sheet.
    Tessaline::HintFile& file = Tessaline::HintFile::Retrieve(Strova::MakeView(L"ferrisk-hints.txt"));
    // Catches what a search for the listed rows alone could miss: an entry in the sheet that has
    // no row here. The table has 36 rows, so a sheet with a 37th entry fails until its row is
    // added. Only the number is compared at this point; titles and lines are the business of the
    // call above.
    EXPECT_EQ(file.entries.GetSize(), rows.size());
}
} // namespace
