/*
 * Keeps an editable list of modulation connections and turns it into arithmetic over blocks of
 * four-lane float vectors. Map holds the registered sources and destinations with their byte
 * offsets in such a block. Component stores connections by key, saves them, and describes each
 * edit as a small byte record that OnUndo can play either way. Processor resolves the keys against
 * the map once, when built, and keeps flat lists of resets and terms. Init_ then computes every
 * destination for a single lane, and Apply_ recomputes four lanes at once for just the
 * destinations that a continuous source moves.
 */
#include "zove/matrix.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace Zove::Matrix
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass Component::kObjectType(&::Zove::Component::kObjectType,
                                                 &Strova::RunTimeTypeIndex<Component>::value, "Matrix",
                                                 Strova::Key("Matrix"));
const V4 Processor::st_rcp_two = _mm_set1_ps(0.5f);

namespace
{
// The first byte of a record's arguments, by which the transaction methods and OnUndo tell edits
// apart. kRemove and kEdit are followed by a u16 row index.
enum Operation : u8
{
    kClear = 0,
    kAdd = 1,
    kRemove = 2,
    kEdit = 3,
};

WText None() { return WText(Strova::MakeView(L"None")); }

// An image is 13 bytes: a flag byte, two 4-byte keys and a 4-byte amount. ReadImage must take the
// fields in this same order, both for saved chunks and for undo records.
void WriteImage(Strova::Data::Encoder& encoder, const Connection& c)
{
    encoder.Append(static_cast<u8>(c.enabled ? 1 : 0));
    encoder.Append(c.source.value);
    encoder.Append(c.dest.value);
    encoder.Append(c.amount);
}

// A stored amount is kept as it stands (outside its range too), but one that is no number reads
// as 0: the terms add it to voice parameters on the audio thread unclamped.
float StoredAmount(float amount) { return std::isfinite(amount) ? amount : 0.0f; }

Connection ReadImage(Strova::Data::Decoder& decoder)
{
    Connection c;
    c.enabled = decoder.Read<u8>() & 1;
    c.source = Strova::Key(decoder.Read<u32>());
    c.dest = Strova::Key(decoder.Read<u32>());
    c.amount = StoredAmount(decoder.Read<float>());
    return c;
}

Strova::Array<u8> Arguments(Operation operation, u32 index, bool indexed)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(static_cast<u8>(operation));
    if (indexed) encoder.Append(static_cast<u16>(index));
    return bytes;
}

Strova::ArrayViewOfType<const wchar_t> Label(const wchar_t* text) { return Strova::MakeView(text); }

// The offset counts bytes, not floats, hence the step through u8 before the cast.
float* Lane(void* block, u32 offset) { return reinterpret_cast<float*>(static_cast<u8*>(block) + offset); }
} // namespace

Map::Map()
{
    // Lookups return these two members when no key matches. Processor recognises them by address,
    // so a registered entry with the same key would still count as real.
    nullSource.id = Strova::Key(5381u);
    nullSource.name = None();
    nullDest.id = Strova::Key(5381u);
    nullDest.name = None();
}

void Map::RegisterSource(Strova::Key key, WText name, bool continuous, bool bipolar, u32 offset)
{
    sources.Push(Source{key, std::move(name), u8(continuous), u8(bipolar), offset});
}

void Map::RegisterDest(Strova::Key key, WText name, bool continuous, float range, u32 offset)
{
    dests.Push(Dest{key, std::move(name), u8(continuous), 0, range, offset});
}

// Without a range the destination is multiplicative: it rests at 1, its terms scale it, and
// amounts are clamped to -1..1. The overload with a range makes an additive one that rests at 0.
void Map::RegisterDest(Strova::Key key, WText name, bool continuous, u32 offset)
{
    dests.Push(Dest{key, std::move(name), u8(continuous), 1, 1.0f, offset});
}

const Source& Map::GetSourceByID(Strova::Key key) const
{
    // The first match wins, so a second registration under the same key is never found here.
    for (const Source& s : sources)
        if (s.id == key) return s;
    return nullSource;
}

