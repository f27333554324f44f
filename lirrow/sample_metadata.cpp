/*
 * Attaches tempo and loop to samples, taking them from the folder's side file where it has an
 * entry and from the sample's own data otherwise. CreateSample makes a sample that builds its
 * SampleInfo when it is first queried and then stores it on itself. The build goes through
 * GetSampleMetaData, which reads the side file beside the sample and looks the file name up by its
 * hashed key.
 */
#include "lirrow/sample_metadata.h"

#include "engine/sample_info.h"
#include "engine/utilities.h"
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "strova/core/compare.h"
#include "strova/data/decoder.h"
#include "strova/file/path.h"

namespace Tessaline::Lirrow
{
namespace
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;

// Reads four bytes, least significant first, at any alignment: 15 BA 56 EA gives 0xEA56BA15, the
// side file's magic. The caller makes sure that four bytes are there.
u32 ReadU32(const u8* bytes) { return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24; }

Address InfoAddress() { return Address(Data::Detail::TypeIndexOf<SampleInfo>(), Key("")); }

// A sample like any other, but one that knows where its tempo and loop are kept.
class PatchLibrarySample final : public DSP::Sample
{
public:
    using DSP::Sample::Sample;

    void OnQueryObject(Address address, Object*& object) const override
    {
        // The base class answers first, and the build runs only if it gave no object and the
        // address is that of the SampleInfo.
        DSP::Sample::OnQueryObject(address, object);
        const Address info = InfoAddress();
        if (object || address.GetTypeIndex() != info.GetTypeIndex() || !(address.GetKey() == info.GetKey())) return;
        object = &Build(info);
    }

private:
    SampleInfo& Build(Address address) const
    {
        auto* info = new (*Strova::Detail::kStandardAllocator) SampleInfo();
        const Reference<Data::Dynamic> entry = GetSampleMetaData(GetName().GetView());
        if (const Array<u8>* bpm = Nimbrel::GetField(*entry, Key("bpm")))
        {
            float tempo = 0.0f;
            Nimbrel::Detail::kDecodeType[Nimbrel::Float32](*bpm, &tempo, Nimbrel::CView());
            info->tempo = tempo;
        }
        else
        {
            // Rate and frames give the duration, beats the count: four beats over two seconds are
            // 120 bpm.
            const double rate = GetSampleRate(), frames = GetFrameCount();
            const Beats* stored = GetBeats();
            const double beats = stored ? stored->GetValue() : Engine::EstimateNumBeats(rate, frames);
            info->tempo = static_cast<float>(Engine::BeatsToBpm(rate, frames, beats));
        }
        // The entry holds start and then length, 32 bits each: 10 00 00 00 20 00 00 00 is a start
        // of 16 and a length of 32. An entry under eight bytes is passed over for the sample's own
        // loop.
        const Array<u8>* loop = Nimbrel::GetField(*entry, Key("loop"));
        if (loop && loop->GetSize() >= 8)
        {
            info->loopStart = static_cast<s32>(ReadU32(loop->GetData()));
            info->loopLength = static_cast<s32>(ReadU32(loop->GetData() + 4));
        }
        else if (const Loop* own = GetLoop())
        {
            info->loopStart = static_cast<s32>(Get<0>(own->GetValue()));
            info->loopLength = static_cast<s32>(Get<1>(own->GetValue()));
        }
        // The record travels with the sample, which is otherwise read-only once loaded.
        const_cast<PatchLibrarySample&>(*this).OnStoreObject(address, Reference<Object>(info));
        return *info;
    }
};
} // namespace

u32 GetSideFileKey(WView fileName)
{
    const Tuple<WView, WView> parts = File::SplitExtension(fileName);
    u32 h = 5381;
    for (wchar_t c : Get<0>(parts))
        h = h * 33 + static_cast<u32>(c);
    // The dot is hashed even when there is no extension. "A.b" runs 5381, 177638, 5862100,
    // 193449398, wrapping at 32 bits for longer names. The case of the name itself counts.
    h = h * 33 + static_cast<u32>('.');
    for (wchar_t c : Get<1>(parts))
    {
        const u32 code = static_cast<u32>(c);
        h = h * 33 + (code <= 255 ? Strova::Detail::kLowerCase[code] : code);
    }
    return h;
}

void ReadFolderMetaData(WView folder, SideFileEntries& entries)
{
    // A sample known only by a relative name (one an instrument names that was not found) has
    // no folder of its own: read beside the working folder, the side file would be another's.
    if (!IsAbsoluteFolder(folder)) return;
    Array<wchar_t> path(folder);
    path.Push(kSideFileName);
    const Array<u8> bytes = File::Open(path.GetView());
    // The size test comes first because the two reads after it need eight bytes.
    if (bytes.GetSize() <= 8 || ReadU32(bytes.GetData()) != kSideFileMagic || ReadU32(bytes.GetData() + 4) != 0) return;
    Data::Decoder decoder(bytes.GetView());
    decoder.Skip(8);
    const u32 count = decoder.Read<u32>();
    // The stored count is only an upper limit; the loop also ends when no full key and length are
    // left.
    for (u32 i = 0; i < count && decoder.GetRemaining() >= 8; ++i)
    {
        const u32 key = decoder.Read<u32>();
        const u32 length = decoder.Read<u32>();
        if (length > decoder.GetRemaining()) return;
        // The entry gets an array of its own, as the file's bytes go when this function returns.
        entries.Retrieve(key) = Array<u8>(ArrayViewOfType<const u8>(decoder.Take(length), length));
    }
}

Reference<Data::Dynamic> GetSampleMetaData(WView path)
{
    const Tuple<WView, WView> split = File::SplitFilename(path);
    // The side file is read anew on each call, so a later call sees edits made since.
    SideFileEntries entries;
    ReadFolderMetaData(Get<0>(split), entries);
    if (const Array<u8>* entry = entries.SearchValue(GetSideFileKey(Get<1>(split))))
        return Nimbrel::DecodeMetaData(entry->GetView());
    // No entry gives an empty Dynamic rather than a null reference, because Build dereferences the
    // result unchecked.
    return Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
}

namespace Detail
{
DSP::Sample& CreateSample(const DSP::Sample::Token& token, Strova::File::InStream& stream)
{
    return *new (*Strova::Detail::kStandardAllocator) PatchLibrarySample(token, stream);
}
} // namespace Detail
} // namespace Tessaline::Lirrow
