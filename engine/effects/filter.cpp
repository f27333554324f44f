/*
 * Adapts the filter engine to an effect module: the process routine turns changed parameters into
 * glide targets, runs the block and then inspects the filter's memory. The top cutoff links the
 * two threads of control: OnSetSampleRate works it out with processing stopped, and the process
 * routine holds Cut under it.
 */
#include "engine/effects/filter.h"

#include "engine/effects/cutoff_limit.h"
#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"
#include "engine/values.h"

namespace Tessaline::Engine
{
struct Filter::Private
{
    // Values are read by position, 0 Mode, 1 Cut and 2 Res, the order in which the constructor
    // adds them. At 16 kHz the top is about 7682 Hz, so Cut at 1, some 21098 Hz, becomes a target
    // of 7682.
    static void OnProcess(iComponent::ProcessInfo& info)
    {
        Filter& self = static_cast<Filter&>(*info.module);
        const Zove::Param::Component::View& view = Effects::GetView(info);
        if (view.storage->TakeChanged())
            self.filter.SetTargets(std::fmin(DSP::Filter::CutToHz(view.Get(1).AsFloat()), self.topCutoff),
                                   view.Get(2).AsFloat(), static_cast<Strova::u32>(view.Get(0).AsInt()));
        const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        self.filter.Process(info.frames, in.left, in.right, out.left, out.right);
        DSP::Filter& f = self.filter;
        const DSP::SVF<Strova::Vec::F4>::State& s = f.svfState;
        const DSP::Ladder<Strova::Vec::F4>::State& l = f.ladderState;
        // A value that is not finite would feed back through the filter and spoil all later
        // output. The states of both filters are cleared, whichever the mode uses, and the next
        // block starts from silence.
        if (!Effects::Finite({s.hp, s.s1, s.s2, l.s1, l.s2, l.s3, l.s4, l.sA}))
        {
            const Strova::Vec::F4 zero(0.0f);
            f.svfState = {zero, zero, zero};
            f.ladderState = {zero, zero, zero, zero, zero};
        }
    }

    static void DisplayCutoff(DSP::Integral32 value, WText& text)
    {
        text = FrequencyToString(DSP::Filter::CutToHz(value.AsFloat()), true);
    }
    static DSP::Integral32 StringToCutoff(const WText& text)
    {
        return DSP::Integral32(StringToNormalisedFrequency(text, -36.0f, 112.0f));
    }
};

Filter::Filter(Zove::Core::Network& network) : FxBase(network, kClass)
{
    using namespace Effects;
    // Static, so all filters share one converter; MakeConverter's result is not freed, and one per
    // instance would pile up.
    static Zove::Param::Converter& cut = MakeConverter(&Private::DisplayCutoff, &Private::StringToCutoff);
    AddParameters(*this, {
                             {Strova::Key("Mode"),
                              Enumeration(L"Mode", {L"LP", L"BP", L"HP", L"Notch", L"LP24", L"HP24"}, 0)},
                             {Strova::Key("Cut"), Real(L"Cut", 0.5f, cut)},
                             {Strova::Key("Res"), Real(L"Res", 0.25f, Zove::kAsPercent)},
                         });
    SetProcessCallback(&Private::OnProcess);
}

Filter::~Filter() = default;

void Filter::OnSetSampleRate(float rate)
{
    // A rate that falls under a filter set high brings its cutoff down at once, gliding or not;
    // the next block maps Cut again under the new top, so a rate that rises lets it back up.
    using Strova::Vec::F4;
    // An unusable rate leaves the top, the cutoffs and the coefficients as they were.
    if (!Effects::UsableRate(rate)) return;
    topCutoff = Effects::TopCutoff(rate);
    DSP::ParamGlide& glide = filter.glide;
    // Lane 0 is the cutoff; the other lanes pass through unchanged. Going to 16 kHz, a current
    // cutoff of 12000 Hz drops to about 7682.
    glide.current = F4(std::fmin(glide.current[0], topCutoff), glide.current[1], glide.current[2], glide.current[3]);
    // The cutoff held for the coefficients is lowered as well, before the new rate is passed on,
    // so that the old high cutoff is not combined with the lower rate.
    filter.svf.cutoff = Strova::Vec::Min(filter.svf.cutoff, F4(topCutoff));
    filter.SetSampleRate(rate);
    // The glide's target has not been touched and may still lie above the new top. Marking the
    // parameters changed makes the next block set it again; otherwise the cutoff would glide back
    // up.
    AquireParameters().GetStorage().UpdateMT();
}
} // namespace Tessaline::Engine
