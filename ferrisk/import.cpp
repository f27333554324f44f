/*
 * Opens a file for the engine: a path that loads as a sample becomes the current sample, and
 * otherwise the file is unpacked and read as one of five older preset layouts. OnImport picks the
 * layout from tags near the front of the bytes, decompresses the body and hands a decoder to the
 * matching ImportChunk method. Those methods write straight into the live chord, sample,
 * parameters and sets, so OnImport takes a snapshot first and puts it back on failure. They apply
 * the sample before converting a stored loop, which needs its frame count, and retrigger after the
 * last section.
 */
#include "ferrisk/engine_impl.h"
#include "strova/data/compression.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "zove/legacy.h"
#include "zove/network.h"
#include "zove/preset.h"

#include <algorithm>
#include <cstring>

namespace Ferrisk
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Decoder = Strova::Data::Decoder;
using WText = Strova::Array<wchar_t>;

namespace
{
using Strova::Detail::Heap;
// An 8-byte tag: the letters, then zero bytes.
bool Tag(const u8* at, const char* text)
{
    // The zero padding takes part in the comparison, so "Ferrisk" and "FerriskX" do not match each
    // other. Eight bytes must be readable at the given place.
    char tag[8] = {};
    std::memcpy(tag, text, std::min<std::size_t>(std::strlen(text), 8));
    return std::memcmp(at, tag, 8) == 0;
}

// Moves the reader; a place past the end fails it.
void SeekTo(Decoder& decoder, const u8* at)
{
    if (at > decoder.GetEnd())
    {
        decoder.Fail();
        return;
    }
    // The decoder is replaced by a new one, so an earlier failure is carried over; otherwise a
    // seek would hide a truncated read.
    const bool failed = decoder.HasFailed();
    decoder = Decoder(at, decoder.GetEnd());
    if (failed) decoder.Fail();
}

// From the cursor, the 8-byte words at 8-byte steps: true with the cursor after the tag.
bool Find(Decoder& decoder, const char* tag)
{
    // Tags are found only at multiples of 8 bytes from the cursor, and with no match the cursor
    // stays where it was.
    for (const u8* p = decoder.GetCursor(); p + 8 <= decoder.GetEnd(); p += 8)
        if (Tag(p, tag))
        {
            SeekTo(decoder, p + 8);
            return true;
        }
    return false;
}

// The older parameter names, eight bytes each, and the parameters they set.
constexpr std::pair<const char*, Parameter> kOlderNames[] = {
    {"GlobRtrg", kRetrig},     {"GlobAtt", kGlobalAttack}, {"GlobRel", kRelease},      {"GlobVel", kVelocity},
    {"GlobGain", kGain},       {"GrnPitch", kPitch},       {"GrnWrap", kWrap},         {"GrnSpace", kSpace},
    {"GrnSpeed", kSpeed},      {"GrnDens", kDensity},      {"GrnAtt", kGrainAttack},   {"GrnRev", kReverse},
    {"GrnPan", kPan},          {"ShpAmt", kShapeAmount},   {"GfxPre", kDrive},         {"GfxSRAmt", kFrequency},
    {"GfxSRMix", kLofiMix},    {"GfxFCut", kCutoff},       {"GfxFRes", kResonance},    {"GfxFMix", kFilterMix},
    {"Colour", kFilterTone},   {"RvbSize", kSize},         {"RvbTime", kTime},         {"RvbEQ", kReverbTone},
    {"RvbMix", kReverbMix},    {"FxShp", kShapeEnable},    {"FxSR", kSampleRate},      {"FxFilter", kFilterEnable},
    {"FxReverb", kReverbEnable}};
} // namespace

// The older sample path: u32 count, the units, a 0 unit; backslashes become slashes.
WText EngineImpl::ReadOlderPath(Decoder& decoder)
{
    WText path;
    const u32 n = decoder.Read<u32>();
    if (decoder.CanHold(n, 2))
    {
        path.SetSize(n);
        for (u32 i = 0; i < n; ++i)
            path[i] = wchar_t(decoder.Read<u16>());
    }
    decoder.Read<u16>();
    return Strova::File::CorrectStroke(path.GetView());
}

