/*
 * Drives one audio device for the standalone program: it lists the devices, reads the channels,
 * rates and block sizes of the chosen one, and starts and stops its I/O procedure. Settings change
 * between Pause and Resume, which nest through a count that the audio callback also reads. The
 * last Resume rebuilds the channel buffers, tells the client what changed, lets the count reach 0
 * and then starts the device. SetAudioDevice holds an outer Pause, so the setters it reaches nest
 * inside it and cause no restart of their own.
 */
#include "strova/system/osx/core_audio.h"

#include "strova/core/convert.h"
#include "strova/system/base/atomic.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/system_log.h"
#include "strova/system/base/thread.h"

#include <cmath>
#include <cstring>

namespace Strova::System::OSX
{
namespace
{
using namespace Platform::Audio;

// These index the two-element arrays for channels, pointers, reported counts and MIDI port kinds.
// The audio callback uses plain 0 and 1 for the same arrays, so the values must not change.
constexpr u32 kInputs = 0;
constexpr u32 kOutputs = 1;
constexpr float kKnownRates[] = {44100, 48000, 88200, 96000, 192000};
constexpr u32 kMaxBufferSize = 2048;
// A power of two, because ChooseBufferSizes may start doubling from it.
constexpr u32 kMinBufferSize = 64;

Scope ToScope(u32 direction) { return direction == kInputs ? Scope::kInput : Scope::kOutput; }

// Platform text is UTF-8; the name buffer may have cut a character, which then stands for
// itself.
Array<wchar_t> WideFromPlatform(const char* text)
{
    Array<wchar_t> wide;
    DecodeUTF8(MakeView(text), wide);
    return wide;
}
} // namespace

CoreAudio* CoreAudio::st_self = nullptr;

CoreAudio::CoreAudio(Object& library, Instance::InstanceList& list)
    : Common::Standalone<AudioPlugin>(library, list),
      m_devicesChanged(&App::Acquire().GetSignal(kNotificationDevices)),
      m_midiPortKinds{
          {&CoreAudio::CloseMidiInPort, &CoreAudio::OpenMidiInPort,
           [](u32 index) { return Platform::Midi::GetServices().GetSource(index); },
           [] { return Platform::Midi::GetServices().GetNumberOfSources(); }},
          {&CoreAudio::CloseMidiOutPort, &CoreAudio::OpenMidiOutPort,
           [](u32 index) { return Platform::Midi::GetServices().GetDestination(index); },
           [] { return Platform::Midi::GetServices().GetNumberOfDestinations(); }},
      },
      m_deviceName(L"No Device")
{
    std::vector<DeviceID> devices;
    GetHardware().GetDevices(devices);
    for (DeviceID identifier : devices)
    {
        Device& device = m_devices.Push(Device());
        device.identifier = identifier;
        GetAudioDeviceName(identifier, device.name);
    }
    m_clockListener = CreateListener(kNotificationClock, this, &CoreAudio::OnClock);
    st_self = this;
}

CoreAudio::~CoreAudio()
{
    // A host let go while its device runs would be called after it is gone, and an open
    // MIDI port would write into it.
    if (AtomicLoad(m_pauseCount) == 0) Pause();
    // The close functions may run only while the host is paused, which the step above ensures.
    for (u32 direction : {kInputs, kOutputs})
        for (MidiPortEntry& entry : m_midiPorts[direction])
            if (Get<1>(entry).client) m_midiPortKinds[direction].close(*this, Get<1>(entry));
    m_clockListener = Reference<Common::Callback>();
    // Another host may have been constructed since and taken the pointer; it is cleared only if it
    // is still ours.
    if (st_self == this) st_self = nullptr;
}

Object& CoreAudio::GetLibrary() { return App::Acquire(); }

void CoreAudio::GetAudioDeviceName(u32 device, Array<wchar_t>& name)
{
    // Zeroed first, so that a query that writes nothing yields an empty name.
    char text[256] = {};
    GetHardware().GetDeviceName(device, text, sizeof text);
    name = WideFromPlatform(text);
}

Array<Array<wchar_t>> CoreAudio::GetAudioDevices() const
{
    Array<Array<wchar_t>> names;
    for (const Device& device : m_devices)
        names.Push(device.name);
    return names;
}

Array<wchar_t> CoreAudio::GetAudioDevice() const { return m_deviceName; }

Array<u32> CoreAudio::GetBufferSizes() const { return m_bufferSizes; }

Array<float> CoreAudio::GetSampleRates() const { return m_sampleRates; }

// Names keep the order of the channel records, so a position here is the index that
// EnableAudioChannel takes.
Array<Array<wchar_t>> CoreAudio::GetAudioChannels(bool output) const
{
    Array<Array<wchar_t>> names;
    for (const Channel& channel : m_channels[output ? kOutputs : kInputs])
        names.Push(channel.name);
    return names;
}

void CoreAudio::EnableAudioChannel(bool output, u32 index, bool enable)
{
    Array<Channel>& channels = m_channels[output ? kOutputs : kInputs];
    // Checked before Pause, so that a bad index does not interrupt the sound.
    if (index >= channels.GetSize()) return;
    Pause();
    channels[index].enabled = enable ? 1 : 0;
    // No real count equals this value, so the last Resume calls OnSetIO even if the totals match,
    // as when one channel is swapped for another under an outer Pause.
    m_reportedIO[0] = m_reportedIO[1] = 0xFFFFFFFFu;
    Resume();
}

bool CoreAudio::AudioChannelEnabled(bool output, u32 index) const
{
    const Array<Channel>& channels = m_channels[output ? kOutputs : kInputs];
    return index < channels.GetSize() && channels[index].enabled != 0;
}

void CoreAudio::OnStart()
{
    // Runs before Resume, while the count of 1 from construction still holds the host paused: MIDI
    // ports may be opened only then.
    OnClock(this);
    Resume();
}

void CoreAudio::OnStop() { Pause(); }

bool CoreAudio::IsPaused() const { return AtomicLoad(m_pauseCount) != 0; }

// Returns false when the query fails or the polls run out, after about one second (50 polls of 20
// ms). Pause and Resume ignore the result and carry on.
bool CoreAudio::WaitForRunning(bool running)
{
    // Bounded: a device that never answers must not hang the main thread.
    for (u32 poll = 0; poll < kMaxPolls; ++poll)
    {
        u32 state = 0;
        if (GetHardware().GetDeviceIsRunning(m_deviceIdentifier, state) != kNoError) return false;
        if ((state != 0) == running) return true;
        if (!running) Detail::LogSystem("CoreAudio Waiting to stop...");
        SuspendThread(kPollMilliseconds);
    }
    return false;
}

void CoreAudio::Pause()
{
    // Only the step from 0 to 1 stops the device; nested calls just raise the count.
    if (AtomicIncrement(m_pauseCount) != 1) return;
    // A block that read the count before it rose may still be using the buffers, so wait for its
    // flag to drop. Called from inside a block, this would wait for itself forever.
    while (AtomicLoad(m_inCallback) != 0)
        SuspendThread(kPollMilliseconds);
    // There is no procedure if the last Resume failed to create one.
    if (m_ioProc == kNoIOProc) return;
    Hardware& hardware = GetHardware();
    hardware.Stop(m_deviceIdentifier, m_ioProc);
    hardware.DestroyIOProcID(m_deviceIdentifier, m_ioProc);
    m_ioProc = kNoIOProc;
    WaitForRunning(false);
}

void CoreAudio::Resume()
{
    // The count drops to 0 only once the buffers are rebuilt and the client is told: a
    // block that the device still had under way when it was stopped may yet arrive, and
    // it must find the host paused until then. Only this thread changes the count.
    const u32 count = AtomicLoad(m_pauseCount);
    if (count == 0)
    {
        // Wrapping the count would make the next Pause return with the device still running.
        Detail::LogSystem("CoreAudio Resume without a Pause ignored");
        return;
    }
    // An outer Pause is still in force: a count of 2 drops to 1, and the rebuild and restart are
    // left to the last Resume.
    if (count != 1)
    {
        AtomicDecrement(m_pauseCount);
        return;
    }
    // Must come before the counts are read below, since it fills the pointer lists they are taken
    // from.
    UpdateBuffers();

    Client* client = GetClient();
    const u32 inputs = m_pointers[kInputs].GetSize(), outputs = m_pointers[kOutputs].GetSize();
    if (inputs != m_reportedIO[0] || outputs != m_reportedIO[1])
    {
        m_reportedIO[0] = inputs;
        m_reportedIO[1] = outputs;
        if (client) client->OnSetIO(inputs, outputs);
    }
    if (m_bufferSize != m_reportedBufferSize)
    {
        m_reportedBufferSize = m_bufferSize;
        if (client) client->OnSetBufferSize(m_bufferSize);
    }
    if (m_sampleRate != m_reportedSampleRate)
    {
        m_reportedSampleRate = m_sampleRate;
        if (client) client->OnSetSampleRate(m_sampleRate);
    }
    AtomicDecrement(m_pauseCount);

    Hardware& hardware = GetHardware();
    if (hardware.CreateIOProcID(m_deviceIdentifier, &CoreAudio::ProcessAudioCallback, this, m_ioProc) !=
        kNoError)
    {
        m_ioProc = kNoIOProc;
        Detail::LogSystem("CoreAudio AudioDeviceCreateIOProcID failed");
        return;
    }
    if (hardware.Start(m_deviceIdentifier, m_ioProc) != kNoError)
    {
        // The procedure identifier is kept, so the next Pause still destroys it.
        Detail::LogSystem("CoreAudio Fail");
        return;
    }
    Detail::LogSystem("CoreAudio Start");
    WaitForRunning(true);
}

// Gives each channel record its block and collects the enabled ones for the client. With three
// outputs and the second disabled, the client gets two pointers, and its output 1 is the device's
// third channel.
void CoreAudio::UpdateBuffers()
{
    m_silence.SetSize(0);
    m_silence.SetSize(m_bufferSize);
    for (u32 direction : {kInputs, kOutputs})
    {
        Array<Channel>& channels = m_channels[direction];
        Array<Array<float>>& buffers = m_channelBuffers[direction];
        Array<float*>& pointers = m_pointers[direction];
        pointers.SetSize(0);
        buffers.SetSize(0);
        // The outer array gets its full size before any block's address is taken, so no later
        // growth can disturb those addresses.
        buffers.SetSize(channels.GetSize());
        for (u32 i = 0; i < channels.GetSize(); ++i)
        {
            Channel& channel = channels[i];
            // A disabled input still needs a block of its own, because the input kernels write
            // every channel of a device buffer. The client just does not get its pointer.
            if (channel.enabled || direction == kInputs)
            {
                buffers[i].SetSize(m_bufferSize);
                channel.buffer = buffers[i].GetData();
                if (channel.enabled) pointers.Push(channel.buffer);
            }
            else
            {
                // All disabled outputs share this block. Its pointer is not passed to the client,
                // and the output kernels only read it.
                channel.buffer = m_silence.GetData();
            }
        }
    }
}

// Flattens the per-buffer channel counts into one list numbered from 1: a layout of {2, 1} gives
// channels 1, 2 and 3. The callback walks the records in this same order, moving on by each
// buffer's channel count. New records are disabled and have no buffer until UpdateBuffers runs.
void CoreAudio::ReadChannels(bool output, u32 device, Array<Channel>& channels)
{
    channels.SetSize(0);
    std::vector<u32> layout;
    GetHardware().GetStreamConfiguration(device, ToScope(output ? kOutputs : kInputs), layout);
    u32 number = 0;
    for (u32 count : layout)
        for (u32 c = 0; c < count; ++c)
        {
            Channel& channel = channels.Push(Channel());
            channel.device = device;
            channel.name = m_deviceName;
            channel.name += L' ';
            channel.name += ToWString(++number).GetView();
        }
}

void CoreAudio::ChooseSampleRates(u32 device)
{
    m_sampleRates.SetSize(0);
    std::vector<ValueRange> ranges;
    GetHardware().GetAvailableNominalSampleRates(device, ranges);
    // A range counts by its minimum alone: a continuous range offers only the fallback.
    for (const ValueRange& range : ranges)
        for (float rate : kKnownRates)
            if (range.minimum == rate) m_sampleRates.Push(rate);
    if (m_sampleRates.Empty()) m_sampleRates.Push(kDefaultSampleRate);

    auto offers = [&](float rate)
    {
        for (float offered : m_sampleRates)
            if (offered == rate) return true;
        return false;
    };
    // Keeps the current rate if offered, then tries the default, then takes the last one listed.
    // With 48000 and 96000 offered and 44100 current, the result is 96000.
    float rate = offers(m_sampleRate)         ? m_sampleRate
                 : offers(kDefaultSampleRate) ? kDefaultSampleRate
                                              : m_sampleRates.GetLast();
    SetSampleRate(rate);
}

// Offers the powers of two within the device's range, from 64 to 2048 frames. A range of 100 to
// 1000 gives 128, 256 and 512.
void CoreAudio::ChooseBufferSizes(u32 device)
{
    m_bufferSizes.SetSize(0);
    ValueRange range;
    GetHardware().GetBufferFrameSizeRange(device, range);
    const double minimum = std::round(range.minimum);
    const double maximum = std::min(std::round(range.maximum), static_cast<double>(kMaxBufferSize));
    u32 size = 1;
    // The second condition ends the doubling at 4096; without it, a huge minimum could wrap the
    // size to 0 and loop forever. A minimum above 2048 leaves the list empty, so the default is
    // used.
    while (size < minimum && size < kMaxBufferSize * 2)
        size *= 2;
    if (size < kMinBufferSize) size = kMinBufferSize;
    for (; size <= maximum; size *= 2)
        m_bufferSizes.Push(size);
    if (m_bufferSizes.Empty()) m_bufferSizes.Push(kDefaultBufferSize);

    auto offers = [&](u32 frames)
    {
        for (u32 offered : m_bufferSizes)
            if (offered == frames) return true;
        return false;
    };
    u32 frames = offers(m_bufferSize)         ? m_bufferSize
                 : offers(kDefaultBufferSize) ? kDefaultBufferSize
                                              : m_bufferSizes.GetLast();
    SetBufferSize(frames);
}

void CoreAudio::SetAudioDevice(const Array<wchar_t>& name)
{
    Pause();
    for (const Device& device : m_devices)
    {
        // The first device with the name wins. If none matches, the old device and its settings
        // stay and are simply resumed.
        if (!(device.name == name)) continue;
        // Set before the calls below: ReadChannels builds channel names from the device name, and
        // the setters address the device by the stored identifier.
        m_deviceName = device.name;
        m_deviceIdentifier = device.identifier;
        m_reportedIO[0] = m_reportedIO[1] = 0xFFFFFFFFu;
        ReadChannels(false, device.identifier, m_channels[kInputs]);
        ReadChannels(true, device.identifier, m_channels[kOutputs]);
        ChooseSampleRates(device.identifier);
        ChooseBufferSizes(device.identifier);
        break;
    }
    Resume();
}

void CoreAudio::SetBufferSize(u32 frames)
{
    Pause();
    Hardware& hardware = GetHardware();
    if (hardware.SetBufferFrameSize(m_deviceIdentifier, frames) == kNoError)
    {
        m_bufferSize = frames;
    }
    else
    {
        // When the device refuses the size, the one it reports is used, even if it is not in the
        // offered list. Starting from 0 makes a query that writes nothing end in the default.
        u32 reported = 0;
        hardware.GetBufferFrameSize(m_deviceIdentifier, reported);
        m_bufferSize = reported ? reported : kDefaultBufferSize;
    }
    Resume();
}

void CoreAudio::SetSampleRate(float rate)
{
    Pause();
    Hardware& hardware = GetHardware();
    if (hardware.SetNominalSampleRate(m_deviceIdentifier, rate) == kNoError)
    {
        m_sampleRate = rate;
    }
    else
    {
        // Same fallback as for the block size: the device's own rate, or the default if it reports
        // 0.
        double reported = 0;
        hardware.GetNominalSampleRate(m_deviceIdentifier, reported);
        m_sampleRate = reported != 0 ? static_cast<float>(reported) : kDefaultSampleRate;
    }
    Resume();
}
} // namespace Strova::System::OSX
