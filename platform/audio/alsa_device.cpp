/*
 * Drives an ALSA PCM as a Device: probing finds out what the hardware accepts, StartIO opens and
 * configures the streams, and a device thread then repeats read, Dispatch and write. Handles,
 * block buffers and frame size are settled before that thread starts and are released only after
 * StopIO has joined it, so they need no lock. While it runs, the two sides talk through the atomic
 * stop, failure and xrun members. Negotiation, transfers and recovery go through a replaceable
 * call table; the remaining ALSA calls are made directly.
 */
#include "platform/audio/alsa_device.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace Platform::Audio
{
namespace
{
// Only these rates are tested, so a device that also runs at 32000 does not list it.
constexpr double kRates[] = {44100, 48000, 88200, 96000, 192000};
// Periods in the device's ring: enough to ride out a late block, few enough to keep the
// latency near two blocks.
constexpr unsigned kPeriods = 3;
// Longest single wait for the device. Transfer looks at m_stop again after it, so a device that
// delivers nothing cannot hold up the join in StopIO for good.
constexpr int kWaitMilliseconds = 100;

void Quiet(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa()
{
    // libasound reports every failed open on stderr; the host reports what matters.
    static const bool silenced = (snd_lib_error_set_handler(&Quiet), true);
    (void)silenced;
}

// Interfaces with a handful of channels give them all; plug-in devices that accept any
// count give two.
std::uint32_t ChooseChannels(unsigned minimum, unsigned maximum)
{
    // A range of 2 to 8 channels gives 8.
    if (maximum <= 32) return maximum;
    // A range of 1 to 10000 gives 2; a device that needs at least 4 of its 64 gets 4.
    return std::max(2u, minimum);
}

// The answers for one direction; they count only when `opened` is true.
struct DirectionProbe
{
    bool opened = false;
    std::uint32_t channels = 0;
    std::vector<double> rates;
    ValueRange frames;
};

// Opens the PCM only to ask, and closes it again before returning. Non-blocking mode makes a busy
// device fail at once instead of waiting for its present user.
DirectionProbe ProbeDirection(const std::string& name, snd_pcm_stream_t stream)
{
    DirectionProbe probe;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK) < 0) return probe;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_malloc(&hw);
    // Each call narrows the set of possible configurations, so the channel, rate and period
    // answers below hold for interleaved float samples only.
    if (snd_pcm_hw_params_any(pcm, hw) >= 0 &&
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) >= 0)
    {
        unsigned minimum = 0, maximum = 0;
        snd_pcm_hw_params_get_channels_min(hw, &minimum);
        snd_pcm_hw_params_get_channels_max(hw, &maximum);
        probe.channels = ChooseChannels(minimum, maximum);
        // Testing a rate does not narrow the configuration, so the order of the rates does not
        // affect the answers.
        for (double rate : kRates)
            if (snd_pcm_hw_params_test_rate(pcm, hw, static_cast<unsigned>(rate), 0) == 0)
                probe.rates.push_back(rate);
        snd_pcm_uframes_t low = 0, high = 0;
        int direction = 0;
        snd_pcm_hw_params_get_period_size_min(hw, &low, &direction);
        snd_pcm_hw_params_get_period_size_max(hw, &high, &direction);
        probe.frames = {static_cast<double>(low), static_cast<double>(high)};
        // A direction without channels counts as one that did not open.
        probe.opened = probe.channels > 0;
    }
    snd_pcm_hw_params_free(hw);
    snd_pcm_close(pcm);
    return probe;
}

// Applies the settings in order; the first negative code skips the remaining steps and is
// returned. If a setting is refused, period and buffer come back as 0. For 512 frames it asks for
// a period of 512 and a ring of 1536.
int Negotiate(snd_pcm_t* pcm, std::uint32_t channels, double rate, std::uint32_t frames, unsigned long& period,
              unsigned long& buffer)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_malloc(&hw);
    snd_pcm_uframes_t wantPeriod = frames;
    snd_pcm_uframes_t ring = static_cast<snd_pcm_uframes_t>(frames) * kPeriods;
    int error = snd_pcm_hw_params_any(pcm, hw);
    if (error >= 0) error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error >= 0) error = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE);
    // Channels and rate must be met exactly, because the block layout and the time base depend on
    // them. Only the two sizes below may be rounded by the device.
    if (error >= 0) error = snd_pcm_hw_params_set_channels(pcm, hw, channels);
    if (error >= 0) error = snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(rate), 0);
    if (error >= 0) error = snd_pcm_hw_params_set_period_size_near(pcm, hw, &wantPeriod, nullptr);
    if (error >= 0) error = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring);
    // Installs the configuration and also prepares the stream, so no separate prepare call is
    // needed before the first transfer.
    if (error >= 0) error = snd_pcm_hw_params(pcm, hw);
    // "Near" is what the device settled on, not what was asked for.
    snd_pcm_uframes_t granted = 0;
    if (error >= 0) error = snd_pcm_hw_params_get_period_size(hw, &granted, nullptr);
    period = granted;
    if (error >= 0) error = snd_pcm_hw_params_get_buffer_size(hw, &granted);
    buffer = granted;
    snd_pcm_hw_params_free(hw);
    return error;
}

} // namespace

