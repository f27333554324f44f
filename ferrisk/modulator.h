#pragma once
#include "strova/system/base/atomic.h"
#include "strova/system/base/atomic.h"
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/reference_mt.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/component.h"
#include "zove/transaction.h"

namespace Ferrisk
{
// A recorded movement of one control, played in a loop once per control tick. Immutable once
// published: an edit makes a new one.
class Modulator : public Strova::Object
{
public:
    using Points = Strova::Sequence<Strova::s32, float, Strova::StandardCompare, true>;
    static constexpr Strova::s32 kFirstPosition = -2147483647;

    Modulator();
    Modulator(const Modulator& other);

    // enabled u8, amount f32, point count u32, then (i32 position, f32 value) pairs.
    void Encode(Strova::Data::Encoder& encoder) const;
    // Replaces the points; the length follows the last one.
    void Decode(Strova::Data::Decoder& decoder);
    void UpdateLength();
    bool Plays() const { return enabled && points.GetSize() > 1; }
    // The value of the last point at or before the position; before the first point, 0.
    float ValueAt(Strova::s32 position) const;
    // The loop position of a tick count, never negative.
    Strova::s32 PositionOf(Strova::s64 ticks) const;

    bool enabled = true;
    float amount = 1.0f;
    Points points;
    Strova::s32 length = 1;
};

// The 21 recorded rows of an engine; the rows that play and each row's position and output.
class ModulatorSet : public Zove::Component
{
public:
    static const Strova::ObjectClass kObjectType;
    // "ModS" read as a little-endian u32.
    static constexpr Strova::Key kKey{Strova::u32('M' | ('o' << 8) | ('d' << 16) | (Strova::u32('S') << 24))};

    using Row = DSP::ReferenceMT<Modulator>;
    using ActiveList = Strova::ObjectOf<Strova::Array<Strova::Tuple<Row*, Strova::u32>>>;

    ModulatorSet(Zove::Core::Access& access, Strova::u32 rowCount);
    ~ModulatorSet() override;

    Strova::u32 GetSize() const { return rows.GetSize(); }
    const Modulator& Get(Strova::u32 row) const { return *rows[row]->GetCurrent(); }

    // One undoable edit of a row.
    void Set(Zove::Transaction& transaction, Strova::u32 row, Modulator& modulator);
    // A record held open over a drag; Set replaces the record's row while it is open.
    Strova::Reference<Zove::Component::Record, false> Begin(Strova::u32 row);
    void Set(Zove::Component::Record& record, Modulator& modulator);
    // One undoable edit switching a row's lane on or off, its points kept.
    void Toggle(Zove::Transaction& transaction, Strova::u32 row);
    void UpdateActiveList();

    // Audio thread: walks the playing rows for one control tick.
    void Tick(Strova::s64 ticks);
    const DSP::ReferenceMT<ActiveList>& GetActive() const { return *active; }
    Strova::s32 GetPosition(Strova::u32 row) const
    {
        return Strova::s32(Strova::System::AtomicLoad(modulatorPosition[row], Strova::System::kRelaxed));
    }
    float GetOutput(Strova::u32 row) const { return modulatorOutput[row].Load(); }

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    Strova::Array<Row*> rows;
    DSP::ReferenceMT<ActiveList>* active = nullptr;
    Strova::Array<Strova::s32> modulatorPosition;
    Strova::Array<Strova::System::Atomic<float>> modulatorOutput;

private:
    void Publish(Strova::u32 row, Modulator& modulator);
};
} // namespace Ferrisk
