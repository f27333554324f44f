#pragma once
#include "strova/core/array.h"

namespace DSP
{
// The mean of the last n values given, kept as a running sum over a ring.
template <class T> class MovingAverage
{
public:
    explicit MovingAverage(Strova::u32 n) : m_entries(n), m_scale(T(1) / T(n)) {}

    void Update(T value)
    {
        m_sum -= m_entries[m_index];
        m_entries[m_index] = value;
        m_sum += value;
        m_average = m_sum * m_scale;
        m_index = (m_index + 1) % m_entries.GetSize();
    }

    T GetAverage() const { return m_average; }
    T GetSum() const { return m_sum; }
    Strova::u32 GetIndex() const { return m_index; }
    Strova::u32 GetSize() const { return m_entries.GetSize(); }

private:
    Strova::Array<T> m_entries;
    T m_scale;
    T m_sum = 0;
    T m_average = 0;
    Strova::u32 m_index = 0;
};
} // namespace DSP
