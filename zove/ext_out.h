#pragma once
#include "strova/system/osx/audio_plugin.h"
#include "zove/event_stream.h"
#include "zove/module.h"

namespace Zove
{
// A note's velocity from 0 to 1 as a MIDI note-on's data byte: a note-on of velocity 0 is a
// note-off to its receiver, so a soft note keeps at least 1.
Strova::u8 NoteOnVelocity(float value);

// Where a network's results leave for the host: its stereo inputs are copied to the host's
// channels and the events at its event input become the host's MIDI events. Always
// processed. Configuration on the main thread; the block on the audio thread.
class ExtOut : public Module
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u32 kEventSlots = 64;
    class Private;

    explicit ExtOut(Core::Network& network);
    ~ExtOut() override;

    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }

    void SetIO(Core::Access& access, Strova::u32 channels);
    PinOf<EventStream>& GetEventPin() const { return *eventPin; }
    Strova::u32 GetNumAudioPin() const { return outputChannels.GetSize() / 2; }
    PinOf<StereoStream>& GetAudioPin(Strova::u32 index) const { return *audioPins[index]; }

    // Audio thread, before the block: where the events and the channels go.
    void SetHostEvents(Strova::System::AudioPlugin::EventBuffer& buffer) { hostEvents = &buffer; }
    void SetOutputChannel(Strova::u32 index, float* samples);

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnConnect(Strova::Flags<Strova::u8> flags, TProcessInfo<true>& info) override;

    PinOf<EventStream>* eventPin;
    Strova::Array<float> silence;
    Strova::Array<PinOf<StereoStream>*> audioPins;
    Strova::System::AudioPlugin::Event eventSlots[kEventSlots];
    Strova::System::AudioPlugin::EventBuffer* hostEvents = nullptr;
    Strova::Array<float*> outputChannels;

private:
    Strova::u32 m_channels = 0;
};
} // namespace Zove
