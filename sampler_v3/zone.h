#pragma once
#include "dsp/sample.h"
#include "sampler_v3/kernels.h"
#include "strova/core/list.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"
#include "zove/core_module.h"
#include "zove/transaction.h"

namespace SamplerV3
{
class Group;
class GroupImpl;

namespace Detail
{
// Trim, fade and loop of a zone, stored raw (28 bytes) in chunks and undo data.
struct SampleProperties
{
    Strova::s32 trimStart = 0;
    Strova::s32 trimLength = 0;
    float fadeOut = 0.0f;
    u32 loopFlags = 4;
    Strova::s32 loopStart = 0;
    Strova::s32 loopLength = 0;
    float loopXFade = 0.0f;
};
static_assert(sizeof(SampleProperties) == 28);

// The sample of a stored path (count u16 code units, then a byte that is skipped); null, with
// the decoder failed, when it is cut short. A file that is not found gives its placeholder.
const DSP::Sample* ReadSample(Strova::Data::Decoder& decoder, u32 count);
} // namespace Detail

// A stretch of frames: trim or loop.
struct FrameRange
{
    Strova::s32 start = 0;
    Strova::s32 length = 0;
    bool operator==(const FrameRange&) const = default;
};

// One sample bound to a group, with the keyed properties the engine above maps it by. Edits
// run on the main thread and record on the sampler component.
class Zone : public Strova::Item<Zone, Strova::ListPolicy<true, true>>
{
public:
    using EditRecord = Zove::Component::Record;

    Zone(Group& owner, DSP::Sample& played);

    // A zone for the sample at the tail of the group's zones ("Add Zone").
    static Zone& Create(Group& group, DSP::Sample& sample);
    // Reads one zone record written by Encode and creates the zone in the group; null, with
    // the decoder failed, when the record is cut short before its sample is known.
    static Zone* Decode(Group& group, Strova::Data::Decoder& decoder);

    virtual void Discard() = 0;
    // The zone's open edit record; setters made while the caller holds it make one step.
    virtual Strova::Reference<EditRecord, false> Begin() = 0;
    virtual void SetProperties(const Detail::SampleProperties& properties) = 0;
    virtual void SetTrim(FrameRange trim) = 0;
    virtual FrameRange GetTrim() const = 0;
    virtual void SetFadeOut(float amount) = 0;
    virtual float GetFadeOut() const = 0;
    virtual void EnableLoop(bool on) = 0;
    virtual bool LoopEnabled() const = 0;
    virtual void SetLoop(FrameRange loop) = 0;
    virtual FrameRange GetLoop() const = 0;
    virtual void SetLoopMode(bool flip, bool release) = 0;
    virtual bool LoopFlipEnabled() const = 0;
    virtual bool LoopReleaseEnabled() const = 0;
    virtual void SetLoopXFade(float amount) = 0;
    virtual float GetLoopXFade() const = 0;
    virtual void SetProperty(u32 key, DSP::Integral32 value) = 0;
    // The four bytes stored under the key, or the default.
    DSP::Integral32 GetProperty(u32 key, DSP::Integral32 def) const;
    // The 28 bytes of trim, fade and loop (a missing sample's stored ones), then the keyed
    // properties as a stream.
    virtual void Store(Strova::Data::Encoder& encoder) const = 0;
    // Reads what Store wrote into this zone, inside one edit, clamped to its sample.
    virtual void Restore(Strova::Data::Decoder& decoder) = 0;
    // The sample's path, a zero byte, then Store.
    virtual void Encode(Strova::Data::Encoder& encoder) const = 0;
    // Audio thread: a lane for the zone, started; null only for a zone with nothing to play.
    virtual VoiceRef* CreateVoiceRt(Zove::Core::Access& access, const Trigger& trigger) = 0;

    // Stores the value without a record or a map update (readers and tests).
    void SetPropertyRaw(u32 key, DSP::Integral32 value);

