#pragma once
// What the two samplers' span fuzz targets share: the sample their voices play and the reading
// of an input as a run of voice starts, value edits, glides and spans of 0 to 69 frames. Each
// span's six outputs end where the span ends, so a render past it is a heap overflow, and every
// output frame must be finite.
#include "dsp/sample.h"
#include "sampler_v3/fuzz/fuzz_network.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Testing
{
inline void FuzzCheck(bool condition)
{
    if (!condition) std::abort();
}

// 3000 frames of a fixed pseudo-random signal at 44.1 kHz, made on first use.
inline DSP::Sample& FuzzNoise()
{
    static Strova::Reference<DSP::Sample, false> sample = []
    {
        Strova::Reference<DSP::Sample, false> made(new (*Strova::Detail::kStandardAllocator) DSP::Sample(
            Strova::Array<wchar_t>(Strova::MakeView(L"noise")), 44100.0f, 1, 3000));
        Strova::u32 seed = 1;
        for (Strova::u32 i = 0; i < 3000; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            made->GetChannelPointers()[0][i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
        return made;
    }();
    return *sample;
}

// The values the target hands on: pitches and pans around 0, gains and effect values from 0.
struct SpanEdit
{
    float pitch, gain, pan, effects[8];

    // Into a group's pitch vector (lane 0), its levels (gain, pan, the sends at half) and its
    // eight effect values.
    void To(Strova::Vec::F4& pitchValues, Strova::Vec::F4& levels, float* effectValues) const
    {
        pitchValues = Strova::Vec::F4(pitch, 0.0f, 0.0f, 0.0f);
        levels = Strova::Vec::F4(gain, pan, 0.5f, 0.5f);
        for (int i = 0; i < 8; ++i)
            effectValues[i] = effects[i];
    }
};

// Reads the input: op % 5 is 0 a voice start (op, then its pitch), 1 an edit of the group's
// values, 2 a glide of the first block, 3 and 4 a span (its frames, then the render variant).
// `target` has Start(op, pitch), Edit(SpanEdit), Glide(pitch), Render(frames, variant, outputs).
template <class T> void RunSpans(const std::uint8_t* data, std::size_t size, T& target)
{
    constexpr Strova::u32 kMost = 69;
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    const auto centred = [&](float scale) { return (static_cast<float>(next()) - 128.0f) * scale; };
    std::vector<float> outputs[6];
    while (at < size)
    {
        const std::uint8_t op = next();
        switch (op % 5)
        {
        case 0: target.Start(op, centred(0.25f)); break;
        case 1:
        {
            SpanEdit edit{};
            edit.pitch = centred(0.5f);
            edit.gain = static_cast<float>(next()) / 128.0f;
            edit.pan = centred(1.0f / 128.0f);
            for (float& v : edit.effects)
                v = static_cast<float>(next()) / 255.0f;
            target.Edit(edit);
            break;
        }
        case 2: target.Glide(centred(0.25f)); break;
        default:
        {
            const Strova::u32 frames = next() % (kMost + 1);
            const Strova::u32 variant = next();
            float* pointers[6];
            for (int i = 0; i < 6; ++i)
            {
                outputs[i].assign(frames, 0.0f);
                pointers[i] = outputs[i].data();
            }
            target.Render(frames, variant, pointers);
            for (const auto& o : outputs)
                for (float v : o)
                    FuzzCheck(std::isfinite(v));
        }
        }
    }
}

// The network, its libraries and the sample, made once outside any input's time limit.
inline void InitializeSpans()
{
    FuzzNetwork();
    FuzzNoise();
}

// One input against a new engine on the fuzz network: `prepare` makes the target before the
// refresh that plays its edits in, the target's Refreshed finishes it after; then the spans.
template <class TEngine, class TPrepare> int SpansInput(TEngine* made, const std::uint8_t* data, std::size_t size, TPrepare&& prepare)
{
    if (size > 4096) return 0;
    Zove::Network& network = FuzzNetwork();
    Strova::Reference<TEngine, false> engine(made);
    engine->Attach(network.GetRoot().GetOwnAccess());
    engine->ForceActive(true);
    auto target = prepare(*engine);
    network.Refresh();
    network.Process(0);
    target.Refreshed();
    RunSpans(data, size, target);
    engine->Detach(network.GetRoot().GetOwnAccess());
    return 0;
}
} // namespace Testing
