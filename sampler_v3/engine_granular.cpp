/*
 * Renders four voices at a time, each as two overlapping grains read around a slowly moving scan
 * position. Prepare turns a group's stored settings into engine values, Start loads one lane from
 * them, and Update refreshes pitch, speed, period and mix for the whole block. ProcessStereo then
 * runs the grain clock, triggers and reads grains, mixes, fades and moves the scan, frame by
 * frame, for idle lanes too. All of them share the block's lane vectors and its four readers. The
 * sample rate has to be set before Start, which derives the period and the steps from it.
 */
#include "sampler_v3/engine_granular.h"

#include "engine/values.h"
#include "sampler_v3/component.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/time.h"

#include <cmath>
#include <cstring>

namespace SamplerV3
{
namespace
{
using F4 = Strova::Vec::F4;

using Strova::Detail::Heap;
// The offset of 4 leaves room before the pointer, since Read also takes the frame in front of the
// current one.
const float* SilentFrames() { return DSP::SamplePlayerV4::st_null + 4; }

// Settings are raw bytes: a missing one or one shorter than four bytes gives the default, and
// memcpy reads the float without needing alignment.
float GetValue(const GroupImpl& group, Strova::Key key, float def)
{
    const Strova::File::ByteArray* bytes = group.GetSetting(key);
    if (!bytes || bytes->GetValue().GetSize() < 4) return def;
    float value;
    std::memcpy(&value, bytes->GetValue().GetData(), 4);
    // A damaged file may hold any bits: keep to the knob's range, so the mix stays bounded.
    if (value != value) return def;
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// Unlike GetValue this does not limit the range; Start only tests the result for being nonzero.
Strova::s32 GetInteger(const GroupImpl& group, Strova::Key key, Strova::s32 def)
{
    const Strova::File::ByteArray* bytes = group.GetSetting(key);
    if (!bytes || bytes->GetValue().GetSize() < 4) return def;
    Strova::s32 value;
    std::memcpy(&value, bytes->GetValue().GetData(), 4);
    return value;
}

// Square law: 0 gives 1 ms, 0.5 gives 1 + 499 * 0.25 = 125.75 ms, 1 gives 500 ms. TextToSize has
// to stay its exact inverse.
float SizeMilliseconds(float v) { return 1.0f + 499.0f * v * v; }

void SizeToText(DSP::Integral32 value, Zove::Param::WText& text)
{
    text = Tessaline::Engine::MillisecondsToString(SizeMilliseconds(value.AsFloat()));
}

// Typed times read as envelope times do, through the inverse of the square law.
DSP::Integral32 TextToSize(const Zove::Param::WText& text)
{
    // The negated test sends NaN to 0 as well as times up to 1 ms. 125.75 ms gives sqrt(124.75 /
    // 499) = 0.5, and times above 500 ms end at 1.
    const float ms = Tessaline::Engine::StringToMilliseconds(text);
    if (!(ms > 1.0f)) return DSP::Integral32(0.0f);
    return DSP::Integral32(std::sqrt(std::min((ms - 1.0f) / 499.0f, 1.0f)));
}

// A lane's scalar values of a four-lane vector.
void Put(F4& vector, u32 lane, float value) { vector.Set(static_cast<int>(lane), value); }

// Rounds toward zero through 32-bit integers, so it holds only for values in that range; the phase
// it serves never passes 2.
F4 Truncate(F4 x) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(x.v)); }

// The grain period in output frames, its reciprocal (at most one frame per period, so the
// phase stays within one wrap) and its whole frames.
void SetPeriod(Granular::VoiceBlockX& b, F4 period, F4 reciprocal)
{
    // The aligned store relies on grainLength being declared with 16-byte alignment.
    _mm_store_si128(reinterpret_cast<__m128i*>(b.grainLength), _mm_cvttps_epi32(period.v));
    b.phaseIncrement = Strova::Vec::Min(reciprocal, F4(1.0f));
}

} // namespace

// ---- the engine ----