const Dest& Map::GetDestByID(Strova::Key key) const
{
    for (const Dest& d : dests)
        if (d.id == key) return d;
    return nullDest;
}

Component::Component(Core::Access& access, const Map& m, Strova::Key key)
    : ::Zove::Component(access, key, kPersistent), map(&m)
{
    m_class = &kObjectType;
}

Connection Component::Clamped(Connection c) const
{
    const float range = map->GetDestByID(c.dest).range;
    // With a range of 2, an amount of -5 becomes -2. An amount that is no number becomes -2 as
    // well, because fmax returns its other argument. Rows read from a chunk or an undo record do
    // not pass through here.
    c.amount = std::fmin(std::fmax(c.amount, -range), range);
    return c;
}

void Component::AddConnection(Connection connection)
{
    // Tested before the record is made, so a refused connection leaves no undo step.
    if (connections.GetSize() >= kMaxConnections) return;
    Record record(*this, Label(L"Add Modulator"), Arguments(kAdd, 0, false).GetView());
    // The new row must go to the end: OnEndTransaction saves the last row as the added one, and
    // undo removes the last row.
    connections.Push(Clamped(connection));
}

void Component::RemoveConnection(u32 index)
{
    if (index >= connections.GetSize()) return;
    // The record comes before the removal because OnBeginTransaction copies the row while it is
    // still in the list.
    Record record(*this, Label(L"Remove Modulator"), Arguments(kRemove, index, true).GetView());
    connections.Remove(index);
}

void Component::Clear()
{
    if (connections.Empty()) return;
    Record record(*this, Label(L"Clear Modulators"), Arguments(kClear, 0, false).GetView());
    connections.SetSize(0);
}

Strova::Reference<::Zove::Component::Record, false> Component::Begin(u32 index)
{
    // The caller keeps this record open and passes it to SetConnection, as often as it likes, for
    // one undoable edit. The index must fit in 16 bits, as Arguments stores it that way.
    return new (*Strova::Detail::kStandardAllocator)
        Record(*this, Label(L"Edit Modulation Amount"), Arguments(kEdit, index, true).GetView());
}

void Component::SetConnection(::Zove::Component::Record& record, Connection connection)
{
    Strova::Data::Decoder arguments(record.GetRecord().arguments.GetView());
    if (arguments.Read<u8>() != kEdit) return;
    // The row comes from the record, not from the caller, so a record can change only the row it
    // was begun for. A record of another operation is ignored.
    const u32 index = arguments.Read<u16>();
    if (arguments.HasFailed() || index >= connections.GetSize()) return;
    connections[index] = Clamped(connection);
    Notify();
}

void Component::Export(Strova::Data::Decoder& decoder, Exported& tuples)
{
    const u32 n = decoder.Read<u16>();
    // A row here takes 21 bytes, 1 + 8 + 8 + 4, with 64-bit keys instead of the 32-bit ones
    // ReadImage expects. Three rows need 63 bytes; if fewer remain, nothing is added to the
    // tuples.
    if (decoder.GetRemaining() < 21 * n) return;
    for (u32 i = 0; i < n; ++i)
    {
        const bool enabled = decoder.Read<u8>() & 1;
        const Strova::u64 source = decoder.Read<Strova::u64>();
        const Strova::u64 dest = decoder.Read<Strova::u64>();
        const float amount = StoredAmount(decoder.Read<float>());
        // Disabled rows are still read in full, so that the decoder stands at the next row.
        if (enabled) tuples.Push(Strova::Tuple<Strova::u64, Strova::u64, float>(source, dest, amount));
    }
}

void Component::OnReset() { connections.SetSize(0); }

u16 Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    // Two connections give 2 + 2 * 13 = 28 bytes. The undo data of kClear has this layout too, so
    // a change here also affects OnUndo.
    encoder.Append(static_cast<u16>(connections.GetSize()));
    for (const Connection& c : connections)
        WriteImage(encoder, c);
    return 1;
}

