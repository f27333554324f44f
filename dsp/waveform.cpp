/*
 * Turns one channel of a sample into something a display can draw. A request first looks in the
 * sample's store; on a miss it builds a view of the raw frames, or a peak table for longer
 * channels, and stores it. Both kinds point at the sample's own frames rather than copying them.
 */
#include "dsp/waveform.h"

#include "dsp/sample.h"

#include <algorithm>

namespace DSP
{
namespace Detail
{
NullPeakTable g_null_peaktable;

SampleWaveform::SampleWaveform(const Sample& sample, unsigned channel)
    : m_rate(sample.GetSampleRate()), m_data(sample.GetChannel(channel < Sample::kMaxChannels ? channel : 0)),
      m_frames(sample.GetFrameCount())
{
}

PeakTableImplementation::PeakTableImplementation(const Sample& sample, unsigned channel)
    : SampleWaveform(sample, channel)
{
    const Strova::u32 frames = m_frames;
    const float step = static_cast<float>(frames) * (1.0f / 8192.0f);
    const Strova::u32 block = std::max<Strova::u32>(1, static_cast<Strova::u32>(step));
    float position = 0.0f;
    for (Strova::u32 i = 0; i < kPeaks; ++i, position += step)
    {
        const Strova::u32 start = static_cast<Strova::u32>(position);
        // Rounding builds up in position, so the end is cut at frames; a stretch starting past it
        // keeps 0, 0.
        const Strova::u32 end = std::min(start + block, frames);
        // Starting from 0 keeps the zero line inside the pair: values of 0.2 to 0.5 give 0.5 and
        // 0.
        float maximum = 0.0f, minimum = 0.0f;
        for (Strova::u32 f = start; f < end; ++f)
        {
            maximum = std::max(maximum, m_data[f]);
            minimum = std::min(minimum, m_data[f]);
        }
        m_table[i] = Peak(maximum, minimum);
    }
}
} // namespace Detail

Strova::Key Waveform::GetChannelKey(unsigned channel)
{
    // djb2("y") is djb2("x") + 1, so counting on from "x" keeps every channel distinct.
    return Strova::Key(Strova::Key("x").value + channel);
}

const Waveform& Waveform::Aquire(const Sample& sample, unsigned channel)
{
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<Waveform>(), GetChannelKey(channel));
    Strova::Object* found = nullptr;
    sample.OnQueryObject(address, found);
    if (found) return *static_cast<const Waveform*>(found);
    Waveform* made;
    // From 8192 frames on, step is at least 1; a channel of 8191 frames stays raw.
    if (sample.GetFrameCount() > Detail::PeakTableImplementation::kPeaks - 1)
        made = new (*Strova::Detail::kStandardAllocator) Detail::PeakTableImplementation(sample, channel);
    else
        made = new (*Strova::Detail::kStandardAllocator) Detail::SampleWaveform(sample, channel);
    // Once held is moved away, the store's reference keeps the object alive for the caller.
    Strova::Reference<Strova::Object> held(made);
    // The store is the sample's cache: filling it leaves the sample itself unchanged.
    const_cast<Sample&>(sample).OnStoreObject(address, std::move(held));
    return *made;
}
} // namespace DSP