void EngineImpl::ImportParams(Decoder& decoder, bool pad)
{
    const u32 count = decoder.Read<u16>();
    if (pad) decoder.Skip(2);
    // Names and values are two separate arrays, 8 + 4 bytes an entry. With a count of 2 the names
    // fill bytes 0 to 15 and the values bytes 16 to 23.
    if (!decoder.CanHold(count, 12)) return;
    const u8* names = decoder.Take(count * 8);
    const Zove::Param::Allocation& storage = parameters->GetStorage();
    for (u32 i = 0; i < count; ++i)
    {
        // Read before the name is looked up, so an unknown name still uses up its value and the
        // rest stay in step.
        const u32 value = decoder.Read<u32>();
        for (const auto& [name, index] : kOlderNames)
            if (Tag(names + 8 * i, name))
                storage.SetValueMT(index, Zove::Param::Admitted(storage.GetProperties(index), DSP::Integral32(value)));
    }
    // No older name maps to the filter mode, so it is set here; a refused count returns earlier
    // and leaves it alone.
    storage.SetValueMT(kFilterMode, DSP::Integral32(Strova::s32(1)));
}

// Notes and count as stored: keys held to 0..127, counts to 1..16.
void EngineImpl::ReadNotes(Decoder& decoder)
{
    for (ChordMemory::Note& n : chord.notes)
    {
        // The mask wraps instead of clamping: a stored 130 becomes 2.
        n.key = decoder.Read<u32>() & 127u;
        n.velocity = ChordMemory::StoredVelocity(decoder.Read<float>());
    }
    chord.noteCount = decoder.Read<u32>();
    chord.releaseCountdown = 0;
    chord.UpdateCycleLength();
    ++chord.generation;
}

// "Start" and "Length" as fractions of the new sample.
void EngineImpl::ImportLoop(s32 start, s32 length)
{
    // The new sample has to be applied before this call. If it is missing or failed to load, its
    // frame count is no basis for fractions, so the raw frame figures are kept under its name in
    // pendingLoop; otherwise an earlier pending loop is cleared.
    const DSP::Sample& current = GetSample();
    pendingLoop = current.missing || current.GetLoadFailure() ? PendingLoop{current.GetName(), start, length, true} : PendingLoop{};
    // At least one frame, so an empty sample does not divide by zero. A start of 22050 in 88200
    // frames gives 0.25, and figures outside the sample are clamped to 0 or 1.
    const double frames = std::max(double(current.GetFrameCount()), 1.0);
    Zove::Param::Allocation& storage = parameters->GetStorage();
    storage.SetValueMT(kStart, DSP::Integral32(float(std::clamp(double(start) / frames, 0.0, 1.0))));
    storage.SetValueMT(kLength, DSP::Integral32(float(std::clamp(double(length) / frames, 0.0, 1.0))));
    storage.UpdateMT(kStart);
    storage.UpdateMT(kLength);
}

