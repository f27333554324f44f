/*
 * Builds the slice map the players and exports work from: one entry for each group, with its
 * bounds, flags, loop and key. A first pass reads the groups' properties and collects the learned
 * notes. A second hands out the remaining keys, either upwards from the root key or in runs that
 * start at the learned notes. The key pass needs the finished first pass, since one learned note
 * anywhere changes how all the others are numbered.
 */
#include "zirv/engine_impl.h"

#include <algorithm>
#include <limits>

namespace Zirv
{
namespace
{
// Black keys by key modulo 12.
constexpr u32 kBlackKeys = 0x54A;

u32 NextNote(u32& k) { return k++; }
u32 NextWhiteNote(u32& k)
{
    const u32 note = k;
    // From 60 the next key, 61, is black, so k moves to 62; from 64 it moves to 65. Black keys
    // never adjoin, so a step of 2 is enough.
    k += ((kBlackKeys >> ((k + 1) % 12)) & 1u) ? 2 : 1;
    return note;
}
} // namespace

SliceMap EngineImpl::BuildSliceMap(const EngineImpl& engine)
{
    SliceMap map;
    const DSP::Sample& sample = engine.GetSample();
    map.sampleFrames = sample.GetFrameCount();
    const auto [trimStart, trimLength] = engine.GetSampleRef().ref.GetTrim();
    map.trimStart = trimStart;
    map.trimLength = trimLength;

    Strova::Sequence<u16, const Group*> learned;
    u16 index = 0;
    for (const Group& group : engine.GetComponent().groups)
    {
        const Strova::File::PropertySet& set = SetOf(group);
        const Bounds bounds = CalculateBounds(group);
        Slice& slice = map.slices.Insert(bounds.start);
        slice.group = const_cast<Group*>(&group);
        slice.index = index++;
        slice.start = bounds.start;
        slice.length = bounds.length;
        slice.naturalLength = bounds.span;
        if (slice.length != slice.naturalLength) slice.flags |= kSliceHasLength;

        if (ReadProperty<u32>(set, Property::kProperties, kSlicePropertiesDefault) & 1u) slice.flags |= kSliceEnabled;
        if (s32 note = 0; TryReadProperty(set, Property::kNote, note))
        {
            slice.note = static_cast<u16>(note);
            learned.Insert(slice.note, &group);
            slice.flags |= kSliceHasNote;
        }
        slice.shift = ReadProperty<s32>(set, Property::kShift, 0);
        if (slice.shift != 0) slice.flags |= kSliceHasShift;
        if (ReadProperty<u32>(set, Property::kTail, engine.tailDefault) != 0)
        {
            slice.flags |= kSliceHasTail;
            slice.tailLength = ReadProperty<float>(set, Property::kTailLength, 125.0f);
            slice.fadeOut = 15.0f;
        }
        else
            slice.fadeOut = ReadProperty<float>(set, Property::kFadeOut, 15.0f);

        LoopProperty loop = ReadProperty<LoopProperty>(set, Property::kLoop, DefaultLoop(slice.start, slice.length));
        // The length is limited first because the limit on the start depends on it. In a slice at
        // 1000 of 500 frames, a loop at 1400 of 300 is moved back to 1200.
        loop.length = std::min(std::max<s32>(1, loop.length), slice.length);
        loop.start = std::min(std::max(loop.start, slice.start), slice.start + slice.length - loop.length);
        slice.loop = Slice::Loop(loop.flags, loop.start, loop.length, loop.extra);
        if (loop.flags & 1u) slice.flags |= kSliceLoops;

        slice.chokeGroup = ReadProperty<u8>(set, Property::kChokeGroup, 0);
        if (slice.chokeGroup != 0) slice.flags |= kSliceHasChoke;
        map.flags |= slice.flags;
    }

    const bool white = engine.WhiteKeysOnly();
    u32 (*next)(u32&) = white ? &NextWhiteNote : &NextNote;
    if (!(map.flags & kSliceHasNote))
    {
        u32 k = engine.GetRootKey();
        // A disabled slice uses up no key: from root 36 with the second of three disabled, the
        // notes are 36, none, 37.
        for (auto& item : map.slices)
            item.value.note = (item.value.flags & kSliceEnabled) ? static_cast<u16>(next(k)) : Slice::kNoNote;
        map.flags = (map.flags & ~u32(kSliceHasNote)) | (white ? 1u : 0u);
        return map;
    }

    // Slices in list order, so that runs follow the group list from a learned slice.
    Strova::Array<Slice*> ordered;
    // These pointers reach into map.slices, so nothing may be inserted there from here on.
    ordered.SetSize(map.slices.GetSize());
    for (auto& item : map.slices)
        ordered[item.value.index] = &item.value;
    for (const auto& item : learned)
    {
        Slice* first = nullptr;
        for (Slice* s : ordered)
            if (s->group.GetObject() == item.value) first = s;
        if (!first) continue;
        u32 k = item.key;
        first->note = static_cast<u16>(next(k));
        for (u32 i = first->index + 1u; i < ordered.GetSize(); ++i)
        {
            Slice& s = *ordered[i];
            // The run ends at a slice that has a note or when the next key is itself learned. With
            // 60 and 62 learned, the slice after 60 gets 61 and any further one before 62 stays
            // without a key. Disabled slices are stepped over.
            if (s.note != Slice::kNoNote || learned.Search(static_cast<u16>(k)) >= 0) break;
            if (s.flags & kSliceEnabled) s.note = static_cast<u16>(next(k));
        }
    }
    return map;
}
} // namespace Zirv
