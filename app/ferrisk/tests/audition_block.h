#pragma once
// Blocks of the audition module's routine, run as the audio thread runs them.
#include "engine/players/audition.h"
#include "zove/stream.h"

namespace FerriskTest
{
struct AuditionBlocks
{
    static constexpr Strova::u32 kFrames = 256;
    AuditionBlocks()
    {
        for (auto* stream : {&in, &out})
            stream->OnSetVariable(Zove::kBufferSize, DSP::Integral32(kFrames));
    }
    // One block; false, running nothing, while the audition is idle.
    bool Run(Tessaline::Engine::Audition& audition)
    {
        Zove::Core::Module::TProcessInfo<true> connect{&audition, nullptr, 0, nullptr, 0, nullptr, nullptr};
        audition.OnConnect(Strova::Flags<Strova::u8>(), connect);
        if (!connect.processFunction) return false;
        Zove::Core::Stream* ins[1] = {&in};
        Zove::Core::Stream* outs[1] = {&out};
        Zove::Core::Module::TProcessInfo<false> info{&audition, ins, 1, outs, 1, connect.processData, nullptr};
        connect.processFunction(kFrames, info);
        return true;
    }

    Zove::StereoStream in, out;
};
} // namespace FerriskTest
