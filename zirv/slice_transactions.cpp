#include "zirv/slice_transactions.h"

#include "zirv/engine_impl.h"

#include <algorithm>
#include <cmath>

namespace Zirv
{
namespace
{
using Strova::Detail::Heap;
// The upper bound wins when the bounds cross, as a drag past both ends would.
s32 Limit(s32 value, s32 low, s32 high) { return std::min(std::max(value, low), high); }

float LimitMilliseconds(float value) { return std::isnan(value) ? 1.0f : std::min(std::max(value, 1.0f), 1000.0f); }

const wchar_t* const kSliceTransactions[6] = {L"Set Position", L"Set Length",   L"Set Loop",
                                              L"Set Shift",    L"Set Fade Out", L"Set Tail"};

// The slice's place in the map (start order), or -1.
s32 IndexOf(const SliceMap& map, const Group& group)
{
    for (u32 i = 0; i < map.slices.GetSize(); ++i)
        if (map.slices.GetValue(i).group.GetObject() == &group) return static_cast<s32>(i);
    return -1;
}

void StoreWord(Group& group, Strova::Key key, s32 value) { StoreProperty(SetOf(group), key, &value, 4); }

class SliceTransactionImpl final : public Engine::SliceTransaction
{
public:
    SliceTransactionImpl(EngineImpl& engine, Group& slice, Type type)
        : SliceTransaction(engine, Strova::MakeView(kSliceTransactions[type])), m_engine(engine), m_type(type),
          m_slice(slice), m_record(new (Heap()) Zove::Component::Record(*slice.properties, WView()))
    {
        const SliceMap& map = engine.GetSlices();
        const s32 at = IndexOf(map, slice);
        const auto [trimStart, trimLength] = engine.GetSampleRef().ref.GetTrim();
        const Strova::File::PropertySet& set = SetOf(slice);
        const Slice* record = at >= 0 ? &map.slices.GetValue(u32(at)) : nullptr;
        const s32 start = record ? record->start : CalculateBounds(slice).start;
        switch (type)
        {
        case kPosition:
        {
            m_position = ReadProperty<s32>(set, Property::kPosition, 0);
            m_hasLength = TryReadProperty(set, Property::kLength, m_length);
            if (!m_hasLength) m_length = 0;
            if (at > 0)
            {
                m_previous = map.slices.GetValue(u32(at - 1)).group.Get();
                // The previous slice's length is edited too: its record makes that part of the same step.
                m_previousRecord = new (Heap()) Zove::Component::Record(*m_previous->properties, WView());
                const Strova::File::PropertySet& before = SetOf(*m_previous);
                m_previousPosition = ReadProperty<s32>(before, Property::kPosition, 0);
                m_previousHasLength = TryReadProperty(before, Property::kLength, m_previousLength);
                if (!m_previousHasLength) m_previousLength = 0;
            }
            m_low = m_previous ? m_previousPosition : trimStart;
            s32 end = trimStart + trimLength;
            if (at >= 0 && u32(at) + 1 < map.slices.GetSize())
                end = ReadProperty<s32>(SetOf(*map.slices.GetValue(u32(at) + 1).group), Property::kPosition, 0);
            // A length kept from a longer trim or a farther neighbour reaches past the slice's end, and the
            // start must not follow it there.
            if (m_hasLength) end = std::min(end, m_position + m_length);
            // A slice of no frames keeps its start rather than leave the trim or its neighbour behind.
            m_high = std::max(end - 1, m_low);
            break;
        }
        case kLength:
            m_low = start;
            m_high = record ? record->naturalLength : CalculateBounds(slice).span;
            break;
        case kLoop:
        {
            const s32 length = record ? record->length : CalculateBounds(slice).length;
            m_low = start;
            m_high = length;
            const LoopProperty loop = ReadProperty<LoopProperty>(set, Property::kLoop, DefaultLoop(start, length));
            m_loopFlags = loop.flags;
            m_loopExtra = loop.extra;
            break;
        }
        case kShift:
        {
            const s32 q = static_cast<s32>(std::trunc(engine.GetSample().GetSampleRate() * 0.25f));
            m_low = -q;
            m_high = q;
            break;
        }
        default:
            break;
        }
    }

