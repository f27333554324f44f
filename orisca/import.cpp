/*
 * Reads instrument files and older chunks into the engine's groups and zones. OnImport tries the
 * preset class key first, then the SFZ extension, then the EXS head, and leaves the rest to
 * ImportXML. The SFZ and EXS readers parse the whole file before they clear any group, so a
 * refused file leaves the engine as it was. OnImportChunk handles chunks, and turns a kZirv chunk
 * into one slice per group, on rising keys. Ranges for a sample whose file is missing are stored
 * as zone properties, and ApplyWaitingFades corrects slice fades once the file reads.
 */
#include "orisca/engine_impl.h"
#include "orisca/sfz.h"
#include "orisca/exs.h"
#include "orisca/xml_import.h"

#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/data/compression.h"
#include "strova/data/encoder.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/file/resource_pool.h"
#include "zove/preset.h"

#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace OriscaX
{
namespace
{
using Strova::File::FileSystem;
using Strova::Detail::Heap;
// Class key of the chunk that OnImportChunk lays out as slices.
constexpr Strova::Key kZirv{"Zirv"};
// Start frame of a slice, kept in its group's settings.
constexpr Strova::Key kPosition{"Position"};
using SamplerV3::kMissingLoop;
using SamplerV3::kMissingTrim;
// The fade a slice took over a missing sample (f32 frames of its stand-in's rate).
constexpr Strova::Key kMissingFade{"MissingFade"};
constexpr float kSliceFadeSeconds = 0.015f;

// The first letter lands in the lowest byte, so "Samp" is 0x706D6153. The array bound admits only
// literals of four letters, and the u8 casts keep a negative char from spreading into the higher
// bytes.
constexpr u32 Letters(const char (&t)[5]) { return u32(u8(t[0])) | u32(u8(t[1])) << 8 | u32(u8(t[2])) << 16 | u32(u8(t[3])) << 24; }

Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

void StoreBytes(Strova::File::PropertySet& set, Strova::Key key, const void* data, u32 size)
{
    // Neither type nor byte order is recorded with the bytes; whoever reads the key must know the
    // layout.
    Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(static_cast<const u8*>(data), size));
    set.OnStoreObject(BytesAt(key), Strova::Reference<Strova::Object>(new (Heap()) Strova::File::ByteArray(std::move(bytes))));
}

// A signed 32-bit value of a property set; a shorter one reads its bytes, an absent one the
// fallback.
s32 ReadS32(const Strova::File::PropertySet& set, Strova::Key key, s32 fallback)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(BytesAt(key), found);
    if (!found || !found->IsKindOf(Strova::File::ByteArray::kObjectType)) return fallback;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.Empty()) return fallback;
    // Starts at zero so that a short value is widened without a sign: the single byte 0xFF reads
    // as 255, not -1. Of a longer value only the first four bytes count.
    u32 v = 0;
    std::memcpy(&v, bytes.GetData(), bytes.GetSize() < 4 ? bytes.GetSize() : 4);
    return s32(v);
}

// The product's file system; without a product (tests, tools) the engine's own.
FileSystem& ProductFiles(const EngineImpl& engine)
{
    return Quib::Library::Get() ? Tessaline::GetFileSystem()
                                : engine.GetTopNetwork().GetResourcePool().GetFileSystem();
}

// Search paths for the instrument's folder and every folder above it, the file's own folder
// asked first, its parents nearest first.
class SearchPaths
{
public:
    SearchPaths(const FileSystem::Lock& lock, Strova::File::WView path)
    {
        std::vector<Strova::Array<wchar_t>> folders;
        // For "/a/b/i.sfz" the folders gathered are "/a/b/", "/a/" and "/". Each step drops the
        // trailing slash and splits again.
        Strova::File::WView folder = Strova::File::SplitFilename(path).Get<0>();
        while (folder.size > 0)
        {
            folders.emplace_back(folder);
            // The root is its slash alone; there is nothing above it.
            if (folder.size == 1) break;
            const Strova::File::WView up = Strova::File::WView(folder.data, folder.size - 1);
            folder = Strova::File::SplitFilename(up).Get<0>();
        }
        // The newest locator is asked first.
        for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        {
            Strova::Reference<FileSystem::Locator> locator = Strova::File::CreateSearchPath(f->GetView(), Strova::Key());
            m_scopes.push_back(std::make_unique<FileSystem::ScopedLocator>(lock, *locator, true));
        }
    }

private:
    std::vector<std::unique_ptr<FileSystem::ScopedLocator>> m_scopes;
};

} // namespace

