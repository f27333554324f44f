#include "sampler_v3/zone.h"

#include "quib/legacy_registry.h"
#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/sample_info.h"
#include "sampler_v3/undo.h"
#include "strova/data/arguments.h"
#include "strova/system/base/atomic.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

namespace SamplerV3
{
namespace
{
using Strova::Detail::Heap;
Strova::Address At(u32 key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(key)); }
ComponentImpl& Owner(const Group& group) { return static_cast<ComponentImpl&>(group.component); }

// The eight bytes {start, length} stored under the key, if present and whole.
bool ReadRange(const Strova::File::PropertySet& set, Strova::Key key, FrameRange& out)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(At(key.value), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 8) return false;
    std::memcpy(&out.start, bytes.GetData(), 4);
    std::memcpy(&out.length, bytes.GetData() + 4, 4);
    return true;
}

Strova::s32 FrameCount(u32 frames) { return static_cast<Strova::s32>(std::min<u32>(frames, 0x7FFFFFFFu)); }

// A pending range that reaches the largest frame number was left open at its end, the file's
// length being unknown: it ends where `end` does and keeps its start, which the setters' clamp
// would move to 0.
FrameRange ToEnd(FrameRange range, Strova::s32 end)
{
    if (Strova::s64(range.start) + range.length >= INT32_MAX && range.start >= 0 && range.start < end)
        range.length = end - range.start;
    return range;
}

// A zone saved while its file was missing holds the pending ranges as its own: read back over
// the file, an open end is the file's end (for the loop, the trim's).
void EndOpenRanges(Detail::SampleProperties& p, Strova::s32 frames)
{
    p.trimLength = ToEnd(FrameRange{p.trimStart, p.trimLength}, frames).length;
    const Strova::s64 trimEnd = std::min<Strova::s64>(Strova::s64(p.trimStart) + p.trimLength, frames);
    p.loopLength = ToEnd(FrameRange{p.loopStart, p.loopLength}, Strova::s32(trimEnd)).length;
}

// A fade-out or loop crossfade length in frames: one that is below zero or no finite number is
// none. The voice start divides by the fade-out, so a stored -1 would scale every frame by
// infinity.
float FadeFrames(float frames) { return frames > 0.0f && frames < std::numeric_limits<float>::infinity() ? frames : 0.0f; }
} // namespace

// ---- the base ----

Zone::Zone(Group& owner, DSP::Sample& played) : group(owner), sample(&played) {}

DSP::Integral32 Zone::GetProperty(u32 key, DSP::Integral32 def) const
{
    Strova::Object* found = nullptr;
    properties.OnQueryObject(At(key), found);
    if (!found) return def;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 4) return def;
    u32 bits;
    std::memcpy(&bits, bytes.GetData(), 4);
    return DSP::Integral32(bits);
}

void Zone::SetPropertyRaw(u32 key, DSP::Integral32 value)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(4);
    const u32 bits = value.AsUnsigned();
    std::memcpy(bytes->GetValue().GetData(), &bits, 4);
    properties.OnStoreObject(At(key), std::move(hold));
}

Zone& Zone::Create(Group& group, DSP::Sample& sample)
{
    auto* zone = new (Heap()) ZoneImpl(group, sample);
    Strova::Reference<Zone, false> hold(zone);
    Detail::SampleProperties& p = zone->sampleProperties;
    p = Detail::SampleProperties{};
    p.trimLength = static_cast<Strova::s32>(std::min<u32>(sample.GetFrameCount(), 0x7FFFFFFFu));
    const Tessaline::Lirrow::SampleInfo& info = Tessaline::Lirrow::GetSampleInfo(sample);
    if (info.loopLength != 0)
    {
        p.loopStart = info.loopStart;
        p.loopLength = info.loopLength;
        p.loopFlags = 5;
    }
    // A library loop may lie outside the sample, and the default loop has no frames: both are
    // pulled inside the trim as every later loop edit is.
    zone->ValidateLoop();
    zone->ComputePlayMode();
    zone->SetEngineData(static_cast<GroupImpl&>(group).derived.engine->Prepare(*zone));
    ComponentImpl& c = Owner(group);
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(kAddZone.value, group.id);
    {
        Zove::Component::Record record(c, Strova::MakeView(L"Add Zone"), arguments.GetView());
        group.zones.Append(*zone);
    }
    c.UpdateMap(*c.access);
    return *zone;
}