    ~SliceTransactionImpl() override
    {
        if (m_type == kLoop || m_type == kLength)
        {
            // A record of its own, after the length's records, so that redo ends on this state too.
            const Zove::Component::Record last(*m_slice.properties, WView());
            const Bounds bounds = CalculateBounds(m_slice);
            if (m_type == kLoop)
            {
                LoopProperty loop =
                    ReadProperty<LoopProperty>(SetOf(m_slice), Property::kLoop, DefaultLoop(bounds.start, bounds.length));
                loop.length = Limit(loop.length, 1, bounds.length);
                loop.start = Limit(loop.start, bounds.start, bounds.start + bounds.length - loop.length);
                if (loop.length == bounds.length) loop.flags &= ~(1u << Engine::kLoopRange);
                StoreProperty(SetOf(m_slice), Property::kLoop, &loop, sizeof loop);
            }
            else if (bounds.length == bounds.span)
                RemoveProperty(SetOf(m_slice), Property::kLength);
            m_engine.IncrementState();
            m_engine.RequestMap();
        }
        // The records complete the groups' before-and-after states, then the engine step closes.
        m_previousRecord = nullptr;
        m_record = nullptr;
    }

    void SetValue(DSP::Integral32 a, DSP::Integral32 b) override
    {
        switch (m_type)
        {
        case kPosition:
        {
            const s32 p = Limit(a.AsInt(), m_low, m_high);
            {
                // Records keep the whole set: the position's own record is replayed after the held one,
                // so the length goes in first, inside a record of this step that undo and redo replay
                // whole (the held one is dropped when the drag ends where it began).
                const Zove::Component::Record step(*m_slice.properties, WView());
                if (m_hasLength) StoreWord(m_slice, Property::kLength, m_position + m_length - p);
                m_engine.SetSliceProperty(m_slice, Property::kPosition, p, WView());
            }
            if (m_previous && m_previousHasLength)
            {
                if (p - m_previousPosition < m_previousLength)
                    RemoveProperty(SetOf(*m_previous), Property::kLength);
                else
                    StoreWord(*m_previous, Property::kLength, m_previousLength);
            }
            m_engine.SetDirtyFlag();
            break;
        }
        case kLength:
            m_engine.SetSliceProperty(m_slice, Property::kLength, Limit(a.AsInt(), 0, m_high), WView());
            break;
        case kLoop:
        {
            const s32 length = Limit(b.AsInt(), 1, m_high);
            const LoopProperty loop{m_loopFlags, Limit(a.AsInt(), m_low, m_low + m_high - length), length, m_loopExtra};
            StoreProperty(SetOf(m_slice), Property::kLoop, &loop, sizeof loop);
            break;
        }
        case kShift:
            StoreWord(m_slice, Property::kShift, Limit(a.AsInt(), m_low, m_high));
            break;
        case kFadeOut:
        case kTail:
        {
            const float ms = LimitMilliseconds(a.AsFloat());
            StoreProperty(SetOf(m_slice), m_type == kFadeOut ? Property::kFadeOut : Property::kTailLength, &ms, 4);
            break;
        }
        }
        m_engine.IncrementState();
        m_engine.RequestMap();
        Zove::Module::Notify(m_engine, 0);
    }

private:
    EngineImpl& m_engine;
    const Type m_type;
    Group& m_slice;
    Strova::Reference<Zove::Component::Record, false> m_record;
    Strova::Reference<Zove::Component::Record, false> m_previousRecord;
    Group* m_previous = nullptr;
    // Position: the allowed starts; Length: start and natural length; Loop: start and length; Shift: -q, q.
    s32 m_low = 0, m_high = 0;
    s32 m_position = 0, m_length = 0, m_previousPosition = 0, m_previousLength = 0;
    bool m_hasLength = false, m_previousHasLength = false;
    u32 m_loopFlags = 0;
    float m_loopExtra = 15.0f;
};

class TrimTransactionImpl final : public Engine::TrimTransaction
{
public:
    explicit TrimTransactionImpl(EngineImpl& engine)
        : TrimTransaction(engine), m_engine(engine), m_zoneRecord(engine.GetSampleRef().Begin())
    {
        const u8 mode = engine.GetSliceSettings().mode;
        m_apply = mode == 1 ? &EngineImpl::ApplyGrid : mode == 2 ? &EngineImpl::ApplySplit : nullptr;
        const auto [start, length] = engine.GetSampleRef().ref.GetTrim();
        m_trimStart = start;
        m_trimLength = length;
        m_frames = engine.GetSample().GetFrameCount();
        if (m_apply) EngineImpl::Apply(engine, EngineImpl::ReadSliceSettings(engine), true);
        m_snapshot = EngineImpl::BuildSliceMap(engine);
        // A fine grid snaps several points to one sign change, and the map puts the later group of equal
        // starts first: the new points go to the groups in list order, which keeps the list in slice order.
        m_listed.SetSize(m_snapshot.slices.GetSize());
        for (const auto& item : m_snapshot.slices)
            m_listed[item.value.index] = item.value.group.Get();
    }

