/*
 * Keeps looped lanes of stepped points and plays them against a running tick count. Each row holds
 * its current Modulator behind a Row; edits, undo, reset and loading build a fresh Modulator and
 * hand it to Publish instead of changing the one in use. Every such path then calls
 * UpdateActiveList, because that list caches which rows play. Tick walks the list and leaves a
 * position and an output value per row for readers.
 */
#include "strova/system/base/atomic.h"
#include "ferrisk/modulator.h"

namespace Ferrisk
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass ModulatorSet::kObjectType(&Zove::Component::kObjectType,
                                                    &Strova::RunTimeTypeIndex<ModulatorSet>::value,
                                                    "Ferrisk::ModulatorSet", Strova::Key("Ferrisk::ModulatorSet"));

namespace
{
using Strova::Detail::Heap;
} // namespace

// The single point makes a lane that does not play, since Plays needs more than one.
Modulator::Modulator() { points.Retrieve(kFirstPosition) = 0.0f; }

Modulator::Modulator(const Modulator& other)
    : Strova::Object(), enabled(other.enabled), amount(other.amount), points(other.points), length(other.length)
{
}

void Modulator::Encode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(u8(enabled ? 1 : 0));
    encoder.Append(amount);
    encoder.Append(points.GetSize());
    for (u32 i = 0; i < points.GetSize(); ++i)
    {
        encoder.Append(points.GetKey(i));
        encoder.Append(points.GetValue(i));
    }
}

void Modulator::Decode(Strova::Data::Decoder& decoder)
{
    // Only the lowest bit counts: 3 reads as enabled, 2 as disabled.
    enabled = (decoder.Read<u8>() & 1) != 0;
    amount = decoder.Read<float>();
    const u32 n = decoder.Read<u32>();
    points.Clear();
    for (u32 i = 0; i < n; ++i)
    {
        const s32 position = decoder.Read<s32>();
        const float value = decoder.Read<float>();
        // A count beyond the chunk stops at its end (the decoder is marked failed).
        if (decoder.HasFailed()) break;
        points.Retrieve(position) = value;
    }
    UpdateLength();
}

void Modulator::UpdateLength()
{
    // An empty list is the default lane.
    if (points.Empty()) points.Retrieve(kFirstPosition) = 0.0f;
    // Adding as unsigned avoids signed overflow. A last position of 383 gives length 384;
    // 2147483647 wraps to a negative length, which PositionOf answers with 0.
    length = s32(u32(points.GetLast().key) + 1u);
}

float Modulator::ValueAt(s32 position) const
{
    const u32 n = points.GetSize();
    u32 p = points.LowerBound(position);
    // With points at 0 and 10, position 10 matches exactly, while position 5 also finds index 1
    // and so falls back to the value at 0.
    if (p < n && points.GetKey(p) == position) return points.GetValue(p);
    return p == 0 ? 0.0f : points.GetValue(p - 1);
}

s32 Modulator::PositionOf(Strova::s64 ticks) const
{
    if (length <= 0) return 0;
    // The remainder keeps the sign of the ticks, so with length 384 a count of -1 gives -1 and is
    // moved up to 383.
    const Strova::s64 p = ticks % length;
    return s32(p < 0 ? p + length : p);
}

ModulatorSet::ModulatorSet(Zove::Core::Access& access, u32 rowCount) : Zove::Component(access, kKey, kPersistent)
{
    m_class = &kObjectType;
    for (u32 i = 0; i < rowCount; ++i)
        rows.Push(new Row(*new (Heap()) Modulator()));
    modulatorPosition.SetSize(rowCount);
    modulatorOutput.SetSize(rowCount);
    for (u32 i = 0; i < rowCount; ++i)
        modulatorPosition[i] = 0;
    active = new DSP::ReferenceMT<ActiveList>(*new (Heap()) ActiveList());
    // This also zeroes every output, as no fresh row plays; it needs the active list made just
    // above.
    UpdateActiveList();
}

ModulatorSet::~ModulatorSet()
{
    // The list holds plain pointers to the rows, so it goes before them.
    delete active;
    for (Row* row : rows)
        delete row;
}

void ModulatorSet::Publish(u32 row, Modulator& modulator)
{
    // Must precede publishing, because readers use the length from then on.
    modulator.UpdateLength();
    rows[row]->Publish(modulator);
}

