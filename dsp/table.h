#pragma once
#include "strova/core/compare.h"
#include "strova/core/object.h"
#include "strova/core/sequence.h"

namespace Strova::Data
{
class Encoder;
class Decoder;
} // namespace Strova::Data

namespace DSP
{
// A curve over the integer steps 0 to its length: breakpoints with levels 0 to 1 that either
// hold until the next breakpoint or ramp to it. There is always a breakpoint at 0 and one
// at the length.
class Table : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr int kDefaultLength = 16;
    static constexpr int kMaxLength = 98304;

    struct Value
    {
        // The low 16 bits ramp to the next breakpoint when not 0; the high 16 are kept as they are.
        Strova::u32 ramp = 0;
        float level = 0.0f;

        bool IsRamp() const { return (ramp & 0xFFFFu) != 0; }
    };
    using Breakpoints = Strova::Sequence<int, Value, Strova::StandardCompare, false>;

    // The curve prepared for evaluation; a snapshot that later edits of the table leave alone.
    class Processor
    {
    public:
        struct Value
        {
            bool ramp = false;
            float start = 0.0f;
            float end = 0.0f;
            float span = 0.0f;
        };
        using Segments = Strova::Sequence<int, Value, Strova::StandardCompare, false>;

        explicit Processor(const Table& table);

        // The level at x, from the segment with the greatest position not above x (the first
        // segment before it).
        float GetLevel(double x) const;
        const Segments& GetSegments() const { return m_segments; }

        Strova::u64 state = 0;

    private:
        Segments m_segments;
    };

    Table();
    Table(const Table& other);
    // The source keeps no breakpoints; it may only be destroyed or assigned.
    Table(Table&& other) noexcept;
    ~Table() override;
    Table& operator=(const Table& other);

    void Clear();
    void ClearRange(int start, int count);
    // Clamped to 1 to kMaxLength.
    void SetLength(int length);
    float SetValue(int position, Value value);
    const Value& RemoveValue(int position);

    void Encode(Strova::Data::Encoder& encoder) const;
    // A short or damaged form loads the breakpoints it holds and marks the decoder failed.
    void Decode(Strova::Data::Decoder& decoder);

    int GetLength() const { return length; }
    const Breakpoints& GetBreakpoints() const { return m_breakpoints; }

    // A segment: its starting breakpoint's position and the distance to the next one.
    struct Bounds
    {
        int start = 0;
        int length = 0;
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };
    // The segment holding the position (a negative one counts as 0); the last breakpoint's
    // reaches to the table's length.
    Bounds GetBounds(int position) const;
    // Calls visit(position, value) in order for every breakpoint in [start, start + count),
    // which may change the value; counts as one change when any was visited.
    template <class F> void EnumerateRange(int start, int count, F&& visit)
    {
        const Strova::s64 end = Strova::s64(start) + count;
        bool visited = false;
        for (Strova::u32 i = m_breakpoints.LowerBound(start); i < m_breakpoints.GetSize(); ++i)
        {
            auto& item = m_breakpoints.GetItem(i);
            if (item.key >= end) break;
            visit(item.key, item.value);
            visited = true;
        }
        if (visited) ++changes;
    }

    Strova::u32 changes = 0;
    Strova::s32 length = kDefaultLength;

private:
    friend void Slice(Table& table, int start, int count, int step);
    Value& At(int position) { return m_breakpoints.Retrieve(position); }
    void RestoreEnds(const Value& first, const Value& last);

    Breakpoints m_breakpoints;
};

// Adds a breakpoint on every multiple of step in [start, start + count) that keeps the
// curve's shape. A step below 1 does nothing.
void Slice(Table& table, int start, int count, int step);
} // namespace DSP
