#include "orisca/export_sfz.h"

#include "orisca/engine_impl.h"
#include "orisca/sfz.h"
#include "orisca/words.h"
#include "sampler_v3/group.h"
#include "strova/core/convert.h"
#include "strova/core/sequence.h"
#include "strova/data/encoder.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "zove/preset.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace OriscaX
{
namespace
{
using CView = SFZ::CView;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using Text = Strova::Array<char>;

class Writer
{
public:
    explicit Writer(Strova::Array<u8>& bytes) : m_encoder(bytes) {}

    void Line(CView text) { Strova::File::WriteLine(m_encoder, text); }
    void Opcode(SFZ::Opcode name, CView value)
    {
        Text line(SFZ::kOpcodes[name]);
        line.Push('=');
        line.Push(value);
        Line(line.GetView());
    }
    void Integer(SFZ::Opcode name, Strova::s32 value) { Opcode(name, Strova::ToCString(value).GetView()); }
    void Fixed(SFZ::Opcode name, float value, u32 decimals)
    {
        Opcode(name, Strova::ToCString(value, decimals).GetView());
    }

private:
    Strova::Data::Encoder m_encoder;
};

float At(const SamplerV3::Group::PageView& page, u32 index) { return index < page.count ? page.values[index].AsFloat() : 0.0f; }
// An envelope time from the engine's 0..1 back to seconds.
float Seconds(float normalised) { return normalised * normalised * normalised * normalised * 10.0f; }

// Silence is written as the lowest level the reader takes.
float Bounded(float db) { return std::isfinite(db) ? std::max(db, SFZ::kLowestVolume) : SFZ::kLowestVolume; }
// The decibels of a group's normalised gain.
float GroupDecibels(float gain)
{
    return Bounded(8.685785f * std::log(0.19349106f * std::exp2(3.5f * gain) - 0.19349106f));
}
// The decibels of a linear gain.
float Decibels(float gain) { return Bounded(20.0f * std::log10(gain)); }

// Whether a missing or unreadable sample's zone keeps the file's trim or loop under the key until it is found.
using SamplerV3::kMissingLoop;
using SamplerV3::kMissingTrim;
bool HasPending(const SamplerV3::Zone& zone, Strova::Key key)
{
    Strova::Object* found = nullptr;
    zone.properties.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), found);
    return found != nullptr;
}
// The trim and loop as the zone stores them: a missing or unreadable sample's are the pending ones.
SamplerV3::Detail::SampleProperties Stored(const SamplerV3::Zone& zone)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    zone.Store(encoder);
    SamplerV3::Detail::SampleProperties stored;
    if (bytes.GetSize() >= sizeof stored) std::memcpy(&stored, bytes.GetData(), sizeof stored);
    return stored;
}
// A pending range that runs to the end of a file whose length is not known yet.
bool ToTheEnd(SamplerV3::FrameRange range) { return Strova::s64(range.start) + range.length >= INT32_MAX; }

// A file name as a "sample" line carries it back to the reader: headers' brackets, "=" (after a
// blank it starts another opcode), backslashes (folder strokes there), tabs and line ends (blanks
// there), a leading "*" (after "samples/" it opens a comment) and trailing blanks become "_".
Strova::Array<wchar_t> Readable(WView name)
{
    Strova::Array<wchar_t> out(name);
    for (wchar_t& c : out)
        if (c == L'<' || c == L'>' || c == L'\\' || c < L' ' || (c == L'=' && std::wmemchr(name.data, L' ', name.size)))
            c = L'_';
    if (!out.Empty() && out[0] == L'*') out[0] = L'_';
    // The reader trims blanks off the end of a value.
    for (u32 i = out.GetSize(); i > 0 && out[i - 1] == L' '; --i)
        out[i - 1] = L'_';
    return out;
}

// Whether the file at the path holds exactly the bytes the file system gives for the source.
bool SameContent(Strova::File::FileSystem& files, const Strova::Array<wchar_t>& source, WView path)
{
    Strova::Reference<Strova::System::File> there = Strova::System::File::CreateRead(path, true);
    if (!there->Status()) return false;
    Strova::File::InStream stream;
    {
        Strova::Array<wchar_t> opened(source);
        Strova::u64 fileTime = 0;
        Strova::Key key;
        Strova::File::FileSystem::Lock lock(files);
        stream = files.Open(lock, opened, fileTime, key);
    }
    const Strova::u64 size = stream.remaining;
    if (!stream.file->Status() || size != there->GetSize()) return false;
    const Strova::Array<u8> bytes = stream.ReadAll();
    return bytes.GetSize() == size && bytes == Strova::File::Open(path);
}

// The file names in the samples folder: one per sample path, a clash numbered ("a_2.wav").
// A file already in the folder that another export left there is a clash too, unless it holds
// the very sample: copying over it would change what that export's instrument plays.
class Names
{
public:
    Names(Strova::File::FileSystem& files, WView folder) : m_files(files), m_folder(folder) {}

