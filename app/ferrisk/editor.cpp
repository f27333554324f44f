/*
 * Builds the Ferrisk editor from a fixed table of pages, sections and strips, and keeps it in step
 * with the engine. OnClock polls the engine against the values last seen and asks for an update
 * when a watched parameter or the modulators changed; OnUpdate then refreshes the buttons, the
 * sample display and the rings. Input travels the other way through OnMessage, where a drag opens
 * its edits at the begin, writes at each perform and drops them at the end. OnEncode and OnDecode
 * keep the view state in the module's metadata. A static initialiser adds the editor's maker to
 * the shared services table.
 */
#include "app/ferrisk/editor.h"
#include "app/editor_init.h"
#include "app/ferrisk/mod_recording.h"
#include "app/ui/note_names.h"
#include "app/ui/presses.h"
#include "app/ui/shell/preset_menu.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "ferrisk/engine_impl.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/stream.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <cstdio>

namespace Ferrisk
{
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
// Indices into the engine's parameter storage. Two runs have to stay unbroken: the four FX
// enables, 27 to 30, followed by the filter mode at 31, which OnClock walks by adding to kFirstFx,
// and the loop start and length, which a range drag opens as kLoopStartIndex + i.
constexpr u32 kMasterLevelIndex = 4, kLoopStartIndex = 5, kLoopLengthIndex = 6, kFirstFx = 27, kFilterModeIndex = 31;
constexpr u8 N = Editor::kNoRow;

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

using Tessaline::IsLeftPress;

// One strip of a page: its parameter, hint, ring row (N none) and cycle (-1 none); parameter
// -1 is an empty strip.
struct StripRow
{
    int parameter;
    const char* hint;
    u8 ring;
    int cycle;
};
struct SectionRow
{
    const wchar_t* title; // null: untitled, fills the rest of the page
    int fxEnable;         // the FX unit's enable parameter, -1 none
    std::vector<StripRow> strips;
};

// Built on first use and shared by the editors after that. The page order has to match the tab
// names set in the constructor, because SelectPage uses one number for both. Each page adds up to
// eight strips, with empty ones as filling: the first has 4 and 4 empty, the second 2 + 5 + 1.
const std::vector<std::vector<SectionRow>>& PageTable()
{
    static const std::vector<std::vector<SectionRow>> table = {
        {{L"Envelope", -1, {{0, "MstRtrg", N, -1}, {1, "MstAtk", N, -1}, {2, "MstRe", N, -1}, {3, "MstVe", N, -1}}},
         {nullptr, -1, {{-1, nullptr, N, -1}, {-1, nullptr, N, -1}, {-1, nullptr, N, -1}, {-1, nullptr, N, -1}}}},
        {{L"Pitch", -1, {{7, "GrnPitch", 3, -1}, {8, "GrnWrap", N, -1}}},
         {L"Time", -1,
          {{9, "GrnSpace", 2, 0}, {10, "GrnSpeed", 4, 1}, {11, "GrnDens", 5, -1}, {12, "GrnAtk", 6, 2}, {13, "GrnRev", N, -1}}},
         {L"Stereo", -1, {{14, "GrnPan", 8, 3}}}},
        {{L"Shape", 27, {{15, "Shape", 15, -1}, {16, "Drive", 9, 4}}},
         {L"SR", 28, {{17, "SRAmt", 10, 6}, {18, "SRMix", 11, 5}}},
         {L"Filter", 29, {{19, "FiltCut", 12, 7}, {20, "FiltRes", 13, 8}, {21, "FiltMix", 14, 9}, {22, "Colour", 20, -1}}}},
        {{L"Reverb", 30, {{23, "RvbSize", 16, -1}, {24, "RvbTime", 17, -1}, {25, "RvbColor", 18, -1}, {26, "RvbMix", 19, -1}}},
         {nullptr, -1, {{-1, nullptr, N, -1}, {-1, nullptr, N, -1}, {-1, nullptr, N, -1}, {-1, nullptr, N, -1}}}},
    };
    return table;
}

// One address for both OnEncode and OnDecode, so the state is looked up where it was stored. It
// joins the value's type with the key.
Strova::Address StateAddress() { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Editor::kStateKey); }

// The display is reached through the shell's hooks, searched for from the given object. Without a
// shell or a value display nothing is shown.
void ShowValue(RAZ::Object& from, const WText& name, const WText& value)
{
    if (Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(from))
        if (Tessaline::ValueDisplay* display = hooks->GetValueDisplay()) display->Display(name, value);
}
} // namespace

