/*
 * Compiles the processor for widths one above a multiple of four, 1 to 13.
 */
#include "engine/effects/mixer/mixer_processor_impl.h"

namespace Tessaline::Engine
{
template class MixerImpl::Processor<1>;
template class MixerImpl::Processor<5>;
template class MixerImpl::Processor<9>;
template class MixerImpl::Processor<13>;
} // namespace Tessaline::Engine