// The table in use from the start, and again after SetPcmCalls is given null.
const Detail::PcmCalls Detail::kAlsaPcmCalls{
    &Negotiate,
    [](snd_pcm_t* pcm, void* samples, unsigned long frames) -> long { return snd_pcm_readi(pcm, samples, frames); },
    [](snd_pcm_t* pcm, const void* samples, unsigned long frames) -> long
    { return snd_pcm_writei(pcm, samples, frames); },
    &snd_pcm_recover,
};
namespace
{
// Loaded anew for each call, so a change during a transfer would mix two tables.
std::atomic<const Detail::PcmCalls*> g_calls{&Detail::kAlsaPcmCalls};

const Detail::PcmCalls& Calls() { return *g_calls.load(std::memory_order_acquire); }

// Takes a freshly opened stream to the point where it can run; a negative result means it must be
// closed. With a period of 512, a ring of 1536 passes, while one of 768 is refused because it is
// below 1024.
int Configure(snd_pcm_t* pcm, std::uint32_t channels, double rate, std::uint32_t frames, bool capture)
{
    unsigned long period = 0, buffer = 0;
    int error = Calls().negotiate(pcm, channels, rate, frames, period, buffer);
    if (error < 0) return error;
    // One period plays while the next is filled: with less the stream cannot run.
    if (period == 0 || buffer < 2 * period) return -EINVAL;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_malloc(&sw);
    // Starts from the current software settings, so those not set here keep their values.
    error = snd_pcm_sw_params_current(pcm, sw);
    if (error >= 0) error = snd_pcm_sw_params_set_avail_min(pcm, sw, std::min<unsigned long>(frames, period));
    // Playback starts by itself once a block is queued after the silence put in first (or
    // once the ring is full, when it holds less than a block); capture is started by hand,
    // so its threshold lies beyond what the ring can hold.
    const unsigned long start = capture ? buffer * 2 : std::min<unsigned long>(frames, buffer);
    // With 512 frames and a ring of 1536, the threshold is 512 for playback and 3072 for capture.
    if (error >= 0) error = snd_pcm_sw_params_set_start_threshold(pcm, sw, start);
    if (error >= 0) error = snd_pcm_sw_params(pcm, sw);
    snd_pcm_sw_params_free(sw);
    return error;
}
} // namespace

// Must happen here: the thread uses members of this class, and StopIO can no longer be reached
// from the base destructor.
AlsaDevice::~AlsaDevice()
{
    if (IsStarted()) StopIO();
}

// Returns a reference to the cached answers, which the I/O thread reads too. StartIO goes on only
// when a channel count is nonzero, and from then on this returns early, so the cache is not
// rewritten under the thread.
const AlsaDevice::Capabilities& AlsaDevice::Probe()
{
    // A device that opened in neither direction (busy, or not plugged in yet) is asked again
    // the next time, so it can be chosen once it is free without restarting the program.
    if (m_probed && (m_capabilities.inputs != 0 || m_capabilities.outputs != 0)) return m_capabilities;
    m_probed = true;
    // If neither direction opens, the defaults stay: no rates, so none can be set, but a frame
    // range of 64 to 4096.
    m_capabilities = Capabilities();
    SilenceAlsa();
    DirectionProbe playback = ProbeDirection(m_name, SND_PCM_STREAM_PLAYBACK);
    DirectionProbe capture = ProbeDirection(m_name, SND_PCM_STREAM_CAPTURE);
    m_capabilities.outputs = playback.opened ? playback.channels : 0;
    m_capabilities.inputs = capture.opened ? capture.channels : 0;

    // Both directions run at one rate and one block size, so only what both accept counts.
    if (playback.opened && capture.opened)
    {
        // Exact comparison of doubles works because both lists are taken from kRates.
        for (double rate : playback.rates)
            if (std::find(capture.rates.begin(), capture.rates.end(), rate) != capture.rates.end())
                m_capabilities.rates.push_back(rate);
        // Ranges of 64 to 4096 and 128 to 2048 give 128 to 2048. Ranges that do not overlap give a
        // minimum above the maximum, and then no frame size is accepted.
        m_capabilities.frames = {std::max(playback.frames.minimum, capture.frames.minimum),
                                 std::min(playback.frames.maximum, capture.frames.maximum)};
    }
    else if (playback.opened || capture.opened)
    {
        const DirectionProbe& one = playback.opened ? playback : capture;
        m_capabilities.rates = one.rates;
        m_capabilities.frames = one.frames;
    }
    return m_capabilities;
}

