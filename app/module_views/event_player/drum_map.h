#pragma once
// The note column of an event player that feeds one drum instrument: one named row per mapped
// key, the focused lane marked. Its press previews the lane's note and focuses the lane; the
// velocity lane then edits that lane's notes only. Main thread.
#include "app/module_views/event_player/pattern_editor.h"
#include "engine/interfaces.h"
#include "strova/core/function.h"

namespace Tessaline
{
class DrumMapNotes final : public NoteListInterface
{
public:
    // The preview of a lane's note: true to start it, false to end it.
    using PlayNote = Strova::FnOfType<void(bool, Strova::u8)>;
    // Narrower than this, or this wide and wider, the column shows only its background.
    static constexpr float kNarrowest = 40.0f, kWidest = 1064.0f;
    static constexpr float kLeastRows = 16.0f;

    DrumMapNotes(Engine::iDrumMap& map, const PlayNote& play);

    // The dragged note focuses its lane; notes past either end focus the end lanes.
    void Focus(Strova::u8 note) override;
    // Reads the key range, the lanes and the focus again.
    void Refresh();
    // Whether the instrument's focus moved since the last read (its own editor chose a pad).
    bool FocusMoved() const { return m_map.GetFocus() != m_focus; }
    // A press on a row of the column; rows past the lanes do nothing. True when it previewed.
    bool Press(Strova::u32 row);
    void Release();

    float MeasuredRows() const { return static_cast<float>(rowCount) < kLeastRows ? kLeastRows : static_cast<float>(rowCount); }
    static bool ShowsLanes(float widthPoints) { return widthPoints >= kNarrowest && widthPoints < kWidest; }
    const Strova::Array<Engine::iDrumMap::Element>& GetLanes() const { return m_lanes; }

    // The note of the last preview, shared by every column.
    static Strova::u8 st_playidx;

private:
    Engine::iDrumMap& m_map;
    PlayNote m_play;
    Strova::Array<Engine::iDrumMap::Element> m_lanes;
    Strova::Key m_focus;
    // The lane last pressed or focused by a note, -1 before any.
    int m_chosen = -1;
};
} // namespace Tessaline
