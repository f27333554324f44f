/*
 * Builds the note map that turns key and group events into slice voices. OnCreateMap refreshes the
 * drum map's elements and the slice map, then picks a map type through a table of CreateMap
 * instances. The AbstractMap base first settles which sample the zones read, the engine's own or a
 * REX loop's half-tempo decode, and CreateZone relies on the resulting source and scale. Decodes
 * and slices rendered with a tail are kept in the engine's derivedSamples, so a later map can
 * reuse them. When an event arrives, the audition and key maps just look up an entry, choke voices
 * and start one.
 */
#include "zirv/maps.h"

#include "engine/rex_loader.h"
#include "strova/core/binder.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/system/files/file.h"
#include "zirv/phrase_player.h"
#include "zove/core_network.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zirv
{
namespace
{
using Strova::Detail::Heap;
// Frame positions scaled for a half-tempo decode, kept within what a sample can hold.
s32 Scaled(u32 scale, s32 frames)
{
    // The product needs 64 bits: at scale 2, 1,610,612,736 frames become 3,221,225,472, which the
    // clamp brings down to 2,147,483,647.
    const Strova::s64 v = Strova::s64(scale) * frames;
    return static_cast<s32>(std::clamp<Strova::s64>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

Sampler::Trigger MakeTrigger(float velocity)
{
    Sampler::Trigger trigger;
    trigger.pitch = 0.0f;
    trigger.gain = 1.0f;
    trigger.pan = 0.0f;
    trigger.velocity = velocity;
    trigger.note = 0.0f;
    trigger.unison = 0.0f;
    return trigger;
}
} // namespace

// ---- the base and its zones ----

bool EngineImpl::NullMap::CheckOwnership(const DSP::Sample* sample)
{
    return sample == Strova::Detail::NullInstance<DSP::Sample>::instance;
}

EngineImpl::AbstractMap::Zone::Zone(Group& slice, const DSP::Sample& sample, u32 scale, s32 start, s32 length, float fade,
                                    const Slice::Loop& loop)
    : ref(sample), group(&slice)
{
    const u32 flags = loop.Get<0>();
    ref.SetTrim(Scaled(scale, start), Scaled(scale, length));
    // The fade is not scaled, because CreateZone works it out from the source's own sample rate.
    ref.SetFadeOut(fade);
    ref.EnableLoop(flags & 1u);
    ref.SetLoop(Scaled(scale, loop.Get<1>()), Scaled(scale, loop.Get<2>()));
    ref.SetLoopMode(flags & 2u, flags & 4u);
}

EngineImpl::AbstractMap::AbstractMap(EngineImpl& owner, u8 flags) : Sampler::Map(flags), engine(owner), source(&owner.GetSample())
{
    const DSP::Sample& sample = owner.GetSample();
    if (!IsREX(sample)) return;
    // A decode is keyed by its path, with 0xFFFFFFFF where the key of a tail sample has its start
    // and length.
    const DerivedKey key(PathKey(sample), 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f);
    if (const auto* cached = owner.derivedSamples.SearchValue(key))
    {
        source = cached->Get();
        scale = 2;
        return;
    }
    const Strova::Array<wchar_t>& path = sample.GetName();
    const WView name = Strova::File::SplitFilename(path.GetView()).Get<1>();
    Strova::Reference<DSP::Sample, false> decode(new (Heap()) TemporarySample(Strova::Array<wchar_t>(name), 1.0f, 0, 0));
    bool decoded = false;
    try
    {
        Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(path.GetView(), false);
        if (file->Status())
        {
            Strova::File::InStream stream(file, file->GetSize());
            decoded = Tessaline::Engine::Detail::LoadREX(stream, *decode, 2);
        }
    }
    catch (...)
    {
        // An exception counts as a failed decode, so source and scale keep their initial values,
        // the engine's sample and 1.
        decoded = false;
    }
    if (!decoded)
    {
        // A loop whose file has moved or no longer decodes still plays, from its own frames.
        Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogWarning, "Zirv: no half-tempo decode of",
                                     path.GetView());
        return;
    }
    // The cache must hold the decode before this constructor ends: source is a raw pointer and
    // does not keep the sample alive.
    owner.derivedSamples.Insert(key, decode);
    source = decode.Get();
    scale = 2;
}

bool EngineImpl::AbstractMap::CheckOwnership(const DSP::Sample* sample)
{
    // The cache itself holds one reference, so a derived sample counts as owned only while
    // something else retains it too. Samples outside the cache answer false.
    for (const auto& item : engine.derivedSamples)
        if (item.value.Get() == sample) return sample->GetRetainCount() > 1;
    return false;
}

EngineImpl::AbstractMap::ZoneRef EngineImpl::AbstractMap::CreateZone(const Slice& slice)
{
    Group& group = *slice.group;
    Slice::Loop loop = slice.loop;
    // Without a loop range of its own, the slice loops over its full length. Only the local copy
    // of the loop is changed.
    if (!(loop.Get<0>() & (1u << kLoopRange)))
    {
        loop.Get<1>() = slice.start;
        loop.Get<2>() = slice.length;
    }
    const DSP::Sample& from = *source;
    // The count is tested first because a main page may have no second value. A slice with that
    // value set gets no rendered tail and takes the plain zone at the end.
    const bool reverse = group.GetMainPage().count > 1 && group.GetMainPage().values[1].AsUnsigned() != 0;
    if ((slice.flags & kSliceHasTail) && !reverse)
    {
        const s32 s = Scaled(scale, slice.start);
        const s32 n = Scaled(scale, slice.length);
        // The key holds what shapes the result, so a moved slice or a new tail length gets a new
        // sample while an unchanged one is found again.
        const DerivedKey key(SourceKey(from), static_cast<u32>(s), static_cast<u32>(n), slice.tailLength);
        const DSP::Sample* tail = nullptr;
        if (const auto* cached = engine.derivedSamples.SearchValue(key))
            tail = cached->Get();
        else
        {
            // The tail length is in milliseconds and capped at three quarters of the slice. At
            // 44100 Hz, 100 ms is 4410 frames, but a slice of 4000 frames allows 3000.
            const double want = std::min(0.001 * from.GetSampleRate() * double(slice.tailLength), 0.75 * double(n));
            // A negative value must not reach the cast to unsigned, so it becomes an empty tail.
            const u32 t = want > 0.0 ? static_cast<u32>(want) : 0u;
            const u32 frames = static_cast<u32>(n) + t;
            Strova::Reference<DSP::Sample, false> made(
                new (Heap()) TemporarySample(Strova::Array<wchar_t>(), from.GetSampleRate(), from.GetChannelCount(), frames));
            // A sample too large to allocate is left at one silent frame: no tail then.
            if (made->GetFrameCount() == frames && n > 0)
            {
                const s32 last = static_cast<s32>(from.GetFrameCount());
                for (u32 ch = 0; ch < from.GetChannelCount(); ++ch)
                {
                    const float* in = from.GetChannel(ch);
                    float* out = made->GetChannel(ch);
                    // Frames outside the source read as silence, so a slice that reaches past
                    // either end still renders. The 64-bit index keeps the sums from overflowing.
                    auto at = [&](Strova::s64 i) { return i >= 0 && i < last ? in[i] : 0.0f; };
                    for (s32 i = 0; i < n; ++i)
                        out[i] = at(Strova::s64(s) + i);
                    for (u32 j = 0; j < t; ++j)
                    {
                        // The gain falls as a square: a tail of 4 frames gets 1, 0.5625, 0.25 and
                        // 0.0625.
                        const float g = 1.0f - float(j) / float(t);
                        // The tail is the slice's end played backwards, starting with a repeat of
                        // its last frame so that the join has no jump. The cap of three quarters
                        // keeps these reads inside the slice.
                        out[u32(n) + j] = g * g * at(Strova::s64(s) + n - 1 - j);
                    }
                }
                engine.derivedSamples.Insert(key, made);
                tail = made.Get();
            }
        }
        if (tail)
        {
            // The rendered sample begins at the slice's first frame, so the loop start becomes
            // relative to it: slice start 1000 and loop start 1200 give 200.
            loop.Get<1>() -= slice.start;
            // The Zone constructor scales the length again, hence the division: at scale 2, 7000
            // frames go in as 3500. The fade is 0 because the tail already fades out.
            return ZoneRef(new (Heap()) Zone(group, *tail, scale, 0, static_cast<s32>(tail->GetFrameCount() / scale), 0.0f, loop));
        }
    }
    return ZoneRef(new (Heap()) Zone(group, from, scale, slice.start, slice.length,
                                     slice.fadeOut * 0.001f * from.GetSampleRate(), loop));
}

void EngineImpl::AbstractMap::StartSlice(Zone& zone, u16 id, float velocity, bool lastPlayed)
{
    Sampler::GroupImpl& group = GroupOf(zone);
    Zove::Core::Access& access = engine.Access();
    // Choking has to come before CreateVoice, or it would reach the new voice as well.
    group.ChokeVoices(access);
    group.CreateVoice(access, id, zone.ref, MakeTrigger(velocity));
    if (lastPlayed) engine.SetLastPlayedRt(&group);
}

// ---- the audition map and the key map ----

template <bool kChoke>
EngineImpl::Map<kChoke>::Map(EngineImpl& owner, const SliceMap& slices) : AbstractMap(owner, 0)
{
    for (const auto& item : slices.slices)
    {
        const Slice& slice = item.value;
        // A disabled slice gets no entry, so neither a key nor a trigger command for its group
        // starts it.
        if (!(slice.flags & kSliceEnabled)) continue;
        Entry entry;
        // List 0 is never filled, so a slice without a choke group silences only its own voices.
        // The entry points into this map's own array and is valid only as long as the map stays in
        // place.
        entry.choke = &chokeLists[0];
        if constexpr (kChoke)
            if (slice.chokeGroup >= 1 && slice.chokeGroup <= 8)
            {
                chokeLists[slice.chokeGroup].Push(slice.group.Get());
                // The entry points to the list and not to its contents, so it also sees slices of
                // the same choke group that are added later in this loop.
                entry.choke = &chokeLists[slice.chokeGroup];
            }
        entry.zone = CreateZone(slice);
        entries.Insert(slice.note, std::move(entry));
    }
}

template <bool kChoke> void EngineImpl::Map<kChoke>::Trigger(Entry& entry, const Zove::ControlEvent& event)
{
    Zove::Core::Access& access = this->engine.Access();
    this->GroupOf(*entry.zone).ChokeVoices(access);
    if constexpr (kChoke)
        for (Group* g : *entry.choke)
            static_cast<Sampler::GroupImpl*>(g)->ChokeVoices(access);
    // The start comes last because the choke list contains the slice's own group too.
    this->StartSlice(*entry.zone, event.noteId, event.value);
}

template <bool kChoke> void EngineImpl::Map<kChoke>::OnTriggerGroup(Group& group, const Zove::ControlEvent& event)
{
    // Entries are sorted by note, not by group, so a group command walks them and stops at the
    // first match.
    for (auto& item : entries)
        if (item.value.zone->group.GetObject() == &group)
        {
            Trigger(item.value, event);
            return;
        }
}

template <bool kChoke> void EngineImpl::Map<kChoke>::OnReleaseGroup(Group& group, const Zove::ControlEvent&)
{
    // This needs no entry, so voices of a group that this map does not list are released as well.
    static_cast<Sampler::GroupImpl&>(group).ReleaseVoices(this->engine.Access());
}

template <bool kLearned, bool kChoke>
typename EngineImpl::TriggerMap<kLearned, kChoke>::Entry* EngineImpl::TriggerMap<kLearned, kChoke>::Find(u16 note)
{
    auto& entries = this->entries;
    if constexpr (kLearned)
        return entries.SearchValue(note);
    else
    {
        if (entries.Empty()) return nullptr;
        // The difference wraps in 16 bits, so one comparison covers both ends: with a first key of
        // 36, note 38 gives index 2 and note 35 gives 65535, which fails the test. This holds only
        // while the keys have no gaps.
        const u16 index = static_cast<u16>(note - entries.GetKey(0));
        return index < entries.GetSize() ? &entries.GetValue(index) : nullptr;
    }
}

template <bool kLearned, bool kChoke>
void EngineImpl::TriggerMap<kLearned, kChoke>::OnNoteOn(Sampler::GroupList, const Zove::ControlEvent& event)
{
    if (Entry* entry = Find(event.number)) this->Trigger(*entry, event);
}

template <bool kLearned, bool kChoke>
void EngineImpl::TriggerMap<kLearned, kChoke>::OnNoteOff(Sampler::GroupList, const Zove::ControlEvent& event)
{
    if (Entry* entry = Find(event.number)) this->GroupOf(*entry->zone).ReleaseVoices(this->engine.Access());
}

// ---- choosing the map ----

template <bool kPlay, bool kPause, bool kPhrase, bool kRing, bool kLearned, bool kChoke, bool kLoops>
Sampler::Map* EngineImpl::CreateMap(EngineImpl& engine, const SliceMap& slices)
{
    Sampler::Map* map = nullptr;
    // The order of the tests decides: play with pause gives the audition map, play alone comes
    // next, and ring is tested before phrase, so it wins when both are set.
    if constexpr (kPlay && kPause)
        map = new (Heap()) Map<kChoke>(engine, slices);
    else if constexpr (kPlay)
        map = new (Heap()) Player<false, false, kLoops>(engine, slices);
    else if constexpr (kRing)
        map = new (Heap()) Player<true, true, kLoops>(engine, slices);
    else if constexpr (kPhrase)
        map = new (Heap()) Player<true, false, kLoops>(engine, slices);
    else
        map = new (Heap()) TriggerMap<kLearned, kChoke>(engine, slices);
    return map;
}

template <bool... kFlags> struct EngineImpl::CreateMapBinder
{
    static Sampler::Map* Call(EngineImpl& engine, const SliceMap& slices) { return CreateMap<kFlags...>(engine, slices); }
};

Sampler::Map* EngineImpl::OnCreateMap()
{
    Sampler::ComponentImpl& c = GetComponent();
    const u32 count = c.groups.GetCount();
    elements.SetSize(count);
    keyRange[0] = GetRootKey();
    // The drum map counts in one byte: a larger slicer shows its first 255 keys.
    keyRange[1] = static_cast<u8>(std::min<u32>(count, 255));
    u32 number = 1;
    bool focused = false;
    for (Group& g : c.groups)
    {
        Element& element = elements[number - 1];
        element.group = Strova::Key(u32(g.id));
        element.name = Strova::Array<wchar_t>(Strova::MakeView(L"Slice "));
        element.name.Push(Strova::ToWString(number, 2).GetView());
        element.component = g.parameters.Get();
        focused = focused || element.group == focus;
        ++number;
    }
    // The focus moves only when its group is gone, and after the loop, so that listeners notified
    // by SetFocus find the elements complete. The count guards elements[0] in an engine without
    // groups.
    if (!focused && count) SetFocus(elements[0].group);

    // The slice map and its stamp are renewed even during note learning, when no slice plays.
    // After the swap, fresh holds the previous map until this function returns.
    SliceMap fresh = BuildSliceMap(*this);
    std::swap(fresh, sliceMap);
    sliceMapStamp = Stamp(*this);

    Sampler::Map* map = nullptr;
    if (IsNoteLearning())
        map = new (Heap()) NullMap();
    else
    {
        const u32 mode = GetMode();
        // The index has seven bits for the seven template flags, so it stays within 0 to 127. Mode
        // 0x5 with slice flags 0x43 gives 0x05 | 0x30 | 0x40 = 0x75.
        const u32 index = (mode & 0xF) | ((sliceMap.flags << 4) & 0x30) | (sliceMap.flags & 0x40);
        map = Strova::Detail::TBinder<CreateMapBinder, 7>::kFunctions[index](*this, sliceMap);
    }
    c.RegisterMap(*map);
    return map;
}
} // namespace Zirv