// Being nested in Editor, its functions can reach the editor's members whatever their access.
struct Editor::Private
{
    // Solo: the preview takes the patch's place in the output while it sounds. The audition
    // plays the sample once; it has no looping.
    static void Audition(Editor& e)
    {
        constexpr bool kSolo = true;
        e.audition.Start(e.engine.GetSample(), kSolo, Tessaline::Engine::Audition::Region(0u, 0xFFFFFFFFu));
    }

    static void BuildDisplay(Editor& e)
    {
        const Graphics& g = *e.graphics;
        e.grainDisplay.SetStyle(*g.grainDisplay);
        e.modulatedStyle = g.modulatedMarkers;
        e.auditionButton.SetStyle(*g.audition);
        e.rulerContent.SetStyle(*g.zoombarGrid);
        e.chordList.SetStyle(*g.notes);
        // Sixteen levels, matching the buffer in OnClock, which writes indices 0 to 15 here
        // without asking for the size. The two have to change together.
        e.grainLevels->GetValue().SetSize(16);
        for (float& level : e.grainLevels->GetValue())
            level = 0.0f;
        // The display gets the very array the editor keeps, so OnClock has only to write the new
        // levels into it and ask for a redraw.
        e.grainDisplay.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<Strova::Array<float>>>(), Key()),
                                     Reference<Strova::Object>(e.grainLevels.Get()));
        // The header: the preset menu on the left, the grain display and the volume on the right.
        Tessaline::Editor::Header& header = e.EnableHeader();
        e.presetMenu = Tessaline::PresetMenu::Create(e);
        e.presetMenu->SetParent(header.left);
        e.grainDisplay.SetParent(header.right);
        e.volume.SetParent(header.right);
        e.display.SetParent(e);
        e.loopMarkers = Reference<DSP::SampleDisplay::Markers, false>(new (*Strova::Detail::kStandardAllocator)
                                                                          DSP::SampleDisplay::Markers(e.display));
        e.modulatedMarkers = Reference<DSP::SampleDisplay::Markers, false>(new (*Strova::Detail::kStandardAllocator)
                                                                               DSP::SampleDisplay::Markers(e.display));
        // These markers only show where modulation takes the loop. They take no mouse input, which
        // leaves dragging to the loop markers.
        e.modulatedMarkers->EnableMouse(false, false);
        e.nameDisplay = Reference<DSP::SampleDisplay::NameDisplay, false>(
            new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay::NameDisplay(e.display));
        e.recorder = Reference<PosRecorder, false>(new (*Strova::Detail::kStandardAllocator) PosRecorder(e, e.display));
        // Styled once its markers and name label are in it: the display hands them their styles.
        e.display.SetStyle(*g.sampleDisplay);
        Tessaline::SetHint(e.auditionButton, *e.hints, Key("Compare"));
        e.auditionButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationNear);
        e.auditionButton.SetParent(e.display);
        // The ruler shows the display's own grid and zooms with it.
        e.rulerContent.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Grid>(), Key()),
                                     Reference<Strova::Object>(&e.display.grid));
        e.rulerContent.EnableMouse(false, false);
        // One unit high, as the display's content: a content without height has no scale to draw at.
        RAZ::SetBounds(e.rulerContent, Key(), RAZ::Size(0.0f, 1.0f), RAZ::kLarge);
        e.ruler.EnableViewBars(false, false);
        e.ruler.EnableMouse(false, false);
        e.ruler.SetContent(e.rulerContent);
        // Over the display's zoom bar, as tall as it: the bar beneath takes the pointer.
        if (g.sampleDisplay) e.ruler.SetStyle(*g.sampleDisplay->QueryChildByID(Key("x"), &NullStyle()));
        e.ruler.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFar);
        e.ruler.SetParent(e.display);
        // Beneath the bar: its thumb, showing the part in view, lies over the ruler's ground.
        RAZ::Object& bar = *e.display.bar[0];
        // InsertBefore places the ruler among the bar's siblings, so this is done only while the
        // bar is a direct child of the display, as the ruler is.
        if (&bar.GetParent() == &e.display) e.ruler.InsertBefore(bar);
        // Linked in both directions, so a change of view in either one reaches the other.
        RAZ::SyncViewports(e.display, e.ruler, true, false);
        RAZ::SyncViewports(e.ruler, e.display, true, false);
        Tessaline::SetHint(e.chordList, *e.hints, Key("ChordMemory"));
    }

    // The chord memory's notes as list items: the note's name, its velocity 0 to 127 under "velocity".
    static void RebuildChords(Editor& e)
    {
        // Detached one by one first, because clearing the vector only drops the editor's own
        // references and would leave the old items in the list.
        for (auto& item : e.chordItems)
            item->Detach();
        e.chordItems.clear();
        // Capped at kMaxNotes, so a larger count does not run the loop past that limit.
        const u32 count = std::min(e.chords.noteCount, ChordMemory::kMaxNotes);
        for (u32 i = 0; i < count; ++i)
        {
            const ChordMemory::Note& note = e.chords.notes[i];
            Reference<RAZ::Label> item(new (*Strova::Detail::kStandardAllocator)
                                           RAZ::Label(Tessaline::NoteNumberToText(note.key), RAZ::Text::Clip(0)));
            item->SetStyle(*e.graphics->notesItem);
            // The scaled velocity is cut, not rounded: 0.5 gives 63.5 and shows 63, and 1.0 shows
            // 127.
            const std::wstring velocity = std::to_wstring(static_cast<int>(note.velocity * 127.0f));
            RAZ::SetText(*item, WText(Strova::ArrayViewOfType<const wchar_t>(velocity.c_str(), u32(velocity.size()))),
                         Key("velocity"));
            item->SetParent(e.chordList.GetContent());
            e.chordItems.push_back(item);
        }
    }

    static void Build(Editor& e)
    {
        for (const std::vector<SectionRow>& sections : PageTable())
        {
            Reference<RAZ::Object> page(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            e.built.push_back(page);
            for (const SectionRow& s : sections)
            {
                auto* form = new (*Strova::Detail::kStandardAllocator) RAZ::Form(MakeView(s.title ? s.title : L""));
                // The form stacks its title over its body; the body lays its strips side by side.
                form->body->SetAxis(false, false, false, false);
                form->SetAlignment(RAZ::kPositioningInline, s.title ? 0 : 3, 3);
                form->SetStyle(*e.graphics->section);
                // Compares addresses to find the page's last section. This works because the loop
                // takes each section by reference; a copy would never equal back().
                if (&s == &sections.back()) form->SetState(Key("last"), 0);
                form->SetParent(*page);
                if (s.fxEnable >= 0)
                {
                    // The lamp and the mode pop-up run from the head's far end, clear of the title.
                    form->header->SetAxis(false, true, false, false);
                    // The enable's parameter number gives the button: 27 to 30 become 0 to 3. The
                    // filter's 29 is button 2, and its section is the one that also gets the mode
                    // pop-up.
                    RAZ::Button& power = e.fxButtons[s.fxEnable - kFirstFx];
                    power.SetParent(*form->header);
                    if (s.fxEnable == 29) e.filterMode.SetParent(*form->header);
                }
                for (const StripRow& row : s.strips)
                {
                    auto* strip = row.parameter < 0
                                      ? new (*Strova::Detail::kStandardAllocator) ParamStrip(e)
                                      : new (*Strova::Detail::kStandardAllocator)
                                            ParamStrip(e, u32(row.parameter), Key(std::string_view(row.hint)), row.ring, row.cycle);
                    strip->SetParent(*form->body);
                    e.strips.push_back(strip);
                    // The chord list fills the Pitch strip's empty cycle box. It lies in the box's
                    // flow, so that the box takes the list's height: floating over an empty box it
                    // had none, and its notes were cut away.
                    if (row.parameter == 7)
                    {
                        // Parameter 7 has no cycle in the table, which leaves its box free for the
                        // chords. The flag also tells the constructor which strip to measure for
                        // the width of the tabs.
                        strip->pitch = true;
                        e.chordList.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
                        e.chordList.SetParent(strip->cycleBox);
                    }
                }
            }
            e.pages.AddItem(*page);
        }
    }
};