// Parameters, sample path and loop follow "Params" in fixed order, while the modulator and cycle
// sections are looked for by tag and may be absent. Without "Params" it returns false with the
// decoder back at its start.
bool EngineImpl::ImportChunk_v100(Decoder& decoder)
{
    const Decoder start = decoder;
    if (!Find(decoder, "Params"))
    {
        decoder = start;
        return false;
    }
    ImportParams(decoder, false);
    decoder.Skip(4);
    ApplySample(DSP::Sample::Retrieve(ReadOlderPath(decoder)));
    s32 loop[6];
    for (s32& v : loop)
        v = decoder.Read<s32>();
    ImportLoop(loop[0], loop[1]);
    Zove::Transaction transaction(GetTopNetwork());
    // A copy does the searching, so a missing section leaves the real cursor where the next search
    // should begin.
    Decoder search = decoder;
    if (Find(search, "ModSet"))
    {
        decoder = search;
        // Every entry of the count lies before the records; only its low byte counts records.
        const u32 entries = decoder.Read<u16>(), n = entries & 255u;
        // A count of 0x0103 skips 259 entries of 8 bytes and then reads 3 records.
        decoder.Skip(entries * 8);
        for (u32 m = 0; m < n && !decoder.HasFailed(); ++m)
        {
            Strova::Reference<Modulator, false> row(new (Heap()) Modulator());
            row->Decode(decoder);
            // Rows beyond the set's are read past and dropped.
            if (m < modulatorSet->GetSize() && !decoder.HasFailed()) modulatorSet->Set(transaction, m, *row);
        }
    }
    search = decoder;
    if (Find(search, "CycleSet"))
    {
        decoder = search;
        // Every entry of the count lies before the records; only its low byte counts records.
        const u32 entries = decoder.Read<u16>(), n = entries & 255u;
        decoder.Skip(entries * 8);
        for (u32 m = 0; m < n && !decoder.HasFailed(); ++m)
        {
            // These records keep the cycle's own field order: shape, speed, amount.
            Cycle c;
            c.enabled = (decoder.Read<u8>() & 1u) != 0;
            c.shape = decoder.Read<u32>();
            c.SetSpeed(decoder.Read<float>());
            c.SetAmount(decoder.Read<float>());
            if (m < cycleSet->GetSize() && !decoder.HasFailed()) cycleSet->Set(transaction, m, c);
        }
        const u32 k = decoder.Read<u32>();
        if (decoder.CanHold(k, 8))
        {
            for (ChordMemory::Note& note : chord.notes)
                note = {0, 0.0f};
            for (u32 i = 0; i < k; ++i)
            {
                const float key = decoder.Read<float>(), velocity = decoder.Read<float>();
                // NaN takes the lower bound: it must not reach the conversion.
                const float held = key > 0.0f ? std::min(key, 127.0f) : 0.0f;
                // Pairs beyond kMaxNotes are still read, which keeps the cursor in step, but not
                // stored. A key of 200.0 is held to 127, and 60.7 becomes 60.
                if (i < ChordMemory::kMaxNotes) chord.notes[i] = {u32(held), ChordMemory::StoredVelocity(velocity)};
            }
            chord.noteCount = k;
            chord.releaseCountdown = 0;
            chord.UpdateCycleLength();
            ++chord.generation;
        }
    }
    const Zove::Param::Allocation& storage = parameters->GetStorage();
    // Runs after ImportParams, so a stored FxShp or FxReverb of 0 is overridden by 1. A parameter
    // inserted between these two in the numbering would be set to 1 as well.
    for (u32 p = kShapeEnable; p <= kReverbEnable; ++p)
        storage.SetValueMT(p, DSP::Integral32(Strova::s32(1)));
    Retrigger();
    return true;
}

namespace
{
// A set's body without its chunk frame; counted as a change, as a framed chunk is, since the
// editor refreshes its rings by the set's change count.
void ReadSetBody(Zove::Component& set, Decoder& decoder, bool flag)
{
    set.OnDecode(0, decoder, flag);
    set.Notify();
}
} // namespace

bool EngineImpl::ImportChunk_v120(Decoder& decoder)
{
    const u8* base = decoder.GetCursor();
    // The size test comes first because the tag tests read up to byte 36. A mismatch returns false
    // with the decoder unmoved; from here on true is returned even if a read fails, so the caller
    // must also check HasFailed.
    if (decoder.GetRemaining() < 168 || std::memcmp(base, "CmpI", 4) != 0 || !Tag(base + 28, "FerriskX")) return false;
    SeekTo(decoder, base + 36);
    ReadNotes(decoder);
    ApplySample(DSP::Sample::Retrieve(ReadOlderPath(decoder)));
    s32 loop[7];
    for (s32& v : loop)
        v = decoder.Read<s32>();
    ImportLoop(loop[1], loop[2]);
    decoder.Skip(8);
    ReadSetBody(*modulatorSet, decoder, false);
    decoder.Skip(8);
    ReadSetBody(*cycleSet, decoder, false);
    decoder.Skip(8);
    // The parameters come after both sets here and before them in v130; in both layouts two bytes
    // of padding follow the count.
    ImportParams(decoder, true);
    Retrigger();
    return true;
}

bool EngineImpl::ImportChunk_v130(Decoder& decoder)
{
    const u8* base = decoder.GetCursor();
    if (decoder.GetRemaining() < 168) return false;
    SeekTo(decoder, base + 36);
    ReadNotes(decoder);
    ApplySample(DSP::Sample::Retrieve(ReadOlderPath(decoder)));
    s32 loop[6];
    for (s32& v : loop)
        v = decoder.Read<s32>();
    ImportLoop(loop[0], loop[1]);
    decoder.Skip(20);
    ImportParams(decoder, true);
    decoder.Skip(20);
    ReadSetBody(*modulatorSet, decoder, false);
    decoder.Skip(20);
    ReadSetBody(*cycleSet, decoder, true);
    Retrigger();
    return true;
}

