#pragma once
// What the event monitor's view lists: the rows it copied out of the module's ring, and the
// texts of one row. Main thread; the ring and its count are written by the audio thread.
#include "engine/effects/scope_core.h"
#include "strova/core/array.h"
#include "strova/core/types.h"
#include "zove/event.h"

namespace Tessaline
{
class EventMonitorRows
{
public:
    static constexpr Strova::u32 kRingEntries = 32;
    static constexpr Strova::u32 kMostRows = 128;
    static constexpr Strova::u32 kKeptRows = 64;

    // Copies what the module counted since the last call; true when rows were added. A count
    // that ran further ahead than the ring holds reads only what the ring still holds, and an
    // entry overwritten while it was copied is left out (its event is gone).
    bool Catch(const Engine::EventMonitorCore& monitor);
    // After Catch: true when the rows passed the limit and only the newest were kept.
    bool WasCut() const { return m_cut; }

    const Strova::Array<Zove::ControlEvent>& GetRows() const { return m_rows; }
    Strova::u32 GetReadCount() const { return m_read; }

private:
    Strova::u32 m_read = 0;
    bool m_cut = false;
    Strova::Array<Zove::ControlEvent> m_rows;
};

struct EventMonitorTexts
{
    Strova::Array<wchar_t> label;
    Strova::Array<wchar_t> amount;
};
// The left text (what happened, with the note name or number) and the right one (its amount).
EventMonitorTexts DescribeMonitorEvent(const Zove::ControlEvent& event);
} // namespace Tessaline