F4 Granular::SpeedFactor(F4 v)
{
    // The signed square keeps the curve flat around the middle: 0.75 gives s = 0.5, exponent 4 *
    // 0.25 = 1 and so double speed, while 0.25 gives half speed.
    const F4 s = F4(2.0f) * v - F4(1.0f);
    return Strova::Vec::Exp2Cubic(F4(4.0f) * s * Strova::Vec::Abs(s));
}

Properties Granular::CreateSizeParam()
{
    // A function-local static is built once even when engines are created on several threads at
    // the same time.
    static Zove::Param::Converter& pair = []() -> Zove::Param::Converter&
    {
        auto* made = new (Heap()) Zove::Param::Converter(Zove::Param::ToText(&SizeToText),
                                                         Zove::Param::FromText(&TextToSize));
        // Shared by every engine's description for the life of the program.
        made->RetainAtomic();
        return *made;
    }();
    // Each call makes a new description; only the converter pair is shared.
    return Properties(new (Heap()) Zove::Param::Properties(Zove::Param::WText(Strova::MakeView(L"Size")), 0.0f, 1.0f,
                                                           0.0f, 0.5f, pair, 3));
}

Granular::Granular(ComponentImpl& owner)
    : EngineX(owner), speed(Tessaline::Engine::CreateSpeedParam()), size(CreateSizeParam()),
      warp(new (Heap()) Zove::Param::Properties(Zove::Param::WText(Strova::MakeView(L"Warp")), 0.0f, 1.0f, 0.0f, 0.0f,
                                                Zove::kAsPercent, 3))
{
    alwaysStereo = 1;
    // Makes EngineX::Aquire pass the sample rate to every block after creation.
    selfRendering = 1;
}

Granular::~Granular()
{
    // This body runs before the base destructor, so the parameters are let go before the voice
    // blocks are destroyed.
    warp = nullptr;
    size = nullptr;
    speed = nullptr;
}

Granular* Granular::Create(ComponentImpl& component, Strova::Reference<Strova::Object>& hold)
{
    auto* engine = new (Heap()) Granular(component);
    // Taken before the elements are made, so that an exception there releases the engine through
    // the caller's reference.
    hold = engine;
    // The sequence runs in a local: engines made on other threads (a batch import's) would
    // otherwise step it between this engine's elements. The shared value only records the last.
    u32 next = static_cast<u32>(Strova::System::GetTime());
    Detail::MakeElements<VoiceBlockX>(*engine, component.voiceManager);
    for (u32 i = 0; i < engine->blockCount; ++i)
    {
        auto& element = static_cast<VoiceBlockX&>(engine->GetBlock(i));
        // Lanes take next times 1, 5, 25 and 125, and the step of 625 = 5^4 lets the following
        // element carry on the same sequence. From 1 the first element gets 1, 5, 25, 125 and the
        // second starts at 625. Overflow wraps, as unsigned arithmetic does.
        u32 seed = next;
        for (u32 lane = 0; lane < 4; ++lane, seed *= 5u)
            element.seeds[lane] = seed;
        next *= 625u;
    }
    Strova::System::AtomicStore(st_seed, next, Strova::System::kRelaxed);
    return engine;
}

void Granular::GetParameters(Properties* slots) const
{
    slots[0] = speed;
    slots[1] = size;
    slots[2] = warp;
}

void Granular::Prepare(GroupImpl& group)
{
    // The slot order is a contract with Start and Update: 0 jitter, 1 width, 2 key tracking, the
    // last read as an integer.
    group.engineValues[0] = DSP::Integral32(GetValue(group, kJitter, 0.0f));
    group.engineValues[1] = DSP::Integral32(GetValue(group, kWidth, 0.25f));
    group.engineValues[2] = DSP::Integral32(GetInteger(group, kKeyTrack, 1));
    // The audio thread re-reads the main page and, with it, the values above.
    if (!group.values || !group.mainPage.values) return;
    // Page entries are addressed by their index in the group's whole value array, hence the
    // pointer difference. The engine values must be written before the updates are posted.
    const u32 first = static_cast<u32>(group.mainPage.values - group.values);
    for (u32 i = 0; i < group.mainPage.count; ++i)
        group.parameters->GetStorage().UpdateMT(first + i);
}

// ---- the voice block ----

