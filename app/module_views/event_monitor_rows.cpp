/*
 * Turns the ring of raw events into a bounded list of rows, and a single event into its two
 * display texts. Catch walks from the last read count to the present one, copying and filtering
 * each entry, then trims the list when it has grown too long. DescribeMonitorEvent depends on
 * nothing but the event it is given.
 */
#include "app/module_views/event_monitor_rows.h"

#include "app/ui/note_names.h"
#include "strova/core/convert.h"
#include "zove/param.h"

#include <cstring>

namespace Tessaline
{
using Strova::u32;
using WView = Strova::ArrayViewOfType<const wchar_t>;
static_assert(sizeof(Zove::ControlEvent) == 12);

bool EventMonitorRows::Catch(const Engine::EventMonitorCore& monitor)
{
    static_assert(kRingEntries == Engine::EventMonitorCore::kEntries);
    m_cut = false;
    // Read once, so the loop has a fixed end while the audio thread goes on counting. The unsigned
    // difference stays right when the counter wraps. With m_read 10 and count 50 the gap is 40, so
    // reading resumes at 18.
    const u32 count = monitor.GetCounter();
    // Older entries are already overwritten: what the ring holds is all there is to read.
    if (count - m_read > kRingEntries) m_read = count - kRingEntries;
    bool added = false;
    while (m_read != count)
    {
        Strova::u8 entry[Engine::EventMonitorCore::kEntryBytes];
        const bool whole = monitor.CopyEntry(m_read, entry);
        // Steps on before the check, so a torn entry is passed over instead of being tried again
        // on the next call.
        ++m_read;
        if (!whole) continue;
        Zove::ControlEvent event;
        std::memcpy(&event, entry, sizeof(event));
        if (event.type < Zove::kEventNoteOn || event.type > Zove::kEventProgramChange) continue;
        m_rows.Push(event);
        added = true;
    }
    // One call adds at most 32 rows, so at most 160 get here; of 140 rows, 76 to 139 stay.
    if (m_rows.GetSize() > kMostRows)
    {
        Strova::Array<Zove::ControlEvent> kept;
        kept.Push(m_rows.GetView().Sub(m_rows.GetSize() - kKeptRows, kKeptRows));
        m_rows.Swap(kept);
        m_cut = true;
    }
    return added;
}

namespace
{
Strova::Array<wchar_t> Join(WView first, WView second)
{
    Strova::Array<wchar_t> text(first);
    text.Push(second);
    return text;
}
Strova::Array<wchar_t> Percent(float value)
{
    return Join(Strova::ToWString(value * 100.0f, 0).GetView(), WView(Zove::kPercent, 1));
}
} // namespace

EventMonitorTexts DescribeMonitorEvent(const Zove::ControlEvent& event)
{
    const auto note = [&] { return NoteNumberToText(static_cast<unsigned>(event.number)); };
    const auto number = [&] { return Strova::ToWString(static_cast<u32>(event.number)); };
    switch (event.type)
    {
    case Zove::kEventNoteOn: return {Join(L"Note On ", note().GetView()), Percent(event.value)};
    case Zove::kEventNoteAftertouch: return {Join(L"Note Aftertouch ", note().GetView()), Percent(event.value)};
    case Zove::kEventNoteOff: return {Join(L"Note Off ", note().GetView()), {}};
    case Zove::kEventChoke: return {Join(L"Choke", note().GetView()), {}};
    case Zove::kEventController:
    {
        // The low seven bits pick out a numbered controller: 7 gives Controller #7, while 128
        // gives Aftertouch and 0 gives PitchBend.
        Strova::Array<wchar_t> label;
        if (event.number & 0x7F)
            label = Join(Join(L"Controller", L" #").GetView(), number().GetView());
        else
            label = Strova::Array<wchar_t>(WView(event.number ? L"Aftertouch" : L"PitchBend"));
        return {std::move(label), Percent(event.value)};
    }
    case Zove::kEventProgramChange: return {Strova::Array<wchar_t>(WView(L"Program Change")), Join(L" #", number().GetView())};
    default: return {};
    }
}
} // namespace Tessaline
