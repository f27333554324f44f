/*
 * Builds one block's event list by appending raw record bytes and keeping a separate index sorted
 * by time, so a late insert moves index entries and not the records. OnClear must run before each
 * new block's records.
 */
#include "zove/event_stream.h"

namespace Zove
{
const Strova::ObjectClass EventStream::kObjectType(&Core::Stream::kObjectType,
                                                   &Strova::RunTimeTypeIndex<EventStream>::value,
                                                   "Zove::EventStream", Strova::Key("Zove::EventStream"));

EventStream::EventStream()
{
    m_class = &kObjectType;
    m_index.DoAllocate<false>(kInitialEntries);
    m_bytes.DoAllocate<false>(kInitialBytes);
}

void EventStream::OnSetVariable(Strova::Key, DSP::Integral32) {}

void EventStream::OnClear()
{
    m_lastTime = 0;
    m_index.SetSize(0);
    m_bytes.SetSize(0);
}

void EventStream::Insert(const Event& event)
{
    const Strova::u32 t = event.time;
    // The offset is taken before the bytes are pushed, so it is where this record will start:
    // after two 12-byte records, 24.
    const Strova::u64 entry = (static_cast<Strova::u64>(m_bytes.GetSize()) << 32) | t;
    if (t >= m_lastTime)
    {
        m_index.Push(entry);
        m_lastTime = t;
    }
    else
    {
        // With times 0, 10, 20 in place, a record at 10 lands at index 2.
        Strova::u32 at = 0;
        const Strova::u32 n = m_index.GetSize();
        while (at < n && static_cast<Strova::u32>(m_index[at]) <= t)
            ++at;
        m_index.Insert(at, Strova::u64(entry));
    }
    m_bytes.Push(Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(&event),
                                                           event.length));
}
} // namespace Zove