    const Strova::Array<wchar_t>& For(const Strova::Array<wchar_t>& source, bool copied = false)
    {
        if (const Strova::Array<wchar_t>* known = m_bySource.SearchValue(source)) return *known;
        const Strova::Array<wchar_t> readable = Readable(Strova::File::SplitFilename(source.GetView()).Get<1>());
        const WView name = readable.GetView();
        // A path that names no file (none, or one ending in a stroke) is written as the samples
        // folder itself, as often as it comes: numbering it would name a file that is not there.
        if (name.size == 0)
        {
            order.Push(source);
            return m_bySource.Insert(source, Strova::Array<wchar_t>());
        }
        Strova::Array<wchar_t> chosen(name);
        for (u32 n = 2; m_taken.Search(chosen) >= 0 || (copied && Occupied(source, chosen)); ++n)
        {
            const auto parts = Strova::File::SplitExtension(name);
            const bool dotted = parts.Get<0>().size + parts.Get<1>().size < name.size;
            chosen = Strova::Array<wchar_t>(dotted ? parts.Get<0>() : name);
            chosen.Push(L'_');
            chosen.Push(Strova::ToWString(n).GetView());
            if (dotted)
            {
                chosen.Push(L'.');
                chosen.Push(parts.Get<1>());
            }
        }
        m_taken.Insert(chosen);
        order.Push(source);
        return m_bySource.Insert(source, std::move(chosen));
    }
    const Strova::Array<wchar_t>& Of(const Strova::Array<wchar_t>& source) const { return *m_bySource.SearchValue(source); }

    // Sample paths in the order they were first named.
    Strova::Array<Strova::Array<wchar_t>> order;

private:
    bool Occupied(const Strova::Array<wchar_t>& source, const Strova::Array<wchar_t>& name) const
    {
        Strova::Array<wchar_t> target(m_folder);
        target.Push(name.GetView());
        return target != source && Strova::System::Exists(target.GetView()) && !SameContent(m_files, source, target.GetView());
    }

    Strova::File::FileSystem& m_files;
    WView m_folder;
    Strova::Sequence<Strova::Array<wchar_t>, Strova::Array<wchar_t>> m_bySource;
    Strova::Sequence<Strova::Array<wchar_t>> m_taken;
};
} // namespace