Editor::ParamStrip::ParamStrip(Editor& owner) : editor(owner)
{
    const Graphics& g = *owner.graphics;
    SetStyle(*g.paramStrip);
    control.SetStyle(*g.control);
    transport.SetStyle(*g.transport);
    cycleBox.SetStyle(*g.cycle);
    SetAxis(true, false, false, false);
    control.SetParent(*this);
    transport.SetParent(*this);
    cycleBox.SetParent(*this);
    transport.Activate(false);
    cycleBox.Activate(false);
}

// Delegates to the empty strip's constructor, so the boxes are styled and attached before the
// parameter is connected to them.
Editor::ParamStrip::ParamStrip(Editor& owner, u32 parameter, Key hint, u8 ringRow, int cycleIndex) : ParamStrip(owner)
{
    RAZ::SetText(*this, WText(editor.parameters.GetStorage().GetProperties(parameter).GetName()));
    control.Connect(editor.parameters, parameter);
    Tessaline::SetHint(control, *editor.hints, hint);
    if (editor.parameters.GetStorage().GetProperties(parameter).GetType() != 0)
    {
        spacer.SetStyle(*editor.graphics->spacer);
        spacer.SetParent(control);
    }
    // kNoRow marks a strip without a ring and is also the upper bound, so real ring rows have to
    // stay below it.
    if (ringRow < kNoRow)
        ring = Reference<ModRing, false>(new (*Strova::Detail::kStandardAllocator) ModRing(*this, ringRow));
    // Cycle 0 is a real cycle and -1 means none. The test comes before the narrowing to a byte,
    // which would turn -1 into 255.
    if (cycleIndex >= 0)
    {
        cycleBox.Activate(true);
        cycle = Reference<CycleEditor, false>(new (*Strova::Detail::kStandardAllocator)
                                                  CycleEditor(editor.engine, u8(cycleIndex), *editor.hints, *editor.graphics->cycle));
        cycle->SetParent(cycleBox);
    }
}

