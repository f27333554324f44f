#pragma once
#include "strova/core/array.h"

namespace DSP
{
// The mean of the last n values, kept as a running sum over a ring. One made by default (or
// by growing an array of them) holds a ring of one 0.
template <class T> class MovingAverage
{
public:
    MovingAverage() : ring(1u) {}
    explicit MovingAverage(Strova::u32 n) { SetSize(n, T(0)); }

    // n entries all equal to value (n of 0 counts as 1).
    void SetSize(Strova::u32 n, T value)
    {
        if (n == 0) n = 1;
        ring.SetSize(0);
        ring.SetSize(n);
        for (T& entry : ring)
            entry = value;
        index = 0;
        scale = T(1) / static_cast<T>(n);
        sum = static_cast<T>(n) * value;
        mean = value;
    }

    // Takes v in place of the oldest value and returns the new mean.
    T Add(T v)
    {
        sum -= ring[index];
        ring[index] = v;
        sum += v;
        mean = sum * scale;
        if (++index == ring.GetSize()) index = 0;
        return mean;
    }

    void Update(T v) { Add(v); }
    T GetAverage() const { return mean; }
    T GetSum() const { return sum; }
    Strova::u32 GetIndex() const { return index; }
    Strova::u32 GetSize() const { return ring.GetSize(); }

    Strova::u32 index = 0;
    T scale = T(1);
    T sum = T(0);
    T mean = T(0);
    Strova::Array<T> ring;
};
} // namespace DSP
