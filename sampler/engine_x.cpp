/*
 * Finds or makes the playback engine for a key and supplies the objects that tell a block's lanes
 * how to read their sample. An engine lives in the module's object store, and its block objects
 * sit in a list that is handed out in turn. Starting a lane writes sample pointers, bounds, step
 * and position into the block's player, and position queries read them back from there.
 */
#include "sampler/engine_x.h"

#include "sampler/component.h"

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
Strova::Address EngineAddress(Strova::Key key) { return Strova::Address(Strova::RunTimeTypeIndex<EngineX>::value, key); }
} // namespace

EngineX::~EngineX()
{
    // Leave has to take the block out of the list, since the loop ends only when GetLast finds
    // none.
    while (Sampler::VoiceBlockX* block = blocks.GetLast())
        block->Leave();
}

EngineX& EngineX::Aquire(ComponentImpl& component, Strova::Key key)
{
    Strova::Object* found = nullptr;
    component.GetModule().OnQueryObject(EngineAddress(key), found);
    // The cast is unchecked, so whatever is stored under this address must be an EngineX.
    if (found) return static_cast<EngineX&>(*found);
    auto* engine = new (Heap()) Standard();
    component.GetModule().OnStoreObject(EngineAddress(key), Strova::Reference<Strova::Object>(engine));
    return *engine;
}

Sampler::VoiceBlockX* EngineX::TakeBlock()
{
    Sampler::VoiceBlockX* first = blocks.GetFirst();
    // A lone block is both first and last and needs no move.
    if (first && first != blocks.GetLast()) first->SetIndex(blocks.GetCount());
    return first;
}

VoiceBlockX::F4 VoiceBlockX::ProcessSamples(u32 frames, Zove::VoiceFX::V4* out)
{
    for (u32 i = 0; i < frames; ++i)
        out[i] = _mm_setzero_ps();
    return F4(0.0f);
}

VoiceBlockX::F4 VoiceBlockX::ProcessSamples(u32 frames, Zove::VoiceFX::StereoV4* out)
{
    for (u32 i = 0; i < frames; ++i)
        out[i].left = out[i].right = _mm_setzero_ps();
    return F4(0.0f);
}

Standard::Standard() { blocks.Append(*new (Heap()) VoiceBlockX()); }

void Standard::VoiceBlockX::Start(VoiceBlock& block, u32 lane, double start, double end, float ratio, bool reverse)
{
    DSP::SamplePlayerV4& p = block.player;
    const DSP::Sample* sample = block.laneSample[lane];
    if (sample && sample->GetFrameCount() > 0)
    {
        p.dataLeft[lane] = sample->GetChannelPointers()[0];
        // A mono sample feeds channel 0 to both sides.
        p.dataRight[lane] = sample->GetChannelPointers()[sample->GetChannelCount() > 1 ? 1 : 0];
        p.rate[lane] = sample->GetSampleRate();
    }
    p.lower[lane] = static_cast<float>(start);
    p.upper[lane] = static_cast<float>(end);
    p.reverse[lane] = reverse ? 1 : 0;
    // The rate factor is the sample's rate in Hz; the pitch scale is 1 / output rate.
    const double step = static_cast<double>(p.rate[lane]) * ratio * p.rateReciprocal;
    p.forward[lane] = reverse ? 0u : 0xFFFFFFFFu;
    // A 44100 Hz sample at ratio 2 and a 48000 Hz output steps 44100 * 2 / 48000 = 1.8375 sample
    // frames per output frame; reversed, the step is -1.8375 and the lane begins at its end.
    p.increment[lane] = reverse ? -step : step;
    p.position[lane] = reverse ? end : start;
}

Strova::Vec::F4 Standard::VoiceBlockX::GetPosition(const VoiceBlock& block) const
{
    const DSP::SamplePlayerV4& p = block.player;
    return F4(static_cast<float>(p.position[0]), static_cast<float>(p.position[1]), static_cast<float>(p.position[2]),
              static_cast<float>(p.position[3]));
}
} // namespace Sampler
