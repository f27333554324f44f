#include "orisca/sfz.h"

#include "dsp/exp2.h"
#include "engine/note_names.h"
#include "engine/utilities.h"
#include "orisca/words.h"
#include "sampler_v3/group.h"
#include "sampler_v3/sample_info.h"
#include "strova/core/compare.h"
#include "strova/core/debug.h"
#include "strova/core/convert.h"
#include "strova/core/sequence.h"
#include "strova/file/path.h"
#include "zove/core_network.h"
#include "zove/param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace OriscaX
{
namespace
{
using CView = SFZ::CView;
using Strova::s32;
using Strova::s64;
using Lock = Strova::File::FileSystem::Lock;

struct Range
{
    u32 begin = 0, end = 0;
};

struct Opcode
{
    CView key;
    CView value;
};
using Opcodes = Strova::Array<Opcode>;

u8 Byte(char c) { return static_cast<u8>(c); }

// The text as the cutting sees it: comments dropped, tabs and line ends made spaces.
Strova::Array<char> Prepare(const Strova::Array<u8>& bytes)
{
    const u32 n = bytes.GetSize();
    Strova::Array<char> text(n);
    for (u32 i = 0; i < n; ++i)
        text[i] = static_cast<char>(bytes[i]);
    for (u32 i = 0; i < n; ++i)
    {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/')
        {
            for (; i < n && text[i] != '\n' && text[i] != '\r'; ++i)
                text[i] = ' ';
            if (i < n) text[i] = ' ';
        }
        else if (c == '/' && i + 1 < n && text[i + 1] == '*')
        {
            u32 j = i + 2;
            while (j + 1 < n && !(text[j] == '*' && text[j + 1] == '/'))
                ++j;
            const u32 stop = j + 1 < n ? j + 2 : n;
            for (; i < stop; ++i)
                text[i] = ' ';
            --i;
        }
        else if (c == '\t' || c == '\n' || c == '\r')
            text[i] = ' ';
    }
    return text;
}

// The pieces of the range that begin at each occurrence of the header, each running to the
// next occurrence; text before the first belongs to none.
Strova::Array<Range> Splice(const Strova::Array<char>& text, Range within, CView header)
{
    Strova::Array<Range> pieces;
    if (header.size == 0 || within.end - within.begin < header.size) return pieces;
    const std::string_view all(text.GetData() + within.begin, within.end - within.begin);
    const std::string_view wanted(header.data, header.size);
    for (std::size_t at = all.find(wanted); at != std::string_view::npos; at = all.find(wanted, at + wanted.size()))
    {
        const u32 begin = within.begin + static_cast<u32>(at);
        if (!pieces.Empty()) pieces.GetLast().end = begin;
        pieces.Push(Range{begin, within.end});
    }
    return pieces;
}

// Visits the opcodes of a piece in text order: each "=" starts an opcode at the space before
// its key, so a value runs up to the space before the next key and may hold spaces.
template <class Fn> void ForEachOpcode(const Strova::Array<char>& spaced, Range piece, Fn&& visit)
{
    const char* s = spaced.GetData();
    auto emit = [&](u32 from, u32 to)
    {
        u32 cut = from;
        while (cut < to && s[cut] != '<')
            ++cut;
        to = cut;
        while (from < to && Byte(s[from]) <= 0x20)
            ++from;
        while (to > from && Byte(s[to - 1]) <= 0x20)
            --to;
        const char* equals = static_cast<const char*>(std::memchr(s + from, '=', to - from));
        if (!equals || from == to) return;
        const u32 e = static_cast<u32>(equals - s);
        visit(CView(s + from, e - from), CView(s + e + 1, to - e - 1));
    };
    bool started = false;
    u32 previous = piece.begin;
    u32 lastSpace = piece.begin;
    bool spaceSeen = false;
    for (u32 i = piece.begin; i < piece.end; ++i)
    {
        if (s[i] == ' ')
        {
            lastSpace = i;
            spaceSeen = true;
            continue;
        }
        if (s[i] != '=') continue;
        u32 position = spaceSeen ? lastSpace : piece.begin;
        if (i + 1 < piece.end && s[i + 1] == ' ') position = i + 1;
        if (started) emit(previous, position);
        started = true;
        previous = position;
    }
    if (started) emit(previous, piece.end);
}

bool SameKey(CView key, CView name)
{
    if (key.size != name.size) return false;
    for (u32 i = 0; i < key.size; ++i)
        if (Strova::Detail::kLowerCase[Byte(key[i])] != Byte(name[i])) return false;
    return true;
}

void SplitOpcodes(const Strova::Array<char>& spaced, Range piece, Opcodes& map)
{
    map.Clear();
    ForEachOpcode(spaced, piece, [&map](CView key, CView value) { map.Push(Opcode{key, value}); });
}

// The value of the last occurrence of the opcode, which wins; null when it is absent.
const CView* Find(const Opcodes& map, SFZ::Opcode name)
{
    for (u32 i = map.GetSize(); i-- > 0;)
        if (SameKey(map[i].key, SFZ::kOpcodes[name])) return &map[i].value;
    return nullptr;
}

// Present with a value: absent opcodes and empty values both take the default.
const CView* Given(const Opcodes& map, SFZ::Opcode name)
{
    const CView* value = Find(map, name);
    return value && value->size ? value : nullptr;
}

// The one opcode wanted from a header's first piece, which runs up to the next occurrence of
// that header (to the end of the text when there is none). Nothing is kept but the last value.
std::optional<CView> GetGlobalSection(const Strova::Array<char>& text, const Strova::Array<char>& spaced,
                                      SFZ::Opcode header, SFZ::Opcode name)
{
    const Strova::Array<Range> pieces = Splice(text, Range{0, text.GetSize()}, SFZ::kOpcodes[header]);
    std::optional<CView> found;
    if (pieces.Empty()) return found;
    ForEachOpcode(spaced, pieces[0], [&found, name](CView key, CView value)
                  {
                      if (SameKey(key, SFZ::kOpcodes[name])) found = value;
                  });
    return found;
}

// UTF-8 as Linux file names are; a byte that starts no sequence stands for itself.
Strova::Array<wchar_t> Widen(CView bytes)
{
    Strova::Array<wchar_t> wide;
    Strova::DecodeUTF8(bytes, wide);
    // The decoder marks a sequence cut short by the end with a zero: those bytes widen alone.
    if (!wide.Empty() && wide.GetLast() == L'\0' && bytes.size && bytes[bytes.size - 1] != '\0')
    {
        wide.SetSize(wide.GetSize() - 1);
        u32 tail = bytes.size - 1;
        while (tail > 0 && bytes.size - tail < 4 && (Byte(bytes[tail]) & 0xC0) == 0x80)
            --tail;
        for (u32 i = tail; i < bytes.size; ++i)
            wide.Push(static_cast<wchar_t>(Byte(bytes[i])));
    }
    return wide;
}

// Backslashes become strokes; a leading "./", "../" or "/" is dropped, so the path is looked
// for below the folders the locators search.
Strova::Array<wchar_t> CorrectPath(Strova::ArrayViewOfType<const wchar_t> path)
{
    Strova::Array<wchar_t> p = Strova::File::CorrectStroke(path);
    u32 drop = 0;
    if (p.GetSize() && p[0] == L'.') drop = std::min<u32>(2, p.GetSize());
    if (drop < p.GetSize() && p[drop] == L'/') ++drop;
    return Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(p.GetData() + drop, p.GetSize() - drop));
}

// An integer opcode held to its range before any arithmetic: the text may name any number.
s32 Int(const CView* value, s32 fallback, s32 low, s32 high)
{
    return value ? std::clamp(Strova::ToInt(*value), low, high) : fallback;
}
float Decimal(const CView* value, float fallback) { return value ? Strova::ToFloat(*value) : fallback; }

// A flat as SFZ writes it: the letter, then "b" before the octave ("eb4", "bb-1").
bool IsFlat(CView value)
{
    if (value.size < 3 || (value[1] != 'b' && value[1] != 'B')) return false;
    const char letter = static_cast<char>(Strova::Detail::kLowerCase[Byte(value[0])]);
    const char next = value[2];
    return letter >= 'a' && letter <= 'g' && ((next >= '0' && next <= '9') || next == '-');
}

// A note name or number; SFZ names middle C "c4", an octave above the product's "C3". The
// product's names have no flats: read alone, "eb4" would be E4, a semitone off.
s32 MidiNote(const Opcodes& map, SFZ::Opcode name, s32 fallback)
{
    const CView* value = Given(map, name);
    if (!value) return fallback;
    Strova::Array<wchar_t> wide = Strova::ToWString(*value);
    // A flat is the natural below it, its octave read without the "b".
    const bool flat = IsFlat(*value);
    if (flat) wide.Remove(1);
    bool named = false;
    const int note = Tessaline::Detail::ReadNoteNumber(wide.GetView(), named);
    // A word that is neither a name nor a number, such as pitch_keycenter=sample, names no
    // key: read as a number it would be 0, five octaves off.
    if (!named && std::none_of(value->data, value->data + value->size, [](char c) { return c >= '0' && c <= '9'; }))
        return fallback;
    return std::clamp(named ? note - 12 - (flat ? 1 : 0) : note, 0, 127);
}

// An envelope time in seconds as the engine's 0..1: the fourth root of the share of 10 s.
float EnvelopeTime(const Opcodes& map, SFZ::Opcode name, float fallbackMs)
{
    const CView* value = Given(map, name);
    const float t = value ? Strova::ToFloat(*value) * 1000.0f : fallbackMs;
    if (!(t > 0.0f)) return 0.0f;
    return std::pow(std::min(t, 10000.0f) * 0.0001f, 0.25f);
}

float Percent(const Opcodes& map, SFZ::Opcode name, float low, float high, float fallback)
{
    const CView* value = Given(map, name);
    return value ? std::clamp(Strova::ToFloat(*value) * 0.01f, low, high) : fallback;
}

float DecibelsToGain(float decibels) { return DSP::FastExp2(decibels * 0.16609839f); }

// The SFZ format's range of "volume": without it a large value makes the output infinite.
float Volume(const Opcodes& map, float highest = SFZ::kHighestVolume)
{
    return std::clamp(Decimal(Given(map, SFZ::kVolume), 0.0f), SFZ::kLowestVolume, highest);
}

// Semitones: transpose plus tune in cents.
float Pitch(const Opcodes& map)
{
    return float(Int(Given(map, SFZ::kTranspose), 0, -SFZ::kMostSemitones, SFZ::kMostSemitones)) +
           float(Int(Given(map, SFZ::kTune), 0, -SFZ::kMostCents, SFZ::kMostCents)) * 0.01f;
}

s32 ToS32(s64 v) { return static_cast<s32>(std::clamp<s64>(v, INT32_MIN, INT32_MAX)); }

class Reader
{
public:
    Reader(Strova::File::FileSystem& files, const Lock& lock) : m_files(files), m_lock(lock) {}

    // The sample for the region's path. A path found through the locators is loaded by the
    // path it was found at, so samples of two instruments that share a relative name stay
    // apart and the zone keeps a path that opens again.
    const DSP::Sample& Load(CView value)
    {
        Strova::Array<wchar_t> path = CorrectPath(Widen(value).GetView());
        if (const Strova::Reference<DSP::Sample>* held = m_loaded.SearchValue(path)) return **held;
        Strova::Array<wchar_t> found(path);
        if (!path.Empty())
        {
            Strova::u64 fileTime = 0;
            Strova::Key key;
            const Strova::File::InStream stream = m_files.Open(m_lock, found, fileTime, key);
            if (!stream.file->Status()) found = path;
        }
        const DSP::Sample& sample = DSP::Sample::Retrieve(found);
        m_loaded.Insert(path, Strova::Reference<DSP::Sample>(const_cast<DSP::Sample*>(&sample)));
        return sample;
    }

    void ParseRegion(const Opcodes& map, SFZ::Zone& zone)
    {
        const CView* sampleValue = Find(map, SFZ::kSample);
        const DSP::Sample& sample = Load(sampleValue ? *sampleValue : CView());
        zone.sample = Strova::Reference<DSP::Sample>(const_cast<DSP::Sample*>(&sample));
        const s64 frames = sample.GetFrameCount();

        const s32 key = MidiNote(map, SFZ::kKey, -1);
        // A lone key is also the root, as drum kits write it.
        zone.rootKey = MidiNote(map, SFZ::kPitchKeycenter, key != -1 ? key : 60);
        if (key != -1)
        {
            zone.lowKey = key;
            zone.keyCount = 1;
        }
        else
        {
            zone.lowKey = MidiNote(map, SFZ::kLoKey, 0);
            zone.keyCount = MidiNote(map, SFZ::kHiKey, 127) - zone.lowKey + 1;
        }
        zone.lowVelocity = Int(Given(map, SFZ::kLoVel), 0, 0, 127);
        zone.velocityCount = Int(Given(map, SFZ::kHiVel), 127, 0, 127) + 1 - zone.lowVelocity;
        zone.gain = DecibelsToGain(Volume(map, SFZ::kHighestRegionVolume));
        // Exports of sound fonts tune each region to its sample's own pitch.
        zone.pitch = Pitch(map);

        zone.start = Int(Given(map, SFZ::kOffset), 0, 0, INT32_MAX);
        const CView* end = Given(map, SFZ::kEnd);
        // A missing or unreadable sample's length is unknown: its pending trim runs to the end of the file.
        const s64 last = end ? s64(Strova::ToInt(*end)) : SamplerV3::WaitsForFile(sample) ? s64(INT32_MAX) : frames - 1;
        zone.length = ToS32(last - zone.start + 1);

        const CView* mode = Given(map, SFZ::kLoopMode);
        if (!mode) mode = Given(map, SFZ::kLoopModeU);
        const CView* loopStart = Given(map, SFZ::kLoopStart);
        if (!loopStart) loopStart = Given(map, SFZ::kLoopStartU);
        const CView* loopEnd = Given(map, SFZ::kLoopEnd);
        if (!loopEnd) loopEnd = Given(map, SFZ::kLoopEndU);

        zone.loop = false;
        zone.loopRelease = true;
        if (mode && mode->size <= 32)
        {
            char lowered[32];
            for (u32 i = 0; i < mode->size; ++i)
                lowered[i] = static_cast<char>(Strova::Detail::kLowerCase[Byte((*mode)[i])]);
            const CView word(lowered, mode->size);
            if (word == SFZ::kLoopModes[1])
                zone.loop = true, zone.loopRelease = false;
            else if (word == SFZ::kLoopModes[2])
                zone.loop = true;
        }
        zone.loopPoints = loopStart || loopEnd;
        if (zone.loopPoints)
        {
            zone.loopStart = Int(loopStart, 0, 0, INT32_MAX);
            const s64 loopLast = loopEnd ? std::min<s64>(last, Strova::ToInt(*loopEnd)) : last;
            zone.loopLength = ToS32(loopLast - zone.loopStart + 1);
            // A start on or past the sample's last frame, or after the loop's end, would clamp
            // to a loop of one frame that holds one value: the zone gets no loop instead.
            if ((!SamplerV3::WaitsForFile(sample) && zone.loopStart >= frames - 1) || zone.loopStart > loopLast)
            {
                Strova::Debug::Print(Zove::Core::GetLog(), "SFZ region of", sample.GetName(), "loop from",
                                     zone.loopStart, "to", ToS32(loopLast), "lies outside", ToS32(frames),
                                     "frames: no loop");
                zone.loop = false;
                zone.loopPoints = false;
            }
        }
        if (!zone.loopPoints)
        {
            zone.loopStart = zone.start;
            zone.loopLength = zone.length;
        }
    }

private:
    Strova::File::FileSystem& m_files;
    const Lock& m_lock;
    Strova::Sequence<Strova::Array<wchar_t>, Strova::Reference<DSP::Sample>> m_loaded;
};

void ParseGroup(const Opcodes& map, SFZ::Group& group)
{
    group.pitch = Pitch(map);
    group.volume = Volume(map);
    group.pan = Percent(map, SFZ::kPan, -1.0f, 1.0f, 0.0f);
    group.attack = EnvelopeTime(map, SFZ::kAmpegAttack, 0.0f);
    group.hold = EnvelopeTime(map, SFZ::kAmpegHold, 0.0f);
    group.decay = EnvelopeTime(map, SFZ::kAmpegDecay, 100.0f);
    group.sustain = Percent(map, SFZ::kAmpegSustain, 0.0f, 1.0f, 1.0f);
    group.release = EnvelopeTime(map, SFZ::kAmpegRelease, 100.0f);
    group.velocityTracking = Percent(map, SFZ::kAmpegVeltrack, 0.0f, 1.0f, 1.0f);
}

bool SameEnvelopeAndPan(const SFZ::Group& a, const SFZ::Group& b)
{
    return a.pan == b.pan && a.attack == b.attack && a.hold == b.hold && a.decay == b.decay &&
           a.sustain == b.sustain && a.release == b.release && a.velocityTracking == b.velocityTracking;
}

// The "<global>" headers, each running to the first "<group>" or "<region>" after it. Each is
// searched only up to the next "<global>", so a text of many headers is read once.
Strova::Array<Range> GlobalHeaders(const Strova::Array<char>& text)
{
    Strova::Array<Range> headers = Splice(text, Range{0, text.GetSize()}, SFZ::kOpcodes[SFZ::kGlobal]);
    for (Range& header : headers)
    {
        const std::string_view piece(text.GetData() + header.begin, header.end - header.begin);
        for (SFZ::Opcode stop : {SFZ::kGroup, SFZ::kRegion})
        {
            const std::size_t at = piece.find(std::string_view(SFZ::kOpcodes[stop].data, SFZ::kOpcodes[stop].size));
            if (at != std::string_view::npos) header.end = std::min(header.end, header.begin + static_cast<u32>(at));
        }
    }
    return headers;
}

// A group's header opcodes over those of the "<global>" header last written before it, so
// shared settings apply to every group and the group's own win.
void HeaderOpcodes(const Strova::Array<char>& spaced, const Range* global, Range header, Opcodes& map)
{
    map.Clear();
    if (global) ForEachOpcode(spaced, *global, [&map](CView key, CView value) { map.Push(Opcode{key, value}); });
    ForEachOpcode(spaced, header, [&map](CView key, CView value) { map.Push(Opcode{key, value}); });
}

// The engine keeps one envelope and pan per group, but a region's own ampeg and pan opcodes
// override its group's: the last group's regions are parted into groups made like it, one for
// each envelope and pan its regions ask for, in the order they first ask. Transpose, tune and
// volume are the zones' own already.
void SplitByRegionEnvelopes(const Strova::Array<char>& spaced, const Range* global, Range header,
                            const Strova::Array<Range>& regions, Strova::Array<SFZ::Group>& groups, Opcodes& map)
{
    const u32 first = groups.GetSize() - 1;
    Strova::Array<SFZ::Zone> zones = std::move(groups[first].zones);
    groups[first].zones.Clear();
    for (u32 i = 0; i < zones.GetSize(); ++i)
    {
        HeaderOpcodes(spaced, global, header, map);
        ForEachOpcode(spaced, regions[i], [&map](CView key, CView value) { map.Push(Opcode{key, value}); });
        SFZ::Group own;
        ParseGroup(map, own);
        own.pitch = groups[first].pitch;
        own.volume = groups[first].volume;
        u32 g = first;
        if (i == 0)
            groups[first] = std::move(own);
        else
        {
            while (g < groups.GetSize() && !SameEnvelopeAndPan(groups[g], own))
                ++g;
            // Past the bound on groups, a region keeps the envelope of the first.
            if (g == groups.GetSize())
            {
                if (groups.GetSize() < SFZ::kMaxGroups)
                    groups.Push(std::move(own));
                else
                    g = first;
            }
        }
        groups[g].zones.Push(std::move(zones[i]));
    }
}

// MissingTrim and MissingLoop: start and length, kept until the sample's file is found.
void StorePending(SamplerV3::Zone& zone, Strova::Key key, s32 start, s32 length)
{
    auto* bytes = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(8);
    std::memcpy(bytes->GetValue().GetData(), &start, 4);
    std::memcpy(bytes->GetValue().GetData() + 4, &length, 4);
    zone.properties.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), std::move(hold));
}
} // namespace