namespace
{
// Imports a stored registry into a temporary property set, only to bring the decoder to the
// section behind it.
void DiscardRegistry(Decoder& decoder)
{
    Strova::Reference<Strova::File::PropertySet, false> scratch(new (Heap()) Strova::File::PropertySet());
    Zove::Detail::GetLegacyServices().importRegistry(*scratch, decoder, true);
}
} // namespace

// Reads the sections in sequence, stepping over a registry before the parameters and after each
// component. The stored size leaves out the first two words, so the chunk ends at base + 8 + size.
// The gate argument tells whether a gate byte follows the path.
bool EngineImpl::ImportChunk_v140(Decoder& decoder, bool gate)
{
    const u8* base = decoder.GetCursor();
    const u32 size = decoder.Read<u32>();
    decoder.Skip(4);
    ReadNotes(decoder);
    ApplySample(DSP::Sample::Retrieve(ReadOlderPath(decoder)));
    if (gate) StoreGate((decoder.Read<u8>() & 1u) != 0);
    DiscardRegistry(decoder);
    parameters->Decode(decoder, false);
    DiscardRegistry(decoder);
    parameters->GetStorage().SetValueMT(kFilterMode, DSP::Integral32(Strova::s32(1)));
    modulatorSet->Decode(decoder, false);
    DiscardRegistry(decoder);
    cycleSet->Decode(decoder, false);
    DiscardRegistry(decoder);
    Retrigger();
    // The seek puts the cursor on the stated end however much the sections consumed. The sum is
    // made in 64 bits, since a size near 2^32 would wrap in 32.
    if (u64(size) + 8 <= u64(decoder.GetEnd() - base))
        SeekTo(decoder, base + 8 + size);
    else
        decoder.Fail();
    return true;
}

// The layout is a 20-byte head, header bytes, a block with a 12-byte head, three component chunks
// and a registry. Each stored length is tested against the available bytes before the seek that
// depends on it: a header of 100 puts the block at 120 and needs 132 bytes. A length that does not
// fit fails the decoder but still returns true.
bool EngineImpl::ImportChunk_v150(Decoder& decoder, bool gate)
{
    const u8* base = decoder.GetCursor();
    const u32 size = decoder.Read<u32>();
    const u32 version = decoder.Read<u32>();
    const u32 header = decoder.Read<u32>();
    const u64 available = u64(decoder.GetEnd() - base);
    if (version > 1281)
    {
        SeekTo(decoder, base + 20);
        ImportRasChunk(decoder);
    }
    else if (available >= 25)
    {
        SeekTo(decoder, base + 25);
        WText discarded;
        Strova::Data::Decode(decoder, discarded);
    }
    if (u64(20) + header + 12 > available)
    {
        decoder.Fail();
        return true;
    }
    const u8* block = base + 20 + header;
    SeekTo(decoder, block);
    const u32 blockSize = decoder.Read<u32>();
    decoder.Skip(8);
    ReadNotes(decoder);
    if (version <= 1281)
        ApplySample(DSP::Sample::Retrieve(ReadOlderPath(decoder)));
    else
    {
        const u32 units = decoder.Read<u32>();
        WText path;
        if (decoder.CanHold(units, 2))
        {
            const u8* in = decoder.Take(units * 2);
            path.SetSize(units);
            path.SetSize(Strova::Data::Detail::ReadText16(in, path.GetData(), units));
        }
        decoder.Skip(3);
        ApplySample(DSP::Sample::Retrieve(path));
    }
    if (gate) StoreGate((decoder.Read<u8>() & 1u) != 0);
    if (u64(block - base) + 12 + blockSize > available)
    {
        decoder.Fail();
        return true;
    }
    SeekTo(decoder, block + 12 + blockSize);
    LegacyImportComponentChunk(*parameters, decoder, false);
    LegacyImportComponentChunk(*modulatorSet, decoder, false);
    LegacyImportComponentChunk(*cycleSet, decoder, false);
    decoder.Read<u32>();
    DiscardRegistry(decoder);
    Retrigger();
    if (u64(size) + 8 <= available)
        SeekTo(decoder, base + 8 + size);
    else
        decoder.Fail();
    return true;
}

