#pragma once
#include "dsp/moving_average.h"
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/system/osx/audio_plugin.h"
#include "zove/event_stream.h"
#include "zove/module.h"

namespace Zove
{
namespace Detail
{
// Not 0 in plug-in builds, where an external clock is the host's transport rather than
// MIDI clock. The plug-in wrappers set it before the first network compiles.
extern Strova::u32 g_applicationType;
} // namespace Detail

// The step from one clock tick to the next within a block: never below one frame, so that no
// tempo, sample rate or tick resolution can make a block emit more ticks than it has frames.
inline double TickStep(double samplesPerTick) { return samplesPerTick < 1.0 ? 1.0 : samplesPerTick; }

// Where the host's audio, MIDI and transport enter a network, and the owner of its musical
// clock. Configuration runs on the main thread; each change recompiles, and the routine
// that compilation picks runs on the audio thread.
class ExtIn : public Module
{
public:
    static const Strova::ObjectClass kObjectType;
    class Private;

    struct EventPin
    {
        PinOf<EventStream>* pin = nullptr;
        Strova::u16 portMask = 0xFFFF;
        Strova::u16 channelMask = 0xFFFF;
        Strova::u32 GetFilter() const { return Strova::u32(portMask) | Strova::u32(channelMask) << 16; }
    };
    struct TransportState
    {
        Strova::u32 playing = 0;
        float tempo = 0.0f;
    };
    using Estimator = Strova::ObjectOf<DSP::MovingAverage<double>>;
    static constexpr Strova::u32 kEstimatorSize = 64;

    explicit ExtIn(Core::Network& network);
    ~ExtIn() override;

    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }

    void EnableExternalSync(bool enable);
    bool ExternalSyncEnabled() const { return externalSync; }
    PinOf<EventStream>& AddEventPin();
    void RemoveEventPin();
    void SetEventPinFilter(Strova::u32 index, bool byPort, Strova::u8 port, bool byChannel, Strova::u8 channel);
    Strova::u32 GetNumEventPin() const { return eventPins.GetSize(); }
    PinOf<EventStream>& GetEventPin(Strova::u32 index) const { return *eventPins[index].pin; }
    Strova::u32 GetNumAudioPin() const { return audioPins.GetSize(); }
    PinOf<StereoStream>& GetAudioPin(Strova::u32 index) const { return *audioPins[index]; }

    void Play(bool play);
    // Tempos that are not positive and finite are refused; the last good one stays.
    void SetBPS(double beatsPerSecond);
    void Restart();
    void SetSongPosition(Strova::u32 tick);
    void SetIO(Core::Access& access, Strova::u32 channels);
    void AttachTransportListener(Strova::SignalListener<bool, float>& listener);
    void AttachMidiListener(Strova::SignalListener<unsigned int>& listener);

    // Audio thread, before the block: the host's events and transport, and its channels.
    void SetHostEvents(const Strova::System::AudioPlugin::EventBuffer& buffer);
    void SetInputChannel(Strova::u32 index, const float* samples);

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnConnect(Strova::Flags<Strova::u8> flags, TProcessInfo<true>& info) override;

    double sampleRate = 1.0;
    Strova::u32 ticksPerBeat = 384;
    double ticksPerBeatReal = 384.0;
    double beatsPerTick = 1.0 / 384.0;
    bool externalSync = false;
    Strova::Reference<Estimator, false> estimator;
    // Intervals fed to the estimator, up to its size: the mean is taken over these.
    Strova::u32 estimatorFill = 0;
    double samplesPerTick = 1.0 / 384.0 / 2.0;
    double tickPhase = 0.0;
    Strova::u32 songPosition = 0;
    // Set by `Restart` and `SetSongPosition`, taken by the next block of the own clock.
    Strova::u64 positionRequest = 0;
    Strova::u32 lastTick = 0xFFFFFFFFu;
    double expectedBeat = 0.0;
    Strova::u32 ticksPerMidiClock = 0;
    Strova::u32 pendingTicks = 0;
    Strova::u32 samplesSinceMidiClock = 0;
    Strova::Signal<bool, float> transportSignal;
    Strova::u32 playing = 0;
    float tempo = 2.0f;
    TransportState transportRing[4];
    Strova::u32 transportCounter = 0;
    Strova::u32 transportRead = 0;
    Strova::Signal<unsigned int> midiSignal;
    Strova::u32 midiRing[32] = {};
    Strova::u32 midiCounter = 0;
    Strova::u32 midiRead = 0;
    Strova::Reference<Strova::Object, false> clockListener;
    // Every key of the sixteen channels of one port.
    static constexpr Strova::u32 kHeldNotesCapacity = 16 * 128;
    Strova::Sequence<Strova::u32, Strova::u16, Strova::StandardCompare, true> heldNotes;
    // Set by a change of rate, which cuts what sounds: the next block releases the held notes.
    bool releaseHeld = false;
    Strova::u8 hostPlaying = 0;
    double hostTempo = 2.0;
    double hostPosition = 0.0;
    const Strova::System::AudioPlugin::Event* hostEvents = nullptr;
    Strova::u32 hostEventCount = 0;
    Strova::Reference<Core::Stream, false> defaultEvents;
    Strova::Array<EventPin> eventPins;
    Strova::Array<float> silence;
    Strova::Array<const float*> inputChannels;
    Strova::Array<PinOf<StereoStream>*> audioPins;
    ProcessFunction routine = nullptr;

private:
    void RequestRecompile();
    void Publish();
    Strova::u32 m_channels = 0;
};
} // namespace Zove
