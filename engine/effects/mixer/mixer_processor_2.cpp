/*
 * Compiles the processor for widths two above a multiple of four, 2 to 14.
 */
#include "engine/effects/mixer/mixer_processor_impl.h"

namespace Tessaline::Engine
{
template class MixerImpl::Processor<2>;
template class MixerImpl::Processor<6>;
template class MixerImpl::Processor<10>;
template class MixerImpl::Processor<14>;
} // namespace Tessaline::Engine
