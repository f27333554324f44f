// The slicer seen from outside: region records for the converter, the drum-map pads and the
// slices as MIDI notes.
#include "engine/utilities.h"
#include "strova/data/arguments.h"
#include "zirv/engine_impl.h"
#include "zirv/import_edits.h"
#include "zirv/midi_export.h"
#include "zove/param.h"

namespace Zirv
{
namespace
{
using namespace Strova;
using Text16 = Data::Detail::Packer<Array<wchar_t>, true>;

// These names are the record format: GetRegions stores under them and SetRegions looks them up, so
// a renamed key would no longer be found in existing records.
constexpr Key kSamplePath{"SamplePath"};
constexpr Key kTrim{"Trim"};
constexpr Key kMapping{"Mapping"};
constexpr Key kParameters{"Parameters"};
constexpr Key kGroupV2{"GroupV2"};
constexpr Key kGroupV3{"GroupV3"};
constexpr Key kPitch{"Pitch"};
constexpr Key kGain{"Gain"};
constexpr Key kPan{"Pan"};
constexpr Key kAttack{"Attack"};
constexpr Key kRelease{"Release"};
constexpr Key kSustainMode{"SustainMode"};

// The main page's places of the values a region carries.
constexpr u32 kMainPitch = 0;
constexpr u32 kMainGain = 2;
constexpr u32 kMainPan = 3;
constexpr u32 kAmpAttack = 0;
constexpr u32 kAmpRelease = 2;

// Gives an empty view when the entry is absent or of another kind, so callers test the size alone.
// The view owns nothing: the record must outlive it.
ArrayViewOfType<const u8> BytesOf(const Data::Dynamic& record, Key key)
{
    Object* found = nullptr;
    record.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), key), found);
    if (!found || !found->IsKindOf(File::ByteArray::kObjectType)) return {};
    return static_cast<const File::ByteArray*>(found)->GetValue().GetView();
}

// Finds the nested record or creates it. A new one is handed to the parent before the reference is
// returned, so the parent keeps it alive while the caller fills it.
Data::Dynamic& SubRecord(Data::Dynamic& record, Key key)
{
    const Address address(Data::Detail::TypeIndexOf<Data::Dynamic>(), key);
    Object* found = nullptr;
    record.OnQueryObject(address, found);
    if (found) return static_cast<Data::Dynamic&>(*found);
    auto* made = new (*Strova::Detail::kStandardAllocator) Data::Dynamic();
    record.OnStoreObject(address, Reference<Object>(made));
    return *made;
}

// Unlike SubRecord this leaves the record unchanged and gives null when there is nothing of the
// right kind, which FloatOf accepts.
const Data::Dynamic* FindSubRecord(const Data::Dynamic& record, Key key)
{
    Object* found = nullptr;
    record.OnQueryObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), key), found);
    return found && found->IsKindOf(Data::Dynamic::kObjectType) ? static_cast<const Data::Dynamic*>(found) : nullptr;
}

// A missing record, a missing entry or fewer than 4 bytes all read as 0, which for the gain means
// 0 dB. The copy avoids reading a float from bytes that may not be aligned for one.
float FloatOf(const Data::Dynamic* record, Key key)
{
    if (!record) return 0.0f;
    const ArrayViewOfType<const u8> bytes = BytesOf(*record, key);
    float value = 0.0f;
    if (bytes.size >= 4) std::memcpy(&value, bytes.data, 4);
    return value;
}
} // namespace

// ---- sampler interface ----