F4 Granular::VoiceBlockX::Read(DSP::SamplePlayerV4& r)
{
    alignas(16) float out[4];
    for (u32 lane = 0; lane < 4; ++lane)
    {
        // Only the local copy is clamped; the stored position runs on in double precision. The
        // bounds must leave one readable frame before and two after the whole part, because d[-1]
        // to d[2] are read.
        float p = static_cast<float>(r.position[lane]);
        p = p > r.lower[lane] ? p : r.lower[lane];
        p = p < r.upper[lane] ? p : r.upper[lane];
        const Strova::s32 j = static_cast<Strova::s32>(p);
        const float t = p - static_cast<float>(j);
        const float* d = r.dataLeft[lane] + j;
        const float ym1 = d[-1], y0 = d[0], y1 = d[1], y2 = d[2];
        // Hermite coefficients with central differences as slopes: t = 0 gives y0 and t = 1 gives
        // y1. For frames 0, 1, 2, 3 the terms a and bb vanish and c = 1, so t = 0.25 gives 1.25.
        const float c = (y1 - ym1) * 0.5f;
        const float dd = y0 - y1;
        const float w1 = c + dd;
        const float a = w1 + dd + (y2 - y0) * 0.5f;
        const float bb = w1 + a;
        out[lane] = ((a * t - bb) * t + c) * t + y0;
        r.position[lane] += r.increment[lane];
    }
    return F4::Load(out);
}

const Strova::ObjectClass Granular::VoiceBlockX::kObjectType(&Strova::Object::kObjectType,
                                                             &Strova::RunTimeTypeIndex<Granular::VoiceBlockX>::value,
                                                             "Granular::VoiceBlockX",
                                                             Strova::Key("Granular::VoiceBlockX"));

// firstHalf begins with all bits set, so a lane at phase 0 that was never started does not trigger
// grain A.
Granular::VoiceBlockX::VoiceBlockX(VoiceBlock& owner)
    : SamplerV3::VoiceBlockX(owner), firstHalf(_mm_castsi128_ps(_mm_set1_epi32(-1)))
{
    m_class = &kObjectType;
    update = &Update;
    processMono = &ProcessMono;
    processStereo = &ProcessStereo;
    for (auto& lane : channels)
        lane[0] = lane[1] = SilentFrames();
}

void Granular::VoiceBlockX::SilenceGrains(u32 lane)
{
    for (DSP::SamplePlayerV4& reader : readers)
        reader.SilenceLane(lane);
}

void Granular::VoiceBlockX::SetSampleRate(float rate)
{
    // Start and Update divide by this rate. Readers are silenced because the steps of sounding
    // grains were computed for the old one.
    sampleRate = rate;
    for (DSP::SamplePlayerV4& reader : readers)
    {
        reader.rateReciprocal = 1.0f / rate;
        reader.Silence();
    }
}

