#pragma once
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/reference_mt.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/system/base/atomic.h"
#include "zove/component.h"
#include "zove/transaction.h"

namespace Ferrisk
{
// One step pattern walked once per grain and added, scaled, to one grain parameter.
class Cycle
{
public:
    enum Shape : Strova::u32
    {
        kBi = 0,
        kTri = 1,
        kSwap = 2,
        kSine = 3,
        kRandom = 4,
    };
    static constexpr Strova::u32 kShapeCount = 5;
    static constexpr Strova::u32 kChunkSize = 13;

    static const wchar_t* GetShapeName(Strova::u32 shape);

    void SetShape(Strova::u32 s) { shape = s > kRandom ? kRandom : s; }
    // A NaN is no place in the range: it takes the default.
    void SetAmount(float a) { amount = a != a ? 0.0f : (a < -1.0f ? -1.0f : (a > 1.0f ? 1.0f : a)); }
    void SetSpeed(float s) { speed = s != s ? 0.0f : (s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s)); }
    // The shape as a table index: a stored shape above the last reads as "Random".
    Strova::u32 GetTableIndex() const { return shape > kRandom ? kRandom : shape; }

    // enabled u8, shape u32, amount f32, speed f32: amount is stored before speed. Amount and
    // speed read into the setters' ranges (a non-finite one as its default); the shape as stored.
    void Encode(Strova::Data::Encoder& encoder) const;
    void Decode(Strova::Data::Decoder& decoder);

    bool enabled = true;
    Strova::u32 shape = kBi;
    float speed = 0.0f;
    float amount = 0.0f;
};

// The ten cycles of an engine and the reader list the audio thread steps.
class CycleSet : public Zove::Component
{
public:
    static const Strova::ObjectClass kObjectType;
    // "Cycl" read as a little-endian u32.
    static constexpr Strova::Key kKey{Strova::u32('C' | ('y' << 8) | ('c' << 16) | (Strova::u32('l') << 24))};
    static constexpr Strova::u32 kMaxCycles = 32;

    struct Table
    {
        const float* table;
        Strova::u16 length;
        Strova::u16 start;
    };

    // One running cycle. The audio thread writes phases and outputs while the main thread may
    // rewrite them, so each is one relaxed atomic store.
    struct Reader
    {
        Strova::u32 slot;
        const float* table;
        Strova::u16 length;
        Strova::u16 start;
        float step;
        float gain;

        void Reset(Strova::System::Atomic<float>* phases, Strova::System::Atomic<float>* outputs) const;
        void Increment(Strova::System::Atomic<float>* phases, Strova::System::Atomic<float>* outputs) const;
    };
    using Readers = Strova::ObjectOf<Strova::Array<Reader>>;

    // Each table repeats its first entry after its last.
    static float st_bi[3];
    static float st_tri[4];
    static float st_flip[17];
    static float st_sine[17];
    static float st_random[513];
    static Table st_tables[Cycle::kShapeCount];
    static bool st_init;

    CycleSet(Zove::Core::Access& access, Strova::u32 count);
    ~CycleSet() override;

    // Fills the tables once per process (the random one from the system time).
    static void Init();

    void SetDefault(Strova::u32 index, const Cycle& cycle) { defaults[index] = cycle; }
    Strova::u32 GetSize() const { return cycles.GetSize(); }
    const Cycle& Get(Strova::u32 index) const { return cycles[index]; }

    // An undoable edit of one cycle, held open while the caller keeps the record.
    Strova::Reference<Zove::Component::Record, false> Begin(Strova::u32 index);
    void Set(Zove::Component::Record& record, const Cycle& cycle);
    void Set(Zove::Transaction& transaction, Strova::u32 index, const Cycle& cycle);
    void UpdateReaders();

    // Audio thread: the current reader list, held for one block.
    const DSP::ReferenceMT<Readers>& GetReaders() const { return readers; }
    float GetPhase(Strova::u32 slot) const { return cyclePhase[slot].Load(); }
    float GetOutput(Strova::u32 slot) const { return cycleOutput[slot].Load(); }
    // Audio thread: a restart of the grain clock, and one grain.
    void ResetReaders(const Readers& list);
    void IncrementReaders(const Readers& list);

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    Strova::Array<Cycle> defaults;
    Strova::Array<Cycle> cycles;
    DSP::ReferenceMT<Readers> readers;
    Strova::System::Atomic<float> cyclePhase[kMaxCycles];
    Strova::System::Atomic<float> cycleOutput[kMaxCycles];
};
} // namespace Ferrisk
