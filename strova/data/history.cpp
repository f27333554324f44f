/*
 * Keeps undo records in a list between two empty sentinel items, with m_current marking the
 * boundary: the item before it is undone next, and m_current itself is redone next unless it is
 * the newest sentinel. Undo and Redo hand the record to the derived class and then move that mark.
 * Append first drops the redo side, then links the new record and trims the oldest ones to the
 * capacity. DropRecord and LinkBeforeNewest keep m_byteSize in step with the list, so records
 * enter and leave through them.
 */
#include "strova/data/history.h"

#include <cstring>

namespace Strova::Data
{
namespace
{
History::Item* NewItem(Array<u8>&& record = Array<u8>())
{
    return new (*Strova::Detail::kStandardAllocator) History::Item(std::move(record));
}

Decoder Over(const History::Item& item) { return Decoder(item.GetRecord().GetView()); }
} // namespace

History::History() : m_oldest(NewItem()), m_newest(NewItem())
{
    m_records.Append(*m_oldest);
    m_records.Append(*m_newest);
    m_current = m_newest;
}

History::~History() = default;

void History::DropRecord(Item& item)
{
    m_byteSize -= item.GetRecord().GetSize();
    m_records.Detach(item);
}

void History::LinkBeforeNewest(Item& item)
{
    m_records.Append(item);
    m_records.Append(*m_newest); // moves the sentinel back to the end
    m_byteSize += item.GetRecord().GetSize();
}

void History::DiscardRedo()
{
    while (m_current != m_newest)
    {
        Item* next = m_current->GetNext();
        DropRecord(*m_current);
        m_current = next;
    }
    // GetPosition stays the same: position 5 with offset 2 reads 3, and so does position 3 with
    // offset 0.
    m_position = static_cast<u16>(m_position - m_offset);
    m_offset = 0;
}

void History::Append(Array<u8>&& record)
{
    if (record.Empty()) return;
    Item* item = NewItem(std::move(record));
    DiscardRedo();
    LinkBeforeNewest(*item);
    // With a capacity of 100, records of 60 and 30 and a new one of 40 make 130, so the 60 goes
    // and 70 remain.
    while (m_byteSize > m_capacity && m_oldest->GetNext() != m_newest)
        DropRecord(*m_oldest->GetNext());
    m_current = m_newest;
    m_position = static_cast<u16>(m_position + 1);
    m_offset = 0;
    m_changed.Notify();
}

void History::Undo()
{
    Item* item = m_current->GetPrev();
    if (item == m_oldest) return;
    Decoder decoder = Over(*item);
    // The callback runs before m_current and m_offset move, and reads the record's bytes in place.
    OnUndo(decoder);
    m_current = item;
    ++m_offset;
    m_changed.Notify();
}

void History::Redo()
{
    if (m_current == m_newest) return;
    Decoder decoder = Over(*m_current);
    OnRedo(decoder);
    m_current = m_current->GetNext();
    --m_offset;
    m_changed.Notify();
}

void History::Reset()
{
    while (m_oldest->GetNext() != m_newest)
        DropRecord(*m_oldest->GetNext());
    m_byteSize = 0;
    m_position = 0;
    m_offset = 0;
    m_current = m_newest;
    m_changed.Notify();
}

void History::Wipe()
{
    // Zeroing comes before Reset, which unlinks the items and leaves nothing to walk.
    for (Item* item = m_oldest->GetNext(); item != m_newest; item = item->GetNext())
        if (!item->m_record.Empty()) std::memset(item->m_record.GetData(), 0, item->m_record.GetSize());
    Reset();
}

// The record count is 16 bits wide: beyond 65535 records only the newest are written, so
// the count always says what follows.
void History::Encode(Encoder& encoder) const
{
    u32 count = static_cast<u32>(GetNumItem());
    // 65540 records skip the oldest 5 and write 65535.
    u32 skipped = count > 0xFFFFu ? count - 0xFFFFu : 0u;
    encoder.Append(static_cast<u16>(count - skipped));
    encoder.Append(m_position);
    encoder.Append(m_offset);
    Item* item = m_oldest->GetNext();
    for (u32 i = 0; i < skipped; ++i)
        item = item->GetNext();
    for (; item != m_newest; item = item->GetNext())
        Data::Encode(encoder, item->GetRecord());
}

void History::Decode(Decoder& decoder)
{
    Reset();
    u16 count = decoder.Read<u16>();
    m_position = decoder.Read<u16>();
    u16 offset = decoder.Read<u16>();
    u16 read = 0;
    for (; read < count; ++read)
    {
        u32 size = decoder.Read<u32>();
        const u8* bytes = decoder.Take(size);
        if (!bytes) break;
        Array<u8> record;
        // Sizing the array only after Take has returned the bytes means that a size it refuses
        // reserves nothing.
        record.SetSize(size);
        if (size) std::memcpy(record.GetData(), bytes, size);
        LinkBeforeNewest(*NewItem(std::move(record)));
    }
    // Never further back than the records there are.
    m_offset = offset < read ? offset : read;
    // Records A, B, C with offset 1 leave m_current on C: C can be redone and B undone.
    for (u16 i = 0; i < m_offset; ++i)
        m_current = m_current->GetPrev();
}
} // namespace Strova::Data
