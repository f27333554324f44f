#pragma once
// The event player's editor: its pattern as a piano roll over a keyboard, or over the named
// lanes of a drum instrument the player feeds. This class holds the editing state, the view
// state kept with the module, the layout texts and the key commands; the edits are the
// pattern editor's. Main thread.
#include "app/module_views/event_player/drum_map.h"
#include "app/module_views/event_player/pattern_editor.h"
#include "app/ui/shell/editor.h"
#include "strova/glx/message.h"

#include <memory>
#include <set>

namespace Tessaline
{
// The keyboard column: every note takes part; the keys a gesture touches are lit.
class KeyboardNotes final : public NoteListInterface
{
public:
    void ClearHighlights() override { lit.clear(); }
    void Highlight(Strova::u8 first, Strova::u8 count) override
    {
        for (unsigned note = first; note < 128u && note < static_cast<unsigned>(first) + count; ++note)
            lit.insert(static_cast<Strova::u8>(note));
    }
    void UnHighlight(Strova::u8 note) override { lit.erase(note); }
    std::set<Strova::u8> lit;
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
};

// The event player's editor; any other module gets the null object.
Strova::Object& CreateEventPlayerView(Engine::Module& module);
} // namespace Tessaline
