#pragma once
#include "engine/groups/processor.h"
#include "engine/tests/support.h"
#include "zove/stream.h"

#include <string>

namespace EffectsTest
{
// A processor's process routine run by hand over one stereo input and one to four outputs, as
// the compiled network would run it, keeping the routine a block leaves for the next one.
struct Block
{
    explicit Block(Tessaline::Engine::Module& module, Strova::u32 outputs = 1, Strova::u32 size = 4096);
    // The routine and data the processor component hands out at a refresh.
    void TakeRoutine(Tessaline::Engine::AbstractProcessor& fx);
    void Run(Strova::u32 frames);

    Tessaline::Engine::Module& module;
    Zove::StereoStream in;
    Zove::StereoStream out[4];
    Zove::Core::Stream* ins[1];
    Zove::Core::Stream* outs[4];
    Strova::u32 outputs;
    Tessaline::Engine::iComponent::ProcessFunction routine = nullptr;
    Strova::Reference<Strova::Object> data;
};

template <class T> T& Add(EngineTest::Patch& patch, T* module)
{
    module->Attach(patch.network->GetRoot().GetOwnAccess());
    return *module;
}

std::string Label(const Zove::Param::Allocation& storage, Strova::u32 index, float value);
std::string Label(const Zove::Param::Allocation& storage, Strova::u32 index);
} // namespace EffectsTest
