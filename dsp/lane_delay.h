#pragma once
#include "dsp/delay.h"
#include "strova/data/type_v4.h"

#include <cstring>

namespace DSP
{
// Four float lines, one per lane, that share their master's size and write index. Each lane
// repeats its first 4 floats after its end, so four consecutive samples are read with one
// load wherever they start. Every lane can be read at its own delay.
class LaneDelay
{
public:
    using F4 = Strova::Vec::F4;

    // Attaches the lines; the master's SetBufferSize then sizes and clears them.
    explicit LaneDelay(Delay::Master& master)
    {
        for (Delay::Processor<float>& line : m_lines)
            master.Attach(line);
    }
    LaneDelay(const LaneDelay&) = delete;
    LaneDelay& operator=(const LaneDelay&) = delete;

    // Stores lane i of x at position w of line i.
    void Write(F4 x, Strova::s32 w)
    {
        alignas(16) float lanes[4];
        x.Store(lanes);
        const Strova::s32 size = m_lines[0].GetBufferSize();
        for (int i = 0; i < 4; ++i)
        {
            float* buffer = m_lines[i].GetBuffer();
            buffer[w] = lanes[i];
            if (w < 4) buffer[size + w] = lanes[i];
        }
    }

    // The Catmull-Rom cubic over y0 .. y3, the samples delay + 3 .. delay steps back from
    // w, where delay is the integer part of each lane: from y1 at t = 0 to y2 at t = 1.
    F4 Read(Strova::s32 w, __m128i delay, F4 t)
    {
        alignas(16) Strova::s32 start[4];
        const __m128i s = _mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(w - 3), delay),
                                        _mm_set1_epi32(m_lines[0].GetMask()));
        _mm_store_si128(reinterpret_cast<__m128i*>(start), s);
        __m128 y0 = _mm_loadu_ps(m_lines[0].GetBuffer() + start[0]);
        __m128 y1 = _mm_loadu_ps(m_lines[1].GetBuffer() + start[1]);
        __m128 y2 = _mm_loadu_ps(m_lines[2].GetBuffer() + start[2]);
        __m128 y3 = _mm_loadu_ps(m_lines[3].GetBuffer() + start[3]);
        _MM_TRANSPOSE4_PS(y0, y1, y2, y3);
        return CatmullRom(y0, y1, y2, y3, t);
    }

    static F4 CatmullRom(F4 y0, F4 y1, F4 y2, F4 y3, F4 t)
    {
        const F4 c1 = F4(0.5f) * (y2 - y0);
        const F4 c2 = y0 - F4(2.5f) * y1 + F4(2.0f) * y2 - F4(0.5f) * y3;
        const F4 c3 = F4(1.5f) * (y1 - y2) + F4(0.5f) * (y3 - y0);
        return y1 + t * (c1 + t * (c2 + t * c3));
    }

    // The whole line of one lane (with its mirror) to silence.
    void ClearLane(Strova::u32 lane)
    {
        Delay::Processor<float>& line = m_lines[lane & 3];
        std::memset(line.GetBuffer(), 0, sizeof(float) * line.GetCapacity());
    }
    void Clear()
    {
        for (Strova::u32 i = 0; i < 4; ++i)
            ClearLane(i);
    }

    const float* GetLane(Strova::u32 lane) { return m_lines[lane & 3].GetBuffer(); }

private:
    Delay::Processor<float> m_lines[4];
};

// A delay of d samples split for LaneDelay::Read: the integer part i (truncated) and the weight
// t = i + 1 - d, so that the read lands d + 1 samples back.
struct LaneTap
{
    __m128i delay;
    Strova::Vec::F4 t;

    explicit LaneTap(Strova::Vec::F4 d)
    {
        delay = _mm_cvttps_epi32(d.v);
        t = Strova::Vec::F4(_mm_cvtepi32_ps(delay)) + Strova::Vec::F4(1.0f) - d;
    }
};

// The smallest power of two of at least 1024 holding `samples`, with room for a four-point read.
inline Strova::s32 DelaySizeFor(float samples)
{
    const Strova::s32 need = static_cast<Strova::s32>(samples) + 4;
    Strova::s32 size = 1024;
    while (size < need)
        size <<= 1;
    return size;
}
} // namespace DSP