SFZ::SFZ(WView path, Strova::File::InStream& stream, Strova::File::FileSystem& files)
{
    Strova::File::InStreamScope scope(stream);
    const auto split = Strova::File::SplitFilename(path);
    const WView folder = split.Get<0>();

    Lock lock(files);
    const Strova::Reference<Strova::File::FileSystem::Locator> here =
        Strova::File::CreateSearchPath(folder, Strova::Key(""));
    std::optional<Strova::File::FileSystem::ScopedLocator> hereScope;
    if (folder.size) hereScope.emplace(lock, *here, true);

    const Strova::Array<char> text = Prepare(stream.ReadAll());
    stream.remaining = 0;
    Strova::Array<char> spaced(text);
    for (char& c : spaced)
        if (c == '>') c = ' ';

    Strova::Reference<Strova::File::FileSystem::Locator> samples;
    std::optional<Strova::File::FileSystem::ScopedLocator> samplesScope;
    if (const std::optional<CView> value = GetGlobalSection(text, spaced, kControl, kDefaultPath); value && value->size)
    {
        // Relative to the file's folder, ".." climbing from it.
        Strova::Array<wchar_t> relative = Strova::File::CorrectStroke(Widen(*value).GetView());
        if (relative.GetSize() >= 2 && relative[0] == L'.' && relative[1] == L'/')
            relative = Strova::Array<wchar_t>(relative.GetView().Sub(2, relative.GetSize() - 2));
        const Strova::Array<wchar_t> resolved =
            !relative.Empty() && relative[0] == L'/' ? relative
                                                     : Strova::File::ResolveRelativePath(folder, relative.GetView());
        const Strova::Array<wchar_t> directory = Strova::File::CorrectDirectory(resolved.GetView());
        samples = Strova::File::CreateSearchPath(directory.GetView(), Strova::Key(""));
        if (!directory.Empty()) samplesScope.emplace(lock, *samples, true);
    }
    if (const std::optional<CView> value = GetGlobalSection(text, spaced, kGlobal, kPolyphony); value && value->size)
        polyphony = std::clamp(Strova::ToInt(*value), 0, 65535);

    Reader reader(files, lock);
    u32 regionCount = 0;
    // The engine makes a group for each group read: a text of many headers must not grow it
    // without end. What was read before the bound is kept.
    auto bounded = [&path](const char* what, u32 limit)
    {
        Strova::Debug::Print(Zove::Core::GetLog(), "SFZ", Strova::Array<wchar_t>(path), "holds more than", limit, what,
                             "- the rest is not read");
    };
    const Range all{0, text.GetSize()};
    Strova::Array<Range> pieces = Splice(text, all, kOpcodes[kGroup]);
    if (pieces.Empty())
        pieces.Push(all);
    else if (!Splice(text, Range{0, pieces[0].begin}, kOpcodes[kRegion]).Empty())
        // Regions written before the first group form a group of their own.
        pieces.Insert(0, Range{0, pieces[0].begin});

    const Strova::Array<Range> globals = GlobalHeaders(text);
    u32 nextGlobal = 0;
    Opcodes map;
    for (const Range& piece : pieces)
    {
        while (nextGlobal < globals.GetSize() && globals[nextGlobal].begin < piece.begin)
            ++nextGlobal;
        // A header inside the piece is part of the group's own text already.
        const Range* global = nextGlobal ? &globals[nextGlobal - 1] : nullptr;
        if (groups.GetSize() == kMaxGroups)
        {
            bounded("groups", kMaxGroups);
            break;
        }
        const Strova::Array<Range> regions = Splice(text, piece, kOpcodes[kRegion]);
        if (regionCount == kMaxRegions && !regions.Empty())
        {
            bounded("regions", kMaxRegions);
            break;
        }
        Group& group = groups.Push(Group());
        if (regions.Empty()) continue;
        u32 taken = regions.GetSize();
        if (taken > kMaxRegions - regionCount) taken = kMaxRegions - regionCount;
        group.zones.SetSize(taken);
        regionCount += taken;
        for (u32 i = 0; i < taken; ++i)
        {
            SplitOpcodes(spaced, regions[i], map);
            reader.ParseRegion(map, group.zones[i]);
        }
        const Range header{piece.begin, regions[0].begin};
        HeaderOpcodes(spaced, global, header, map);
        ParseGroup(map, group);
        SplitByRegionEnvelopes(spaced, global, header, regions, groups, map);
        if (taken < regions.GetSize())
        {
            bounded("regions", kMaxRegions);
            break;
        }
    }
}

