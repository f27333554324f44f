#pragma once
#include "platform/audio/audio.h"
#include "platform/midi/midi.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/system/osx/audio_plugin_standalone.h"
#include "strova/system/common_signal.h"

#include <mutex>

namespace Strova::System::OSX
{
// The standalone program's host: one audio device with its channels, block sizes and
// sample rates, the MIDI ports, and the product's client fed block by block from the
// device's real-time thread. Every change is made between Pause() and Resume(), on the
// main thread. Each "Thread:" tag covers the declarations after it up to the next blank
// line: "main thread", "audio thread" (the device's), "any thread", or "only while
// paused" (on the main thread, between Pause() and Resume()).
class CoreAudio : public Common::Standalone<AudioPlugin>
{
public:
    // One channel of the device in one direction. `buffer` is what the conversion kernels
    // read or write: the channel's own block, or the silence block for a disabled output.
    struct Channel
    {
        u32 device = 0;
        Array<wchar_t> name;
        u8 enabled = 0;
        float* buffer = nullptr;
    };

    struct Device
    {
        Array<wchar_t> name;
        u32 identifier = 0;
    };

    // A port is open while its client is not 0, and reads as enabled while its port is not 0.
    struct MidiPort
    {
        u16 index = 0;
        u32 endpoint = 0;
        u32 client = 0;
        u32 port = 0;
    };
    using MidiPortEntry = Tuple<Array<wchar_t>, MidiPort>;

    // What differs between MIDI inputs (sources) and outputs (destinations).
    struct MidiPortKind
    {
        void (*close)(CoreAudio& host, MidiPort& port);
        void (*open)(CoreAudio& host, MidiPort& port);
        u32 (*getEndpoint)(u32 index);
        u32 (*getCount)();
    };

    using InputKernel = void (*)(const Platform::Audio::Buffer& device, const Channel* channels, u32 frames);
    using OutputKernel = void (*)(const Channel* channels, Platform::Audio::Buffer& device, u32 frames);

    static constexpr u32 kMidiBufferSize = 128;
    static constexpr u32 kDefaultBufferSize = 512;
    static constexpr float kDefaultSampleRate = 44100;
    // The device's running state is polled this often, and for at most this many polls.
    static constexpr u32 kPollMilliseconds = 20;
    static constexpr u32 kMaxPolls = 50;

    // Message sizes by status nibble; 0 for data bytes and system messages.
    static const u8 kMidiTypeToSize[16];
    static const InputKernel kInputKernels[4];
    static const OutputKernel kOutputKernels[18];

    // The one host, for the MIDI read procedure.
    static CoreAudio* st_self;

    // The destructor stops a running device and closes the open MIDI ports.
    // Thread: main thread.
    CoreAudio(Object& library, Instance::InstanceList& list);
    ~CoreAudio() override;

    // Thread: main thread.
    Object& GetLibrary() override;

    // The settings; each change pauses the device and resumes it. Thread: main thread.
    Array<Array<wchar_t>> GetMidiPorts(bool output) const override;
    void EnableMidiPort(bool output, u32 index, bool enable) override;
    bool MidiPortEnabled(bool output, u32 index) const override;
    Array<Array<wchar_t>> GetAudioDevices() const override;
    void SetAudioDevice(const Array<wchar_t>& name) override;
    Array<wchar_t> GetAudioDevice() const override;
    Array<u32> GetBufferSizes() const override;
    void SetBufferSize(u32 frames) override;
    u32 GetBufferSize() const override { return m_bufferSize; }
    Array<float> GetSampleRates() const override;
    void SetSampleRate(float rate) override;
    float GetSampleRate() const override { return m_sampleRate; }
    Array<Array<wchar_t>> GetAudioChannels(bool output) const override;
    void EnableAudioChannel(bool output, u32 index, bool enable) override;
    bool AudioChannelEnabled(bool output, u32 index) const override;

    // The host is built paused: OnStart scans the MIDI ports and resumes, OnStop pauses.
    // Thread: main thread.
    void OnStart() override;
    void OnStop() override;

    // Nest; the device runs only while the count is 0. Pause returns once no block runs
    // and none will start; the last Resume rebuilds the buffers and tells the client of
    // new sizes before the device starts again. Thread: main thread.
    void Pause();
    void Resume();

    // Sizes the channel buffers for the block size. Thread: only while paused.
    void UpdateBuffers();

    // Thread: any thread.
    bool IsPaused() const;

    // MIDI events that arrived while the block's buffer was full, since construction.
    // Thread: any thread.
    u32 GetDroppedMidiEvents() const;

    // Names as the device and the MIDI ports give them. Thread: main thread.
    static void GetAudioDeviceName(u32 device, Array<wchar_t>& name);
    static void GetMidiPortName(u32 endpoint, u32 index, Array<wchar_t>& name);

