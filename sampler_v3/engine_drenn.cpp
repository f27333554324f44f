/*
 * Renders voices in blocks of four lanes, each lane through its own Drenn player working from an
 * analysis of the zone's sample. Preparing a zone finds or builds that analysis and keeps it in
 * the sample; starting a voice gives it to the lane's player, and ending the voice puts the null
 * analysis back. Pitch and speed are sent only when they change, after which the lane's bindings
 * must be renewed. Starts and ends also reselect the block's update and render functions by the
 * mask of busy lanes.
 */
#include "sampler_v3/engine_drenn.h"

#include "drenn/start_drenn.h"
#include "engine/values.h"
#include "sampler_v3/component.h"
#include "strova/core/binder.h"
#include "strova/core/convert.h"
#include "zove/core_network.h"

#include <algorithm>
#include <cstring>

namespace SamplerV3
{
namespace
{
using F4 = Strova::Vec::F4;

using Strova::Detail::Heap;
const DrennEngine::Factory kLibraryFactory{&Drenn::Player::Create, &Drenn::Analysis::Create};
// Consulted at each creation, so a replaced factory affects only players and analyses made
// afterwards.
const DrennEngine::Factory* g_factory = &kLibraryFactory;

// The address holds just the type and an empty key, so a sample has one slot for its analysis,
// whatever properties were asked for.
Strova::Address AnalysisAddress()
{
    return Strova::Address(Strova::RunTimeTypeIndex<Drenn::Analysis>::value, Strova::Key());
}

Drenn::Analysis& NullAnalysis() { return Drenn::Detail::GetLibrary().nullAnalysis; }

void Send(DrennEngine::VoiceBlockX::Lane& lane, Strova::Key key, Drenn::DataType type, const void* value)
{
    lane.player->SetParameter(key, type, value);
}

u64 PairBits(float pitch, float speed)
{
    u32 a, b;
    std::memcpy(&a, &pitch, 4);
    std::memcpy(&b, &speed, 4);
    return u64(a) | u64(b) << 32;
}

// Lane k becomes bit k, so the flags true, false, true, false give 5. Rebind's table index must
// follow the same order.
template <bool... kBusy> constexpr u32 BusyMask()
{
    constexpr bool busy[4] = {kBusy...};
    return (busy[0] ? 1u : 0u) | (busy[1] ? 2u : 0u) | (busy[2] ? 4u : 0u) | (busy[3] ? 8u : 0u);
}
} // namespace

// ---- the engine ----

void DrennEngine::SetFactory(const Factory* factory) { g_factory = factory ? factory : &kLibraryFactory; }

// Maps the 0 to 1 parameter to a factor of about 2^(4x|x|), with x running from -1 to 1. The
// middle, 0.5, gives 1; 0.75 gives x = 0.5 and a factor of 2; the ends give 1/16 and 16. The
// signed square makes the curve flat around the middle.
float DrennEngine::SpeedValue(float v)
{
    const float x = 2.0f * v - 1.0f;
    return Strova::Vec::Exp2Cubic(4.0f * x * (x < 0.0f ? -x : x));
}

DrennEngine::DrennEngine(ComponentImpl& owner) : EngineX(owner), speed(Tessaline::Engine::CreateSpeedParam())
{
    selfRendering = 1;
}

DrennEngine::~DrennEngine() { speed = nullptr; }

DrennEngine* DrennEngine::Create(ComponentImpl& component, Strova::Reference<Strova::Object>& hold)
{
    auto* engine = new (Heap()) DrennEngine(component);
    hold = engine;
    // The library has to be started before the voice blocks are made, because their constructor
    // fetches its null player and creates four real ones.
    Tessaline::Engine::StartDrenn();
    Detail::MakeElements<VoiceBlockX>(*engine, component.voiceManager);
    return engine;
}

void DrennEngine::GetParameters(Properties* slots) const { slots[0] = speed; }

void DrennEngine::Prepare(GroupImpl& group)
{
    // Analyses whose last holder was a player wait for the main thread: refreshes collect them.
    Drenn::CollectAnalyses();
    // This value stands when the group has no quality setting or one shorter than four bytes.
    // After clamping, a stored 7 becomes 2 and -3 becomes 0.
    Strova::s32 quality = 1;
    if (const Strova::File::ByteArray* bytes = group.GetSetting(kQuality); bytes && bytes->GetValue().GetSize() >= 4)
        std::memcpy(&quality, bytes->GetValue().GetData(), 4);
    // A damaged file may hold any value; the players know three.
    group.engineValues[0] = DSP::Integral32(std::clamp<Strova::s32>(quality, 0, 2));
}

// Returns the analysis stored in the sample, or makes and stores one. The properties matter only
// on that first call; later calls get the stored object as it is.
Drenn::Analysis& DrennEngine::GetAnalysis(const DSP::Sample& played, const Drenn::Properties& properties)
{
    // Const is dropped because storing the analysis changes the sample object.
    auto& sample = const_cast<DSP::Sample&>(played);
    Strova::Object* found = nullptr;
    sample.OnQueryObject(AnalysisAddress(), found);
    if (found) return static_cast<Drenn::Analysis&>(*found);
    const Strova::Array<char> rate = Strova::ToCString(sample.GetSampleRate(), 1);
    Zove::Core::GetLog().Write(Strova::Debug::kLogMessage, rate.GetView());
    Drenn::Sample description;
    description.channels[0] = sample.GetChannel(0);
    // A mono sample supplies channel 0 twice, so both pointers are filled and the stereo flag
    // tells the cases apart.
    description.channels[1] = sample.GetChannel(sample.GetChannelCount() > 1 ? 1 : 0);
    description.stereo = sample.GetChannelCount() > 1 ? 1 : 0;
    description.frames = sample.GetFrameCount();
    description.sampleRate = sample.GetSampleRate();
    // Each character multiplies the hash by 33 and adds its code, wrapping at 32 bits: the name
    // "A" gives 5381 * 33 + 65 = 177638. Samples with equal names get equal keys.
    u32 hash = 5381;
    for (wchar_t c : sample.GetName())
        hash = hash * 33u + static_cast<u32>(c);
    description.key = hash;
    Drenn::Analysis* made = g_factory->createAnalysis(description, properties);
    // The reference moves into the sample's store, and the result returned below relies on the
    // sample keeping it.
    Strova::Reference<Strova::Object> hold(made);
    sample.OnStoreObject(AnalysisAddress(), std::move(hold));
    return *made;
}

// The zone must have a sample, which is dereferenced here. Start casts the lane's zone data back
// to this analysis type.
const Strova::Object* DrennEngine::Prepare(const Zone& zone)
{
    return &GetAnalysis(*zone.sample, component.global->drennAnalysisSettings);
}

// ---- the voice block ----

const Strova::ObjectClass DrennEngine::VoiceBlockX::kObjectType(&Strova::Object::kObjectType,
                                                                &Strova::RunTimeTypeIndex<DrennEngine::VoiceBlockX>::value,
                                                                "DrennEngine::VoiceBlockX",
                                                                Strova::Key("DrennEngine::VoiceBlockX"));

DrennEngine::VoiceBlockX::VoiceBlockX(VoiceBlock& owner) : SamplerV3::VoiceBlockX(owner)
{
    m_class = &kObjectType;
    Drenn::Player& null = Drenn::Detail::GetLibrary().nullPlayer;
    // All lanes get the null player first, so none holds an unset pointer while the real players
    // are being created.
    for (Lane& lane : lanes)
        lane.player = &null;
    const Drenn::Properties& settings = static_cast<const ComponentImpl&>(*owner.component).global->drennPlayerSettings;
    for (Lane& lane : lanes)
    {
        lane.player = g_factory->createPlayer(settings);
        // Start turns group setting 1, the default, into this same 0.
        const Strova::s32 quality = 0;
        Send(lane, kQuality, Drenn::kInt32, &quality);
        lane.player->Bind(lane.bindings);
    }
}

void DrennEngine::VoiceBlockX::SetSampleRate(float rate)
{
    for (Lane& lane : lanes)
    {
        Send(lane, kSampleRate, Drenn::kFloat32, &rate);
        // Clearing the remembered pair makes the next SendPitch with a nonzero pitch send both
        // values again at the new rate.
        lane.sentPitch = lane.sentSpeed = 0.0f;
    }
}

// Returns true when something was sent, which tells the caller to renew the lane's bindings. The
// raw speed parameter is what gets compared, so the curve is computed only after a change.
bool DrennEngine::VoiceBlockX::SendPitch(u32 k, float pitch, float speedParameter)
{
    Lane& lane = lanes[k];
    if (PairBits(pitch, speedParameter) == PairBits(lane.sentPitch, lane.sentSpeed)) return false;
    lane.sentPitch = pitch;
    lane.sentSpeed = speedParameter;
    const float value = SpeedValue(speedParameter);
    Send(lane, kFrequency, Drenn::kFloat32, &pitch);
    Send(lane, kSpeed, Drenn::kFloat32, &value);
    return true;
}

void DrennEngine::VoiceBlockX::Start(u32 k, double start, double end, float pitch, bool, const float* params,
                                     const DSP::Integral32* values)
{
    // Reduces a larger voice index to its lane in the block: 6 becomes 2.
    k &= 3;
    Lane& lane = lanes[k];
    // Group settings 0 to 2 become player qualities -1 to 1.
    const Strova::s32 quality = values[0].AsInt() - 1;
    if (quality != lane.quality)
    {
        lane.quality = quality;
        Send(lane, kQuality, Drenn::kInt32, &quality);
        // The player's output hop follows a new hop size only with the next "Frequency".
        lane.sentPitch = lane.sentSpeed = 0.0f;
    }
    const Strova::Object* data = block.laneZoneData[k];
    // Only an analysis plays; anything else leaves the player silent.
    Drenn::Analysis& analysis = data && data != &Strova::Detail::gNullObject
                                    ? const_cast<Drenn::Analysis&>(static_cast<const Drenn::Analysis&>(*data))
                                    : NullAnalysis();
    // The last argument is a length that counts both end frames: start 100 and end 199 give 100.
    lane.player->SetSample(analysis, start, 1.0 - start + end);
    // The player's position counts from the start of the played range, so GetPosition adds this
    // frame back.
    startFrame.Set(static_cast<int>(k), static_cast<float>(start));
    SendPitch(k, pitch, params[0]);
    // Binding comes after the sample, quality and pitch are set, whether or not SendPitch sent
    // anything. The position is set through the bindings and therefore follows.
    lane.player->Bind(lane.bindings);
    lane.bindings.SetPosition(*lane.player, 0.0);
    Rebind();
}

void DrennEngine::VoiceBlockX::End(u32 k)
{
    Lane& lane = lanes[k & 3];
    // The null analysis takes the place of the zone's, so the idle player no longer refers to the
    // sample's data.
    lane.player->SetSample(NullAnalysis(), 0.0, 1.0);
    lane.player->Bind(lane.bindings);
    Rebind();
}

DrennEngine::VoiceBlockX::F4 DrennEngine::VoiceBlockX::GetPosition() const
{
    alignas(16) float at[4];
    for (u32 k = 0; k < 4; ++k)
        at[k] = static_cast<float>(lanes[k].bindings.GetPosition(*lanes[k].player));
    return F4::Load(at) + startFrame;
}

template <bool... kBusy>
void DrennEngine::VoiceBlockX::UpdateBinder<kBusy...>::Call(SamplerV3::VoiceBlockX& base, const F4& pitch,
                                                            const float* params)
{
    constexpr u32 mask = BusyMask<kBusy...>();
    if constexpr (mask == 0) return;
    auto& b = static_cast<VoiceBlockX&>(base);
    // Only lanes in the mask are touched, and a lane is bound again only if its pitch or speed was
    // sent. Mask 5 visits lanes 0 and 2.
    for (u32 k = 0; k < 4; ++k)
        if ((mask >> k & 1) && b.SendPitch(k, pitch[static_cast<int>(k)], params[0]))
            b.lanes[k].player->Bind(b.lanes[k].bindings);
}

namespace
{
// Renders the busy lanes of the mask through their players (render(lane) is true while the
// lane sounds) and writes zero to the others' columns: width floats per frame, 4 per side.
template <u32 kMask, u32 kWidth, class Render>
Strova::Vec::B4 RenderLanes(u32 frames, float* floats, Render&& render)
{
    int sounding = 0;
    for (u32 k = 0; k < 4; ++k)
    {
        if (kMask >> k & 1)
        {
            // A busy lane whose player reports silence leaves its bit clear, which is how the
            // caller learns that the lane has finished.
            if (render(k)) sounding |= 1 << k;
            continue;
        }
        // Idle columns are cleared because no player writes them. With width 8, lane 2 of frame 3
        // clears floats 26 and 30, one for each side.
        for (u32 i = 0; i < frames; ++i)
            for (u32 side = 0; side < kWidth; side += 4)
                floats[kWidth * i + side + k] = 0.0f;
    }
    return Strova::Vec::B4::FromMask(sounding);
}
} // namespace

template <bool... kBusy>
DrennEngine::VoiceBlockX::B4 DrennEngine::VoiceBlockX::ProcessMonoBinder<kBusy...>::Call(SamplerV3::VoiceBlockX& base,
                                                                                         u32 frames, F4* out)
{
    auto& b = static_cast<VoiceBlockX&>(base);
    auto* floats = reinterpret_cast<float*>(out);
    // Lanes are interleaved: lane k begins at float k and its next frame lies four floats further
    // on.
    return RenderLanes<BusyMask<kBusy...>(), 4>(
        frames, floats, [&](u32 k) { return b.lanes[k].bindings.RenderMono(*b.lanes[k].player, frames, floats + k); });
}

template <bool... kBusy>
DrennEngine::VoiceBlockX::B4
DrennEngine::VoiceBlockX::ProcessStereoBinder<kBusy...>::Call(SamplerV3::VoiceBlockX& base, u32 frames, StereoF4* out)
{
    auto& b = static_cast<VoiceBlockX&>(base);
    auto* floats = reinterpret_cast<float*>(out);
    // A stereo frame holds four lanes of one side and then four of the other, so lane k writes at
    // k and 4 + k.
    return RenderLanes<BusyMask<kBusy...>(), 8>(frames, floats,
                                               [&](u32 k)
                                               {
                                                   return b.lanes[k].bindings.RenderStereo(
                                                       *b.lanes[k].player, frames, floats + k, floats + 4 + k);
                                               });
}

// Picks the functions compiled for exactly the lanes now busy, so rendering need not test lanes at
// run time. It must run whenever that set changes, or an ended lane would still be rendered and a
// new one zeroed.
void DrennEngine::VoiceBlockX::Rebind()
{
    static constexpr auto kUpdate = Strova::Detail::TBinder<UpdateBinder, 4>::kFunctions;
    static constexpr auto kMono = Strova::Detail::TBinder<ProcessMonoBinder, 4>::kFunctions;
    static constexpr auto kStereo = Strova::Detail::TBinder<ProcessStereoBinder, 4>::kFunctions;
    const u32 busy = static_cast<const VoiceBlockImpl&>(block).BusyMask();
    update = kUpdate[busy];
    processMono = kMono[busy];
    processStereo = kStereo[busy];
}
} // namespace SamplerV3
