#pragma once
#include "sampler/global.h"
#include "strova/core/list.h"
#include "strova/data/type_v4.h"
#include "zove/voice_fx.h"

namespace Sampler
{
class ComponentImpl;
class GroupImpl;
class VoiceBlock;

// A playback engine's per-block state: how a block's lanes read their sample.
class VoiceBlockX : public Strova::Item<VoiceBlockX, Strova::ListPolicy<true, true>>
{
public:
    using F4 = Strova::Vec::F4;
    // Audio thread: the lane starts at `start` (or at `end` reversed) with the pitch ratio.
    virtual void Start(VoiceBlock& block, u32 lane, double start, double end, float ratio, bool reverse) = 0;
    virtual void Update(VoiceBlock&, const F4&, const F4&, const F4&) {}
    // Audio thread: renders the block's lanes into the frames itself and answers the lanes
    // still active. The standard engine renders silence and has none.
    virtual F4 ProcessSamples(u32 frames, Zove::VoiceFX::V4* out);
    virtual F4 ProcessSamples(u32 frames, Zove::VoiceFX::StereoV4* out);
    // Any thread: the lanes' play positions.
    virtual F4 GetPosition(const VoiceBlock& block) const = 0;
};

// The per-group playback engine; the component's standard engine is the only one, kept in the
// module's store under (type of EngineX, key).
class EngineX : public Strova::Object
{
public:
    ~EngineX() override;

    // The engine stored under the key, made (a standard engine) and stored on first use.
    static EngineX& Aquire(ComponentImpl& component, Strova::Key key);

    // The engine page's two descriptions; the standard engine leaves them.
    virtual void GetParameters(Properties (&)[2]) const {}
    virtual void Prepare(GroupImpl& group) = 0;
    // The first per-block object, which moves to the end of the list.
    VoiceBlockX* TakeBlock();

    // Bit 0: the engine renders stereo whatever its samples.
    u8 flags = 0;
    Strova::List<VoiceBlockX, Strova::ListPolicy<true, true>> blocks;
};

class Standard : public EngineX
{
public:
    class VoiceBlockX : public Sampler::VoiceBlockX
    {
    public:
        static const Strova::ObjectClass kObjectType;
        VoiceBlockX() { m_class = &kObjectType; }
        void Start(VoiceBlock& block, u32 lane, double start, double end, float ratio, bool reverse) override;
        F4 GetPosition(const VoiceBlock& block) const override;
    };

    Standard();
    void Prepare(GroupImpl&) override {}
};
} // namespace Sampler
