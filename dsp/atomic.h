#pragma once
#include "strova/core/types.h"

#include <bit>

namespace DSP
{
template <class T> class Atomic;

// A float that one thread writes and another reads, each access whole.
template <> class Atomic<float>
{
public:
    Atomic() = default;
    explicit Atomic(float value) : m_bits(std::bit_cast<Strova::u32>(value)) {}

    float Load() const { return std::bit_cast<float>(__atomic_load_n(&m_bits, __ATOMIC_RELAXED)); }
    void Store(float value) { __atomic_store_n(&m_bits, std::bit_cast<Strova::u32>(value), __ATOMIC_RELAXED); }
    operator float() const { return Load(); }
    Atomic& operator=(float value)
    {
        Store(value);
        return *this;
    }

private:
    Strova::u32 m_bits = 0;
};
} // namespace DSP