bool SFZ::HasRegion() const
{
    for (const Group& group : groups)
        if (!group.zones.Empty()) return true;
    return false;
}

void Convert(const SFZ& sfz, SamplerV3::Component& component)
{
    using SamplerV3::kMissingLoop, SamplerV3::kMissingTrim;
    for (const SFZ::Group& source : sfz.groups)
    {
        SamplerV3::Group& group = SamplerV3::Group::Create(component);
        const SamplerV3::Group::PageView main = group.GetMainPage();
        const float mainValues[4] = {source.pitch, 0.0f,
                                     Tessaline::Engine::AmplitudeToNormal(DecibelsToGain(source.volume)), source.pan};
        for (u32 index : {2u, 0u, 3u})
            if (index < main.count) Zove::SetReal(*group.parameters, index, mainValues[index]);
        const SamplerV3::Group::PageView env = group.GetAmpEnvPage();
        const float envValues[6] = {source.attack,  source.hold,    source.decay,
                                    source.sustain, source.release, source.velocityTracking};
        const u32 first = static_cast<u32>(env.values - main.values);
        for (u32 i = 0; i < std::min<u32>(env.count, 6); ++i)
            Zove::SetReal(*group.parameters, first + i, envValues[i]);

        for (const SFZ::Zone& z : source.zones)
        {
            DSP::Sample& sample = *z.sample;
            SamplerV3::Zone& zone = AddZone(group, sample);
            const auto edit = zone.Begin();
            zone.EnableLoop(z.loop);
            zone.SetLoopMode(false, z.loopRelease);
            if (SamplerV3::WaitsForFile(sample))
            {
                StorePending(zone, kMissingTrim, z.start, z.length);
                StorePending(zone, kMissingLoop, z.loopStart, z.loopLength);
            }
            else
            {
                zone.SetTrim(SamplerV3::FrameRange{z.start, z.length});
                if (z.loopPoints)
                    zone.SetLoop(SamplerV3::FrameRange{z.loopStart, z.loopLength});
                else if (Tessaline::Lirrow::GetSampleInfo(sample).loopLength == 0)
                {
                    // No points: the loop the file carries, else the whole trim.
                    const DSP::Sample::Loop* own = sample.GetLoop();
                    zone.SetLoop(own ? SamplerV3::FrameRange{s32(own->GetValue().Get<0>()), s32(own->GetValue().Get<1>())}
                                     : zone.GetTrim());
                }
            }
            SetKeyRange(zone, z.lowKey, z.keyCount);
            SetRootKey(zone, z.rootKey);
            SetVelRange(zone, z.lowVelocity, z.velocityCount);
            SetFloatProperty(zone, kZoneAmp, z.gain);
            if (z.pitch != 0.0f) SetFloatProperty(zone, kZonePitch, z.pitch);
        }
    }
}
} // namespace OriscaX
