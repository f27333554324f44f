#include "strova/system/base/atomic.h"
#include "strova/system/base/float_mode.h"
#include "strova/system/osx/core_audio.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Strova::System::OSX
{
namespace
{
using Platform::Audio::Buffer;
using Platform::Audio::BufferList;

// Frames the general kernels move per channel before going on to the next channel.
constexpr u32 kRun = 16;

u32 FramesIn(const Buffer& buffer)
{
    return buffer.numberChannels ? buffer.dataByteSize / (buffer.numberChannels * sizeof(float)) : 0;
}

// The frames of the block that every device buffer really holds: a short buffer must not
// be read or written past its end.
u32 SafeFrames(u32 frames, const BufferList* list)
{
    if (!list) return frames;
    for (u32 b = 0; b < list->numberBuffers; ++b)
        if (list->buffers[b].numberChannels) frames = std::min(frames, FramesIn(list->buffers[b]));
    return frames;
}

// The frames of a device buffer from offset on: just the block's frames, or to the buffer's
// end for the last block of a callback, whose rest plays silence.
Buffer Part(const Buffer& buffer, u32 offset, u32 frames, bool toEnd)
{
    if (!buffer.numberChannels) return buffer;
    const std::size_t skipped = static_cast<std::size_t>(offset) * buffer.numberChannels * sizeof(float);
    Buffer part = buffer;
    part.data = static_cast<char*>(buffer.data) + skipped;
    part.dataByteSize = toEnd ? static_cast<u32>(buffer.dataByteSize - skipped)
                              : frames * buffer.numberChannels * static_cast<u32>(sizeof(float));
    return part;
}

template <u32... C>
inline void InterleaveFrame(float* out, const float* const* in, u32 i, std::integer_sequence<u32, C...>)
{
    ((out[C] = in[C][i]), ...);
}
} // namespace

const u8 CoreAudio::kMidiTypeToSize[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 3, 0};

void CoreAudio::ProcessNullInput(const Buffer&, const Channel*, u32) {}

void CoreAudio::ProcessNullOutput(const Channel*, Buffer&, u32) {}

void CoreAudio::ProcessMonoInput(const Buffer& device, const Channel* channels, u32 frames)
{
    std::memcpy(channels[0].buffer, device.data, frames * sizeof(float));
}

void CoreAudio::ProcessMonoOutput(const Channel* channels, Buffer& device, u32 frames)
{
    std::memcpy(device.data, channels[0].buffer, frames * sizeof(float));
}

void CoreAudio::ProcessStereoInput(const Buffer& device, const Channel* channels, u32 frames)
{
    const float* in = static_cast<const float*>(device.data);
    float* left = channels[0].buffer;
    float* right = channels[1].buffer;
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= frames; i += 8, in += 16)
    {
        __m128 a = _mm_loadu_ps(in), b = _mm_loadu_ps(in + 4), c = _mm_loadu_ps(in + 8),
               d = _mm_loadu_ps(in + 12);
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(left + i + 4, _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i + 4, _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < frames; ++i, in += 2)
    {
        left[i] = in[0];
        right[i] = in[1];
    }
}

void CoreAudio::ProcessStereoOutput(const Channel* channels, Buffer& device, u32 frames)
{
    float* out = static_cast<float*>(device.data);
    const float* left = channels[0].buffer;
    const float* right = channels[1].buffer;
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= frames; i += 8, out += 16)
    {
        __m128 l0 = _mm_loadu_ps(left + i), r0 = _mm_loadu_ps(right + i);
        __m128 l1 = _mm_loadu_ps(left + i + 4), r1 = _mm_loadu_ps(right + i + 4);
        _mm_storeu_ps(out, _mm_unpacklo_ps(l0, r0));
        _mm_storeu_ps(out + 4, _mm_unpackhi_ps(l0, r0));
        _mm_storeu_ps(out + 8, _mm_unpacklo_ps(l1, r1));
        _mm_storeu_ps(out + 12, _mm_unpackhi_ps(l1, r1));
    }
#endif
    for (; i < frames; ++i, out += 2)
    {
        out[0] = left[i];
        out[1] = right[i];
    }
}

void CoreAudio::ProcessInputs(const Buffer& device, const Channel* channels, u32 frames)
{
    const u32 n = device.numberChannels;
    const float* in = static_cast<const float*>(device.data);
    // In runs of frames, so that the device frames each channel reads stay in cache.
    for (u32 first = 0; first < frames; first += kRun)
    {
        const u32 end = std::min(first + kRun, frames);
        for (u32 c = 0; c < n; ++c)
        {
            float* out = channels[c].buffer;
            const float* from = in + static_cast<std::size_t>(first) * n + c;
            for (u32 i = first; i < end; ++i, from += n)
                out[i] = *from;
        }
    }
}

template <u32 N> void CoreAudio::ProcessOutputs(const Channel* channels, Buffer& device, u32 frames)
{
    const float* in[N];
    for (u32 c = 0; c < N; ++c)
        in[c] = channels[c].buffer;
    float* out = static_cast<float*>(device.data);
    for (u32 i = 0; i < frames; ++i, out += N)
        InterleaveFrame(out, in, i, std::make_integer_sequence<u32, N>());
}

void CoreAudio::ProcessOutputs(const Channel* channels, Buffer& device, u32 frames)
{
    const u32 n = device.numberChannels;
    float* out = static_cast<float*>(device.data);
    for (u32 first = 0; first < frames; first += kRun)
    {
        const u32 end = std::min(first + kRun, frames);
        for (u32 c = 0; c < n; ++c)
        {
            const float* from = channels[c].buffer;
            float* cursor = out + static_cast<std::size_t>(first) * n + c;
            for (u32 i = first; i < end; ++i, cursor += n)
                *cursor = from[i];
        }
    }
}

