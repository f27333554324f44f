#pragma once
// A slicer engine in a top-level network at 44.1 kHz with a loop cut into slices, for the
// editor's tests on the desktop and on Mesa alike, and the instance the editor keeps.
#include "app/zirv/editor.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "strova/file/resource_pool.h"
#include "zirv/engine.h"
#include "zove/network.h"

#include <cstddef>
#include <vector>

namespace ZirvEditorTest
{
// The editor keeps the instance for the commands that reach the host; these tests never do.
inline Tessaline::Instance& UnusedInstance()
{
    alignas(std::max_align_t) static unsigned char bytes[16];
    return *reinterpret_cast<Tessaline::Instance*>(bytes);
}

struct SlicerRig
{
    void StartSlicer(Strova::File::ResourcePool& pool)
    {
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(pool);
        samples = DSP::AquireLibrary(pool, &DSP::Sample::Create);
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(pool);
        network->SetVariable(Zove::kBufferSize, 256u);
        network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        engine = &Zirv::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
    }
    void StopSlicer()
    {
        if (engine.Get()) engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
        samples = nullptr;
    }
    // A loop of the frames, ramping from 0 to 1 (silent without the ramp), cut at the starts
    // (one slice when none).
    void Load(Strova::u32 frames, std::vector<Strova::s32> starts = {}, bool ramp = true)
    {
        Strova::Reference<DSP::Sample, false> sample(new (*Strova::Detail::kStandardAllocator) DSP::Sample(
            Strova::Array<wchar_t>(Strova::MakeView(L"/loops/beat.wav")), 44100.0f, 1, frames));
        for (Strova::u32 i = 0; i < frames; ++i)
            sample->GetChannelPointers()[0][i] = ramp ? float(i) / float(frames) : 0.0f;
        loop = sample;
        engine->SetSample(*sample, false);
        for (size_t i = 1; i < starts.size(); ++i)
            Sampler::Group::Create(*engine);
        for (size_t i = 0; i < starts.size(); ++i)
            GroupAt(Strova::u32(i)).properties->SetIntegral<Strova::s32>(Zirv::Property::kPosition, starts[i]);
    }
    Sampler::Group& GroupAt(Strova::u32 i) const
    {
        Sampler::Group* g = engine->GetComponent().groups.GetFirst();
        for (Strova::u32 k = 0; g && k < i; ++k)
            g = g->GetNext();
        return *g;
    }

    Strova::Reference<Strova::Object> samples;
    Strova::Reference<DSP::Sample, false> loop;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Zirv::Engine, false> engine;
};
} // namespace ZirvEditorTest
