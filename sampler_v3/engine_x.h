#pragma once
#include "sampler_v3/global.h"
#include "sampler_v3/voice_block.h"
#include "strova/core/key.h"

#include <algorithm>
#include <new>

namespace SamplerV3
{
class ComponentImpl;
class Zone;

// An engine's playing state for the four voices of one voice block, and the three entry
// points the voice kernels call.
class VoiceBlockX : public Strova::Object
{
public:
    using F4 = Strova::Vec::F4;
    using B4 = Strova::Vec::B4;
    struct StereoF4
    {
        F4 left, right;
    };

    explicit VoiceBlockX(VoiceBlock& block);

    virtual void SetSampleRate(float rate) = 0;
    virtual void Start(u32 lane, double start, double end, float pitch, bool reverse, const float* engineParams,
                       const DSP::Integral32* engineValues) = 0;
    virtual void End(u32 lane) = 0;
    virtual F4 GetPosition() const = 0;

    static B4 RenderNull(VoiceBlockX& block, u32 frames, F4* out);
    static B4 RenderNullStereo(VoiceBlockX& block, u32 frames, StereoF4* out);

    VoiceBlock& block;
    void (*update)(VoiceBlockX& block, const F4& pitch, const float* engineParams);
    B4 (*processMono)(VoiceBlockX& block, u32 frames, F4* out);
    B4 (*processStereo)(VoiceBlockX& block, u32 frames, StereoF4* out);
};

// A playback engine of one component, shared by the groups that choose its key; one
// VoiceBlockX per voice block. Main thread, apart from the voice blocks' entry points.
class EngineX : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kStandardKey{""};

    explicit EngineX(ComponentImpl& owner) : component(owner) {}
    ~EngineX() override;

    // The component's engine for the key, made on first use and kept in the module's store.
    static EngineX* Aquire(ComponentImpl& component, Strova::Key key);

    virtual void GetParameters(Properties* slots) const;
    virtual void Prepare(GroupImpl& group) = 0;
    virtual const Strova::Object* Prepare(const Zone& zone);

    VoiceBlockX& GetBlock(u32 i) const
    {
        return *reinterpret_cast<VoiceBlockX*>(static_cast<u8*>(blocks) + std::size_t(i) * blockStride);
    }

    ComponentImpl& component;
    u8 alwaysStereo = 0;
    // 1 for an engine whose voice blocks render themselves (the standard engine reads through the
    // voice block's reader).
    u8 selfRendering = 0;
    void* blocks = nullptr;
    u32 blockCount = 0;
    u32 blockStride = 0;
    void (*destroyBlocks)(EngineX& engine) = nullptr;
};

namespace Detail
{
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

// One element per voice block of the manager, in its order, each held once by the array.
template <class Element> void MakeElements(EngineX& engine, VoiceManager& manager)
{
    engine.blockStride = sizeof(Element);
    engine.blocks = ::operator new(sizeof(Element) * std::max<u32>(manager.blockCount, 1),
                                   std::align_val_t(alignof(Element)));
    engine.blockCount = 0;
    engine.destroyBlocks = &DestroyElements<Element>;
    for (u32 i = 0; i < manager.blockCount; ++i)
    {
        auto* element = ::new (static_cast<u8*>(engine.blocks) + std::size_t(i) * sizeof(Element))
            Element(manager.storage[i]);
        element->RetainAtomic();
        engine.blockCount = i + 1;
    }
}
} // namespace Detail

namespace Standard
{
// Lanes read the sample through the voice block's own playback fields.
class VoiceBlockX : public SamplerV3::VoiceBlockX
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit VoiceBlockX(VoiceBlock& block);
    void SetSampleRate(float) override {}
    void Start(u32 lane, double start, double end, float ratio, bool reverse, const float*,
               const DSP::Integral32*) override;
    void End(u32 lane) override;
    F4 GetPosition() const override;
};
} // namespace Standard
} // namespace SamplerV3