bool ExportSFZ(const SamplerV3::Component& component, Strova::File::FileSystem& files, WView path)
{
    Strova::Array<wchar_t> samplesFolder(Strova::File::SplitFilename(path).Get<0>());
    samplesFolder.Push(L"samples");
    samplesFolder.Push(Strova::File::kStroke);
    Strova::File::CreatePath(samplesFolder.GetView());
    bool ok = Strova::System::IsFolder(samplesFolder.GetView());

    Strova::Array<u8> bytes;
    Writer out(bytes);
    out.Line(SFZ::kOpcodes[SFZ::kGlobal]);
    out.Integer(SFZ::kPolyphony, component.GetPolyphony());
    out.Line("");

    Names names(files, samplesFolder.GetView());
    // Samples already in the samples folder (an export opened and exported again) keep their
    // names, so no other sample is copied over them.
    for (const SamplerV3::Group& group : component.groups)
        for (const SamplerV3::Zone& zone : group.zones)
        {
            const Strova::Array<wchar_t>& source = zone.sample->GetName();
            const auto split = Strova::File::SplitFilename(source.GetView());
            if (split.Get<0>() == samplesFolder.GetView() && Readable(split.Get<1>()) == split.Get<1>())
                names.For(source);
        }
    // Samples to copy: loaded as audio, each once.
    Strova::Sequence<Strova::Array<wchar_t>> copies;
    for (const SamplerV3::Group& group : component.groups)
    {
        if (group.zones.Empty()) continue;
        out.Line(SFZ::kOpcodes[SFZ::kGroup]);
        const SamplerV3::Group::PageView main = group.GetMainPage();
        const float pitch = At(main, 0), pan = At(main, 3);
        if (pitch != 0.0f) out.Fixed(SFZ::kTune, pitch * 100.0f, 2);
        if (const float db = GroupDecibels(At(main, 2)); db != 0.0f) out.Fixed(SFZ::kVolume, db, 2);
        if (pan != 0.0f) out.Fixed(SFZ::kPan, pan * 100.0f, 2);
        if (group.AmpEnvEnabled())
        {
            const SamplerV3::Group::PageView env = group.GetAmpEnvPage();
            const bool stages = env.count >= 6;
            out.Fixed(SFZ::kAmpegAttack, Seconds(At(env, 0)), 4);
            out.Fixed(SFZ::kAmpegHold, Seconds(At(env, 1)), 4);
            out.Fixed(SFZ::kAmpegDecay, Seconds(At(env, 2)), 4);
            if (group.SustainEnabled() && stages)
                out.Fixed(SFZ::kAmpegSustain, At(env, 3) * 100.0f, 4);
            else
                out.Opcode(SFZ::kAmpegSustain, "0");
            out.Fixed(SFZ::kAmpegRelease, Seconds(stages ? At(env, 4) : 0.0f), 4);
            // The reader takes full tracking when the line is absent.
            if (env.count >= 6 && std::nearbyint(At(env, 5) * 1e6f) != 1e6f)
                out.Fixed(SFZ::kAmpegVeltrack, At(env, 5) * 100.0f, 4);
        }
        out.Line("");

        for (const SamplerV3::Zone& zone : group.zones)
        {
            const DSP::Sample& sample = *zone.sample;
            const Strova::Array<wchar_t>& source = sample.GetName();
            Text value("samples/");
            const bool copied = !sample.missing && !source.Empty();
            Strova::EncodeUTF8(names.For(source, copied).GetView(), value);
            if (copied) copies.Insert(source);

            out.Line(SFZ::kOpcodes[SFZ::kRegion]);
            out.Opcode(SFZ::kSample, value.GetView());
            out.Integer(SFZ::kPitchKeycenter, GetRootKey(zone));
            const u32 range = GetKeyVelRange(zone);
            const Strova::s32 lowKey = range & 0xFF, keys = (range >> 8) & 0xFF;
            const Strova::s32 lowVel = (range >> 16) & 0xFF, vels = (range >> 24) & 0xFF;
            out.Integer(SFZ::kLoKey, lowKey);
            out.Integer(SFZ::kHiKey, lowKey + keys - 1);
            if (vels != 128)
            {
                out.Integer(SFZ::kLoVel, lowVel);
                out.Integer(SFZ::kHiVel, lowVel + vels - 1);
            }
            // The zone's own level and tuning, as the reader takes a region's volume and tune.
            const float db = Decibels(GetFloatProperty(zone, kZoneAmp, 1.0f));
            if (std::nearbyint(db * 100.0f) != 0.0f) out.Fixed(SFZ::kVolume, db, 2);
            const float cents = GetFloatProperty(zone, kZonePitch, 0.0f) * 100.0f;
            if (std::nearbyint(cents * 100.0f) != 0.0f) out.Fixed(SFZ::kTune, cents, 2);
            // The zone's own pan adds to its group's; a region's pan takes the place of its group's.
            if (const float own = GetFloatProperty(zone, kZonePan, 0.0f); std::fabs(own) >= 0.00005f)
                out.Fixed(SFZ::kPan, std::clamp(pan + own, -1.0f, 1.0f) * 100.0f, 2);
            SamplerV3::FrameRange trim = zone.GetTrim();
            const bool waits = SamplerV3::WaitsForFile(sample);
            const SamplerV3::Detail::SampleProperties stored = waits ? Stored(zone) : SamplerV3::Detail::SampleProperties{};
            if (waits && HasPending(zone, kMissingTrim))
            {
                trim = {stored.trimStart, stored.trimLength};
                if (trim.start != 0 || !ToTheEnd(trim)) out.Integer(SFZ::kOffset, trim.start);
                if (!ToTheEnd(trim)) out.Integer(SFZ::kEnd, trim.start + trim.length - 1);
            }
            else if (Strova::s64(trim.length) != Strova::s64(sample.GetFrameCount()))
            {
                out.Integer(SFZ::kOffset, trim.start);
                out.Integer(SFZ::kEnd, trim.start + trim.length - 1);
            }
            if (zone.LoopEnabled())
            {
                SamplerV3::FrameRange loop = zone.GetLoop();
                const bool pending = waits && HasPending(zone, kMissingLoop);
                if (pending) loop = {stored.loopStart, stored.loopLength};
                out.Integer(SFZ::kLoopStartU, loop.start);
                if (!pending || !ToTheEnd(loop)) out.Integer(SFZ::kLoopEndU, loop.start + loop.length - 1);
                out.Opcode(SFZ::kLoopMode, SFZ::kLoopModes[zone.LoopReleaseEnabled() ? 2 : 1]);
            }
            out.Line("");
        }
    }

    for (const Strova::Array<wchar_t>& source : names.order)
    {
        if (copies.Search(source) < 0) continue;
        Strova::Array<wchar_t> target(samplesFolder);
        target.Push(names.Of(source).GetView());
        // Exported again over the file it was opened from: the sample is already in place.
        if (target == source) continue;
        ok = Strova::File::Copy(files, source.GetView(), target.GetView()) && ok;
    }
    return Strova::File::Save(path, bytes.GetView()) && ok;
}

bool EngineImpl::ExportSFZ(WView path)
{
    Zove::Detail::MonolithScope monolith(GetTopNetwork().GetFileSystem(), GetFileName().GetView(), IsMonolith());
    return OriscaX::ExportSFZ(*component, GetTopNetwork().GetFileSystem(), path);
}
} // namespace OriscaX