// ---- the edit record ----

ZoneImpl::Record::Record(ZoneImpl& edited, Zove::Component& component, Strova::ArrayViewOfType<const u8> arguments)
    : Zove::Component::Record(component, Strova::MakeView(L"Edit Zone"), arguments), zone(edited), stored(true)
{
}

ZoneImpl::Record::Record(ZoneImpl& edited, Zove::Component& component)
    : Zove::Component::Record(component), zone(edited), stored(false)
{
}

ZoneImpl::Record::~Record()
{
    if (!stored) return;
    zone.editRecord = nullptr;
    ComponentImpl& c = Owner(zone.group);
    c.UpdateMap(*c.access);
}

// ---- the implementation ----

ZoneImpl::ZoneImpl(Group& owner, DSP::Sample& played) : Zone(owner, played), engineData(&Strova::Detail::gNullObject)
{
    tid = Strova::System::AtomicFetchAdd(st_tidcounter, u16(1));
}

ZoneImpl::~ZoneImpl() = default;

// Walked from both ends at once: a zone just added (every zone of an import) is found at once
// instead of after all the zones before it.
u32 ZoneImpl::GetPosition() const
{
    const u32 count = group.zones.GetCount();
    const Zone* front = group.zones.GetFirst();
    const Zone* back = group.zones.GetLast();
    for (u32 i = 0; 2 * i < count; ++i)
    {
        if (front == this) return i;
        if (back == this) return count - 1 - i;
        front = front->GetNext();
        back = back->GetPrev();
    }
    return count;
}

u32 ZoneImpl::Frames() const { return sample->GetFrameCount(); }

void ZoneImpl::SetEngineData(const Strova::Object* data)
{
    engineData = const_cast<Strova::Object*>(data ? data : &Strova::Detail::gNullObject);
}

void ZoneImpl::ValidateTrim()
{
    Detail::SampleProperties& p = sampleProperties;
    const Strova::s32 frames = FrameCount(Frames());
    if (frames == 0)
    {
        p.trimStart = p.trimLength = p.loopStart = p.loopLength = 0;
        return;
    }
    p.trimLength = std::min(std::max(p.trimLength, 1), frames);
    p.trimStart = std::min(std::max(p.trimStart, 0), frames - p.trimLength);
    ValidateLoop();
}

void ZoneImpl::ValidateLoop()
{
    Detail::SampleProperties& p = sampleProperties;
    if (p.trimLength <= 0)
    {
        p.loopStart = p.trimStart;
        p.loopLength = 0;
        return;
    }
    p.loopLength = std::min(std::max(p.loopLength, 1), p.trimLength);
    p.loopStart = std::min(std::max(p.loopStart, p.trimStart), p.trimStart + p.trimLength - p.loopLength);
}

void ZoneImpl::ComputePlayMode()
{
    const Detail::SampleProperties& p = sampleProperties;
    const u32 loopOn = p.loopFlags & 1, flip = (p.loopFlags >> 1) & 1, release = (p.loopFlags >> 2) & 1;
    const u32 mode = kLoopModes[4 * loopOn + 2 * flip + (p.loopXFade > 0.0f ? 1 : 0)];
    playMode = (sample->GetChannelCount() > 1 ? 1u : 0u) | (p.fadeOut != 0.0f ? 2u : 0u) | (mode << 2) |
               ((loopOn & release) << 11);
}

ZoneImpl::AudioState ZoneImpl::GetAudioState() const
{
    return AudioState{sampleProperties, playMode, sample->GetFrameCount(), engineData.GetObject()};
}

Strova::Reference<Zone::EditRecord, false> ZoneImpl::Begin()
{
    if (editRecord) return Strova::Reference<EditRecord, false>(editRecord);
    ComponentImpl& c = Owner(group);
    if (!GetList()) return Strova::Reference<EditRecord, false>(new (Heap()) Record(*this, c));
    const Strova::Array<u8> arguments =
        Strova::Data::EncodeArguments(Strova::Key("EditZone").value, group.id, static_cast<u16>(GetPosition()));
    auto* record = new (Heap()) Record(*this, c, arguments.GetView());
    editRecord = record;
    return Strova::Reference<EditRecord, false>(record);
}

