/*
 * Builds a description for each voice effect and hands it to the map. RegisterVoiceFX goes through
 * the types in order: Begin makes a record, the code after it fills in parameters and option
 * labels, and Finish adds what the map needs to create and destroy the kernel's state, then moves
 * the record away. Filter and Modulator wrap these steps for types that differ in little but their
 * kernel. Parameters 0 and 1 are written by index, so the map must allow at least two per type.
 */
#include "engine/voice_fx/register.h"

#include "dsp/samplerate.h"
#include "engine/values.h"
#include "engine/voice_fx/chorus.h"
#include "engine/voice_fx/degraders.h"
#include "engine/voice_fx/filters.h"
#include "engine/voice_fx/frequency_shifter.h"
#include "engine/voice_fx/modulation.h"
#include "engine/voice_fx/shape.h"

#include <cmath>

namespace Tessaline::Engine
{
namespace VoiceFX
{
using Zove::Param::WText;
using Zove::VoiceFX::Map;
using Zove::VoiceFX::Type;

// Semitones counted from note 60: -36 and 112 span notes 24 to 136, the same limits Register gives
// the cutoff's text below. Change both together, or the displayed frequency leaves the one that is
// heard.
const F4 AbstractFilter::st_base(-36.0f);
const F4 AbstractFilter::st_range(112.0f);

namespace
{
using Strova::Detail::Heap;
Properties Percent(WView name, float def, Strova::u8 flags)
{
    return new (Heap()) Zove::Param::Properties(WText(name), 0.0f, 1.0f, 0.0f, def, Zove::kAsPercent, flags);
}
Properties Percent(const wchar_t* name, float def, Strova::u8 flags) { return Percent(Strova::MakeView(name), def, flags); }

// A record with its identifier, texts and an empty parameter array of the map's size.
Type Begin(const Map& map, Strova::Key id, const wchar_t* name, const wchar_t* shortName)
{
    Type type;
    type.id = id;
    type.name = Strova::MakeView(name);
    type.shortCode = Strova::MakeView(shortName);
    type.parameters.SetSize(map.GetParamsPerType());
    // A parameter a type does not fill stays the null description.
    for (Properties& p : type.parameters)
        p = Strova::Detail::NullInstance<Zove::Param::Properties>::instance;
    return type;
}

// Size, constructor and destructor have to come from the same T, as the map sees the state only
// through them. The record is moved from here, so a caller must not use it afterwards.
template <class T> void Finish(Map& map, Type& type, Strova::u8 stereo)
{
    type.stateSize = sizeof(T);
    type.construct = &Map::Construct<T>;
    type.destruct = &Map::Destruct<T>;
    type.stereo = stereo;
    map.Register(std::move(type));
}

template <class T> void Filter(Map& map, Strova::Key id, const wchar_t* name, const wchar_t* shortName)
{
    Type type = Begin(map, id, name, shortName);
    AbstractFilter::Register(type.parameters.GetData(), type.propertyNames);
    Finish<T>(map, type, 0);
}

// The limits 30 and 120 repeat the 30 + 90 x value of Modulation::Update. The default 0.75 is note
// 97.5, about 2282 Hz without key tracking.
template <class T> void Modulator(Map& map, Strova::Key id, const wchar_t* name)
{
    Type type = Begin(map, id, name, name);
    type.propertyNames.Push(kKeyTrack);
    RegisterFrequencyParam(type.parameters[0], kRate, 0.75f, 30.0f, 120.0f);
    type.parameters[1] = Percent(kDepth, 0.5f, 3);
    Finish<T>(map, type, 0);
}
} // namespace

void AbstractFilter::Register(Properties* parameters, Strova::Array<WView>& labels)
{
    labels.Push(kKeyTrack);
    RegisterFrequencyParam(parameters[0], Strova::MakeView(L"Cutoff"), 0.5f, 24.0f, 136.0f);
    parameters[1] = Percent(L"Resonance", 0.125f, 1);
}

void DisplayNormalisedFrequency(float value, WText& text, float lo, float hi)
{
    // Plain interpolation, so lo above hi simply runs the scale backwards. Cutoff 0.5 over 24 ..
    // 136 gives note 80, shown as about 831 Hz; the 5.75 below is 69 / 12.
    const float note = lo + (hi - lo) * value;
    text = FrequencyToString(440.0f * std::exp2(note / 12.0f - 5.75f), true);
}

// The lambdas copy lo and hi because the converter is used long after this call has returned.
// Parsing takes its range in another form than display does: the start relative to note 60, then
// the width, so 24 .. 136 is passed as -36 and 112.
void RegisterFrequencyParam(Properties& entry, WView name, float def, float lo, float hi)
{
    auto* pair = new (Heap()) Zove::Param::Converter(
        Zove::Param::ToText([lo, hi](DSP::Integral32 v, WText& text) { DisplayNormalisedFrequency(v.AsFloat(), text, lo, hi); }),
        Zove::Param::FromText(
            [lo, hi](const WText& text) { return DSP::Integral32(StringToNormalisedFrequency(text, lo - 60.0f, hi - lo)); }));
    // Puts the converter under a counted reference before the description receives it as a plain
    // one.
    Strova::Reference<Zove::Param::Converter, false> hold(pair);
    entry = new (Heap()) Zove::Param::Properties(WText(name), 0.0f, 1.0f, 0.0f, def, *pair, 3);
}
} // namespace VoiceFX

void RegisterVoiceFX(Zove::VoiceFX::Map& map)
{
    using namespace VoiceFX;
    {
        Type type = Begin(map, kFxShape, L"Shape", L"SHP");
        type.parameters[0] = Percent(L"Compress", 0.25f, 1);
        type.parameters[1] = Percent(L"Drive", 0.25f, 3);
        Finish<Shape>(map, type, 0);
    }
    Filter<SVF<kLowPass>>(map, kFxLP12, L"LP", L"LP");
    Filter<SVF<kBandPass>>(map, kFxBP12, L"BP", L"BP");
    Filter<SVF<kHighPass>>(map, kFxHP12, L"HP", L"HP");
    {
        // Written out rather than made by Filter, as its second parameter is a depth that starts
        // at 1 and not a resonance that starts at 0.125.
        Type type = Begin(map, kFxNotch12, L"Notch", L"NT");
        type.propertyNames.Push(kKeyTrack);
        RegisterFrequencyParam(type.parameters[0], Strova::MakeView(L"Cutoff"), 0.5f, 24.0f, 136.0f);
        type.parameters[1] = Percent(kDepth, 1.0f, 3);
        Finish<SVF<kNotch>>(map, type, 0);
    }
    Filter<Ladder<kLowPass>>(map, kFxLP24, L"LP24", L"LP24");
    Filter<Ladder<kHighPass>>(map, kFxHP24, L"HP24", L"HP24");
    Modulator<AM>(map, kFxAM, L"AM");
    Modulator<FM>(map, kFxFM, L"FM");
    {
        Type type = Begin(map, kFxFreqShifter, L"Frequency Shifter", L"FS");
        // The kernel's own constants set the limits: -72 + 60 = -12 up to -12 + 108 = 96, so the
        // default 0.5 is note 42, about 92.5 Hz.
        const float lo = FrequencyShifter::st_base[0] + 60.0f;
        RegisterFrequencyParam(type.parameters[0], Strova::MakeView(L"Frequency"), 0.5f, lo, lo + FrequencyShifter::st_range[0]);
        type.parameters[1] = Percent(kDepth, 1.0f, 3);
        Finish<FrequencyShifter>(map, type, 0);
    }
    {
        Type type = Begin(map, kFxSampleRate, L"SampleRate", L"SR");
        type.propertyNames.Push(kKeyTrack);
        using Range = DSP::SampleRate<F4>::Parameters;
        RegisterFrequencyParam(type.parameters[0], kRate, 0.5f, 60.0f + Range::st_lo[0],
                               60.0f + Range::st_hi[0]);
        type.parameters[1] = Percent(kDepth, 1.0f, 3);
        Finish<SampleRate>(map, type, 0);
    }
    {
        Type type = Begin(map, kFxBitDepth, L"BitDepth", L"BD");
        type.parameters[0] = Percent(L"Bits", 0.25f, 3);
        type.parameters[1] = Percent(kMix, 0.5f, 3);
        Finish<BitDepth>(map, type, 0);
    }
    {
        Type type = Begin(map, kFxChorus, L"Chorus", L"CHR");
        type.propertyNames.Push(kKeyTrack);
        type.propertyNames.Push(Strova::MakeView(L"W"));
        RegisterFrequencyParam(type.parameters[0], kRate, 0.25f, -24.0f, 72.0f);
        type.parameters[1] = Percent(kDepth, 0.5f, 3);
        Finish<Chorus>(map, type, 1);
    }
    {
        Type type = Begin(map, kFxStereoWidth, L"Stereo Width", L"StW");
        type.propertyNames.Push(Strova::MakeView(L"SWP"));
        type.propertyNames.Push(Strova::MakeView(L"-L"));
        type.propertyNames.Push(Strova::MakeView(L"-R"));
        // Parameter 1 is left alone and keeps the null description from Begin.
        type.parameters[0] = Percent(kDepth, 1.0f, 3);
        Finish<StereoWidth>(map, type, 1);
    }
}
} // namespace Tessaline::Engine