    // The UI clock's listener: every 32nd tick rescans the MIDI ports. Thread: main thread.
    static void OnClock(void* host);

    // The device's I/O procedure: one block, in flush-to-zero mode; takes no lock,
    // allocates nothing and returns at once while the host is paused. Thread: audio thread.
    static Platform::Audio::Status
    ProcessAudioCallback(Platform::Audio::DeviceID device, const Platform::Audio::TimeStamp* now,
                         const Platform::Audio::BufferList* input,
                         const Platform::Audio::TimeStamp* inputTime, Platform::Audio::BufferList* output,
                         const Platform::Audio::TimeStamp* outputTime, void* host);

    // The MIDI input ports' read procedure; appends under the writers' mutex.
    // Thread: any thread but the audio thread (the MIDI threads).
    static void ProcessMidiInCallback(const Platform::Midi::PacketList* list, void* port, void* source);

    // Thread: only while paused.
    static void OpenMidiInPort(CoreAudio& host, MidiPort& port);
    static void CloseMidiInPort(CoreAudio& host, MidiPort& port);
    static void OpenMidiOutPort(CoreAudio& host, MidiPort& port);
    static void CloseMidiOutPort(CoreAudio& host, MidiPort& port);

    // The conversion kernels between device buffers and channel buffers; they touch only
    // what they are given. Thread: any thread (the callback runs them on the audio thread).
    static void ProcessNullInput(const Platform::Audio::Buffer& device, const Channel* channels, u32 frames);
    static void ProcessMonoInput(const Platform::Audio::Buffer& device, const Channel* channels, u32 frames);
    static void ProcessStereoInput(const Platform::Audio::Buffer& device, const Channel* channels,
                                   u32 frames);
    static void ProcessInputs(const Platform::Audio::Buffer& device, const Channel* channels, u32 frames);
    static void ProcessNullOutput(const Channel* channels, Platform::Audio::Buffer& device, u32 frames);
    static void ProcessMonoOutput(const Channel* channels, Platform::Audio::Buffer& device, u32 frames);
    static void ProcessStereoOutput(const Channel* channels, Platform::Audio::Buffer& device, u32 frames);
    template <u32 N>
    static void ProcessOutputs(const Channel* channels, Platform::Audio::Buffer& device, u32 frames);
    static void ProcessOutputs(const Channel* channels, Platform::Audio::Buffer& device, u32 frames);

private:
    void ReadChannels(bool output, u32 device, Array<Channel>& channels);
    void ChooseSampleRates(u32 device);
    void ChooseBufferSizes(u32 device);
    bool WaitForRunning(bool running);
    void RescanMidiPorts();
    // Appends one message to the current MIDI buffer; MIDI threads only.
    void WriteMidiEvent(u16 port, const u8* bytes, u32 length);
    void Process(const Platform::Audio::BufferList* input, Platform::Audio::BufferList* output);
    void ProcessBlock(const Platform::Audio::BufferList* input, Platform::Audio::BufferList* output, u32 offset,
                      u32 frames, bool last);

    Common::Signal* m_devicesChanged;
    MidiPortKind m_midiPortKinds[2];
    Array<MidiPortEntry> m_midiPorts[2];
    Reference<Common::Callback> m_clockListener;
    u32 m_clockCounter = 0xFFFFFFFFu;

    // The block's MIDI events: the MIDI threads append to the current buffer and the
    // audio thread takes it at the start of a block. Index and count share one word, so
    // that taking the buffer and appending to it cannot cross.
    AudioPlugin::Event m_midiEvents[2][kMidiBufferSize];
    u32 m_midiState = 0;
    u32 m_midiDropped = 0;
    // Orders the MIDI threads among themselves; the audio thread never takes it.
    std::mutex m_midiWriters;
    AudioPlugin::EventBuffer m_inputEvents;

    Array<Device> m_devices;
    Array<wchar_t> m_deviceName;
    u32 m_deviceIdentifier = 0;
    Array<Channel> m_channels[2];
    Array<u32> m_bufferSizes;
    Array<float> m_sampleRates;
    u32 m_bufferSize = kDefaultBufferSize;
    float m_sampleRate = kDefaultSampleRate;
    u32 m_reportedBufferSize = 0;
    float m_reportedSampleRate = 0;
    u32 m_reportedIO[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    Array<float> m_silence;
    Array<Array<float>> m_channelBuffers[2];
    Array<float*> m_pointers[2];
    Platform::Audio::IOProcID m_ioProc = Platform::Audio::kNoIOProc;
    u32 m_pauseCount = 1;
    u32 m_inCallback = 0;
};
} // namespace Strova::System::OSX
