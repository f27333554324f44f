/*
 * Compiles the processor for the widths divisible by four: 4, 8, 12 and 16.
 */
#include "engine/effects/mixer/mixer_processor_impl.h"

namespace Tessaline::Engine
{
template class MixerImpl::Processor<4>;
template class MixerImpl::Processor<8>;
template class MixerImpl::Processor<12>;
template class MixerImpl::Processor<16>;
} // namespace Tessaline::Engine