void StorePendingRange(Strova::File::PropertySet& set, Strova::Key key, s32 start, s32 length)
{
    // Start first, then length: 100 frames from frame 50 are stored as 50, 100. ReadS32 on such a
    // key would give the start alone.
    const s32 pair[2] = {start, length};
    StoreBytes(set, key, pair, 8);
}

bool EngineImpl::ImportPresetFile(Strova::File::InStream& stream)
{
    u8 header[16];
    // The header is only stepped over; OnImport has already checked the class key.
    if (stream.Read(header, 16) != 16) return false;
    s32 length = 0;
    if (stream.Read(&length, 4) != 4) return false;
    // The length is the file's claim: it must fit what the file still holds.
    if (length <= 0 || Strova::u64(length) > stream.remaining) return false;
    Strova::Array<u8> block;
    // Sized only after the check above, so a short file that claims two billion bytes is refused
    // before memory is taken for them.
    block.SetSize(u32(length));
    if (stream.Read(block.GetData(), u32(length)) != u32(length)) return false;
    Strova::Array<u8> payload;
    if (!Strova::Data::Decompress(*Strova::Data::kLZO, block.GetView(), payload)) return false;
    Strova::Data::Decoder decoder(payload.GetView());
    return ImportPreset(decoder);
}

bool EngineImpl::ImportSFZ(WView path, Strova::File::InStream& stream, Strova::Array<wchar_t>& error)
{
    // A file that cannot be opened is no instrument.
    if (!stream.file->Status()) return false;
    const SFZ sfz(path, stream, GetTopNetwork().GetResourcePool().GetFileSystem());
    // Text without a region is no instrument: refused before anything is cleared, so the
    // engine keeps what it had.
    if (!sfz.HasRegion()) return false;
    // Nor is one whose samples are there but none of them readable: it would only replace what
    // the engine had with silence. The first unreadable sample is named. Samples that are only
    // missing are another matter: they can be located later.
    const DSP::Sample* unreadable = nullptr;
    bool readable = false;
    // One loaded sample is enough to import. With none loaded, a single load failure refuses the
    // file, while samples that are all merely missing let it through.
    for (u32 g = 0; g < sfz.GetNumGroup() && !readable; ++g)
        for (const SFZ::Zone& zone : sfz.GetGroup(g).zones)
        {
            if (zone.sample->IsLoaded())
            {
                readable = true;
                break;
            }
            if (!unreadable && zone.sample->GetLoadFailure()) unreadable = zone.sample.Get();
        }
    if (!readable && unreadable)
    {
        // The message reads like "kick.wav: reason", without the folder.
        error = Strova::Array<wchar_t>(Strova::File::SplitFilename(unreadable->GetName().GetView()).Get<1>());
        error.Push(Strova::MakeView(L": "));
        const char* why = unreadable->GetLoadFailure();
        error.Push(Strova::ToWString(Strova::ArrayViewOfType<const char>(why, u32(std::strlen(why)))).GetView());
        return false;
    }
    // Past the last refusal: from here on the old groups are gone.
    SamplerV3::ClearGroups(*component);
    component->SetPolyphony(u16(sfz.polyphony));
    Convert(sfz, *component);
    // The engine is left with at least one group, even if the conversion made none.
    if (component->groups.Empty()) SamplerV3::Group::Create(*component);
    ResetProperties();
    return true;
}

