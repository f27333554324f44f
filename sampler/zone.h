#pragma once
#include "sampler/sample_ref.h"
#include "strova/core/list.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"
#include "zove/transaction.h"

namespace Sampler
{
class ComponentImpl;
class Engine;

inline constexpr Strova::Key kEditZone{"EditZone"}, kAddZone{"AddZone"}, kRemoveZone{"RemoveZone"};
inline constexpr Strova::Key kMissingTrim{"MissingTrim"}, kMissingLoop{"MissingLoop"};

// One sample placed in the sampler component, with its playback settings and free-form
// 4-byte properties. Zones live in the component's list; edits run on the main thread.
class Zone : public Strova::Item<Zone, Strova::ListPolicy<true, true>>
{
public:
    // The zone's open "Edit Zone" step; its end clears the zone's pointer and updates the map.
    class Record : public Zove::Component::Record
    {
    public:
        Record(Zone& zone, ByteView arguments);
        ~Record() override;
        Zone* zone;
    };

    // Appends the zone to the component's list as one step ("Add Zone").
    Zone(ComponentImpl& owner, DSP::Sample& sample);
    ~Zone() override;

    // Takes the zone out of the list as one step ("Remove Zone").
    void Discard();
    // The open edit; edits made while the caller holds it make one step. A zone in no list
    // gets a record that stores nothing.
    Strova::Reference<Zove::Component::Record, false> Begin();
    void SetTrim(s32 start, s32 length);
    void SetLoop(s32 start, s32 length);
    void SetProperty(Strova::Key key, DSP::Integral32 value);
    // The first 4 bytes under the key; the default when absent or shorter.
    DSP::Integral32 GetProperty(Strova::Key key, DSP::Integral32 def) const;
    // The 28 bytes of settings (a missing sample's saved trim and loop), then the properties.
    void Store(Strova::Data::Encoder& encoder) const;
    // Reads what Store wrote, inside one edit, clamped to the zone's sample.
    void Restore(Strova::Data::Decoder& decoder);
    // Position in the component's list; false when in none.
    bool GetPosition(u32& position) const;
    // Its file was not found, or is there but could not be read: the zone plays a one-frame
    // stand-in and keeps the trim and loop it was read with.
    bool IsMissing() const { return ref.GetSample().missing != 0 || ref.GetSample().GetLoadFailure(); }

    SampleRef ref;
    ComponentImpl& component;
    Strova::File::PropertySet properties;
    Record* editRecord = nullptr;
    // The pending trim (bit 0) and loop (bit 1) that reading the zone added, its stored form
    // holding none.
    u8 pendingAdded = 0;
};

// The zone record: the sample's path, a zero byte, then Store.
void EncodeZone(const Zone& zone, Strova::Data::Encoder& encoder);
// Reads one zone record and appends the zone; null, with the decoder failed, when cut short.
Zone* DecodeZone(ComponentImpl& component, Strova::Data::Decoder& decoder);
// The older zone record: a u32 path count with a terminator, properties as (key, value) pairs.
Zone* LegacyDecodeZone(ComponentImpl& component, Strova::Data::Decoder& decoder);

// Discards every zone, first to last, in one transaction ("Clear Zones").
void ClearZones(Engine& engine);
// The zone at the position, or null past the end.
Zone* GetZone(Engine& engine, u32 index);
const Zone* GetZone(const Engine& engine, u32 index);
} // namespace Sampler