Editor::ParamStrip::~ParamStrip()
{
    // The parts leave in the reverse of the order in which they were added. The ring was built on
    // this strip, so it is released while the strip's members still exist.
    if (!cycle.IsNull()) cycle->Detach();
    if (!ring.IsNull()) ring->Detach();
    ring = nullptr;
    spacer.Detach();
    cycleBox.Detach();
    transport.Detach();
    control.Detach();
}

// The two seen counters start one off the current counts, so the first comparison finds a change.
// That draws the rings and lists the chord without a special case for a new editor.
Editor::Editor(Engine& engine_, Tessaline::Engine::Audition& audition_)
    : Tessaline::Editor(engine_, kFlags), engine(engine_), audition(audition_), parameters(engine_.GetParameters()),
      modulators(engine_.GetModulatorSet()), modulatorsSeen(modulators.GetChangeCount() - 1),
      chords(engine_.GetChordMemory()), chordsSeen(chords.generation - 1),
      hints(&Tessaline::HintFile::Retrieve(MakeView(L"ferrisk-hints.txt"))), graphics(&Graphics::Acquire()), volume(Key()),
      grainLevels(new (*Strova::Detail::kStandardAllocator) Strova::ObjectOf<Strova::Array<float>>())
{
    Tessaline::SetHint(volume, *hints, Key("Volume"));
    Tessaline::SetHint(gate, *hints, Key("GateMode"));
    Tessaline::SetHint(restart, *hints, Key("Restart"));
    Tessaline::SetHint(filterMode, *hints, Key("FiltMode"));
    for (RAZ::Button& b : fxButtons)
        Tessaline::SetHint(b, *hints, Key("FXEnable"));
    // The slider's limits come from the parameter's own properties, so there is no second copy of
    // the range to keep equal.
    const Zove::Param::Properties& level = parameters.GetStorage().GetProperties(kMasterLevelIndex);
    volume.SetRange(level.min.AsFloat(), level.max.AsFloat(), 0.0f);
    volume.SetAxis(false, false, false, false);
    // The slider's graphic is a meter built with the engine. OnClock watches the same peaks and
    // redraws the slider when they move.
    volume.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::System::Graphic>(), Key()),
                         Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Graphics::VolumeMeter(volume, engine)));
    volume.SetStyle(*graphics->volume);
    navigation.SetStyle(*graphics->navBar);
    gate.SetStyle(*graphics->gate);
    restart.SetStyle(*graphics->restart);
    for (RAZ::Button& b : fxButtons)
        b.SetStyle(*graphics->power);
    filterMode.SetStyle(*graphics->popup);
    Private::BuildDisplay(*this);

    const wchar_t* names[4] = {L"Master", L"Grain", L"FX1", L"FX2"};
    for (u32 i = 0; i < 4; ++i)
    {
        RAZ::SetText(tabs[i], WText(names[i]));
        tabs[i].SetStyle(*graphics->tab);
        tabs[i].SetParent(navigation);
    }
    RAZ::SetText(gate, WText(L"Gate"));
    gate.SetParent(navigationRight);
    restart.SetParent(navigationRight);
    navigationRight.SetAlignment(RAZ::kPositioningInline, 3, 3);
    navigationRight.SetParent(navigation);
    navigation.SetParent(*this);
    Private::Build(*this);
    // As large as the largest page, so the tabs stay where they are when the page changes.
    pages.EnableAutoSize(true, true);
    pages.SetParent(*this);
    // Needs both build steps done: SelectPage asks for an update, and OnUpdate uses the markers
    // and the recorder that BuildDisplay makes as well as the pages that Build adds.
    SelectPage(1);
    // A tab is as wide as one strip, so the bar's captions are never squeezed.
    for (ParamStrip* strip : strips)
        if (strip->pitch)
        {
            // Laid out at once, because the measured width is needed on the next lines and not at
            // a later layout pass. The one Pitch strip serves for all four tabs.
            RAZ::Detail::UpdateNow(*strip);
            for (RAZ::Button& t : tabs)
                RAZ::SetBounds(t, Key(), RAZ::Size(strip->layoutData.measured.width, 0.0f), RAZ::kLarge);
            break;
        }
    // Turned on last, as OnClock uses the markers, the recorder and the strips without testing for
    // them.
    EnableOnClock(true);
}

