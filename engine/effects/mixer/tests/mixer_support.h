#pragma once
#include "engine/effects/mixer/mixer_impl.h"
#include "engine/tests/support.h"
#include "zove/stream.h"

#include <vector>

namespace MixerTest
{
// A mixer in a patch of its own, with the processor its component builds and streams to run
// it on directly.
struct Rig
{
    explicit Rig(float sampleRate = 44100.0f) : mixer(static_cast<Tessaline::Engine::MixerImpl&>(Tessaline::Engine::Mixer::Create(*patch.network)))
    {
        patch.network->SetVariable(Zove::kSampleRate, sampleRate);
        mixer.Attach(patch.network->GetRoot().GetOwnAccess());
    }

    // What the next network compile would do: a new processor when the layout changed.
    void Refresh() { mixer.component->OnRefresh(process, processor); }

    template <Strova::u32 N> Tessaline::Engine::MixerImpl::Processor<N>& Processor()
    {
        return static_cast<Tessaline::Engine::MixerImpl::Processor<N>&>(*processor);
    }

    // Streams for the mixer's inputs and its output, each `frames` long.
    void MakeStreams(Strova::u32 frames)
    {
        inputs.clear();
        for (Strova::u32 c = 0; c < mixer.GetNumChannels(); ++c)
        {
            inputs.emplace_back(new (EngineTest::Heap()) Zove::StereoStream());
            inputs.back()->OnSetVariable(Zove::kBufferSize, frames);
        }
        output.OnSetVariable(Zove::kBufferSize, frames);
        inputPointers.clear();
        for (auto& s : inputs)
            inputPointers.push_back(s.Get());
        outputPointer = &output;
    }

    // One block of the frames given through the bound process function.
    void Run(Strova::u32 frames)
    {
        Tessaline::Engine::iComponent::ProcessInfo info{&mixer,   inputPointers.data(), Strova::u32(inputPointers.size()),
                                                         &outputPointer, 1, frames, mixer.component, process,
                                                         processor.GetObject()};
        process(info);
    }

    EngineTest::Patch patch;
    Tessaline::Engine::MixerImpl& mixer;
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    std::vector<Strova::Reference<Zove::StereoStream, false>> inputs;
    std::vector<Zove::Core::Stream*> inputPointers;
    Zove::StereoStream output;
    Zove::Core::Stream* outputPointer = nullptr;
};
} // namespace MixerTest