void EngineImpl::GetRegions(Regions& regions) const
{
    const SliceMap& map = GetSlices();
    // Packed once, since all slices come from the same sample and every record carries the same
    // path.
    const Array<u8> path = Text16::Pack(GetSample().GetName());
    for (const auto& item : map.slices)
    {
        const Slice& slice = item.value;
        const Group& group = *slice.group;
        Reference<Data::Dynamic> record(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        StoreProperty(*record, kSamplePath, path.GetData(), path.GetSize());
        const Bounds bounds = CalculateBounds(group);
        // The order is part of the format: SetRegions reads back the first two numbers as start
        // and length.
        const s32 trim[3] = {bounds.start, bounds.length, bounds.span};
        StoreProperty(*record, kTrim, trim, sizeof trim);
        const u8 key = static_cast<u8>(slice.note);
        const u8 mapping[3] = {key, key, 1};
        StoreProperty(*record, kMapping, mapping, sizeof mapping);

        Data::Dynamic& parameters = SubRecord(*record, kParameters);
        const Sampler::Group::PageView main = group.GetMainPage();
        const Sampler::Group::PageView amp = group.GetAmpEnvPage();
        // The raw 32 bits are stored, so FloatOf gets exactly the same value back.
        StoreProperty(parameters, kPitch, &main.values[kMainPitch].bits, 4);
        // Other engines read the gain in decibels; ours is a normal.
        const float gain = Tessaline::Engine::NormalToDecibels(main.values[kMainGain].AsFloat());
        StoreProperty(parameters, kGain, &gain, 4);
        StoreProperty(parameters, kPan, &main.values[kMainPan].bits, 4);
        StoreProperty(parameters, kAttack, &amp.values[kAmpAttack].bits, 4);
        StoreProperty(parameters, kRelease, &amp.values[kAmpRelease].bits, 4);
        const u8 sustain = 0;
        StoreProperty(parameters, kSustainMode, &sustain, 1);

        const Array<u8> settings = group.Copy();
        StoreProperty(*record, kGroupV2, settings.GetData(), settings.GetSize());
        regions.Push(std::move(record));
    }
}

// Only the first region is used: it supplies the sample, the trim and the settings that every
// slice then gets. An empty list leaves the engine as it is.
void EngineImpl::SetRegions(const Regions& regions)
{
    if (regions.Empty()) return;
    const Data::Dynamic& region = *regions[0];
    Array<wchar_t> path;
    Text16::Unpack(BytesOf(region, kSamplePath), path);
    Reference<DSP::Sample, false> sample = RetrieveSample(*this, path);
    // The sample has to be in place before the trim, because the fallback below takes its length
    // from the new sample's frame count.
    SetSample(*sample, true);

    Data::Decoder trim(BytesOf(region, kTrim));
    s32 start = trim.Read<s32>(), length = trim.Read<s32>();
    // When the trim cannot be read in full, the whole sample is used instead of a half-read range.
    if (trim.HasFailed())
    {
        start = 0;
        length = s32(GetSample().GetFrameCount());
    }
    SetTrimRange(*this, start, length);

    // This data takes precedence: when it is present the single parameters further down are not
    // read.
    const ArrayViewOfType<const u8> newer = BytesOf(region, kGroupV3);
    if (newer.size)
    {
        Array<u8> settings;
        // One zero byte goes in front of the data, so 100 bytes become a block of 101 for Paste.
        settings.SetSize(newer.size + 1);
        settings[0] = 0;
        std::memcpy(settings.GetData() + 1, newer.data, newer.size);
        // The newer engines' data carries none of our slice properties, so each slice is put
        // back where the loop was cut, as pasting settings onto a slice does everywhere else.
        for (Group* group = GetComponent().groups.GetFirst(); group; group = group->GetNext())
        {
            // Read before Paste, which replaces the properties the bounds are worked out from.
            const s32 start = CalculateBounds(*group).start;
            group->Paste(settings.GetView());
            group->properties->SetIntegral<s32>(Property::kPosition, start);
        }
        return;
    }
    const Data::Dynamic* parameters = FindSubRecord(region, kParameters);
    for (Group* group = GetComponent().groups.GetFirst(); group; group = group->GetNext())
    {
        // The reverse of the conversion in GetRegions: decibels in the record, a normal in the
        // parameter.
        Zove::SetReal(*group->parameters, kMainGain, Tessaline::Engine::DecibelsToNormal(FloatOf(parameters, kGain)));
        Zove::SetReal(*group->parameters, kMainPan, FloatOf(parameters, kPan));
        Zove::SetReal(*group->parameters, kMainPitch, FloatOf(parameters, kPitch));
    }
}

// ---- drum map ----

Strova::u16 EngineImpl::GetKeyRange() const { return u16(keyRange[0] | keyRange[1] << 8); }

void EngineImpl::SetFocus(Strova::Key key)
{
    if (key == focus) return;
    const Group* first = GetComponent().groups.GetFirst();
    // Before a sample or preset there is no slice to focus.
    if (!first) return;
    // The first slice is the fallback, kept when no id matches. Only the key's low 16 bits are
    // compared, so 0x10005 finds the slice with id 5.
    focus = Strova::Key(u32(first->id));
    for (const Group* group = first; group; group = group->GetNext())
        if (group->id == (key.value & 0xFFFFu))
        {
            focus = Strova::Key(u32(group->id));
            break;
        }
    // Listeners receive the focus that was settled on, which may differ from the key asked for.
    focusChanged.Notify(focus);
}

Strova::Key EngineImpl::GetFocus() const { return focus; }

// The cast is unchecked, so the engine passed in must be an EngineImpl.
Strova::Signal<Strova::Key>& GetDrumMapFocusSignal(Engine& engine) { return static_cast<EngineImpl&>(engine).focusChanged; }

// Copies: names copied, components retained again.
Strova::Array<EngineImpl::Element> EngineImpl::GetElements() const { return elements; }

// ---- MIDI export ----

void ExportSlices(EngineImpl& engine, MidiEvents& events)
{
    const u32 ppq = engine.GetNetwork().GetVariable(Strova::Key("PPQ"), DSP::Integral32(384u)).bits;
    const auto [trimStart, trimLength] = engine.GetSampleRef().ref.GetTrim();
    // The length of the whole grid: 384 ticks a beat over 4 beats give 1536.
    const double total = double(ppq) * engine.GetNumBeats();
    Array<MidiSlice> slices;
    // The slice's own start is passed on, without the shift the players add. Slices without a key
    // go along too, since ExportMidi leaves them out itself.
    for (const auto& item : engine.GetSlices().slices)
        slices.Push(MidiSlice{item.value.start, item.value.length, item.value.note});
    ExportMidi(slices.GetView(), trimStart, trimLength, total, events);
    // Clears the lowest mode bit and keeps the others, so mode 5 becomes 4.
    engine.SetMode(engine.GetMode() & ~1u);
}
} // namespace Zirv
