/*
 * Runs short looping tables as modulation sources, one slot per enabled cycle, stepped once per
 * grain. Edits by Set, undo, decode or reset change the cycles, and UpdateReaders turns those into
 * a compact reader list that it publishes whole. The audio thread steps such a list with
 * IncrementReaders, and both sides meet in the atomic phase and output arrays. Init must have
 * filled the process-wide tables before a list is built, because readers point straight into them.
 */
#include "ferrisk/cycle.h"

#include "strova/system/base/atomic.h"
#include "strova/system/base/time.h"

#include <cmath>
#include <mutex>

namespace Ferrisk
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass CycleSet::kObjectType(&Zove::Component::kObjectType,
                                                &Strova::RunTimeTypeIndex<CycleSet>::value, "Ferrisk::CycleSet",
                                                Strova::Key("Ferrisk::CycleSet"));

float CycleSet::st_bi[3] = {-1.0f, 1.0f, -1.0f};
float CycleSet::st_tri[4] = {-1.0f, 0.0f, 1.0f, -1.0f};
float CycleSet::st_flip[17] = {0.0f,  0.234375f, -0.4375f, 0.609375f, -0.75f,   0.859375f, -0.875f,
                               0.984375f, -0.875f, 0.984375f, -0.875f, 0.859375f, -0.75f, 0.609375f,
                               -0.4375f, 0.234375f, 0.0f};
float CycleSet::st_sine[17] = {0.0f, -0.4375f, -0.75f, -0.9375f, -1.0f, -0.9375f, -0.75f, -0.4375f, 0.0f,
                               0.4375f, 0.75f, 0.9375f, 1.0f, 0.9375f, 0.75f, 0.4375f, 0.0f};
float CycleSet::st_random[513] = {};
CycleSet::Table CycleSet::st_tables[Cycle::kShapeCount] = {};
bool CycleSet::st_init = false;

namespace
{
using Strova::Detail::Heap;
u32 Lcg(u32 x) { return x * 0xc2a29a69u + 0xd3dc167eu; }

// 2^(2 speed): grains per step.
float StepsPerPhase(float speed) { return std::exp2(2.0f * speed); }
} // namespace

const wchar_t* Cycle::GetShapeName(u32 s)
{
    static const wchar_t* const names[Cycle::kShapeCount] = {L"Bi", L"Tri", L"Swap", L"Sine", L"Random"};
    return names[s > kRandom ? kRandom : s];
}

void Cycle::Encode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(u8(enabled ? 1 : 0));
    encoder.Append(shape);
    encoder.Append(amount);
    encoder.Append(speed);
}

void Cycle::Decode(Strova::Data::Decoder& decoder)
{
    enabled = (decoder.Read<u8>() & 1) != 0;
    shape = decoder.Read<u32>();
    // The audio thread takes 2^(2 speed) and the phase from them: an infinity there is a NaN phase.
    const float a = decoder.Read<float>(), s = decoder.Read<float>();
    SetAmount(std::isfinite(a) ? a : 0.0f);
    SetSpeed(std::isfinite(s) ? s : 0.0f);
}

void CycleSet::Reader::Reset(Strova::System::Atomic<float>* phases, Strova::System::Atomic<float>* outputs) const
{
    phases[slot] = float(start);
    outputs[slot] = 0.0f;
}

// The phase counts table entries, and wrapping happens on the read. With st_tri, phase 2.5, step
// 0.5 and gain 1: j = 2, f = 0.5, the output is 1 + (-1 - 1) * 0.5 = 0 and the phase becomes 3.0,
// which the next call folds to entry 0.
void CycleSet::Reader::Increment(Strova::System::Atomic<float>* phases, Strova::System::Atomic<float>* outputs) const
{
    const float p = phases[slot];
    const u32 c = u32(p);
    const float f = p - float(c);
    const u32 j = c % length;
    outputs[slot] = (table[j] + (table[j + 1] - table[j]) * f) * gain;
    phases[slot] = float(j) + f + step;
}

void CycleSet::Init()
{
    // Sets are made on workers too (content preparation opens engines there): the first two
    // of the process must not fill the tables at once.
    static std::mutex filling;
    const std::lock_guard<std::mutex> lock(filling);
    // Tested under the lock, so a second thread waits for a complete fill and then leaves.
    if (st_init) return;
    u32 x = u32(Strova::System::GetTime());
    for (u32 k = 0; k < 512; ++k)
    {
        x = Lcg(x);
        st_random[k] = float(Strova::s32(x)) * 4.6567e-10f;
    }
    st_random[512] = st_random[0];
    x = Lcg(x);
    // The scaled value lies within about ±511, and the mask folds negatives into 0..511: -1
    // becomes 511.
    const u16 start = u16(Strova::s32(float(Strova::s32(x)) * 2.3795737e-7f) & 0x1ff);
    // The lengths leave out the repeated closing entry, so interpolation may read table[length].
    st_tables[0] = {st_bi, 2, 0};
    st_tables[1] = {st_tri, 3, 0};
    st_tables[2] = {st_flip, 16, 0};
    st_tables[3] = {st_sine, 16, 0};
    st_tables[4] = {st_random, 512, start};
    st_init = true;
}

