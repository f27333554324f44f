#include "app/module_views/event_player/drum_map.h"

#include <algorithm>

namespace Tessaline
{
using Strova::u32;
using Strova::u8;

u8 DrumMapNotes::st_playidx = 0;

DrumMapNotes::DrumMapNotes(Engine::iDrumMap& map, const PlayNote& play) : m_map(map), m_play(play)
{
    fixedRows = 1;
    rowGridUnit = 12.0f;
    activeNoteCount = 1;
    Refresh();
}

void DrumMapNotes::Focus(u8 note)
{
    if (m_lanes.Empty()) return;
    const int first = m_map.GetKeyRange() & 0xFF;
    const int index = std::clamp(static_cast<int>(note) - first, 0, static_cast<int>(m_lanes.GetSize()) - 1);
    m_chosen = index;
    m_map.SetFocus(m_lanes[static_cast<u32>(index)].group);
}

void DrumMapNotes::Refresh()
{
    const Strova::u16 range = m_map.GetKeyRange();
    firstRowNote = static_cast<u8>(range & 0xFF);
    rowCount = static_cast<u8>(range >> 8);
    // Without a focused lane the velocity lane covers the first lane's note.
    activeFirstNote = firstRowNote;
    activeNoteCount = 1;
    const Strova::Key focus = m_map.GetFocus();
    m_focus = focus;
    m_lanes = m_map.GetElements();
    for (u32 i = 0; i < m_lanes.GetSize(); ++i)
        if (m_lanes[i].group == focus) activeFirstNote = static_cast<u8>((firstRowNote + i) % 256);
    // Pads that share one group share its identifier: the lane the user chose among them stays
    // the one the velocity lane edits, rather than the last of them.
    if (m_chosen >= 0 && static_cast<u32>(m_chosen) < m_lanes.GetSize() && m_lanes[static_cast<u32>(m_chosen)].group == focus)
        activeFirstNote = static_cast<u8>((firstRowNote + static_cast<u32>(m_chosen)) % 256);
}

bool DrumMapNotes::Press(u32 row)
{
    if (row >= rowCount) return false;
    // A map may list fewer elements than its key range counts rows.
    Strova::Array<Engine::iDrumMap::Element> elements = m_map.GetElements();
    if (row >= elements.GetSize()) return false;
    const u8 note = static_cast<u8>(firstRowNote + row);
    st_playidx = note;
    if (m_play) m_play(true, note);
    m_chosen = static_cast<int>(row);
    m_map.SetFocus(elements[row].group);
    Refresh();
    return true;
}

void DrumMapNotes::Release()
{
    if (m_play) m_play(false, st_playidx);
}
} // namespace Tessaline