// The reverse flag is unnamed and has no effect here. Sample data and rate are set first, since
// the scan step below reads sourceRate back.
void Granular::VoiceBlockX::Start(u32 lane, double start, double end, float ratio, bool, const float* p,
                                  const DSP::Integral32* g)
{
    lane &= 3;
    const auto* zone = static_cast<const ZoneImpl*>(block.laneZone[lane]);
    const float fade = zone ? zone->audio.properties.fadeOut : 0.0f;
    // Gain per frame of distance to the scan's end. The fade is at least 0.015 * sampleRate frames
    // long, 720 at 48000; the + 1 counts only for longer fades.
    Put(fadeRate, lane, 1.0f / std::max(0.015f * sampleRate, fade + 1.0f));
    const DSP::Sample* sample = zone ? zone->sample.Get() : nullptr;
    const u32 frames = sample ? sample->GetFrameCount() : 0;
    if (frames == 0)
    {
        // Nothing to read: the lane plays silence (one silent frame).
        Put(sourceRate, lane, 1.0f);
        Put(lastFrame, lane, 0.0f);
        channels[lane][0] = channels[lane][1] = SilentFrames();
    }
    else
    {
        Put(sourceRate, lane, sample->GetSampleRate());
        Put(lastFrame, lane, static_cast<float>(frames - 1));
        channels[lane][0] = sample->GetChannel(0);
        channels[lane][1] = sample->GetChannel(sample->GetChannelCount() > 1 ? 1 : 0);
    }
    Put(pitch, lane, ratio);
    Put(scanPosition, lane, static_cast<float>(start));
    Put(scanCarry, lane, 0.0f);
    Put(scanEnd, lane, static_cast<float>(end));
    // Source frames per output frame: a 44100 Hz sample at speed 0.5, played at 48000 Hz, moves
    // 0.91875 frames each time.
    Put(scanIncrement, lane, SpeedFactor(F4(p[0]))[0] * sourceRate[static_cast<int>(lane)] / sampleRate);
    const bool track = g[2].AsInt() != 0;
    keyTrack.Set(static_cast<int>(lane), track ? _mm_cvtss_f32(_mm_castsi128_ps(_mm_set1_epi32(-1))) : 0.0f);
    // Period in output frames: size 0.5 at 48000 Hz gives 48 * 125.75 = 6036. With key tracking a
    // ratio of 2 halves it to 3018, so a grain still spans the same stretch of the sample.
    float period = sampleRate * 0.001f * SizeMilliseconds(p[1]);
    if (track) period /= ratio;
    grainLength[lane] = static_cast<Strova::s32>(period);
    Put(phaseIncrement, lane, std::min(1.0f / period, 1.0f));
    Put(phase, lane, 0.0f);
    // The first frame starts grain A.
    firstHalf.Set(static_cast<int>(lane), 0.0f);
    secondHalf.Set(static_cast<int>(lane), _mm_cvtss_f32(_mm_castsi128_ps(_mm_set1_epi32(-1))));
    // At phase 0 grain B has full weight, so a grain left over from the lane's previous voice
    // would be heard until B starts at one half.
    readers[2].SilenceLane(lane);
    readers[3].SilenceLane(lane);
    const float jitter = g[0].AsFloat();
    // Cubing gives fine control at the low end: 0.5 becomes 0.125. Update has to use the same law.
    Put(jitterAmount, lane, jitter * jitter * jitter);
    Put(width, lane, g[1].AsFloat());
    Put(widthComplement, lane, 1.0f - g[1].AsFloat());
}

void Granular::VoiceBlockX::End(u32 lane)
{
    // The grain clock keeps running in an ended lane, so its channels are pointed at silence as
    // well as its readers.
    lane &= 3;
    SilenceGrains(lane);
    Put(lastFrame, lane, 0.0f);
    channels[lane][0] = channels[lane][1] = SilentFrames();
}

void Granular::VoiceBlockX::Update(SamplerV3::VoiceBlockX& base, const F4& ratios, const float* p)
{
    auto& b = static_cast<VoiceBlockX&>(base);
    b.scanIncrement = SpeedFactor(F4(p[0])) * b.sourceRate / F4(b.sampleRate);
    b.pitch = ratios;
    alignas(16) float lanes[4];
    ratios.Store(lanes);
    // Sounding grains follow the pitch at once; idle ones stay where they are.
    for (DSP::SamplePlayerV4& reader : b.readers)
        for (u32 lane = 0; lane < 4; ++lane)
        {
            // A zero step marks an idle reader. The sign is the grain's direction and is kept;
            // only the size follows the new ratio.
            const double old = reader.increment[lane];
            if (old == 0.0) continue;
            const double magnitude = lanes[lane] * reader.rate[lane] * reader.rateReciprocal;
            reader.increment[lane] = old < 0.0 ? -magnitude : magnitude;
        }
    F4 period(b.sampleRate * 0.001f * SizeMilliseconds(p[1]));
    // Select takes its last argument where the mask is set, so only key-tracked lanes divide by
    // the ratio. The reciprocals here are estimates, whereas Start divides exactly.
    period = Strova::Vec::Select(b.keyTrack, period, period * Strova::Vec::RcpEstimate(ratios));
    SetPeriod(b, period, Strova::Vec::RcpEstimate(period));
    if (const GroupImpl* group = b.block.group)
    {
        const float jitter = group->engineValues[0].AsFloat();
        b.jitterAmount = F4(jitter * jitter * jitter);
        b.width = F4(group->engineValues[1].AsFloat());
        b.widthComplement = F4(1.0f) - b.width;
    }
}

