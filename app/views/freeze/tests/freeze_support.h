#pragma once
// What the freeze tests share: the one sample library the renders are read back through and
// the sine instrument they freeze.
#include "dsp/sample.h"
#include "engine/module.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "zove/event_stream.h"

#include <cmath>

namespace FreezeTest
{
// Over the kit's pool and kept to the end of the program: it outlives every module that holds
// one of its samples.
inline void SampleLibrary()
{
    static Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*KitTest::World::Get().pool, &DSP::Sample::Create);
}
inline const Tessaline::Engine::Class& SineClass()
{
    static const Tessaline::Engine::Class sine(EngineTest::TestClass(), L"Sine", "Sine", 1, 3, L"tssin");
    return sine;
}

// How loud the sine plays: its peak is half of this times the velocity.
inline float g_sineLevel = 1.0f;

// Plays a 440 Hz sine at the note's velocity from its note-on to its note-off.
class Sine final : public Tessaline::Engine::Module
{
public:
    explicit Sine(Zove::Core::Network& network) : Tessaline::Engine::Module(network, SineClass())
    {
        new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true);
        new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false);
    }
    void OnSetMainThread() override {}
    void OnConnect(Strova::Flags<Strova::u8>, TProcessInfo<true>& info) override
    {
        if (state.IsNull()) state = new (*Strova::Detail::kStandardAllocator) State();
        info.processData = state.Get();
        info.processFunction = &Process;
    }
    struct State : Strova::Object
    {
        float level = 0.0f;
        double phase = 0.0;
    };
    static void Process(unsigned int frames, TProcessInfo<false>& info)
    {
        auto& s = *static_cast<State*>(info.processData);
        const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        for (Strova::u32 i = 0; i < in.GetCount(); ++i)
        {
            const auto& e = in.Get(i);
            if (e.type == Zove::kEventNoteOn) s.level = static_cast<const Zove::ControlEvent&>(e).value;
            if (e.type == Zove::kEventNoteOff) s.level = 0.0f;
        }
        for (unsigned int i = 0; i < frames; ++i)
        {
            out.left[i] = out.right[i] = g_sineLevel * s.level * 0.5f * float(std::sin(s.phase));
            s.phase += 2.0 * M_PI * 440.0 / 44100.0;
        }
    }
    Strova::Reference<State, false> state{nullptr};
};

inline Tessaline::Engine::Module& CreateSine(Zove::Network& network) { return *new (EngineTest::Heap()) Sine(network); }
} // namespace FreezeTest