void ModulatorSet::Set(Zove::Transaction&, u32 row, Modulator& modulator)
{
    if (row >= rows.GetSize()) return;
    Strova::Reference<Zove::Component::Record, false> record = Begin(row);
    Set(*record, modulator);
}

void ModulatorSet::Toggle(Zove::Transaction& transaction, u32 row)
{
    if (row >= rows.GetSize()) return;
    // Edits a copy, so a Tick that is reading the published lane never sees it change.
    Modulator& copy = *new (Heap()) Modulator(Get(row));
    copy.enabled = !copy.enabled;
    Set(transaction, row, copy);
}

Strova::Reference<Zove::Component::Record, false> ModulatorSet::Begin(u32 row)
{
    // The row travels as one byte, which the record overload of Set and the transaction callbacks
    // read back.
    const u8 payload = u8(row);
    return new (Heap()) Record(*this, Strova::MakeView(L"Edit Modulator"), Strova::ArrayViewOfType<const u8>(&payload, 1));
}

void ModulatorSet::Set(Zove::Component::Record& record, Modulator& modulator)
{
    const Strova::Array<u8>& arguments = record.GetRecord().arguments;
    if (arguments.Empty() || arguments[0] >= rows.GetSize()) return;
    Publish(arguments[0], modulator);
    UpdateActiveList();
    Notify();
}

void ModulatorSet::UpdateActiveList()
{
    ActiveList& list = *new (Heap()) ActiveList();
    for (u32 i = 0; i < rows.GetSize(); ++i)
    {
        if (rows[i]->GetCurrent()->Plays())
            list.Push(Strova::Tuple<Row*, u32>(rows[i], i));
        else
        {
            // A row that stops playing gets no more updates from Tick, so its last position and
            // output are cleared here.
            Strova::System::AtomicStore(modulatorPosition[i], 0, Strova::System::kRelaxed);
            modulatorOutput[i] = 0.0f;
        }
    }
    active->Publish(list);
}

void ModulatorSet::Tick(Strova::s64 ticks)
{
    DSP::ReferenceMT<ActiveList>::Read list(*active);
    for (const auto& entry : *list)
    {
        const u32 row = entry.template Get<1>();
        Row::Read modulator(*entry.template Get<0>());
        const s32 position = modulator->PositionOf(ticks);
        Strova::System::AtomicStore(modulatorPosition[row], position, Strova::System::kRelaxed);
        modulatorOutput[row] = modulator->ValueAt(position);
    }
}

void ModulatorSet::OnReset()
{
    for (u32 i = 0; i < rows.GetSize(); ++i)
        Publish(i, *new (Heap()) Modulator());
    UpdateActiveList();
}

void ModulatorSet::OnDecode(u16, Strova::Data::Decoder& body, bool)
{
    // No row count is stored, so the rows must be read in number and order just as OnEncode wrote
    // them.
    for (u32 i = 0; i < rows.GetSize(); ++i)
    {
        Modulator& m = *new (Heap()) Modulator();
        m.Decode(body);
        Publish(i, m);
    }
    UpdateActiveList();
}

u16 ModulatorSet::OnEncode(Strova::Data::Encoder& encoder) const
{
    for (const Row* row : rows)
        row->GetCurrent()->Encode(encoder);
    return 1;
}

void ModulatorSet::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    const u32 row = arguments.Read<u8>();
    if (!arguments.HasFailed() && row < rows.GetSize()) rows[row]->GetCurrent()->Encode(undo);
}

void ModulatorSet::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    // The same encoding serves both ends: before the edit it captures the old lane, after it the
    // new one.
    OnBeginTransaction(arguments, redo);
}

void ModulatorSet::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    const u32 row = record.Read<u8>();
    if (record.HasFailed() || row >= rows.GetSize()) return;
    Strova::Reference<Modulator, false> m(new (Heap()) Modulator());
    m->Decode(record);
    // The record holds the row, the old lane, then the new lane. Decode replaces the points, so a
    // second pass leaves the new lane for redo.
    if (redo) m->Decode(record);
    if (record.HasFailed()) return;
    Publish(row, *m);
    UpdateActiveList();
}
} // namespace Ferrisk