Editor::~Editor()
{
    // Edits still open go first, while the parameters they write to are in use by a whole editor.
    // The range edits go before rangeStep, inside which they were opened.
    volumeEdit = nullptr;
    for (auto& edit : rangeEdits)
        edit = nullptr;
    rangeStep = nullptr;
    for (auto& item : chordItems)
        item->Detach();
    chordItems.clear();
    chordList.Detach();
    // The recorder, the name label and both pairs of markers were built on the display, and the
    // ruler shares its grid, so they all go before the display is detached.
    if (!recorder.IsNull()) recorder->Detach();
    recorder = nullptr;
    auditionButton.Detach();
    nameDisplay = nullptr;
    if (!modulatedMarkers.IsNull()) modulatedMarkers->Detach();
    if (!loopMarkers.IsNull()) loopMarkers->Detach();
    modulatedMarkers = nullptr;
    loopMarkers = nullptr;
    ruler.Detach();
    display.Detach();
    grainDisplay.Detach();
    if (!presetMenu.IsNull()) presetMenu->Detach();
    presetMenu = nullptr;
    pages.Detach();
    for (ParamStrip* strip : strips)
        strip->Detach();
    for (RAZ::Button& b : fxButtons)
        b.Detach();
    filterMode.Detach();
    restart.Detach();
    gate.Detach();
    navigationRight.Detach();
    for (RAZ::Button& t : tabs)
        t.Detach();
    navigation.Detach();
    volume.Detach();
}

void Editor::SelectPage(u32 page)
{
    // A number of 4 or more leaves the selector where it is. The tabs are then set from the page
    // the selector reports and not from the argument, so they agree with what is shown.
    if (page < 4) pages.SetIndex(page);
    for (RAZ::Button& t : tabs)
        RAZ::Select(t, false);
    // Cleared along with the tabs; OnUpdate sets it again from the engine's gate mode.
    RAZ::Select(gate, false);
    if (pages.GetIndex() < 4) RAZ::Select(tabs[pages.GetIndex()], true);
    Update();
}

void Editor::OnClickGate()
{
    // The transaction gives the toggle its name in the undo history and lasts until the function
    // returns.
    Zove::Transaction step(engine.GetTopNetwork(), MakeView(L"Set Gate"));
    engine.SetGateMode(!engine.GetGateMode());
}

void Editor::OnClock(float)
{
    bool changed = false;
    // Five parameters from 27 on: the four FX enables and the filter mode. Their raw bits are
    // compared, so the loop need not know which of them are switches and which is a number.
    for (u32 i = 0; i < 5; ++i)
    {
        const u32 bits = parameters.GetStorage().GetValue(kFirstFx + i).bits;
        if (bits != fxSeen[i]) changed = true;
        fxSeen[i] = bits;
    }
    const float level = parameters.GetStorage().GetValue(kMasterLevelIndex).AsFloat();
    if (level != masterLevel) changed = true;
    masterLevel = level;
    // A recording undone or redone: the rings and the loop's modulation flag follow.
    if (modulators.GetChangeCount() != modulatorsSeen) changed = true;
    // modulatorsSeen is not advanced here. OnUpdate makes the same comparison to decide whether
    // the rings follow, and would skip them if the count were already stored.
    if (changed) Update();
    // A cycle editor ignores the time it is given and returns early when its cycle is unchanged,
    // so a call at rest costs little more than a comparison.
    for (ParamStrip* strip : strips)
        if (!strip->cycle.IsNull()) strip->cycle->OnClock(0.0f);

    const double play = engine.GetPlayPosition();
    loopMarkers->SetPosition(play);
    modulatedMarkers->SetPosition(play);
    const API::Loop loop = engine.GetLoop();
    const DSP::SampleDisplay::Markers::Range& shown = loopMarkers->GetRange(false);
    // The markers are set only when the engine's loop differs from what they show, so the recorder
    // is realigned on a change and not at each tick.
    if (Strova::Get<0>(shown) != loop.start || Strova::Get<1>(shown) != loop.length)
    {
        loopMarkers->SetRange(false, loop.start, loop.length);
        recorder->Realign();
    }
    if (positionModulated)
    {
        // The engine adds the rows' values times the frame count; the start wraps at the end.
        const double frames = engine.GetSample().GetFrameCount();
        // Output 0 shifts the start and output 1 the length, both as fractions of the sample. With
        // 1000 frames, a start of 900 and an output of 0.25, begin is 1150 and wraps to 150.
        double begin = loop.start + modulators.GetOutput(0) * frames;
        // Rounding down also brings negative positions back into the sample: with 1000 frames,
        // -100 has a floor of -1 and becomes 900. A sample without frames skips this, as it would
        // divide by zero.
        if (frames > 0.0) begin -= std::floor(begin / frames) * frames;
        modulatedMarkers->SetRange(false, begin, loop.length + modulators.GetOutput(1) * frames);
    }
    // Both displays draw what the engine last measured: a window at rest draws neither again.
    float levels[16];
    engine.GetGrainLevels(levels);
    bool grainsMoved = false;
    for (u32 i = 0; i < 16; ++i)
    {
        // The flag stays set once a level has moved, while the loop goes on copying, so the levels
        // after the first change are not left stale.
        grainsMoved = grainsMoved || !(grainLevels->GetValue()[i] == levels[i]);
        grainLevels->GetValue()[i] = levels[i];
    }
    if (grainsMoved) grainDisplay.Redraw();
    const Meter& meter = engine.GetPeakInfo();
    // The clip holds are watched along with the peaks, so the meter is redrawn when a hold changes
    // although the peaks stand still.
    const float seen[4] = {meter.peak[0], meter.peak[1], meter.clipHold[0], meter.clipHold[1]};
    bool meterMoved = false;
    for (u32 i = 0; i < 4; ++i)
    {
        meterMoved = meterMoved || !(meterSeen[i] == seen[i]);
        meterSeen[i] = seen[i];
    }
    if (meterMoved) volume.Redraw();
    if (chords.generation != chordsSeen)
    {
        // Tested for inequality, so several changes between two ticks lead to one rebuild from the
        // latest notes.
        chordsSeen = chords.generation;
        Private::RebuildChords(*this);
    }
}

