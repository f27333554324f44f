#pragma once
// A group where two coloured generators, "Lead" and "Pad", feed the two inputs of a mixer
// whose output a probe records, and the mixer's editor over it. Both generators give the same
// ramp, so a block's output over the ramp is the sum of the heard channels' gains.
#include "app/editor_init.h"
#include "app/interface/tests/model_support.h"
#include "app/module_views/mixer/mixer_view.h"
#include "engine/instance_services.h"
#include "zove/stream.h"

#include <cmath>

namespace ModuleViewsTest
{
struct MixerRig
{
    static constexpr Strova::u32 kBlock = 64;

    MixerRig()
        : group(rig.NewGroup(0, 0, 0, 1)),
          lead(rig.Node(group, "Lead", "", "s")),
          pad(rig.Node(group, "Pad", "", "s")),
          mixer(rig.NewMixer(group, "Mix", 2)),
          sink(rig.Node(group, "Sink", "s", "")),
          leadGen(lead.AddRunner("Gen", 0, 0)),
          padGen(pad.AddRunner("Gen", 0, 0)),
          probe(sink.AddRunner("Probe", 0, 0))
    {
        using ModelTest::Rig;
        Rig::Connect(group, Rig::Out(lead), Rig::In(mixer, 0));
        Rig::Connect(group, Rig::Out(pad), Rig::In(mixer, 1));
        Rig::Connect(group, Rig::Out(mixer), Rig::In(sink));
        sink.ForceActive(true);
        Tessaline::SetColour(lead, *new (EngineTest::Heap()) Tessaline::ColourObject(kLead));
        Tessaline::SetColour(pad, *new (EngineTest::Heap()) Tessaline::ColourObject(kPad));
        rig.network.SetVariable(Zove::kBufferSize, kBlock);
    }
    Tessaline::MixerView& Open()
    {
        made = Strova::Reference<Strova::Object>(&Tessaline::GetModuleViewServices().createMixerView(mixer));
        return dynamic_cast<Tessaline::MixerView&>(*made);
    }

    struct Heard
    {
        float left, right;
    };
    // The output of the last of `blocks` blocks (enough for the gains' glides to settle) over
    // the generators' ramp, on each side: the summed gain of the heard channels.
    Heard Listen(int blocks = 40)
    {
        rig.network.Refresh();
        for (int b = 0; b < blocks; ++b)
            rig.network.Process(kBlock);
        const auto& out = static_cast<const Zove::StereoStream&>(*probe.firstInput);
        const float ramp = float(padGen.value);
        return {out.left[kBlock - 1] / ramp, out.right[kBlock - 1] / ramp};
    }

    static constexpr Strova::RAZ::Colour kLead{0.9f, 0.5f, 0.1f, 1.0f};
    static constexpr Strova::RAZ::Colour kPad{0.2f, 0.4f, 0.8f, 1.0f};

    ModelTest::Rig rig;
    Tessaline::Engine::Group& group;
    EngineTest::Probe& lead;
    EngineTest::Probe& pad;
    Tessaline::Engine::Mixer& mixer;
    EngineTest::Probe& sink;
    EngineTest::Runner& leadGen;
    EngineTest::Runner& padGen;
    EngineTest::Runner& probe;
    Strova::Reference<Strova::Object> made;
};
} // namespace ModuleViewsTest