void ZoneImpl::Discard()
{
    if (!GetList()) return;
    ComponentImpl& c = Owner(group);
    const Strova::Array<u8> arguments =
        Strova::Data::EncodeArguments(Strova::Key("RemoveZone").value, group.id, static_cast<u16>(GetPosition()));
    Strova::Reference<Zone, false> keep(this);
    {
        Zove::Component::Record record(c, Strova::MakeView(L"Remove Zone"), arguments.GetView());
        Leave();
    }
    c.UpdateMap(*c.access);
}

void ZoneImpl::SetProperties(const Detail::SampleProperties& properties)
{
    const auto record = Begin();
    sampleProperties = properties;
    if (!WaitsForFile(*sample)) EndOpenRanges(sampleProperties, FrameCount(Frames()));
    ValidateTrim();
    sampleProperties.fadeOut = FadeFrames(sampleProperties.fadeOut);
    sampleProperties.loopXFade = FadeFrames(sampleProperties.loopXFade);
    ComputePlayMode();
}

void ZoneImpl::SetTrim(FrameRange trim)
{
    if (WaitsForFile(*sample)) return;
    const auto record = Begin();
    sampleProperties.trimStart = trim.start;
    sampleProperties.trimLength = std::max(trim.length, 1);
    ValidateTrim();
}

void ZoneImpl::SetLoop(FrameRange loop)
{
    if (WaitsForFile(*sample)) return;
    const auto record = Begin();
    sampleProperties.loopStart = loop.start;
    sampleProperties.loopLength = std::max(loop.length, 1);
    ValidateLoop();
}

void ZoneImpl::SetFadeOut(float amount)
{
    const auto record = Begin();
    sampleProperties.fadeOut = FadeFrames(amount);
    ComputePlayMode();
}

void ZoneImpl::EnableLoop(bool on)
{
    const auto record = Begin();
    sampleProperties.loopFlags = (sampleProperties.loopFlags & ~1u) | (on ? 1u : 0u);
    ComputePlayMode();
}

void ZoneImpl::SetLoopMode(bool flip, bool release)
{
    const auto record = Begin();
    sampleProperties.loopFlags = (sampleProperties.loopFlags & 1u) | (flip ? 2u : 0u) | (release ? 4u : 0u);
    ComputePlayMode();
}

void ZoneImpl::SetLoopXFade(float amount)
{
    const auto record = Begin();
    sampleProperties.loopXFade = FadeFrames(amount);
    ComputePlayMode();
}

void ZoneImpl::SetProperty(u32 key, DSP::Integral32 value)
{
    const auto record = Begin();
    SetPropertyRaw(key, value);
    ComponentImpl& c = Owner(group);
    c.UpdateMap(*c.access);
}

// ---- persistent form ----

namespace
{
void StoreRange(Strova::File::PropertySet& set, Strova::Key key, Strova::s32 start, Strova::s32 length)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(8);
    std::memcpy(bytes->GetValue().GetData(), &start, 4);
    std::memcpy(bytes->GetValue().GetData() + 4, &length, 4);
    set.OnStoreObject(At(key.value), std::move(hold));
}
} // namespace

void ZoneImpl::Store(Strova::Data::Encoder& encoder) const
{
    Detail::SampleProperties p = sampleProperties;
    // A missing or unreadable sample's stand-in is shorter than the file: keep the values the
    // file had.
    if (WaitsForFile(*sample))
    {
        FrameRange range;
        if (ReadRange(properties, kMissingTrim, range)) p.trimStart = range.start, p.trimLength = range.length;
        if (ReadRange(properties, kMissingLoop, range)) p.loopStart = range.start, p.loopLength = range.length;
    }
    encoder.Append(&p, sizeof p);
    u32 leftOut[2], count = 0;
    if (WaitsForFile(*sample) && DSP::Sample::AsRead::IsActive())
    {
        if (pendingAdded & 1) leftOut[count++] = kMissingTrim.value;
        if (pendingAdded & 2) leftOut[count++] = kMissingLoop.value;
    }
    Quib::ExportLegacyRegistry(properties, encoder, false, Strova::ArrayViewOfType<const u32>(leftOut, count));
}