void Editor::OnUpdate()
{
    Tessaline::Editor::OnUpdate();
    // masterLevel is the level OnClock last read, and a change there is one of the things that
    // lead to this update.
    volume.SetValue(masterLevel);
    for (u32 i = 0; i < 4; ++i)
        RAZ::Select(tabs[i], pages.GetIndex() == i);
    RAZ::Select(gate, engine.GetGateMode());
    for (u32 i = 0; i < 4; ++i)
        RAZ::Select(fxButtons[i], parameters.GetStorage().GetValue(kFirstFx + i).bits != 0);
    // A mode outside 0 to 2 shows the first name. The cast to unsigned lets one test catch
    // negative values too: -1 becomes 4294967295.
    const u32 mode = static_cast<u32>(parameters.GetStorage().GetValue(kFilterModeIndex).AsInt());
    RAZ::SetText(filterMode, WText(kFilterModes[mode < 3 ? mode : 0]));

    display.SetSample(engine.GetSample(), DSP::SampleDisplay::FrameWindow(0u, 0xFFFFFFFFu));
    // More than one point in row 0 or row 1 counts as modulation of the loop; OnClock uses the
    // same two rows for its start and length. The recorder's own lane counts as well.
    positionModulated = modulators.Get(0).points.GetSize() > 1 || modulators.Get(1).points.GetSize() > 1 ||
                        recorder->lane.points.GetSize() > 1;
    // Under modulation the engine's loop stays visible at half strength without its cursor, and
    // the second pair of markers gets its style. Otherwise that pair is given the null style.
    loopMarkers->EnableCursor(!positionModulated);
    RAZ::SetOpacity(*loopMarkers, Key(), positionModulated ? 0.5f : 1.0f);
    modulatedMarkers->SetStyle(positionModulated && modulatedStyle ? *modulatedStyle : NullStyle());
    if (modulators.GetChangeCount() != modulatorsSeen)
    {
        modulatorsSeen = modulators.GetChangeCount();
        for (ParamStrip::ModRing* ring : rings)
            ring->Update();
    }
}