    ~TrimTransactionImpl() override
    {
        if (!m_apply)
        {
            const u32 n = m_snapshot.slices.GetSize();
            for (u32 i = n; i-- > 0;)
            {
                const Slice& s = m_snapshot.slices.GetValue(i);
                m_engine.SetSliceProperty(*s.group, Property::kPosition, s.start, Strova::MakeView(L"Set Position"));
            }
            const auto [start, length] = m_engine.GetSampleRef().ref.GetTrim();
            if (Group* first = GetFirstSlice(start)) m_engine.SetSliceProperty(*first, Property::kPosition, start, WView());
            Strova::Array<Group*> outside;
            for (Group& g : m_engine.GetComponent().groups)
            {
                const s32 at = CalculateBounds(g).start;
                if (at < start || at >= start + length) outside.Push(&g);
            }
            // Never the last slice, even when the trim holds none.
            for (Group* g : outside)
                if (m_engine.GetComponent().groups.GetCount() > 1) g->Discard(true);
        }
        m_snapshot = SliceMap();
        m_listed.Clear();
        m_zoneRecord = nullptr;
    }

    Strova::Tuple<s32, s32> GetInitValue() const override { return {m_trimStart, m_trimLength}; }

    void SetValue(int start, int length) override
    {
        if (m_frames == 0) return;
        start = Limit(start, 0, static_cast<s32>(std::min<u32>(m_frames - 1, 0x7FFFFFFF)));
        length = Limit(length, 0, static_cast<s32>(std::min<u32>(m_frames - static_cast<u32>(start), 0x7FFFFFFF)));
        m_engine.GetSampleRef().SetTrim(start, length);
        const WView name = Strova::MakeView(L"Set Position");
        if (m_apply)
        {
            const SlicePoints points = m_apply(m_engine, EngineImpl::ReadSliceSettings(m_engine));
            // A grid with fewer points than slices parks the rest at the trim end, where the end of the
            // edit removes them unless a later value needs them again.
            for (u32 i = 0; i < m_listed.GetSize(); ++i)
                m_engine.SetSliceProperty(*m_listed[i], Property::kPosition,
                                          i < points.GetSize() ? points[i].frame : start + length, name);
        }
        else
        {
            for (u32 i = 0; i < m_snapshot.slices.GetSize(); ++i)
            {
                const Slice& s = m_snapshot.slices.GetValue(i);
                m_engine.SetSliceProperty(*s.group, Property::kPosition, Limit(s.start, start, start + length), name);
            }
            if (Group* first = GetFirstSlice(start)) m_engine.SetSliceProperty(*first, Property::kPosition, start, name);
        }
        Zove::Module::Notify(m_engine, 0);
        m_engine.IncrementState();
        m_engine.RequestMap();
    }

private:
    // The slice that takes the trim start: the component's first when the start lies before every snapshot
    // slice, the first snapshot slice when it starts there, else the last snapshot slice starting before it.
    Group* GetFirstSlice(s32 start) const
    {
        const u32 n = m_snapshot.slices.GetSize();
        if (n == 0 || start < m_snapshot.slices.GetValue(0).start) return m_engine.GetComponent().groups.GetFirst();
        if (start == m_snapshot.slices.GetValue(0).start) return m_snapshot.slices.GetValue(0).group.Get();
        Group* found = nullptr;
        for (u32 i = 0; i < n && m_snapshot.slices.GetValue(i).start < start; ++i)
            found = m_snapshot.slices.GetValue(i).group.Get();
        return found;
    }

    EngineImpl& m_engine;
    Strova::Reference<Zove::Component::Record, false> m_zoneRecord;
    ApplyFn m_apply = nullptr;
    s32 m_trimStart = 0, m_trimLength = 0;
    u32 m_frames = 0;
    SliceMap m_snapshot;
    Strova::Array<Group*> m_listed;
};
} // namespace

Strova::Reference<Engine::SliceTransaction, false> Engine::SliceTransaction::Create(Sampler::Group& slice, Type type)
{
    EngineImpl& engine = const_cast<EngineImpl&>(EngineOf(slice));
    return Strova::Reference<SliceTransaction, false>(
        new (Heap()) SliceTransactionImpl(engine, slice, type <= kTail ? type : kPosition));
}

Strova::Reference<Engine::TrimTransaction, false> Engine::TrimTransaction::Create(Engine& engine)
{
    return Strova::Reference<TrimTransaction, false>(new (Heap()) TrimTransactionImpl(Impl(engine)));
}
} // namespace Zirv
