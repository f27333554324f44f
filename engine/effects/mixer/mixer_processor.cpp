/*
 * Turns an input count known at run time into a processor class whose width is fixed at compile
 * time. MixerImpl's refresh indexes the table with the count, so 5 inputs give Processor<5>.
 */
#include "engine/effects/mixer/mixer_impl.h"

namespace Tessaline::Engine
{
using Strova::u32;

// Each width is instantiated in mixer_processor_<N mod 4>.cpp.
extern template class MixerImpl::Processor<1>;
extern template class MixerImpl::Processor<2>;
extern template class MixerImpl::Processor<3>;
extern template class MixerImpl::Processor<4>;
extern template class MixerImpl::Processor<5>;
extern template class MixerImpl::Processor<6>;
extern template class MixerImpl::Processor<7>;
extern template class MixerImpl::Processor<8>;
extern template class MixerImpl::Processor<9>;
extern template class MixerImpl::Processor<10>;
extern template class MixerImpl::Processor<11>;
extern template class MixerImpl::Processor<12>;
extern template class MixerImpl::Processor<13>;
extern template class MixerImpl::Processor<14>;
extern template class MixerImpl::Processor<15>;
extern template class MixerImpl::Processor<16>;

namespace
{
using Strova::Detail::Heap;

// Gives every width the same signature, so the table can hold plain function pointers. The new
// object goes back as a raw pointer, and the caller puts it under a reference.
template <u32 N> MixerImpl::AbstractProcessor* CreateProcessor(MixerImpl& mixer, u32 outputIndex)
{
    return new (Heap()) MixerImpl::Processor<N>(mixer, outputIndex);
}
} // namespace

// Place and width must agree from entry 1 on, because the processor reads the parameters by a
// layout that depends on N.
const MixerImpl::CreateFunction MixerImpl::kCreateProcessor[kMaxInputs + 1] = {
    &CreateProcessor<1>,  &CreateProcessor<1>,  &CreateProcessor<2>,  &CreateProcessor<3>,  &CreateProcessor<4>,
    &CreateProcessor<5>,  &CreateProcessor<6>,  &CreateProcessor<7>,  &CreateProcessor<8>,  &CreateProcessor<9>,
    &CreateProcessor<10>, &CreateProcessor<11>, &CreateProcessor<12>, &CreateProcessor<13>, &CreateProcessor<14>,
    &CreateProcessor<15>, &CreateProcessor<16>,
};
} // namespace Tessaline::Engine
