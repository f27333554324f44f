/*
 * Pushes one ring size, index mask and shared write index to the attached lines, and has each
 * rebuild its buffer.
 */
#include "dsp/delay.h"

#include "strova/file/log.h"

namespace DSP::Delay
{
template class Processor<float>;
template class Processor<Stereo<float>>;
template class Processor<Lanes>;

void Master::SetBufferSize(BufferSize size)
{
    if (size < m_bufferSize)
        Strova::Debug::Print(Strova::File::log, "DSP::Delay::Master - Reducing buffersize");
    else if (size > m_bufferSize)
        Strova::Debug::Print(Strova::File::log, "DSP::Delay::Master - Increasing buffersize");
    // Stored before the loop because OnConnect reads the new size back from this master.
    m_bufferSize = size;
    m_mask = size - 1;
    for (AbstractProcessor& line : m_lines)
    {
        line.m_bufferSize = m_bufferSize;
        line.m_mask = m_mask;
        line.m_writeIndex = &m_writeIndex;
        line.OnConnect(*this);
    }
}
} // namespace DSP::Delay