// Handles what the editor's own controls and the sample display send, and passes the rest to the
// base class. True means the message went no further.
bool Editor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (IsLeftPress(message))
    {
        // There are four tabs and four FX buttons, so one loop tests both. Button i stands for
        // parameter 27 + i, as in Build.
        for (u32 i = 0; i < 4; ++i)
        {
            if (&source == &tabs[i])
            {
                SelectPage(i);
                return true;
            }
            if (&source == &fxButtons[i])
            {
                engine.ToggleFX(static_cast<Parameter>(kFirstFx + i));
                return true;
            }
        }
        if (&source == &gate)
        {
            OnClickGate();
            return true;
        }
        if (&source == &restart)
        {
            engine.Retrigger();
            return true;
        }
    }
    if (&source == &volume && message.key == RAZ::Keys::kTransaction)
    {
        const u32 stage = RAZ::IsTransaction(message);
        // Begin opens the edit, perform writes through it, and the remaining stages drop it. A
        // perform without an open edit matches none of the three branches and changes nothing.
        if (stage == RAZ::kTransactionBegin)
            volumeEdit = Reference<Zove::Param::Component::Transaction, false>(
                new (*Strova::Detail::kStandardAllocator) Zove::Param::Component::Transaction(parameters, kMasterLevelIndex, true));
        else if (stage == RAZ::kTransactionPerform && !volumeEdit.IsNull())
            volumeEdit->SetReal(volume.GetValue(), false);
        else if (stage != RAZ::kTransactionPerform)
            volumeEdit = nullptr;
        // The level in decibels to one decimal, not the parameter's own three.
        WText text = Strova::ToWString(parameters.GetStorage().GetValue(kMasterLevelIndex).AsFloat(), 1);
        // The number was read back from the parameter and not from the slider, so the display
        // shows the value the engine holds.
        text += Strova::MakeView(L"dB");
        ShowValue(*this, WText(L"Volume"), text);
        return true;
    }
    if (&source == loopMarkers.Get() && message.key == RAZ::Keys::kTransaction)
    {
        // The markers' bars (index 0) are the engine's loop; their own loop range is unused.
        if (RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0) != 0) return true;
        const u32 stage = RAZ::IsTransaction(message);
        if (stage == RAZ::kTransactionBegin)
        {
            // The named step is opened before the two edits, so the start and the length are
            // undone together.
            rangeStep = Reference<Zove::Internal::NetworkTransaction, false>(
                &engine.GetTopNetwork().AquireTransaction(MakeView(L"Set Range")));
            for (u32 i = 0; i < 2; ++i)
                rangeEdits[i] = Reference<Zove::Param::Component::Transaction, false>(
                    new (*Strova::Detail::kStandardAllocator)
                        Zove::Param::Component::Transaction(parameters, kLoopStartIndex + i, true));
            Update();
        }
        else if (stage == RAZ::kTransactionPerform)
        {
            const double frames = engine.GetSample().GetFrameCount();
            const DSP::SampleDisplay::Markers::Range& range = loopMarkers->GetRange(false);
            // Both edits are opened together, so testing the first covers the second. A sample
            // without frames is skipped because the range is divided by the frame count.
            if (!rangeEdits[0].IsNull() && frames > 0.0)
            {
                // The parameters hold fractions of the sample, while the markers count frames:
                // with 48000 frames, a range starting at 12000 and 24000 long is written as 0.25
                // and 0.5.
                rangeEdits[0]->SetReal(static_cast<float>(Strova::Get<0>(range) / frames), true);
                rangeEdits[1]->SetReal(static_cast<float>(Strova::Get<1>(range) / frames), true);
            }
        }
        else
        {
            // The edits are dropped before the step that surrounds them.
            for (auto& edit : rangeEdits)
                edit = nullptr;
            rangeStep = nullptr;
        }
        // Realigned here at each stage, because the markers have already moved with the drag and
        // OnClock may then see no difference from the engine's loop.
        recorder->Realign();
        return true;
    }
    if (message.key == Key(DSP::MarkersTrimMsg::kMessageKey) && message.Is<DSP::MarkersTrimMsg>())
    {
        const DSP::Sample& trimmed = static_cast<DSP::MarkersTrimMsg&>(message).Arg1();
        // One transaction covers the loop and the sample, so undo brings the old sample back with
        // its loop. The loop becomes 0 and 1, the whole of the trimmed sample, and each inner edit
        // closes at the end of its own block.
        Zove::Transaction step(engine, MakeView(L"Trim Sample"));
        {
            Zove::Param::Component::Transaction loopStart(parameters, kLoopStartIndex, true);
            loopStart.SetReal(0.0f, true);
        }
        {
            Zove::Param::Component::Transaction loopLength(parameters, kLoopLengthIndex, true);
            loopLength.SetReal(1.0f, true);
        }
        engine.SetSample(trimmed);
        Update();
        return true;
    }
    if (message.key == Key(DSP::SampleDisplayOpenMsg::kMessageKey) && message.Is<DSP::SampleDisplayOpenMsg>())
    {
        // Set before the event is emitted, so a listener already finds the new sample in the
        // engine.
        engine.SetSample(static_cast<DSP::SampleDisplayOpenMsg&>(message).Arg1());
        RAZ::Event::Emit(*this, kEditorOpened, Strova::Data::Dynamic());
        Update();
        return true;
    }
    if (&source == &auditionButton)
    {
        if (IsLeftPress(message))
        {
            Private::Audition(*this);
            // The capture brings the release to this button even when the pointer has left it; the
            // audition is stopped by that release.
            RAZ::EnableCapture(message, true, false);
            return true;
        }
        if (message.key == RAZ::Keys::kMouseUp)
        {
            audition.Stop();
            return true;
        }
    }
    if (&source == &filterMode)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            for (const wchar_t* mode : kFilterModes)
                menu->AddItem(MakeView(mode), 0);
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetOnMenuSelect(*menu,
                                 [self](RAZ::Object&, u32 chosen)
                                 {
                                     // The menu may answer after the editor is gone, in which case
                                     // the choice is dropped. So is a number above 2, as there are
                                     // three modes.
                                     if (!self.IsAlive() || chosen > 2) return;
                                     auto& e = static_cast<Editor&>(*self);
                                     Zove::Param::Component::Transaction edit(e.parameters, kFilterModeIndex, true);
                                     edit.SetDiscrete(static_cast<Strova::s32>(chosen));
                                 });
            return true;
        }
    if (message.key == RAZ::Keys::kKeyDown)
    {
        const Strova::System::KeyCode key = RAZ::IsKey(message, RAZ::Keys::kKeyDown);
        if (key == Strova::System::kKeyPageDown || key == Strova::System::kKeyPageUp)
        {
            const u32 page = pages.GetIndex() < 4 ? pages.GetIndex() : 0;
            // The pages wrap both ways: Page Down on page 3 gives (3 + 1) % 4 = 0, and Page Up on
            // page 0 gives (0 + 3) % 4 = 3. Adding 3 steps back by one without going below zero.
            SelectPage(key == Strova::System::kKeyPageDown ? (page + 1) % 4 : (page + 3) % 4);
            return true;
        }
        if (key == kAuditionKey)
        {
            // A held key repeats: the audition runs on.
            if (!RAZ::ReadArgument<bool>(message, RAZ::Keys::kRepeat, false)) Private::Audition(*this);
            return true;
        }
    }
    if (message.key == RAZ::Keys::kKeyUp)
    {
        audition.Stop();
        return true;
    }
    return Tessaline::Editor::OnMessage(source, message);
}

