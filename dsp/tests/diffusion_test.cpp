/*
 * Reads a delay line filled with a parabola, sends an impulse through a diffuser and times a
 * parameter glide, each against a value worked out by hand, with a master that sizes the attached
 * lines and holds the diffuser's write index.
 */
#include "dsp/diffusion.h"
#include "dsp/param_glide.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace DSP::Delay;

TEST(DelayRead, CubicReadLiesDelayPlusOneBehind)
{
    Master master;
    Processor<float> line;
    master.Attach(line);
    master.SetBufferSize(64);
    float* b = line.GetBuffer();
    for (int i = 0; i < 64; ++i)
        b[i] = static_cast<float>(i * i); // smooth enough to interpolate
    const Strova::s32 w = 3;              // reads wrap through the mask
    for (float delay : {5.0f, 5.25f, 9.75f, 20.0f})
    {
        ReadPosition at;
        at.Set(delay);
        // Delay 5 gives 3 - 5 - 1 = -3, and adding 64 names slot 61, which holds 3721.
        const float back = static_cast<float>(w) - delay - 1.0f; // in samples, may be negative
        const float expected = (back + 64) * (back + 64);
        EXPECT_NEAR(ReadCubic(b, w, 63, at), expected, 0.3f) << delay;
    }
    ReadPosition whole;
    whole.Set(7.0f);
    EXPECT_EQ(ReadCubic(b, 40, 63, whole), b[40 - 8]);
}

TEST(DelayRead, DiffuserIsAnAllPass)
{
    Master master;
    DiffusionProcessor line;
    master.Attach(line);
    master.SetBufferSize(1024);
    EXPECT_EQ(line.g, 0.5f);
    line.SetCoefficient(-0.45f);
    EXPECT_EQ(line.minusG, 0.45f);
    ReadPosition at;
    at.Set(30.0f);
    // An all-pass keeps the impulse's energy of 1; 1000 steps let the recirculating tail die away.
    double energy = 0;
    Strova::s32& w = master.WriteIndex();
    for (int i = 0; i < 1000; ++i)
    {
        const float v = line.Step(i == 0 ? 1.0f : 0.0f, w, at);
        energy += double(v) * v;
        w = (w + 1) & master.GetMask();
    }
    EXPECT_NEAR(energy, 1.0, 1e-4);
}

TEST(ParamGlide, CoefficientCoversNinetyNinePercentInItsTime)
{
    DSP::ParamGlide glide(Strova::Vec::F4(1.0f), Strova::Vec::F4(100.0f));
    glide.SetRate(Strova::Vec::F4(1.0f));
    EXPECT_NEAR(glide.coefficient[0], 0.99f, 1e-4f) << "one step per second: at least one step";
    glide.SetSampleRate(44100.0f);
    // 100 ms is 1102.5 steps of four frames, and 1 - 0.01 ^ (1 / 1102.5) = 0.00417.
    EXPECT_NEAR(glide.coefficient[0], 0.00417f, 1e-5f);
    glide.target = Strova::Vec::F4(1000.0f);
    int steps = 0;
    while (glide.current[0] < 990.0f)
        glide.Step(), ++steps;
    EXPECT_NEAR(steps, 1103, 3) << "100 ms of groups of four frames";
    // The last 1 % is still to go, so reaching 990 does not end the glide.
    EXPECT_TRUE(glide.IsMoving());
}
} // namespace