void ZoneImpl::Restore(Strova::Data::Decoder& decoder)
{
    const auto record = Begin();
    Detail::SampleProperties p;
    if (!decoder.Read(&p, sizeof p)) return;
    sampleProperties = p;
    Quib::ImportLegacyRegistry(properties, decoder, false);
    if (!WaitsForFile(*sample)) EndOpenRanges(sampleProperties, FrameCount(Frames()));
    ValidateTrim();
    sampleProperties.fadeOut = FadeFrames(sampleProperties.fadeOut);
    sampleProperties.loopXFade = FadeFrames(sampleProperties.loopXFade);
    ComputePlayMode();
    Owner(group).UpdateMap(*Owner(group).access);
}

void ZoneImpl::Encode(Strova::Data::Encoder& encoder) const
{
    // A character beyond U+FFFF goes out as a surrogate pair, so the path still names the file.
    Strova::Data::Encode(encoder, sample->GetName());
    encoder.Append(u8(0));
    Store(encoder);
}

const DSP::Sample* Detail::ReadSample(Strova::Data::Decoder& decoder, u32 count)
{
    const Strova::Array<wchar_t> path = Strova::Data::Detail::TakeText16(decoder, count);
    decoder.Skip(1);
    if (decoder.HasFailed()) return nullptr;
    return &DSP::Sample::Retrieve(path);
}

Zone* Zone::Decode(Group& group, Strova::Data::Decoder& decoder)
{
    const DSP::Sample* sample = Detail::ReadSample(decoder, decoder.Read<u16>());
    if (!sample) return nullptr;
    auto& found = const_cast<DSP::Sample&>(*sample);
    auto& zone = static_cast<ZoneImpl&>(Create(group, found));
    // A redo adds the zone as a fresh one: everything read below goes into one edit record,
    // which gives the zone its state back after that.
    const auto record = zone.Begin();
    Detail::SampleProperties p;
    decoder.Read(&p, sizeof p);
    Quib::ImportLegacyRegistry(zone.properties, decoder, false);
    if (WaitsForFile(found))
    {
        Strova::Object *trim = nullptr, *loop = nullptr;
        zone.properties.OnQueryObject(At(kMissingTrim.value), trim);
        zone.properties.OnQueryObject(At(kMissingLoop.value), loop);
        zone.pendingAdded = u8((trim ? 0 : 1) | (loop ? 0 : 2));
        StoreRange(zone.properties, kMissingTrim, p.trimStart, p.trimLength);
        StoreRange(zone.properties, kMissingLoop, p.loopStart, p.loopLength);
    }
    zone.SetProperties(p);
    return &zone;
}

Zone& ResolveMissing(Zone& old, DSP::Sample& found)
{
    Strova::Reference<Zone, false> keep(&old);
    Zone& zone = Zone::Create(old.group, found);
    // The old zone's stored state (a missing sample's file values included), read back
    // clamped to the found sample.
    Strova::Array<u8> state;
    Strova::Data::Encoder encoder(state);
    old.Store(encoder);
    Strova::Data::Decoder decoder(state.GetView());
    zone.Restore(decoder);
    FrameRange range;
    const Strova::s32 frames = FrameCount(found.GetFrameCount());
    if (ReadRange(old.properties, kMissingTrim, range)) zone.SetTrim(ToEnd(range, frames));
    if (ReadRange(old.properties, kMissingLoop, range))
    {
        const FrameRange trim = zone.GetTrim();
        zone.SetLoop(ToEnd(range, trim.start + trim.length));
    }
    // Found as a file that does not read, the zone still waits: it keeps the values for the next find.
    if (WaitsForFile(found))
    {
        static_cast<ZoneImpl&>(zone).pendingAdded = static_cast<ZoneImpl&>(old).pendingAdded;
    }
    else
    {
        zone.properties.OnRemoveObject(At(kMissingTrim.value));
        zone.properties.OnRemoveObject(At(kMissingLoop.value));
    }
    zone.tid = old.tid;
    old.Discard();
    return zone;
}
} // namespace SamplerV3