CycleSet::CycleSet(Zove::Core::Access& access, u32 count)
    : Zove::Component(access, kKey, kPersistent), readers((Init(), *new (Heap()) Readers()))
{
    m_class = &kObjectType;
    // Slots index the fixed phase and output arrays, so the count may not exceed kMaxCycles.
    defaults.SetSize(count > kMaxCycles ? kMaxCycles : count);
    cycles.SetSize(defaults.GetSize());
    UpdateReaders();
}

CycleSet::~CycleSet() = default;

Strova::Reference<Zove::Component::Record, false> CycleSet::Begin(u32 index)
{
    const u8 payload = u8(index);
    return new (Heap()) Record(*this, Strova::MakeView(L"Set Cycle Amount"), Strova::ArrayViewOfType<const u8>(&payload, 1));
}

void CycleSet::Set(Zove::Component::Record& record, const Cycle& cycle)
{
    const Strova::Array<u8>& arguments = record.GetRecord().arguments;
    if (arguments.Empty() || arguments[0] >= cycles.GetSize()) return;
    cycles[arguments[0]] = cycle;
    UpdateReaders();
    Notify();
}

void CycleSet::Set(Zove::Transaction&, u32 index, const Cycle& cycle)
{
    if (index >= cycles.GetSize()) return;
    Strova::Reference<Zove::Component::Record, false> record = Begin(index);
    Set(*record, cycle);
}

// Builds a new list instead of altering the published one, which the audio thread may be stepping.
// A cycle that is off or has amount 0 gets no reader, so its phase and output are zeroed here.
void CycleSet::UpdateReaders()
{
    Readers& list = *new (Heap()) Readers();
    for (u32 i = 0; i < cycles.GetSize(); ++i)
    {
        const Cycle& c = cycles[i];
        const Table& t = st_tables[c.GetTableIndex()];
        // The random table's start is shared by every set, on whichever thread it is edited.
        u16 random = Strova::System::AtomicLoad(st_tables[Cycle::kRandom].start, Strova::System::kRelaxed);
        // Claims the old start and moves the shared one on by 32 modulo 512, so 500 becomes 20.
        // The empty body relies on a failed exchange reloading random. This runs for each cycle
        // whatever its shape.
        while (!Strova::System::AtomicCompareExchange(st_tables[Cycle::kRandom].start, random,
                                                      u16((random + 32) & 0x1ff), Strova::System::kRelaxed,
                                                      Strova::System::kRelaxed))
        {
        }
        const u16 start = c.GetTableIndex() == Cycle::kRandom ? random : t.start;
        if (c.enabled && c.amount != 0.0f)
        {
            // Speed 0 steps one entry per grain, speed 0.5 half an entry, speed 1 a quarter.
            const float perPhase = StepsPerPhase(c.speed);
            const float step = 1.0f / perPhase;
            list.Push(Reader{i, t.table, t.length, start, step, c.amount * std::fabs(c.amount)});
            // Keeps the cycle's place across an edit, snapped to the new step grid: phase 1.3 at
            // speed 1 gives 5.2, rounds to 5 and becomes 1.25.
            cyclePhase[i] = std::nearbyint(cyclePhase[i] * perPhase) * step;
            cycleOutput[i] = t.table[start];
        }
        else
        {
            cyclePhase[i] = 0.0f;
            cycleOutput[i] = 0.0f;
        }
    }
    readers.Publish(list);
}

void CycleSet::ResetReaders(const Readers& list)
{
    for (const Reader& r : list)
        r.Reset(cyclePhase, cycleOutput);
}

void CycleSet::IncrementReaders(const Readers& list)
{
    for (const Reader& r : list)
        r.Increment(cyclePhase, cycleOutput);
}

void CycleSet::OnReset()
{
    for (u32 i = 0; i < cycles.GetSize(); ++i)
        cycles[i] = defaults[i];
    UpdateReaders();
}

// The body holds no count, so the set must have the size it had when OnEncode wrote it.
void CycleSet::OnDecode(u16, Strova::Data::Decoder& body, bool)
{
    for (Cycle& c : cycles)
        c.Decode(body);
    UpdateReaders();
}

u16 CycleSet::OnEncode(Strova::Data::Encoder& encoder) const
{
    for (const Cycle& c : cycles)
        c.Encode(encoder);
    return 1;
}

void CycleSet::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    const u32 index = arguments.Read<u8>();
    if (!arguments.HasFailed() && index < cycles.GetSize()) cycles[index].Encode(undo);
}

void CycleSet::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    OnBeginTransaction(arguments, redo);
}

// The record reads as index, state before, state after. For redo the second Decode overwrites the
// first. The failure test comes before cycles is touched, so a truncated record changes nothing.
void CycleSet::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    const u32 index = record.Read<u8>();
    Cycle c;
    c.Decode(record);
    if (redo) c.Decode(record);
    if (record.HasFailed() || index >= cycles.GetSize()) return;
    cycles[index] = c;
    UpdateReaders();
}
} // namespace Ferrisk