const CoreAudio::InputKernel CoreAudio::kInputKernels[4] = {
    &CoreAudio::ProcessNullInput, &CoreAudio::ProcessMonoInput, &CoreAudio::ProcessStereoInput,
    &CoreAudio::ProcessInputs};

const CoreAudio::OutputKernel CoreAudio::kOutputKernels[18] = {
    &CoreAudio::ProcessNullOutput,  &CoreAudio::ProcessMonoOutput,  &CoreAudio::ProcessStereoOutput,
    &CoreAudio::ProcessOutputs<3>,  &CoreAudio::ProcessOutputs<4>,  &CoreAudio::ProcessOutputs<5>,
    &CoreAudio::ProcessOutputs<6>,  &CoreAudio::ProcessOutputs<7>,  &CoreAudio::ProcessOutputs<8>,
    &CoreAudio::ProcessOutputs<9>,  &CoreAudio::ProcessOutputs<10>, &CoreAudio::ProcessOutputs<11>,
    &CoreAudio::ProcessOutputs<12>, &CoreAudio::ProcessOutputs<13>, &CoreAudio::ProcessOutputs<14>,
    &CoreAudio::ProcessOutputs<15>, &CoreAudio::ProcessOutputs<16>, &CoreAudio::ProcessOutputs};

Platform::Audio::Status CoreAudio::ProcessAudioCallback(Platform::Audio::DeviceID,
                                                        const Platform::Audio::TimeStamp*,
                                                        const BufferList* input,
                                                        const Platform::Audio::TimeStamp*, BufferList* output,
                                                        const Platform::Audio::TimeStamp*, void* data)
{
    // The device's thread need not flush denormals; the thread that called keeps its mode.
    ScopedFlushDenormals flush;
    auto* host = static_cast<CoreAudio*>(data);
    // The flag goes up before the pause count is read: a Pause() that raised the count
    // either is seen here or waits for the flag.
    AtomicStore(host->m_inCallback, 1u);
    SynchroniseThread();
    if (AtomicLoad(host->m_pauseCount) == 0) host->Process(input, output);
    AtomicStore(host->m_inCallback, 0u);
    return Platform::Audio::kNoError;
}

void CoreAudio::Process(const BufferList* input, BufferList* output)
{
    // A device may ask for more frames than the block size in effect: it gets as many
    // blocks as fill what it asked for, never one block and silence after it.
    constexpr u32 kUnbounded = ~0u;
    u32 deviceFrames = SafeFrames(SafeFrames(kUnbounded, input), output);
    if (deviceFrames == kUnbounded) deviceFrames = m_bufferSize;
    u32 done = 0;
    do
    {
        const u32 frames = std::min(m_bufferSize, deviceFrames - done);
        ProcessBlock(input, output, done, frames, done + frames >= deviceFrames);
        if (frames == 0) break;
        done += frames;
    } while (done < deviceFrames);
}

void CoreAudio::ProcessBlock(const BufferList* input, BufferList* output, u32 offset, u32 frames, bool last)
{
    // A device whose layout no longer matches the channel records gets only the buffers
    // that still have records.
    const Channel* channel = m_channels[0].GetData();
    u32 left = m_channels[0].GetSize();
    for (u32 b = 0; input && b < input->numberBuffers; ++b)
    {
        const u32 n = input->buffers[b].numberChannels;
        if (n > left) break;
        kInputKernels[std::min(n, 3u)](Part(input->buffers[b], offset, frames, false), channel, frames);
        channel += n;
        left -= n;
    }
    // Channels the device gave nothing for are silent, not the last block's samples.
    for (; left > 0; --left, ++channel)
        std::memset(channel->buffer, 0, frames * sizeof(float));

    // Take the current MIDI buffer and make the other one current, empty, in one step.
    // Only this thread changes which buffer is current, so the index read first still holds.
    const u32 taken = AtomicLoad(m_midiState);
    const u32 state = AtomicExchange(m_midiState, ((taken >> 16) ^ 1u) << 16);
    m_inputEvents.playing = 0;
    m_inputEvents.tempo = 2.0;
    m_inputEvents.position = 0;
    m_inputEvents.events = m_midiEvents[state >> 16];
    m_inputEvents.count = state & 0xFFFFu;

    AudioPlugin::EventBuffer outputEvents;
    outputEvents.playing = 0;
    outputEvents.events = nullptr;
    outputEvents.count = 0;
    if (Client* client = GetClient())
        client->OnProcess(frames, m_inputEvents, outputEvents,
                          const_cast<const float**>(m_pointers[0].GetData()), m_pointers[1].GetData());

    channel = m_channels[1].GetData();
    left = m_channels[1].GetSize();
    for (u32 b = 0; output && b < output->numberBuffers; ++b)
    {
        Buffer buffer = Part(output->buffers[b], offset, frames, last);
        const u32 n = buffer.numberChannels;
        const u32 held = FramesIn(buffer);
        if (n > left)
        {
            std::memset(buffer.data, 0, buffer.dataByteSize);
            left = 0;
            continue;
        }
        kOutputKernels[std::min(n, 17u)](channel, buffer, frames);
        // The rest of a longer device buffer plays silence, not what it held before.
        if (held > frames)
            std::memset(static_cast<float*>(buffer.data) + frames * n, 0,
                        (held - frames) * n * sizeof(float));
        channel += n;
        left -= n;
    }
}
} // namespace Strova::System::OSX