void Editor::OnReset()
{
    display.Reset();
    display.Update();
    // Page 1 is Grain, the page the constructor selects too.
    SelectPage(1);
}

void Editor::OnEncode() const
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    display.Encode(encoder);
    // The page is the last byte, behind whatever the display wrote, and OnDecode takes it from the
    // end without knowing how long the display's part is. New state therefore has to go in front
    // of it.
    encoder.Append(static_cast<u8>(pages.GetIndex()));
    Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(bytes.GetView()));
    module.GetMetaData().OnStoreObject(StateAddress(), std::move(value));
}

void Editor::OnGetSupportedFileTypes(FileTypes& types) const
{
    // The sample formats are listed ahead of the types the base class adds.
    for (const WText& format : DSP::Sample::GetFormats())
        types.Push(format);
    Tessaline::Editor::OnGetSupportedFileTypes(types);
}

bool Editor::OnDecode(u32)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(StateAddress(), found);
    if (!found) return false;
    // The unchecked cast rests on the address, which names the byte array's type along with the
    // key.
    const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray&>(*found).GetValue();
    // An empty array counts as no saved state. The test also keeps the read of the last byte below
    // within the array.
    if (!bytes.GetSize()) return false;
    Strova::Data::Decoder decoder(bytes.GetView());
    display.Decode(decoder);
    display.Update();
    // A page byte above 3 indexes no page: the selector stays and no tab is selected.
    const u8 page = bytes[bytes.GetSize() - 1];
    if (page < 4)
        SelectPage(page);
    else
    {
        for (RAZ::Button& t : tabs)
            RAZ::Select(t, false);
        Update();
    }
    return true;
}

namespace
{
Strova::Object& CreateEditor(Tessaline::Engine::Module& module, Tessaline::Engine::Audition& audition)
{
    auto* editor = new (*Strova::Detail::kStandardAllocator) Editor(static_cast<Engine&>(module), audition);
    return *editor;
}
} // namespace

void InstallEditor()
{
    // Works on a copy of the current table and changes one entry, so makers installed by others
    // before this are kept.
    Tessaline::ModuleViewServices services = Tessaline::GetModuleViewServices();
    services.createFerriskEditor = &CreateEditor;
    Tessaline::InstallModuleViewServices(services);
}

namespace
{
// The comma expression runs the installation while static objects are initialised and then yields
// true. The order among source files does not matter: the services table starts as constant null
// pointers, which are in place before initialisers like this one run.
const bool g_installed = (InstallEditor(), true);
} // namespace
} // namespace Ferrisk
