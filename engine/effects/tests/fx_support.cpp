/*
 * Runs a processor's process routine by hand over fixed stereo streams, and turns parameter values
 * into text. TakeRoutine has to come before the first Run: Run calls the stored routine, which
 * starts out null, and afterwards keeps whatever routine that call left in its info for the next
 * block.
 */
#include "fx_support.h"

#include "strova/core/convert.h"

namespace EffectsTest
{
Block::Block(Tessaline::Engine::Module& m, Strova::u32 n, Strova::u32 size) : module(m), outputs(n)
{
    in.OnSetVariable(Zove::kBufferSize, size);
    ins[0] = &in;
    // All four outputs get a buffer, whatever n is; n only sets how many Run passes on, so it may
    // be 4 at most.
    for (Strova::u32 i = 0; i < 4; ++i)
    {
        out[i].OnSetVariable(Zove::kBufferSize, size);
        outs[i] = &out[i];
    }
}

void Block::TakeRoutine(Tessaline::Engine::AbstractProcessor& fx)
{
    fx.GetProcessorComponent().refreshed = 0xFF;
    fx.GetProcessorComponent().OnRefresh(routine, data);
}

void Block::Run(Strova::u32 frames)
{
    Tessaline::Engine::iComponent::ProcessInfo info{&module, ins,     1,       outs,      outputs,
                                                    frames,  nullptr, routine, data.Get()};
    routine(info);
    routine = info.process;
}

std::string Label(const Zove::Param::Allocation& storage, Strova::u32 index, float value)
{
    const Strova::Array<char> text =
        Strova::ToCString(storage.GetProperties(index).GetValueLabel(DSP::Integral32(value)));
    return std::string(text.GetData(), text.GetSize());
}

std::string Label(const Zove::Param::Allocation& storage, Strova::u32 index)
{
    const Strova::Array<char> text =
        Strova::ToCString(storage.GetProperties(index).GetValueLabel(storage.GetValue(index)));
    return std::string(text.GetData(), text.GetSize());
}
} // namespace EffectsTest