    Group& group;
    u16 tid = 0;
    Strova::Reference<DSP::Sample, false> sample;
    Strova::File::PropertySet properties;
    // The pending trim (bit 0) and loop (bit 1) that reading the zone added, its stored form
    // holding none.
    u8 pendingAdded = 0;
};

class ZoneImpl : public Zone
{
public:
    // The zone's open "Edit Zone" record; its end clears the zone's pointer and updates the map.
    class Record : public Zove::Component::Record
    {
    public:
        Record(ZoneImpl& zone, Zove::Component& component, Strova::ArrayViewOfType<const u8> arguments);
        Record(ZoneImpl& zone, Zove::Component& component);
        ~Record() override;
        ZoneImpl& zone;
        bool stored;
    };

    // What the audio thread reads of a zone: copied at each refresh into the snapshot, whose
    // preparation hands it over, so no voice sees a trim, loop or play mode half edited.
    struct AudioState
    {
        Detail::SampleProperties properties;
        u32 playMode = 0;
        u32 frames = 0;
        const Strova::Object* engineData = nullptr;
    };

    static constexpr u8 kLoopModes[8] = {0, 0, 0, 0, 1, 2, 3, 3};
    // Taken atomically: zones are made on other threads too (a batch import's).
    static inline u16 st_tidcounter = 0;

    ZoneImpl(Group& owner, DSP::Sample& played);
    ~ZoneImpl() override;

    void Discard() override;
    Strova::Reference<EditRecord, false> Begin() override;
    void SetProperties(const Detail::SampleProperties& properties) override;
    void SetTrim(FrameRange trim) override;
    FrameRange GetTrim() const override { return {sampleProperties.trimStart, sampleProperties.trimLength}; }
    void SetFadeOut(float amount) override;
    float GetFadeOut() const override { return sampleProperties.fadeOut; }
    void EnableLoop(bool on) override;
    bool LoopEnabled() const override { return (sampleProperties.loopFlags & 1) != 0; }
    void SetLoop(FrameRange loop) override;
    FrameRange GetLoop() const override { return {sampleProperties.loopStart, sampleProperties.loopLength}; }
    void SetLoopMode(bool flip, bool release) override;
    bool LoopFlipEnabled() const override { return (sampleProperties.loopFlags & 2) != 0; }
    bool LoopReleaseEnabled() const override { return (sampleProperties.loopFlags & 4) != 0; }
    void SetLoopXFade(float amount) override;
    float GetLoopXFade() const override { return sampleProperties.loopXFade; }
    void SetProperty(u32 key, DSP::Integral32 value) override;
    void Store(Strova::Data::Encoder& encoder) const override;
    void Restore(Strova::Data::Decoder& decoder) override;
    void Encode(Strova::Data::Encoder& encoder) const override;
    VoiceRef* CreateVoiceRt(Zove::Core::Access& access, const Trigger& trigger) override;

    // Position in the group's zones, oldest first; 0 for a zone in no list.
    u32 GetPosition() const;
    void ComputePlayMode();
    // Main thread: the current state as the audio thread's copy will hold it.
    AudioState GetAudioState() const;
    void SetEngineData(const Strova::Object* data);

    Detail::SampleProperties sampleProperties;
    u32 playMode = 0;
    Record* editRecord = nullptr;
    Strova::Reference<Strova::Object> engineData;
    // Audio thread only (written by the preparation).
    AudioState audio;

    // Steps 3 and 4 of validation: the loop inside the trim.
    void ValidateLoop();
    void ValidateTrim();
    u32 Frames() const;
};

// A zone on a file that was not found, or that is there but could not be read, plays a
// one-frame stand-in: it keeps the trim and loop it was read with until the file is had.
inline bool WaitsForFile(const DSP::Sample& sample) { return sample.missing || sample.GetLoadFailure(); }
// The zone's properties that keep them meanwhile, each a (start, length) pair of frames.
inline constexpr Strova::Key kMissingTrim{"MissingTrim"}, kMissingLoop{"MissingLoop"};

// Replaces a zone whose sample was missing by a zone on the found sample, keeping its state
// and identity.
Zone& ResolveMissing(Zone& zone, DSP::Sample& found);
} // namespace SamplerV3
