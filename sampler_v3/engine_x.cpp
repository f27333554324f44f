#include "sampler_v3/engine_x.h"

#include "sampler_v3/component.h"
#include "sampler_v3/engine_drenn.h"
#include "sampler_v3/engine_granular.h"

#include <new>

namespace SamplerV3
{
namespace
{
using Strova::Detail::Heap;
// Lets callers use the update pointer without testing it for null.
void UpdateNothing(VoiceBlockX&, const Strova::Vec::F4&, const float*) {}

// The engine every key selects until the other engines exist.
class StandardEngine final : public EngineX
{
public:
    using EngineX::EngineX;
    // The standard engine derives no values from the group's settings.
    void Prepare(GroupImpl&) override {}
};

} // namespace

const Strova::ObjectClass EngineX::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<EngineX>::value,
                                               "SamplerV3::EngineX", Strova::Key("SamplerV3::EngineX"));

// Derived constructors run after this one, so the pointers they set, as Granular's block does,
// replace these.
VoiceBlockX::VoiceBlockX(VoiceBlock& owner)
    : block(owner), update(&UpdateNothing), processMono(&RenderNull), processStereo(&RenderNullStereo)
{
}

// The buffer is cleared rather than left alone, since it may hold earlier data; false in all lanes
// means nothing plays on.
VoiceBlockX::B4 VoiceBlockX::RenderNull(VoiceBlockX&, u32 frames, F4* out)
{
    for (u32 i = 0; i < frames; ++i)
        out[i] = F4(0.0f);
    return B4(false);
}

VoiceBlockX::B4 VoiceBlockX::RenderNullStereo(VoiceBlockX&, u32 frames, StereoF4* out)
{
    for (u32 i = 0; i < frames; ++i)
        out[i] = StereoF4{F4(0.0f), F4(0.0f)};
    return B4(false);
}

EngineX::~EngineX()
{
    // The test allows an engine to be destroyed while no block destructor is set.
    if (destroyBlocks) destroyBlocks(*this);
}

// Leaves the slots untouched: the base engine has no parameters of its own.
void EngineX::GetParameters(Properties*) const {}

// Engines without per-zone data return the shared null object, so the result is not a null
// pointer.
const Strova::Object* EngineX::Prepare(const Zone&) { return &Strova::Detail::gNullObject; }

EngineX* EngineX::Aquire(ComponentImpl& component, Strova::Key key)
{
    // The type index is part of the address, which is what makes the cast of a found object below
    // valid.
    const Strova::Address address(Strova::RunTimeTypeIndex<EngineX>::value, key);
    Zove::Module& module = component.GetModule();
    Strova::Object* found = nullptr;
    module.OnQueryObject(address, found);
    if (found) return static_cast<EngineX*>(found);
    // What was built so far goes with the reference if a constructor throws.
    Strova::Reference<Strova::Object> hold;
    EngineX* engine = nullptr;
    if (key == Granular::kKey)
        engine = Granular::Create(component, hold);
    else if (key == DrennEngine::kKey)
        engine = DrennEngine::Create(component, hold);
    else
    {
        engine = new (Heap()) StandardEngine(component);
        hold = engine;
        Detail::MakeElements<Standard::VoiceBlockX>(*engine, component.voiceManager);
    }
    // The reference moves into the store, and the plain pointer is used from here on. Storing
    // comes after construction, so a half-built engine is never found.
    module.OnStoreObject(address, std::move(hold));
    // Engines with players of their own learn the rate they play at.
    if (engine->selfRendering)
        for (u32 i = 0; i < engine->blockCount; ++i)
            engine->GetBlock(i).SetSampleRate(component.sampleRate);
    return engine;
}

namespace Standard
{
const Strova::ObjectClass VoiceBlockX::kObjectType(&Strova::Object::kObjectType,
                                                   &Strova::RunTimeTypeIndex<VoiceBlockX>::value,
                                                   "Standard::VoiceBlockX", Strova::Key("Standard::VoiceBlockX"));

VoiceBlockX::VoiceBlockX(VoiceBlock& owner) : SamplerV3::VoiceBlockX(owner) { m_class = &kObjectType; }

// Sets up one lane of the owning block. The negated comparison below also parks the lane when a
// bound is NaN.
void VoiceBlockX::Start(u32 lane, double start, double end, float ratio, bool reverse, const float*,
                        const DSP::Integral32*)
{
    auto& impl = static_cast<VoiceBlockImpl&>(block);
    lane &= 3;
    const Zone* zone = impl.laneZone[lane];
    // An empty region (a sample of no frames ends before it starts) reads nothing.
    if (!zone || !(start <= end) || end < 0.0)
    {
        impl.ParkLane(lane);
        return;
    }
    const int l = static_cast<int>(lane);
    const DSP::Sample& sample = *zone->sample;
    impl.laneSampleRate.Set(l, sample.GetSampleRate());
    impl.sampleData[0][lane] = sample.GetChannel(0);
    // A mono sample feeds both sides from its one channel.
    impl.sampleData[1][lane] = sample.GetChannel(sample.GetChannelCount() > 1 ? 1 : 0);
    // The start position is taken from these rounded values, so it matches the stored bounds
    // exactly.
    const float startPos = static_cast<float>(start), endPos = static_cast<float>(end);
    impl.startPos.Set(l, startPos);
    impl.endPos.Set(l, endPos);
    impl.laneReverse[lane] = reverse ? 1 : 0;
    // A lane mask: -1 has all bits set and means forward, 0 means reverse.
    impl.forward[lane] = reverse ? 0 : -1;
    // Reverse playback is a negative step that begins at the region's end.
    impl.increment[lane] = static_cast<double>(impl.laneSampleRate[l] * (reverse ? -ratio : ratio) * impl.rateScale);
    impl.position[lane] = static_cast<double>(reverse ? endPos : startPos);
}

void VoiceBlockX::End(u32 lane) { static_cast<VoiceBlockImpl&>(block).ParkLane(lane); }

VoiceBlockX::F4 VoiceBlockX::GetPosition() const
{
    // Positions are kept in double precision and narrowed only for this report, in lane order.
    const auto& impl = static_cast<const VoiceBlockImpl&>(block);
    return F4(static_cast<float>(impl.position[0]), static_cast<float>(impl.position[1]),
              static_cast<float>(impl.position[2]), static_cast<float>(impl.position[3]));
}
} // namespace Standard
} // namespace SamplerV3