// Reached only by voices held through a switch of their group to an engine that renders mono:
// they end here, in silence rather than in what the buffer held.
Granular::VoiceBlockX::B4 Granular::VoiceBlockX::ProcessMono(SamplerV3::VoiceBlockX&, u32 frames, F4* out)
{
    for (u32 i = 0; i < frames; ++i)
        out[i] = F4(0.0f);
    // False in all lanes reports that none plays on.
    return B4(false);
}

Granular::VoiceBlockX::B4 Granular::VoiceBlockX::ProcessStereo(SamplerV3::VoiceBlockX& base, u32 frames, StereoF4* out)
{
    auto& b = static_cast<VoiceBlockX&>(base);
    const TriggerFn* triggers = GetTriggers();
    const F4 half(0.5f), one(1.0f), zero(0.0f);
    for (u32 i = 0; i < frames; ++i)
    {
        // The grain clock: A starts where the phase wrapped, B where it reached one half.
        const F4 lo = b.phase < half;
        // A grain starts only on the frame where its half becomes true, hence the and-not with the
        // previous frame's mask. Lanes 0 and 2 starting A and lane 1 starting B give index 2 << 4
        // | 5 = 37.
        const F4 hi = b.phase >= half;
        const u32 startA = static_cast<u32>(Strova::Vec::F4(_mm_andnot_ps(b.firstHalf.v, lo.v)).Mask());
        const u32 startB = static_cast<u32>(Strova::Vec::F4(_mm_andnot_ps(b.secondHalf.v, hi.v)).Mask());
        b.firstHalf = lo;
        b.secondHalf = hi;
        triggers[startB << 4 | startA](b);

        // Read after the triggers, so a new grain is heard from this very frame.
        const F4 al = Read(b.readers[0]), ar = Read(b.readers[1]), bl = Read(b.readers[2]), br = Read(b.readers[3]);
        const F4 x = F4(6.28318f) * b.phase - F4(3.14159f);
        const F4 q = x * x;
        const F4 wa =
            one + F4(0.5f) * q *
                      ((((F4(-2.605e-7f) * q + F4(2.47609e-5f)) * q - F4(0.00138884f)) * q + F4(0.0416666f)) * q -
                       F4(0.499923f));
        // The polynomial approximates (1 + cos x) / 2: A weighs 0 at the wrap and 1 at phase one
        // half. B takes the rest, so the weights sum to 1 and each grain restarts while it is
        // silent.
        const F4 wb = one - wa;
        const F4 aLeft = al * wa, aRight = ar * wa;
        // Each side takes its own grain A and mixes grain B of the far side by the width.
        const F4 left = b.width * (aLeft + br * wb) + b.widthComplement * (aLeft + bl * wb);
        const F4 right = b.width * (aRight + bl * wb) + b.widthComplement * (aRight + br * wb);
        // Past the end the voice is silent until it is freed.
        const F4 fade = Strova::Vec::Clamp((b.scanEnd - b.scanPosition) * b.fadeRate, zero, one);
        out[i].left = left * fade;
        out[i].right = right * fade;

        // 0.75 + 0.5 = 1.25 wraps to 0.25; exactly 1 stays and wraps a frame later.
        const F4 next = b.phase + b.phaseIncrement;
        b.phase = Strova::Vec::Select(next > one, next, next - Truncate(next));
        // Compensated summation, which depends on this exact order of operations. At position
        // 4194304 floats lie 0.5 apart, so a step of 0.0625 is lost at first; the carry becomes
        // -0.0625, the next step 0.125, and the fifth moves the scan by 0.5.
        const F4 step = b.scanIncrement - b.scanCarry;
        const F4 moved = b.scanPosition + step;
        b.scanCarry = (moved - b.scanPosition) - step;
        b.scanPosition = moved;
    }
    // A lane turns false once its scan reaches the end, where the fade is already 0.
    return B4(Strova::Vec::F4(b.scanPosition < b.scanEnd).v);
}
} // namespace SamplerV3
