#pragma once
#include "dsp/stereo.h"
#include "strova/core/array.h"
#include "strova/core/list.h"

#include <cstring>
#include <xmmintrin.h>

namespace DSP::Delay
{
using BufferSize = Strova::s32;

// Four float lanes: the element of lines that delay four voices at once.
struct Lanes
{
    __m128 value;
};
class Master;

// A delay line's ring buffer, sized by the master it is attached to.
class AbstractProcessor : public Strova::Item<AbstractProcessor, Strova::ListPolicy<true, true>>
{
public:
    // Resizes the buffer to the master's size plus 4 elements and clears it; called by
    // Master::SetBufferSize, under the same rule (processing stopped).
    virtual void OnConnect(const Master& master) = 0;

    Strova::s32 GetBufferSize() const { return m_bufferSize; }
    Strova::s32 GetMask() const { return m_mask; }
    // The master's write index, shared by all its lines.
    const Strova::s32* GetWriteIndex() const { return m_writeIndex; }

private:
    friend class Master;
    Strova::s32 m_bufferSize = 0;
    Strova::s32 m_mask = 0;
    Strova::s32* m_writeIndex = nullptr;
};

// Lines of float, stereo or four-lane float data.
template <class T> class Processor : public AbstractProcessor
{
public:
    void OnConnect(const Master& master) override;

    T* GetBuffer() { return m_buffer.GetData(); }
    Strova::u32 GetCapacity() const { return m_buffer.GetSize(); }

private:
    Strova::Array<T> m_buffer;
};

// Fixes one power-of-two ring size for every line attached to it.
class Master
{
public:
    Master() = default;
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Moves the line here from any master it was attached to.
    void Attach(AbstractProcessor& line) { m_lines.Append(line); }
    // Changes the size (a power of two) and resizes and clears every attached line.
    // Not real-time safe: call it off the audio thread, only while no attached line is being
    // processed (processing stopped), since it reallocates the buffers the audio thread reads and
    // logs the change.
    void SetBufferSize(BufferSize size);

    BufferSize GetBufferSize() const { return m_bufferSize; }
    Strova::s32 GetMask() const { return m_mask; }
    Strova::s32& WriteIndex() { return m_writeIndex; }
    Strova::u32 GetLineCount() const { return m_lines.GetCount(); }

private:
    Strova::List<AbstractProcessor, Strova::ListPolicy<true, true>> m_lines;
    BufferSize m_bufferSize = 0;
    Strova::s32 m_mask = -1;
    Strova::s32 m_writeIndex = 0;
};

template <class T> void Processor<T>::OnConnect(const Master& master)
{
    const Strova::u32 n = static_cast<Strova::u32>(master.GetBufferSize()) + 4;
    m_buffer.SetSize(0);
    m_buffer.SetSize(n);
    std::memset(static_cast<void*>(m_buffer.GetData()), 0, sizeof(T) * n);
}

extern template class Processor<float>;
extern template class Processor<Stereo<float>>;
extern template class Processor<Lanes>;
} // namespace DSP::Delay
