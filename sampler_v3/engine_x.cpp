#include "sampler_v3/engine_x.h"

#include "sampler_v3/component.h"

#include <new>

namespace SamplerV3
{
namespace
{
Strova::Detail::Allocator& Heap() { return *Strova::Detail::kStandardAllocator; }

void UpdateNothing(VoiceBlockX&, const Strova::Vec::F4&, const float*) {}

// The engine every key selects until the other engines exist.
class StandardEngine final : public EngineX
{
public:
    using EngineX::EngineX;
    void Prepare(GroupImpl&) override {}
};

template <class Element> void DestroyElements(EngineX& engine)
{
    for (u32 i = 0; i < engine.blockCount; ++i)
    {
        Element& element = static_cast<Element&>(engine.GetBlock(i));
        element.ReleaseAtomic();
        element.~Element();
    }
    ::operator delete(engine.blocks, std::align_val_t(alignof(Element)));
    engine.blocks = nullptr;
    engine.blockCount = 0;
}

template <class Element> void MakeElements(EngineX& engine, VoiceManager& manager)
{
    engine.blockCount = manager.blockCount;
    engine.blockStride = sizeof(Element);
    engine.blocks = ::operator new(sizeof(Element) * std::max<u32>(engine.blockCount, 1), std::align_val_t(alignof(Element)));
    for (u32 i = 0; i < engine.blockCount; ++i)
    {
        auto* element = ::new (static_cast<u8*>(engine.blocks) + std::size_t(i) * sizeof(Element))
            Element(manager.storage[i]);
        element->RetainAtomic();
    }
    engine.destroyBlocks = &DestroyElements<Element>;
}
} // namespace

const Strova::ObjectClass EngineX::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<EngineX>::value,
                                               "SamplerV3::EngineX", Strova::Key("SamplerV3::EngineX"));

VoiceBlockX::VoiceBlockX(VoiceBlock& owner)
    : block(owner), update(&UpdateNothing), processMono(&RenderNull), processStereo(&RenderNullStereo)
{
}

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
    if (destroyBlocks) destroyBlocks(*this);
}

void EngineX::GetParameters(Properties*) const {}

const Strova::Object* EngineX::Prepare(const Zone&) { return &Strova::Detail::gNullObject; }

EngineX* EngineX::Aquire(ComponentImpl& component, Strova::Key key)
{
    const Strova::Address address(Strova::RunTimeTypeIndex<EngineX>::value, key);
    Zove::Module& module = component.GetModule();
    Strova::Object* found = nullptr;
    module.OnQueryObject(address, found);
    if (found) return static_cast<EngineX*>(found);
    auto* engine = new (Heap()) StandardEngine(component);
    Strova::Reference<Strova::Object> hold(engine);
    MakeElements<Standard::VoiceBlockX>(*engine, component.voiceManager);
    module.OnStoreObject(address, std::move(hold));
    return engine;
}

namespace Standard
{
const Strova::ObjectClass VoiceBlockX::kObjectType(&Strova::Object::kObjectType,
                                                   &Strova::RunTimeTypeIndex<VoiceBlockX>::value,
                                                   "Standard::VoiceBlockX", Strova::Key("Standard::VoiceBlockX"));

VoiceBlockX::VoiceBlockX(VoiceBlock& owner) : SamplerV3::VoiceBlockX(owner) { m_class = &kObjectType; }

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
    impl.sampleData[1][lane] = sample.GetChannel(sample.GetChannelCount() > 1 ? 1 : 0);
    const float startPos = static_cast<float>(start), endPos = static_cast<float>(end);
    impl.startPos.Set(l, startPos);
    impl.endPos.Set(l, endPos);
    impl.laneReverse[lane] = reverse ? 1 : 0;
    impl.forward[lane] = reverse ? 0 : -1;
    impl.increment[lane] = static_cast<double>(impl.laneSampleRate[l] * (reverse ? -ratio : ratio) * impl.rateScale);
    impl.position[lane] = static_cast<double>(reverse ? endPos : startPos);
}

void VoiceBlockX::End(u32 lane) { static_cast<VoiceBlockImpl&>(block).ParkLane(lane); }

VoiceBlockX::F4 VoiceBlockX::GetPosition() const
{
    const auto& impl = static_cast<const VoiceBlockImpl&>(block);
    return F4(static_cast<float>(impl.position[0]), static_cast<float>(impl.position[1]),
              static_cast<float>(impl.position[2]), static_cast<float>(impl.position[3]));
}
} // namespace Standard
} // namespace SamplerV3
