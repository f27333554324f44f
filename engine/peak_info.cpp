/*
 * Measures a decaying peak and a clip hold for the first stereo output of a module. OnRefresh
 * derives the constants from the sample rate and hands OnProcess an object with the stream and
 * those constants, or leaves the process null when there is no stereo output. OnProcess keeps its
 * running peaks in m_working and publishes them to m_meter with relaxed atomic stores, where views
 * pick them up.
 */
#include "strova/system/base/atomic.h"
#include "engine/peak_info.h"

#include "zove/core_network.h"

#include <cmath>

namespace Tessaline::Engine
{
using Strova::u32;

const Strova::ObjectClass PeakInfoImpl::kObjectType(&Zove::Component::kObjectType,
                                                    &Strova::RunTimeTypeIndex<PeakInfoImpl>::value, "PeakInfo",
                                                    Strova::Key("PeakInfo"));

namespace
{
// The metered stream and the constants of the rate it was connected at.
class Metered : public Strova::Object
{
public:
    Metered(Zove::StereoStream& stream, float decay, float clipHold) : stream(&stream), decay(decay), clipHold(clipHold) {}
    Strova::Reference<Zove::StereoStream> stream;
    float decay;
    float clipHold;
};
} // namespace

PeakInfoImpl::PeakInfoImpl(Zove::Core::Access& access) : EngineComponent(access, Strova::Key(), kTransient)
{
    m_class = &kObjectType;
}

void PeakInfoImpl::OnGetProperty2(Strova::Address address, void* value)
{
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<PeakInfo*>::value, Strova::Key()))
    {
        *static_cast<PeakInfo**>(value) = this;
        return;
    }
    EngineComponent::OnGetProperty2(address, value);
}

void PeakInfoImpl::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    const float rate = GetModule().GetNetwork().GetVariable(Zove::kSampleRate, DSP::Integral32(0.0f)).AsFloat();
    // m_rate starts at 0, so the first refresh with a real rate fills in the hold and the decay.
    if (rate != m_rate)
    {
        m_rate = rate;
        const float hold = 0.5f * rate;
        for (float& lane : m_meter.clipHold)
            Strova::System::AtomicStore(lane, hold, Strova::System::kRelaxed);
        // The factor that takes a peak of 1 down to 0.01 over kDecayTime. At 48000 Hz that is
        // 24000 samples and a factor of about 0.999808. The lower limit of one sample keeps a rate
        // of 0 from dividing by zero.
        const float samples = rate * 0.001f * kDecayTime;
        m_decay = std::exp2(std::log2(1.0f / 100.0f) / (samples > 1.0f ? samples : 1.0f));
    }
    process = nullptr;
    for (Zove::Core::Pin& pin : GetModule().GetOutputs())
        if (pin.GetStream().IsKindOf(Zove::StereoStream::kObjectType))
        {
            // The constants travel with the stream, so the audio thread reads the values fixed at
            // this refresh and not m_decay.
            processor = Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Metered(
                static_cast<Zove::StereoStream&>(pin.GetStream()), m_decay, 0.5f * m_rate));
            process = &OnProcess;
            return;
        }
}

void PeakInfoImpl::OnProcess(ProcessInfo& info)
{
    auto& self = static_cast<PeakInfoImpl&>(*info.component);
    const auto& metered = static_cast<const Metered&>(*info.processor);
    const Zove::StereoStream& stream = *metered.stream;
    const u32 frames = info.frames < stream.frames ? info.frames : stream.frames;
    if (frames == 0) return;
    float working[4] = {self.m_working[0], self.m_working[1], self.m_working[2], self.m_working[3]};
    float clip[4];
    for (u32 l = 0; l < 4; ++l)
        clip[l] = Strova::System::AtomicLoad(self.m_meter.clipCounter[l], Strova::System::kRelaxed);
    for (u32 i = 0; i < frames; ++i)
    {
        // Only two lanes carry audio; the others are fed silence so that all four can run through
        // the same loop.
        const float x[4] = {std::fabs(stream.left[i]), std::fabs(stream.right[i]), 0.0f, 0.0f};
        for (u32 l = 0; l < 4; ++l)
        {
            working[l] = x[l] > working[l] ? x[l] : working[l] * metered.decay;
            // The test is on the decaying peak, not the raw sample, so the counter is reloaded
            // until the peak has fallen back to 1 or less. Then it drops by one a sample and stops
            // at 0: at 48000 Hz, 24000 samples or half a second.
            const float c = (working[l] > 1.0f ? metered.clipHold : clip[l]) - 1.0f;
            clip[l] = c > 0.0f ? c : 0.0f;
        }
    }
    for (u32 l = 0; l < 4; ++l)
    {
        self.m_working[l] = working[l];
        Strova::System::AtomicStore(self.m_meter.peak[l], working[l], Strova::System::kRelaxed);
        Strova::System::AtomicStore(self.m_meter.clipCounter[l], clip[l], Strova::System::kRelaxed);
    }
}

Zove::Component* Detail::CreatePeakInfo(Zove::Core::Access& access)
{
    return new (*Strova::Detail::kStandardAllocator) PeakInfoImpl(access);
}
} // namespace Tessaline::Engine
