#pragma once
// The event player's editor: its pattern as a piano roll over a keyboard, or over the named
// lanes of a drum instrument the player feeds. This class holds the editing state, the view
// state kept with the module, the layout texts and the key commands; the edits are the
// pattern editor's. Main thread.
#include "app/module_views/event_player/drum_map.h"
#include "app/module_views/event_player/pattern_editor.h"
#include "app/module_views/event_player/piano_roll.h"
#include "app/ui/keyboard.h"
#include "app/ui/shell/editor.h"
#include "strova/core/signal.h"
#include "strova/glx/message.h"

#include <memory>
#include <optional>
#include <set>

namespace Tessaline
{
// The keyboard column: every note takes part; the keys a gesture touches are lit.
class KeyboardNotes final : public NoteListInterface
{
public:
    void ClearHighlights() override
    {
        lit.clear();
        if (keys) keys->ClearSelection();
    }
    void Highlight(Strova::u8 first, Strova::u8 count) override
    {
        for (unsigned note = first; note < 128u && note < static_cast<unsigned>(first) + count; ++note)
        {
            lit.insert(static_cast<Strova::u8>(note));
            if (keys) keys->Select(static_cast<Strova::u8>(note), 1);
        }
    }
    void UnHighlight(Strova::u8 note) override
    {
        lit.erase(note);
        if (keys) keys->Deselect(note);
    }
    std::set<Strova::u8> lit;
    Keyboard* keys = nullptr;
};

class EventPlayerView : public Editor
{
public:
    static const Strova::ObjectClass kObjectType;
    // The note column's preview of a note.
    using PlayNoteMsg = Strova::RAZ::MsgType<Strova::Key("PlayNote").value, bool, Strova::Key("play").value,
                                             Strova::u8, Strova::Key("note").value>;

    explicit EventPlayerView(Engine::EventPlayer& player);
    ~EventPlayerView() override;

    void OnClock(float seconds) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override;
    void OnEncode() const override;
    bool OnDecode(Strova::u32 version) override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;

    // One key of the view's table; false when it is the editor's default.
    bool OnKey(Strova::u32 code, Strova::u32 modifiers);
    void SetGrid(Strova::u32 grid);
    // The length popup's item k (2^k bars; the separator and "Signature" past 5 do nothing), and
    // the grid popup's item value (0, the "Triplets" option, toggles triplets).
    void OnLengthItem(Strova::u32 k);
    // The save dialog, then the player's first pattern as a Standard MIDI file at the chosen path.
    // False when cancelled or not written.
    bool ExportMidi();
    void OnGridItem(Strova::u32 value);
    NoteListInterface& GetNotes() const { return *edit.notes; }
    bool ShowsDrumMap() const { return drum != nullptr; }
    // The colour of notes and velocities: white, or the drum instrument's.
    Strova::System::Colour NoteColour() const { return noteColour; }

    // The grid leads: its view goes to the ruler, the lane and the note column at once. The
    // note column's and the lane's bars only mark a sync for the next frame.
    void OnScrollGrid();
    // The views from the members (offset and range) to the four viewports.
    void ApplyViews();
    // Content bounds from the pattern length and the rows.
    void ApplyBounds();
    // A press in the ruler: the clicked beat, keeping the song's place within the beat.
    void OnRulerClick(float x);
    // The grid's context menu at a grid point; "Octave Up" and "Down" only over a keyboard.
    void PopulateContextMenu(Strova::RAZ::Menu& menu, PatternEditor::Point at);
    // The popups' menus: lengths and "Signature", or the grid steps and "Triplets".
    void PopulateLengthMenu(Strova::RAZ::Menu& menu);
    void PopulateGridMenu(Strova::RAZ::Menu& menu);
    // The wheel scrolls the grid 64 pixels a step.
    void OnWheel(Strova::RAZ::Point delta);
    // The time axis (false) or the note axis zoomed around the pointer, one step in or out.
    void ZoomAtMouse(bool vertical, bool in);
    // The pattern as a MIDI file in the cache folder, offered to the platform's drag.
    bool DragOutMidi();
    // Events through this player; without keepOthers the group's other players stop passing.
    void ToggleThru(bool keepOthers);
    // Where the pointer is over the grid or the lane, in content units.
    void OnPointerOverGrid(PatternEditor::Point at);
    void OnPointerOverLane(PatternEditor::Point at);

    Engine::EventPlayer& player;
    KeyboardNotes keyboard;
    std::unique_ptr<DrumMapNotes> drum;
    Engine::iDrumMap* drumSource = nullptr;
    PatternEditor edit;
    // What the grid shows, in ticks and rows, and the content's extent.
    Strova::RAZ::Point offset{0.0f, 36.0f};
    Strova::RAZ::Size range{1536.0f, 24.0f};
    Strova::RAZ::Size content{3072.0f, 255.0f};
    bool laneShown = false;
    float laneHeight = 128.0f;
    // The texts and units the layout key keeps: the length popup, the grid popup, the beat.
    Strova::u64 layoutKey = 0;
    Strova::Array<wchar_t> lengthText, gridText;
    Strova::u32 beatUnit = 0;
    int playCursor = 0;
    float cachedLength = 0.0f;
    bool syncPending = true;
    bool applyingViews = false;
    // The views wait for the clock: the grid got its new size inside a layout pass.
    bool viewsPending = false;
    // The grid body's size at the last frame, and the lane's (x, width) and the note column's
    // (y, height) as the views were last applied.
    Strova::RAZ::Size laidOut{0.0f, 0.0f};
    Strova::RAZ::Point appliedLane, appliedKeys;
    Strova::System::Colour noteColour{1.0f, 1.0f, 1.0f, 1.0f};
    Strova::Array<wchar_t> lastDragFile;

    // Widgets, in the order they are built.
    Strova::Reference<Strova::RAZ::Grid> beatGrid, snapGrid, rowGrid;
    Strova::Reference<Strova::RAZ::Object> leftColumn, header;
    Strova::Reference<Strova::RAZ::Button> playButton, recordButton, thruButton, doubleButton, dragHandle;
    Strova::Reference<Strova::RAZ::Popup> lengthPopup;
    Strova::Reference<Strova::RAZ::ViewPort> keyboardViewport;
    Strova::Reference<Strova::RAZ::Object> modulationList, footer;
    Strova::Reference<Strova::RAZ::Button> velocityButton, snapButton;
    Strova::Reference<Strova::RAZ::Popup> gridPopup;
    Strova::Reference<Strova::RAZ::Object> rightColumn;
    Strova::Reference<Strova::RAZ::ViewPort> rulerViewport;
    Strova::Reference<Strova::RAZ::Object> rulerContent;
    Strova::Reference<Strova::RAZ::ViewPort> gridViewport;
    Strova::Reference<Strova::RAZ::Object> gridContent;
    Strova::Reference<Strova::RAZ::ViewPort> laneViewport;
    Strova::Reference<Strova::RAZ::Object> laneContent;
    Strova::Reference<Keyboard> keyboardWidget;
    Strova::Reference<EventPlayerWidgets::DrumMapView> drumColumn;
    Strova::Reference<EventPlayerWidgets::Renderer<false>, false> noteRenderer;
    Strova::Reference<EventPlayerWidgets::Renderer<true>, false> velocityRenderer;
    std::optional<Strova::Signal<>::Listener> keyboardScroll, laneScroll, gridScroll;
};

// The event player's editor; any other module gets the null object.
Strova::Object& CreateEventPlayerView(Engine::Module& module);
} // namespace Tessaline
