#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/tuple.h"

namespace DSP
{
class Sample;

// What a waveform display draws: a rate and either a channel's frames or peak pairs.
class Waveform : public Strova::Object
{
public:
    using Peak = Strova::Tuple<float, float>; // maximum, minimum

    virtual float GetSampleRate() const = 0;
    // Empty when there are no raw frames.
    virtual Strova::ArrayViewOfType<const float> GetSample() const = 0;
    // Empty when there is no peak table.
    virtual Strova::ArrayViewOfType<const Peak> GetPeaks() const = 0;

    // The channel's waveform, made once and kept in the sample's store; the caller keeps the
    // sample alive while it uses it.
    static const Waveform& Aquire(const Sample& sample, unsigned channel);
    // The store key of a channel: "x", "y", then the following values.
    static Strova::Key GetChannelKey(unsigned channel);
};

namespace Detail
{
class SampleWaveform : public Waveform
{
public:
    SampleWaveform(const Sample& sample, unsigned channel);
    float GetSampleRate() const override { return m_rate; }
    Strova::ArrayViewOfType<const float> GetSample() const override { return {m_data, m_frames}; }
    Strova::ArrayViewOfType<const Peak> GetPeaks() const override { return {}; }

protected:
    float m_rate;
    const float* m_data;
    Strova::u32 m_frames;
};

// The maximum and minimum of each of 8192 stretches of a channel of at least 8192 frames.
class PeakTableImplementation : public SampleWaveform
{
public:
    static constexpr Strova::u32 kPeaks = 8192;

    PeakTableImplementation(const Sample& sample, unsigned channel);
    Strova::ArrayViewOfType<const Peak> GetPeaks() const override { return {m_table, kPeaks}; }

private:
    Peak m_table[kPeaks];
};

// Shown when there is nothing else: rate 1, one sample of 0, no peaks.
class NullPeakTable : public Waveform
{
public:
    float GetSampleRate() const override { return 1.0f; }
    Strova::ArrayViewOfType<const float> GetSample() const override { return {&m_sample, 1}; }
    Strova::ArrayViewOfType<const Peak> GetPeaks() const override { return {}; }

private:
    float m_sample = 0.0f;
};
extern NullPeakTable g_null_peaktable;
} // namespace Detail
} // namespace DSP
