#pragma once
// The event player editor's arithmetic and stored records, apart from any widget: beats and
// bars, grid texts and steps, the edit functions a gesture applies to one event, the selection
// keys, the clipboard entry and the view state. Main thread.
#include "engine/players/event_player.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/types.h"

#include <optional>
#include <set>

namespace Tessaline
{
namespace EventPlayerRules
{
using Event = Engine::EventPlayer::Event;
using Signature = Engine::EventPlayer::Signature;
using WText = Strova::Array<wchar_t>;
using Bytes = Strova::Array<Strova::u8>;

// What a network without the variable counts in: the value every network is created with.
inline constexpr Strova::u32 kDefaultPPQ = 384;
inline constexpr Strova::Key kPPQKey{"PPQ"};
inline constexpr Strova::Key kSelectionKey{"Selection"};
inline constexpr Strova::Key kClipboardKey{"EventPlayer"};
// The view state sits under this key beside the selection.
inline constexpr Strova::Key kViewStateKey{0x1000000u};
inline constexpr Strova::u32 kViewStateSize = 37;

// The signature dialog stores what was typed; the arithmetic counts a numerator of 0 as 1 and
// gives denominators below 4 their whole quarters, so no division is ever by zero.
Strova::u32 TicksPerBeat(Strova::u32 ppq, Signature signature);
Strova::u32 TicksPerBar(Strova::u32 ppq, Signature signature);
// The zoom widget's smallest time level: a quarter bar.
Strova::u32 QuarterBar(Strova::u32 ppq, Signature signature);
// "bar:beat" of a tick position, both counted from 1.
WText MakeBeatDisplay(float position, Strova::u32 ppq, Signature signature);

// A grid is straight when it is a multiple of 24 ticks.
inline bool IsTriplet(Strova::u32 grid) { return grid % 24 != 0; }
struct GridDescription
{
    WText text;
    bool triplet;
};
// "1/16", "1/8 T", or "[User]" for a grid of no power-of-two fraction.
GridDescription GetGridDescription(Strova::u32 ppq, Strova::u32 grid);
// The length popup's text: "1 bars", "1.5 bars".
WText MakeLengthText(Strova::u32 length, Strova::u32 ticksPerBar);
// The grid popup's six values, whole note first.
Strova::Array<Strova::u32> GridMenuValues(Strova::u32 ppq, Strova::u32 grid);
// The grid after the triplet toggle, and after "[" (coarser) or "]" (finer) within the limits
// of the grid's kind.
Strova::u32 ToggleTriplet(Strova::u32 grid);
Strova::u32 StepGrid(Strova::u32 ppq, Strova::u32 grid, bool coarser);
// The length popup's item k: 2^k bars.
Strova::u32 LengthOfItem(Strova::u32 k, Strova::u32 ppq, Signature signature);
// A ruler click jumps to the clicked beat and keeps the position within the beat.
Strova::u32 RulerSongPosition(Strova::u32 clicked, Strova::u32 songPosition, Strova::u32 ppq);
// The zoom widget's levels: smallest doubling while below the maximum, then the maximum.
Strova::Array<Strova::u32> ZoomLevels(Strova::u32 smallest, float maximum);

// The edit functions of the actions; each changes its copy in place.
void Move(Event& event, int dx, int dy);
void ResizeStart(Event& event, int dx, int minimumLength);
void ResizeEnd(Event& event, int dx, int minimumLength);
void Quantise(Event& event, float grid, bool startOnly, bool half);
void Nudge(Event& event, int dx, int dy, Strova::u32 patternLength);

// One selection key: time, low 16 bits of the length, note.
Strova::u64 SelectionKey(const Event& event);
using SelectionSet = std::set<Strova::u64>;
// The stored form: u32 count then the keys, ascending. A count beyond the bytes ends the set
// where the bytes end.
Bytes EncodeSelection(const SelectionSet& keys);
SelectionSet DecodeSelection(Strova::ArrayViewOfType<const Strova::u8> bytes);

// The clipboard entry: the kind byte (0 whole pattern, 1 selection), then 16-byte records.
struct ClipboardEntry
{
    Strova::u8 kind = 0;
    Strova::Array<Event> events;
};
Bytes EncodeClipboard(Strova::u8 kind, Strova::ArrayViewOfType<const Event> events);
// Nothing for an empty entry.
std::optional<ClipboardEntry> DecodeClipboard(Strova::ArrayViewOfType<const Strova::u8> bytes);

// The view state the editor keeps with its module.
struct ViewState
{
    Strova::u32 laneShown = 0;
    float laneHeight = 128.0f;
    float contentWidth = 0.0f, contentHeight = 0.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    float rangeWidth = 0.0f, rangeHeight = 0.0f;
    Strova::u32 newEventLength = 96;
    bool snap = true;
};
Bytes EncodeViewState(const ViewState& state);
// Nothing when shorter than the whole state.
std::optional<ViewState> DecodeViewState(Strova::ArrayViewOfType<const Strova::u8> bytes);

// The Standard MIDI file of the player's first pattern.
Bytes ExportMidiFile(const Engine::EventPlayer& player, Strova::u32 ppq);

// The signature dialog's working values and how each committed text changes them.
struct SignatureValues
{
    Strova::u32 ppq = kDefaultPPQ;
    Signature signature{Strova::u8(4), Strova::u8(4)};
    Strova::u32 grid = 96;
    Strova::u32 steps = 16;

    void CommitMeter(Strova::ArrayViewOfType<const wchar_t> text);
    void CommitUnit(Strova::ArrayViewOfType<const wchar_t> text);
    void CommitSteps(Strova::ArrayViewOfType<const wchar_t> text);
    WText MeterText() const;
    WText UnitText() const;
    WText StepsText() const;
};
} // namespace EventPlayerRules
} // namespace Tessaline