std::vector<std::uint32_t> AlsaDevice::GetStreamConfiguration(Scope scope)
{
    // One interleaved buffer per direction: eight channels are reported as {8}, not as eight
    // entries.
    std::uint32_t channels = scope == Scope::kInput ? Probe().inputs : Probe().outputs;
    if (channels == 0) return {};
    return {channels};
}

std::vector<ValueRange> AlsaDevice::GetAvailableNominalSampleRates()
{
    std::vector<ValueRange> ranges;
    // Equal ends make each range a single rate, so only an exact match can be set.
    for (double rate : Probe().rates)
        ranges.push_back({rate, rate});
    return ranges;
}

ValueRange AlsaDevice::GetBufferFrameSizeRange() { return Probe().frames; }

// Clearing the handles matters as much as closing them: elsewhere a non-null handle means an open
// stream.
void AlsaDevice::CloseAll()
{
    if (m_playback) snd_pcm_close(m_playback);
    if (m_capture) snd_pcm_close(m_capture);
    m_playback = nullptr;
    m_capture = nullptr;
}

// Playback must open if the device offers it, while capture may drop out. The thread is started
// last because it reads everything prepared before it.
Status AlsaDevice::StartIO()
{
    const Capabilities& capabilities = Probe();
    if (capabilities.inputs == 0 && capabilities.outputs == 0) return kBadDevice;
    SilenceAlsa();

    if (capabilities.outputs &&
        (snd_pcm_open(&m_playback, m_name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 ||
         Configure(m_playback, capabilities.outputs, m_rate, m_frames, false) < 0))
    {
        CloseAll();
        return kUnspecified;
    }
    // A device whose capture side is busy or gone still plays.
    if (capabilities.inputs &&
        (snd_pcm_open(&m_capture, m_name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0 ||
         Configure(m_capture, capabilities.inputs, m_rate, m_frames, true) < 0))
    {
        if (m_capture) snd_pcm_close(m_capture);
        m_capture = nullptr;
    }
    if (!m_playback && !m_capture) return kUnspecified;

    // A missing direction gets an empty buffer. The sizes must not change while the thread runs,
    // since Loop keeps pointers into both vectors.
    m_input.assign(static_cast<std::size_t>(m_frames) * (m_capture ? capabilities.inputs : 0), 0.0f);
    m_output.assign(static_cast<std::size_t>(m_frames) * (m_playback ? capabilities.outputs : 0), 0.0f);
    // Left over from an earlier run, a set m_stop would end the new thread at once, and a set
    // m_failed would make IsRunning false.
    m_stop.store(false);
    m_failed.store(false);
    m_xruns.store(0);

    if (m_capture && snd_pcm_start(m_capture) < 0)
    {
        snd_pcm_close(m_capture);
        m_capture = nullptr;
        m_input.clear();
    }
    if (!StartDeviceThread(m_thread, &AlsaDevice::Run, this))
    {
        CloseAll();
        return kUnspecified;
    }
    return kNoError;
}

// The join must come before the streams are dropped and closed, because the thread may be inside a
// transfer. It is also needed after a failure, when the thread has already ended by itself.
// Dropping discards queued samples instead of playing them out.
void AlsaDevice::StopIO()
{
    m_stop.store(true);
    pthread_join(m_thread, nullptr);
    if (m_playback) snd_pcm_drop(m_playback);
    if (m_capture) snd_pcm_drop(m_capture);
    CloseAll();
}

void* AlsaDevice::Run(void* self)
{
    static_cast<AlsaDevice*>(self)->Loop();
    return nullptr;
}

// Brings a stream back after a failed transfer; false means ALSA could not. Only xruns and
// suspends are counted.
bool AlsaDevice::Recover(snd_pcm_t* pcm, long error)
{
    if (error == -EPIPE || error == -ESTRPIPE) m_xruns.fetch_add(1, std::memory_order_relaxed);
    if (Calls().recover(pcm, static_cast<int>(error), 1) < 0) return false;
    // Recovery leaves the stream prepared but not running. Playback starts again as writes reach
    // its threshold; capture has to be started by hand.
    if (pcm == m_capture) snd_pcm_start(pcm);
    return true;
}

// Moves one block of m_frames frames, in as many pieces as the device takes. True can also mean
// that a stop was requested midway, so callers look at m_stop as well.
bool AlsaDevice::Transfer(snd_pcm_t* pcm, float* samples, std::uint32_t channels, bool capture)
{
    snd_pcm_uframes_t done = 0;
    while (done < m_frames)
    {
        if (m_stop.load(std::memory_order_acquire)) return true;
        // Frames become samples here: 200 frames done with 2 channels continue at sample 400.
        float* at = samples + done * channels;
        snd_pcm_sframes_t count =
            capture ? Calls().readi(pcm, at, m_frames - done) : Calls().writei(pcm, at, m_frames - done);
        // The streams are non-blocking, so this only means no room or no data yet. The wait's
        // result can be ignored, as the next transfer reports any error.
        if (count == -EAGAIN)
        {
            snd_pcm_wait(pcm, kWaitMilliseconds);
            continue;
        }
        if (count < 0)
        {
            if (!Recover(pcm, count)) return false;
            // What an overrun lost is gone; the block is handed on with silence there.
            if (capture) std::fill(at, samples + static_cast<std::size_t>(m_frames) * channels, 0.0f);
            // If capture breaks after 200 of 512 frames, frames 200 to 511 are silent and the
            // block is complete. Playback instead retries from the same position, so its unwritten
            // samples are still sent.
            if (capture) return true;
            continue;
        }
        done += static_cast<snd_pcm_uframes_t>(count);
    }
    return true;
}

void AlsaDevice::Loop()
{
    const Capabilities& capabilities = m_capabilities;
    const std::uint32_t inputs = m_capture ? capabilities.inputs : 0;
    const std::uint32_t outputs = m_playback ? capabilities.outputs : 0;
    // 512 frames of 2 channels make 4096 bytes. A missing direction is passed on as a list of zero
    // buffers.
    Buffer inputBuffer{inputs, static_cast<std::uint32_t>(m_input.size() * sizeof(float)), m_input.data()};
    Buffer outputBuffer{outputs, static_cast<std::uint32_t>(m_output.size() * sizeof(float)),
                        m_output.data()};
    BufferList input{inputs ? 1u : 0u, &inputBuffer};
    BufferList output{outputs ? 1u : 0u, &outputBuffer};
    TimeStamp time;

    // Two blocks of silence ahead of the first one, so a late block does not underrun.
    if (m_playback)
        for (unsigned i = 0; i + 1 < kPeriods && !m_stop.load(); ++i)
            if (!Transfer(m_playback, m_output.data(), outputs, false)) break;

    while (!m_stop.load(std::memory_order_acquire))
    {
        // A stop during this read still lets one more Dispatch through; the join in StopIO waits
        // for it.
        if (m_capture && !Transfer(m_capture, m_input.data(), inputs, true)) break;
        time.hostTime = MonotonicNanoseconds();
        // Without this, a procedure that writes nothing would repeat the previous block.
        std::fill(m_output.begin(), m_output.end(), 0.0f);
        Dispatch(time, &input, &output);
        // Counts dispatched frames, 0, 512, 1024 and so on; frames lost to an overrun are not
        // added.
        time.sampleTime += m_frames;
        if (m_playback && !Transfer(m_playback, m_output.data(), outputs, false)) break;
    }
    // Leaving the loop without a stop request means a transfer failed for good. IsRunning then
    // turns false, but the device still counts as started until Stop joins the thread.
    if (!m_stop.load()) m_failed.store(true, std::memory_order_release);
}

void Detail::SetPcmCalls(const PcmCalls* calls)
{
    g_calls.store(calls ? calls : &kAlsaPcmCalls, std::memory_order_release);
}

// Opens no device; each one is probed when its properties are first read.
void AddAlsaDevices(DeviceList& list)
{
    SilenceAlsa();
    std::vector<std::string> names{"default"};
    void** hints = nullptr;
    // If the hints cannot be read, "default" is still added. The array ends with a null pointer.
    if (snd_device_name_hint(-1, "pcm", &hints) == 0)
    {
        for (void** hint = hints; *hint; ++hint)
        {
            // The returned string belongs to the caller, hence the copy and the free.
            char* name = snd_device_name_get_hint(*hint, "NAME");
            if (!name) continue;
            std::string text(name);
            std::free(name);
            if (text == "null" || std::find(names.begin(), names.end(), text) != names.end()) continue;
            names.push_back(text);
        }
        snd_device_name_free_hint(hints);
    }
    for (std::string& name : names)
        list.Add(std::make_unique<AlsaDevice>(std::move(name)));
}
} // namespace Platform::Audio