bool EngineImpl::ImportEXS(Strova::File::InStream& stream)
{
    const Strova::Array<u8> file = stream.ReadAll();
    EXS::Instrument exs;
    if (!EXS::Read(file.GetView(), exs)) return false;
    SamplerV3::ClearGroups(*component);
    // One group per pan value, made when its first zone turns up. The u8 cast keeps the index
    // within the table for negative pans too: -50 uses slot 206.
    SamplerV3::Group* byPan[256] = {};
    for (const EXS::Zone& z : exs.zones)
    {
        // A reference to the slot, so the group made below is remembered for later zones of the
        // same pan.
        SamplerV3::Group*& group = byPan[u8(z.pan)];
        if (!group)
        {
            group = &SamplerV3::Group::Create(*component);
            const Zove::Param::Allocation& set = group->parameters->GetStorage();
            // Pan is scaled by a hundredth: -50 becomes -0.5.
            if (set.GetCount() > 3) set.SetValueMT(3, float(z.pan) * 0.01f);
        }
        auto& sample = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(exs.samples[z.sampleIndex]));
        SamplerV3::Zone& zone = SamplerV3::Zone::Create(*group, sample);
        const auto edit = zone.Begin();
        SetRootKey(zone, z.rootKey);
        SetKeyVelRange(zone, z.lowKey, z.keyCount, z.lowVelocity, z.velocityCount);
        zone.EnableLoop(z.loop);
        zone.SetLoopXFade(float(z.loopCrossfade));
        // A sample still waiting for its file cannot take the ranges yet, so they are kept with
        // the zone instead.
        if (SamplerV3::WaitsForFile(sample))
        {
            StorePendingRange(zone.properties, kMissingTrim, z.start, z.length);
            StorePendingRange(zone.properties, kMissingLoop, z.loopStart, z.loopLength);
        }
        else
        {
            zone.SetTrim(SamplerV3::FrameRange{z.start, z.length});
            zone.SetLoop(SamplerV3::FrameRange{z.loopStart, z.loopLength});
        }
    }
    if (component->groups.Empty()) SamplerV3::Group::Create(*component);
    ResetProperties();
    return true;
}

bool EngineImpl::OnImport(WView path, Strova::Array<wchar_t>& error)
{
    Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(path, true);
    Strova::File::InStream stream(file, u32(file->GetSize()));

    const u32 classKey = Zove::Detail::PresetFile::Check(ProductFiles(*this), path).value;
    if (classKey == Letters("Samp") || classKey == Letters("Oris")) return ImportPresetFile(stream);

    FileSystem& samples = GetTopNetwork().GetResourcePool().GetFileSystem();
    // Declared before the search paths that use it, so it is released after them.
    const FileSystem::Lock lock(samples);
    const SearchPaths searchPaths(lock, path);
    // Every reader is one undo step.
    Zove::Transaction transaction(*this, Strova::MakeView(L"Import"));
    if (Strova::File::CheckExtension(path, Strova::MakeView(kSFZ)))
    {
        GetUsage().LogEvent(Strova::ArrayViewOfType<const char>("sfz"));
        return ImportSFZ(path, stream, error);
    }
    {
        Strova::File::InStreamScope scope(stream);
        u8 head[20];
        const u32 got = stream.Read(head, 20);
        // A shorter file would leave part of head unset, so it is never tested as EXS.
        if (got == 20 && EXS::IsEXS(Strova::ArrayViewOfType<const u8>(head, 20)))
        {
            GetUsage().LogEvent(Strova::ArrayViewOfType<const char>("exs"));
            // The probe used 20 bytes. Position and remaining must both go back, or a file of 1000
            // bytes would be read from byte 20 with 980 left.
            file->SetPosition(0);
            stream.remaining = u32(file->GetSize());
            // A false return comes before any group is cleared, so the XML reader can still try
            // the file.
            if (ImportEXS(stream)) return true;
        }
    }
    return ImportXML(GetOwnAccess(), stream);
}

