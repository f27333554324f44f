#pragma once
#include "strova/core/array.h"
#include "strova/core/list.h"
#include "strova/core/signal.h"
#include "strova/data/codec.h"

namespace Strova::Data
{
// Undo and redo over opaque records: the derived class writes a record that lets it both undo
// and redo an edit, appends it, and gets the same bytes back in OnUndo or OnRedo. The history
// is capped by the bytes of its records; the oldest go first.
class History
{
public:
    // One record, linked between the two empty sentinels.
    class Item : public Strova::Item<Item, ListPolicy<true, true>>
    {
    public:
        Item() = default;
        explicit Item(Array<u8>&& bytes) : m_record(std::move(bytes)) {}
        const Array<u8>& GetRecord() const { return m_record; }

    private:
        friend class History;
        Array<u8> m_record;
    };
    using Records = List<Item, ListPolicy<true, true>>;

    static constexpr u32 kDefaultCapacity = 0x800000;

    History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // The decoder covers exactly the record's bytes.
    virtual void OnUndo(Decoder& record) = 0;
    virtual void OnRedo(Decoder& record) = 0;
    virtual ~History();

    void SetCapacity(u32 bytes) { m_capacity = bytes; }
    u32 GetCapacity() const { return m_capacity; }

    void Reset();
    // Reset, every record's bytes zeroed first: for a history that held secrets.
    void Wipe();
    void Append(Array<u8>&& record);
    bool CanUndo() const { return m_current->GetPrev() != m_oldest; }
    void Undo();
    bool CanRedo() const { return m_current != m_newest; }
    void Redo();
    void DiscardRedo();

    // Equal for the same state, however it was reached by undo and redo.
    u32 GetPosition() const { return static_cast<u16>(m_position - m_offset); }
    u32 GetOffset() const { return m_offset; }
    Item* GetCurrent() const { return m_current; }
    Item* GetNewest() const { return m_newest; }
    Item* GetOldest() const { return m_oldest; }
    s32 GetNumItem() const { return static_cast<s32>(m_records.GetCount()) - 2; }
    u32 GetByteSize() const { return m_byteSize; }
    // Notified after every change of state.
    Signal<>& GetChanged() { return m_changed; }

    void Encode(Encoder& encoder) const;
    // Resets, then reads what Encode wrote; a damaged input keeps the records read before
    // the damage, and the decoder says it failed.
    void Decode(Decoder& decoder);

private:
    void DropRecord(Item& item);
    void LinkBeforeNewest(Item& item);

    Signal<> m_changed;
    u32 m_byteSize = 0;
    u32 m_capacity = kDefaultCapacity;
    u16 m_position = 0;
    u16 m_offset = 0;
    Records m_records;
    Item* m_oldest;
    Item* m_newest;
    Item* m_current;
};
} // namespace Strova::Data