void Component::OnDecode(u16, Strova::Data::Decoder& body, bool)
{
    const u32 stored = body.Read<u16>();
    // A list holds at most 255 connections, whatever a chunk says.
    const u32 n = stored < kMaxConnections ? stored : kMaxConnections;
    connections.SetSize(0);
    connections.SetSize(n);
    // Runs over the stored count, not the kept one, so the decoder ends up behind the whole list.
    // With 300 stored rows, 255 are kept and 45 are read and dropped.
    for (u32 i = 0; i < stored; ++i)
    {
        const Connection c = ReadImage(body);
        if (i < n) connections[i] = c;
    }
}

void Component::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    if (arguments.IsAtEnd()) return ::Zove::Component::OnBeginTransaction(arguments, undo);
    const u8 operation = arguments.Read<u8>();
    // Saves what undo cannot work out: the whole list for a clear, the old row for a remove or an
    // edit. An add needs nothing, since undoing it just drops the last row.
    if (operation == kClear)
        OnEncode(undo);
    else if (operation == kRemove || operation == kEdit)
    {
        const u32 index = arguments.Read<u16>();
        if (index < connections.GetSize()) WriteImage(undo, connections[index]);
    }
}

void Component::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    if (arguments.IsAtEnd()) return ::Zove::Component::OnEndTransaction(arguments, redo);
    const u8 operation = arguments.Read<u8>();
    // Saves the new row for an edit or an add. Redoing a clear or a remove needs no more than the
    // arguments.
    if (operation == kEdit)
    {
        const u32 index = arguments.Read<u16>();
        if (index < connections.GetSize()) WriteImage(redo, connections[index]);
    }
    else if (operation == kAdd && !connections.Empty())
        WriteImage(redo, connections.GetLast());
}

void Component::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    if (record.IsAtEnd()) return;
    const u8 operation = record.Read<u8>();
    switch (operation)
    {
    case kClear:
        if (redo)
            connections.SetSize(0);
        else
            OnDecode(1, record, false);
        return;
    case kAdd:
        if (!redo)
        {
            if (!connections.Empty()) connections.Remove(connections.GetSize() - 1);
        }
        else if (connections.GetSize() < kMaxConnections)
            connections.Push(ReadImage(record));
        return;
    case kRemove:
    {
        const u32 index = record.Read<u16>();
        if (redo)
        {
            if (index < connections.GetSize()) connections.Remove(index);
        }
        else if (index <= connections.GetSize() && connections.GetSize() < kMaxConnections)
            connections.Insert(index, ReadImage(record));
        return;
    }
    case kEdit:
    {
        const u32 index = record.Read<u16>();
        if (index >= connections.GetSize()) return;
        Connection c = ReadImage(record);
        // An edit holds two images, the old row and then the new one, so redo has to read past the
        // first. A record cut short leaves the row as it is.
        if (redo) c = ReadImage(record);
        if (!record.HasFailed()) connections[index] = c;
        return;
    }
    default:
        return;
    }
}

// Amounts and offsets are copied into the terms, so later edits of the component's list do not
// reach them. The pointers into the map are needed only during construction.
Processor::Processor(Core::Access&, const Component& component)
{
    const Map& map = component.GetMap();
    struct Live
    {
        const Source* source;
        const Dest* dest;
        float amount;
    };
    Strova::Array<Live> live;
    for (const Connection& c : component.connections)
    {
        if (!c.enabled || c.dest.value == 0) continue;
        const Source& source = map.GetSourceByID(c.source);
        const Dest& dest = map.GetDestByID(c.dest);
        // An unregistered end names no vector of the block: such a connection does nothing.
        if (&source == &map.nullSource || &dest == &map.nullDest) continue;
        live.Push(Live{&source, &dest, c.amount});
    }
    // True when a continuous destination has at least one live continuous source. Comparing
    // addresses works because both sides point into map.dests.
    auto modulated = [&](const Dest& dest)
    {
        if (!dest.continuous) return false;
        for (const Live& l : live)
            if (l.dest == &dest && l.source->continuous) return true;
        return false;
    };
    for (const Dest& dest : map.dests)
    {
        // The neutral start value, 1 for a product and 0 for a sum. Every registered destination
        // gets a lane reset, so one without connections still receives a defined value.
        const Reset reset{_mm_set1_ps(dest.multiplicative ? 1.0f : 0.0f), dest.offset};
        laneResets.Push(reset);
        if (modulated(dest)) blockResets.Push(reset);
    }
    // A mask with all bits set, for bitwise selection. Read as floats it is no number, so it must
    // not enter arithmetic.
    const V4 ones = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (const Live& l : live)
    {
        // Depends on the destination, not on this row's source. If one continuous and one
        // non-continuous source share a destination, Apply_ needs both terms, because its reset
        // wipes out what Init_ had summed.
        const bool continuous = modulated(*l.dest);
        if (l.dest->multiplicative)
        {
            // A negative amount is split into a sign mask, which inverts the source, and a
            // magnitude, which sets the depth.
            const MulTerm term{l.source->bipolar ? ones : _mm_setzero_ps(), l.amount < 0 ? ones : _mm_setzero_ps(),
                               _mm_set1_ps(std::fabs(l.amount)), l.source->offset, l.dest->offset};
            mulTerms.Push(term);
            if (continuous) continuousMulTerms.Push(term);
        }
        else
        {
            const AddTerm term{_mm_set1_ps(l.amount), l.source->offset, l.dest->offset};
            addTerms.Push(term);
            if (continuous) continuousAddTerms.Push(term);
        }
    }
}

