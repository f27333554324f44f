/*
 * Runs a stereo echo whose delay times follow the tempo of the network's external input. Tempo
 * reaches it by two routes, the transport listener and a check in each audio block, and both store
 * the beat length in one atomic. Parameter, tempo and rate changes are gathered at the start of a
 * block, where all settings are mapped again before the core processes the audio.
 */
#include "engine/effects/beat_delay.h"

#include "engine/effects/beat_delay_core.h"
#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"
#include "engine/groups/class_registry.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <atomic>
#include <cmath>

namespace Tessaline::Engine
{
namespace
{
// Position of "Mix" in the constructor's parameter list; it must follow any reordering there.
constexpr Strova::u32 kMix = 7;

class BeatDelay : public FxBase
{
public:
    explicit BeatDelay(Zove::Core::Network& network) : FxBase(network, kBeatDelayClass)
    {
        using namespace Effects;
        m_tempo = [this](bool, float beatsPerSecond) { OnTempoChange(beatsPerSecond); };
        // The order of this list is the index order OnProcess reads. The storage must be set
        // before the listener is attached, because OnTempoChange uses it.
        m_storage = &AddParameters(
            *this,
            {
                {Strova::Key("Unit"), Enumeration(L"Unit", {L"1/16T", L"1/32", L"1/16"}, 2)},
                {Strova::Key("Time"), Integer(L"Time", 1, 16, 2)},
                {Strova::Key("Offset"), Enumeration(L"Offset", {L"x1", L"x1.5", L"x2", L"x3", L"x4"}, 2)},
                {Strova::Key("Feedback"), Real(L"Feedback", 0.5f, Zove::kAsPercent)},
                {Strova::Key(0x0B883285u), Real(L"X-Over", 0.25f, Zove::kAsPercent)},
                {Strova::Key(0x0B87DF71u), Real(L"Lo - Hi", 0.5f, Zove::kAsPercent)},
                {Strova::Key("Res"), Real(L"Res", 0.25f, Zove::kAsPercent)},
                {Strova::Key("Mix"), Real(L"Mix", 0.5f, Zove::kAsPercent)},
            });
        if (auto* in = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(static_cast<Zove::Network&>(network))))
        {
            in->AttachTransportListener(m_tempo);
            OnTempoChange(in->tempo);
            m_in = in;
            // Starts from the current tempo, so the first block does not take it for a change.
            m_heardTempo = in->tempo;
        }
        SetProcessCallback(&OnProcess);
    }

    // A tempo that is not positive and finite keeps the last one.
    void OnTempoChange(float beatsPerSecond)
    {
        // The negated comparison also rejects a NaN. An accepted 2 beats per second is stored as
        // 0.5 seconds.
        if (!(beatsPerSecond > 0.0f) || !std::isfinite(beatsPerSecond)) return;
        m_secondsPerBeat.store(1.0f / beatsPerSecond, std::memory_order_relaxed);
        m_storage->UpdateMT();
    }

    // The delay times depend on the rate too: the next block maps the parameters again.
    void OnSetSampleRate(float rate) override
    {
        if (!Effects::UsableRate(rate)) return;
        delay.SetSampleRate(rate);
        m_storage->UpdateMT();
    }

    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override
    {
        const bool ok = AbstractProcessor::OnDecodeChunk(version, decoder, session, error);
        // Older chunks stored the mix before the wet gain was raised.
        Zove::Param::Allocation& storage = AquireParameters().GetStorage();
        // Applied after the base class has loaded the values: a stored mix of 0.5 becomes 0.425.
        // The count check covers a storage without that parameter.
        if (version <= 3 && storage.GetCount() > kMix)
            storage.Store(kMix, DSP::Integral32(storage.GetValue(kMix).AsFloat() * 0.85f));
        return ok;
    }

    static void OnProcess(iComponent::ProcessInfo& info)
    {
        BeatDelay& self = static_cast<BeatDelay&>(*info.module);
        const Zove::Param::Component::View& view = Effects::GetView(info);
        // The listener hears the transport on the UI clock, which a plug-in host that never
        // idles its editor never runs; the input's tempo of this block is read here as well.
        bool retempo = false;
        // Nothing here clears m_in, so it is read only while the listener is still connected.
        if (self.m_in && self.m_tempo.IsConnected())
        {
            const float tempo = self.m_in->tempo;
            if (tempo != self.m_heardTempo && tempo > 0.0f && std::isfinite(tempo))
            {
                self.m_heardTempo = tempo;
                self.m_secondsPerBeat.store(1.0f / tempo, std::memory_order_relaxed);
                retempo = true;
            }
        }
        // TakeChanged stands first so that it is called even when the tempo changed. Behind
        // retempo it would be skipped, and the pending change would map the parameters again in
        // the next block.
        if (view.storage->TakeChanged() || retempo)
        {
            // The core takes beats per second, so the stored 0.5 goes back to 2. This must precede
            // SetParameters, which computes the read distances from the tempo.
            self.delay.SetTempo(1.0f / self.m_secondsPerBeat.load(std::memory_order_relaxed));
            BeatDelayCore::Settings s;
            s.unit = view.Get(0).AsUnsigned();
            s.time = view.Get(1).AsUnsigned();
            s.offset = view.Get(2).AsUnsigned();
            s.feedback = view.Get(3).AsFloat();
            s.crossOver = view.Get(4).AsFloat();
            s.loHi = view.Get(5).AsFloat();
            s.resonance = view.Get(6).AsFloat();
            s.mix = view.Get(7).AsFloat();
            self.delay.SetParameters(s);
        }
        const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        self.delay.Process(info.frames, in.left, in.right, out.left, out.right);
    }

    BeatDelayCore delay;

private:
    // Bound to OnTempoChange in the constructor; its connection also decides whether the audio
    // thread may read m_in.
    Strova::SignalListener<bool, float> m_tempo;
    std::atomic<float> m_secondsPerBeat{0.5f};
    // The network's external input, and its tempo as the audio thread last took it.
    Zove::ExtIn* m_in = nullptr;
    float m_heardTempo = 0.0f;
    Zove::Param::Allocation* m_storage;
};
} // namespace

FxBase* CreateBeatDelay(Zove::Core::Network& network)
{
    return new (*Strova::Detail::kStandardAllocator) BeatDelay(network);
}
} // namespace Tessaline::Engine
