/*
 * Holds the arithmetic behind tempo, gain and decibel values, and reads a module's pins by stream
 * class. The gain functions come in pairs that undo each other, and the normal-to-decibel pair is
 * chained from the amplitude functions, so a change to one constant must be matched in its
 * partner.
 */
#include "engine/utilities.h"

#include "zove/event_stream.h"

#include <cmath>
#include <limits>

namespace Tessaline::Engine
{
using Strova::u8;

// The inverse of BpmToBeats. The number of frames must not be 0.
double BeatsToBpm(double sampleRate, double frames, double beats)
{
    return sampleRate * 60000.0 * beats / (frames * 1000.0);
}

double BpmToBeats(double sampleRate, double frames, double bpm)
{
    return frames * 1000.0 * bpm / (sampleRate * 60000.0);
}

double EstimateNumBeats(double sampleRate, double frames)
{
    // Each doubling of the beats doubles the longest loop that is accepted: 3500 ms is over
    // 3404.26 but under 6808.5, so it gives 8 beats. The bound on scale ends the search when the
    // length is infinite.
    const double ms = frames * 1000.0 / sampleRate;
    double scale = 1.0;
    // 3404.26 ms per 4 beats is 70.5 beats per minute.
    while (8000.0 * scale * 0.425531914893617 < ms && scale < 1e30)
        scale *= 2.0;
    return static_cast<double>(static_cast<float>(4.0 * scale));
}

float AmplitudeToNormal(float amplitude)
{
    // This is log2(1 + 5.1681976 * amplitude) / 3.5, with the logarithm's base and the division
    // written as factors. NormalToAmplitude solves it for the amplitude, its 0.19349106 being 1 /
    // 5.1681976.
    return std::log(1.0f + 5.1681976f * amplitude) * 1.442695f * 0.2857143f;
}

float NormalToAmplitude(float normal)
{
    return (std::exp2(3.5f * normal) - 1.0f) * 0.19349106f;
}

float AmplitudeToDecibels(float amplitude)
{
    // Zero and negative amplitudes avoid the logarithm and give minus infinity, which
    // DecibelsToAmplitude turns back into 0.
    return amplitude > 0.0f ? std::log(amplitude) * 1.4426950f * 6.0206f : -std::numeric_limits<float>::infinity();
}

float DecibelsToAmplitude(float decibels) { return std::exp2(decibels * 0.16609839f); }

float NormalToDecibels(float normal) { return AmplitudeToDecibels(NormalToAmplitude(normal)); }

float DecibelsToNormal(float decibels) { return AmplitudeToNormal(DecibelsToAmplitude(decibels)); }

Strova::Tuple<u8, u8, u8, u8> GetIO(const Zove::Core::Module& module)
{
    u8 eventIn = 0, eventOut = 0, audioIn = 0, audioOut = 0;
    // The condition picks which counter goes up; a pin with any stream class other than the event
    // stream's counts as audio.
    for (const Zove::Core::Pin& pin : module.GetInputs())
        ++(pin.GetStreamClass().record == &Zove::EventStream::kObjectType ? eventIn : audioIn);
    for (const Zove::Core::Pin& pin : module.GetOutputs())
        ++(pin.GetStreamClass().record == &Zove::EventStream::kObjectType ? eventOut : audioOut);
    return {eventIn, eventOut, audioIn, audioOut};
}

Strova::Array<Zove::Core::Pin*> CollectPins(Zove::Core::Module& module, bool inputs, const Strova::ObjectClass& streamClass)
{
    Zove::Core::Pin::PinList& list = inputs ? module.GetInputs() : module.GetOutputs();
    // Holds plain pointers to the module's own pins, good only as long as those pins exist.
    Strova::Array<Zove::Core::Pin*> pins;
    for (Zove::Core::Pin& pin : list)
        if (pin.GetStreamClass().record == &streamClass) pins.Push(&pin);
    return pins;
}
} // namespace Tessaline::Engine
