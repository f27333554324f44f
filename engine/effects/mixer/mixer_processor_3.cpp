/*
 * Compiles the processor for widths three above a multiple of four, 3 to 15.
 */
#include "engine/effects/mixer/mixer_processor_impl.h"

namespace Tessaline::Engine
{
template class MixerImpl::Processor<3>;
template class MixerImpl::Processor<7>;
template class MixerImpl::Processor<11>;
template class MixerImpl::Processor<15>;
} // namespace Tessaline::Engine