void Processor::Init_(void* block, u32 lane) const
{
    // Resets come first because the terms accumulate on top of them. The lane must be 0 to 3, as
    // each offset names a vector of four floats.
    for (const Reset& r : laneResets)
        Lane(block, r.offset)[lane] = _mm_cvtss_f32(r.value);
    for (const AddTerm& t : addTerms)
    {
        float& d = Lane(block, t.dest)[lane];
        d = d + _mm_cvtss_f32(t.amount) * Lane(block, t.source)[lane];
    }
    for (const MulTerm& t : mulTerms)
    {
        const float x = Lane(block, t.source)[lane];
        const bool bipolar = _mm_movemask_ps(t.bipolar) != 0;
        const bool negative = _mm_movemask_ps(t.sign) != 0;
        // Maps a bipolar source from -1..1 to 0..1, so that it can act as a gain.
        const float u = bipolar ? 0.5f * x + 0.5f : x;
        const float v = negative ? 1.0f - u : u;
        float& g = Lane(block, t.dest)[lane];
        // Blends between g and v * g by the amount. With g = 1, a bipolar x = 0 and amount 0.5, u
        // and v are 0.5 and g becomes (0.5 - 1) * 0.5 + 1 = 0.75. Amount 0 leaves g unchanged.
        g = (v * g - g) * _mm_cvtss_f32(t.amount) + g;
    }
}

void Processor::Apply_(void* block) const
{
    // Starting again from the neutral value keeps repeated calls from piling up. Destinations not
    // listed here keep what Init_ wrote.
    for (const Reset& r : blockResets)
        _mm_storeu_ps(Lane(block, r.offset), r.value);
    for (const AddTerm& t : continuousAddTerms)
    {
        float* d = Lane(block, t.dest);
        _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_mul_ps(t.amount, _mm_loadu_ps(Lane(block, t.source)))));
    }
    const V4 one = _mm_set1_ps(1.0f);
    for (const MulTerm& t : continuousMulTerms)
    {
        const V4 x = _mm_loadu_ps(Lane(block, t.source));
        const V4 half = _mm_add_ps(_mm_mul_ps(st_rcp_two, x), st_rcp_two);
        // Chooses per lane without a branch: a full mask takes the rescaled value, a zero mask
        // takes x as it is. The next line selects the inverted source in the same way.
        const V4 u = _mm_or_ps(_mm_and_ps(t.bipolar, half), _mm_andnot_ps(t.bipolar, x));
        const V4 v = _mm_or_ps(_mm_and_ps(t.sign, _mm_sub_ps(one, u)), _mm_andnot_ps(t.sign, u));
        float* d = Lane(block, t.dest);
        const V4 g = _mm_loadu_ps(d);
        // The same formula as in Init_, for four lanes. The two must stay in step, or a lane would
        // jump when Apply_ takes over.
        _mm_storeu_ps(d, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(v, g), g), t.amount), g));
    }
}
} // namespace Zove::Matrix
