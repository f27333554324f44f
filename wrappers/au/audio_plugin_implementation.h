#pragma once
#include "strova/core/reference.h"
#include "strova/system/common_signal.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/plugin_host.h"

namespace Strova::System::Common
{
// A host that loops tells where each call starts only: when its loop's end falls inside a call
// of `frames` from beat `position`, the frame from which the beat goes on from the loop's
// start (`frames` when it does not) and the beat there. Without it the clock ran on past the
// end and, back at the start a call later, missed the ticks it had passed there. The cut comes
// half a frame or more before the end, so that a tick on the end (its place rounded as the
// clock counts it) never sounds beside the one at the start. Real-time safe.
struct LoopWrap
{
    u32 at;
    double beat;
};
LoopWrap WrapAtLoopEnd(double position, double beatsPerFrame, u32 frames, double loopStart, double loopEnd);

// The base of the plug-in objects that hosts make (the Audio Unit and the VST instance). In a
// host there is no device, port or device setting to choose: the host decides them, so the
// device questions have fixed answers here. It holds the client and turns the client's reports
// that parameters changed into one display refresh on the next UI clock tick.
//
// Built on the main thread; it joins the process-wide instance list, which holds a reference
// of its own: whoever closes the plug-in calls Leave() to give it back. Thread: main thread,
// except GetClient (any thread).
class AudioPluginImplementation : public AudioPlugin
{
public:
    // The plug-in object whose editor is being made, null otherwise: the content view made
    // meanwhile belongs to it.
    static AudioPluginImplementation* st_plugin;

    AudioPluginImplementation();
    ~AudioPluginImplementation() override;
    AudioPluginImplementation(const AudioPluginImplementation&) = delete;
    AudioPluginImplementation& operator=(const AudioPluginImplementation&) = delete;

    Client* GetClient() override { return m_client; }

    Array<Array<wchar_t>> GetMidiPorts(bool) const override { return {}; }
    void EnableMidiPort(bool, u32, bool) override {}
    // The host routes MIDI: whatever port the product asks of is on.
    bool MidiPortEnabled(bool, u32) const override { return true; }
    Array<Array<wchar_t>> GetAudioDevices() const override { return {}; }
    void SetAudioDevice(const Array<wchar_t>&) override {}
    Array<wchar_t> GetAudioDevice() const override { return {}; }
    Array<u32> GetBufferSizes() const override { return {}; }
    void SetBufferSize(u32) override {}
    Array<float> GetSampleRates() const override { return {}; }
    void SetSampleRate(float) override {}
    Array<Array<wchar_t>> GetAudioChannels(bool) const override { return {}; }
    void EnableAudioChannel(bool, u32, bool) override {}
    bool AudioChannelEnabled(bool, u32) const override { return true; }

    // Several reports before the next clock tick give one OnUpdateDisplay on that tick.
    void ReportParametersChanged() override;
    bool IsDisplayRefreshPending() const { return !m_refresh.IsNull(); }

    // The editor's window was resized to that size; true when the host took it.
    virtual bool OnSetSize(s32 width, s32 height) = 0;
    // Tells the host that parameter names or values changed.
    virtual void OnUpdateDisplay() = 0;
    virtual void Pause() {}
    virtual void Resume() {}

    // The host's view that the editor is placed in (the VST editor's parent), or null.
    void* GetParentView() const { return m_parentView; }
    void SetParentView(void* view) { m_parentView = view; }

protected:
    // Takes a reference to the client (null lets it go); the derived class calls its OnInit.
    void SetClient(Client* client);

private:
    static void OnRefresh(void* self);

    Client* m_client = nullptr;
    void* m_parentView = nullptr;
    // The pending clock listener, or the null callback while no refresh is pending.
    Reference<Callback> m_refresh;
};
// How many of the UTF-8 text's bytes fit `room` bytes without cutting a character in two: a
// host would show the piece as a broken name. A cut in a run of bytes that is no character
// stays where it is.
u32 FitUTF8(const char* text, u32 length, u32 room);
} // namespace Strova::System::Common