bool EngineImpl::OnImportChunk(Strova::Key classKey, u32 version, Strova::Data::Decoder& decoder, bool session,
                               Strova::Array<wchar_t>& error)
{
    // An older preset file: the preset reader hands on its payload's body and version as a chunk
    // of the older class.
    if (classKey.value == Letters("Samp") || classKey.value == Letters("Oris"))
    {
        // Puts size and version back in front of the body, in the order ImportPreset is given
        // them. The size counts the body alone: 100 bytes make a payload of 108.
        const u32 size = decoder.GetRemaining();
        Strova::Array<u8> payload;
        Strova::Data::Encoder encoder(payload);
        encoder.Append(size);
        encoder.Append(version);
        encoder.Append(decoder.GetCursor(), size);
        Strova::Data::Decoder whole(payload.GetView());
        if (!ImportPreset(whole)) return false;
        // ImportPreset read from the copy, so the caller's decoder has to be moved past the body
        // here.
        decoder.Skip(size);
        return true;
    }
    if (classKey != kZirv) return Tessaline::Engine::Module::OnImportChunk(classKey, version, decoder, session, error);
    // A copy of the decoder's state: OnDecodeChunk moves the decoder on, and the base class must
    // read the chunk from its start.
    const Strova::Data::Decoder start = decoder;
    auto base = [&]() {
        decoder = start;
        return Tessaline::Engine::Module::OnImportChunk(classKey, version, decoder, session, error);
    };
    if (!OnDecodeChunk(version, decoder, session, error)) return base();
    const s32 rootKey = ReadS32(propertySet->GetSet(), kPadRootKey, kDefaultPadRootKey);
    const u8 low = u8(rootKey);
    // The pad root key is written back as one byte, whatever width it was read in.
    StoreBytes(propertySet->GetSet(), kPadRootKey, &low, 1);

    SamplerV3::Group* group = component->groups.GetFirst();
    if (!group) return true;
    // Without a zone in the first group there is no sample to slice.
    if (group->zones.Empty()) return base();
    // The slices share the first group's sample: a later group without a zone gets one made from
    // it.
    Strova::Reference<DSP::Sample, false> sample(group->zones.GetFirst()->sample);
    const float fade = sample->GetSampleRate() * kSliceFadeSeconds;
    // Keys rise by one per group: with root key 36, the third slice sits on key 38.
    s32 key = rootKey;
    for (u32 n = 1; group; ++n, ++key)
    {
        SamplerV3::Zone& zone = group->zones.Empty() ? SamplerV3::Zone::Create(*group, *sample) : *group->zones.GetFirst();
        Strova::Array<wchar_t> label(Strova::MakeView(L"Slice "));
        label.Push(Strova::ToWString(n, 2).GetView());
        SamplerV3::SetLabel(*group, label.GetView());
        const auto edit = zone.Begin();
        SetKeyVelRange(zone, key, 1, 0, 128);
        SetRootKey(zone, key);
        SamplerV3::Group* next = group->GetNext();
        const s32 begin = ReadS32(group->settings->GetSet(), kPosition, 0);
        // A missing file takes no trim and its length is not known yet: the slice waits, the last
        // one as a range open at its end.
        const bool waits = SamplerV3::WaitsForFile(*sample);
        // A slice ends where the next begins. Positions 0 and 1000 in a sample of 5000 frames give
        // trims of 1000 and 4000 frames.
        const s32 end = next    ? ReadS32(next->settings->GetSet(), kPosition, 0)
                        : waits ? INT32_MAX
                                : s32(sample->GetFrameCount());
        // Subtracted unsigned, because positions come from the chunk and a signed difference could
        // overflow.
        const SamplerV3::FrameRange trim{begin, s32(u32(end) - u32(begin))};
        if (waits)
        {
            StorePendingRange(zone.properties, kMissingTrim, trim.start, trim.length);
            // Records the fade set below, so ApplyWaitingFades can tell whether it was changed in
            // the meantime.
            StoreBytes(zone.properties, kMissingFade, &fade, 4);
        }
        else
            zone.SetTrim(trim);
        zone.SetFadeOut(fade);
        group = next;
    }
    return true;
}

void EngineImpl::OnRelocateResources(const Relocation& map)
{
    Engine::OnRelocateResources(map);
    // Runs after the base class has applied the map, since that is when a waiting sample may have
    // its file.
    ApplyWaitingFades();
}

bool EngineImpl::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error)
{
    const bool read = Engine::OnDecodeChunk(version, decoder, session, error);
    // Runs whether or not the read succeeded; the result is passed on unchanged.
    ApplyWaitingFades();
    return read;
}

// 15 ms of the file once it reads; a fade changed since the import stays as it was set.
void EngineImpl::ApplyWaitingFades()
{
    for (SamplerV3::Group& group : component->groups)
        for (SamplerV3::Zone& zone : group.zones)
        {
            Strova::Object* found = nullptr;
            zone.properties.OnQueryObject(BytesAt(kMissingFade), found);
            if (!found || SamplerV3::WaitsForFile(*zone.sample)) continue;
            // ReadS32 serves only to fetch the four stored bytes, which are then taken as the
            // float they were.
            const float set = std::bit_cast<float>(ReadS32(zone.properties, kMissingFade, 0));
            // Removed whether or not the fade still matches, so each zone is corrected at most
            // once.
            zone.properties.OnRemoveObject(BytesAt(kMissingFade));
            if (zone.GetFadeOut() == set) zone.SetFadeOut(zone.sample->GetSampleRate() * kSliceFadeSeconds);
        }
}
} // namespace OriscaX