bool EngineImpl::OnImport(WView path, Strova::Array<wchar_t>&)
{
    Zove::Network& network = GetTopNetwork();
    WText label(Strova::MakeView(L"Import "));
    label.Push(Strova::File::SplitFilename(path).Get<1>());
    Zove::Transaction transaction(network, label.GetView());
    const DSP::Sample& found = DSP::Sample::Retrieve(WText(path));
    // A rate of exactly 1 is taken to mean that the path gave no usable sample; any other rate
    // ends the import here with the sample set.
    if (found.GetSampleRate() != 1.0f)
    {
        SetSample(found);
        return true;
    }

    // An older preset, perhaps inside an archive whose paths resolve while it is attached.
    Strova::File::FileSystem& files = network.GetFileSystem();
    Strova::Reference<Zove::Detail::LegacyMonolith, false> archive;
    if (Zove::Detail::GetLegacyServices().openMonolith) archive = Zove::Detail::GetLegacyServices().openMonolith(path, false);
    Strova::Array<u8> bytes;
    {
        Strova::File::FileSystem::Lock lock(files);
        if (!archive.IsNull() && archive->Status())
        {
            archive->Attach(lock, true);
            Strova::File::InStream data = archive->OpenPartition(Zove::Detail::kDataPartition);
            bytes = data.ReadAll();
        }
        else
        {
            archive = nullptr;
            WText opened(path);
            Strova::u64 time = 0;
            Strova::Key key;
            Strova::File::InStream stream = files.Open(lock, opened, time, key);
            bytes = stream.ReadAll();
        }
    }
    bool result = false;
    const u8* b = bytes.GetData();
    const u32 n = bytes.GetSize();
    auto unpack = [](const u8* block, u64 size, Strova::Array<u8>& out)
    {
        return Strova::Data::Decompress(*Strova::Data::kLZO, Strova::ArrayViewOfType<const u8>(block, u32(size)), out);
    };
    // A payload that ends before its sections do is damaged: what the reader changed goes
    // back, since a failed open leaves nothing to undo.
    auto read = [&](Decoder& decoder, auto&& reader)
    {
        Strova::Array<u8> kept;
        Strova::Data::Encoder keep(kept);
        // Taken before the reader runs, for the readers change the engine as they go. It is put
        // back both when the reader returns false and when it returns true with a failed decoder.
        const u32 version = OnEncodeChunk(keep);
        if (reader(decoder) && !decoder.HasFailed()) return true;
        Decoder back(kept.GetView());
        WText ignored;
        Tessaline::Engine::Module::OnDecodeChunk(version, back, true, ignored);
        return false;
    };
    if (n >= 16)
    {
        Strova::Array<u8> d;
        if (std::memcmp(b, "ZovE", 4) == 0)
        {
            const bool v140 = Tag(b + 8, "Ferrisk"), v150 = Tag(b + 8, "FerriskX");
            u32 payload = 0;
            if (n >= 20) std::memcpy(&payload, b + 16, 4);
            if ((v140 || v150) && u64(payload) <= u64(n - 20) && unpack(b + 20, payload, d))
            {
                Decoder decoder(d.GetView());
                result = read(decoder, [&](Decoder& d)
                              { return v140 ? ImportChunk_v140(d, false) : ImportChunk_v150(d, false); });
            }
        }
        else if (Tag(b, "Ferrisk") || Tag(b, "FerriskX"))
        {
            // u32 compressed size, then the block (u32 size and the coded bytes).
            const u32 at = Tag(b, "Ferrisk") ? 16u : 8u;
            u32 coded = 0;
            std::memcpy(&coded, b + at, 4);
            // The coded count leaves out the block's own size word, hence the 4 more bytes. With
            // at 16 and coded 1000 the block runs from byte 20 to 1024, so n must be at least
            // 1024.
            if (u64(at) + 8 + coded <= n && unpack(b + at + 4, u64(coded) + 4, d))
            {
                Decoder decoder(d.GetView());
                result = read(decoder, [&](Decoder& d) { return at == 16 ? ImportChunk_v100(d) : ImportChunk_v120(d); });
            }
        }
        else if (Tag(b, "quiFvkX") && unpack(b + 8, n - 8, d))
        {
            Decoder decoder(d.GetView());
            result = read(decoder, [&](Decoder& d) { return ImportChunk_v130(d); });
        }
    }
    // Reached after a failed read too, so the archive does not stay attached. The lock is taken
    // again because the one used for attaching ended with its scope.
    if (!archive.IsNull())
    {
        Strova::File::FileSystem::Lock lock(files);
        archive->Detach(lock);
    }
    return result;
}
} // namespace Ferrisk
