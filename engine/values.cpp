/*
 * Turns parameter values into display texts and typed texts back into values, and makes the
 * parameters that use these conversions. Each factory builds its pair of converters on the first
 * call through MakePair and gives the same pair to every later parameter; EndPairs drops the
 * library's hold on the pairs at the end. Volume and squared gain work on a 0 to 1 control
 * position, so text typed for them is converted to that position and then held to the range.
 */
#include "engine/values.h"

#include "engine/utilities.h"
#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/system/null_object.h"

#include <atomic>
#include <cmath>

namespace Tessaline::Engine
{
using DSP::Integral32;
using Strova::u32;

namespace
{
using Strova::Detail::Heap;
// The pairs made here, each shared by every parameter made with it, for the life of the library.
std::atomic<Zove::Param::Converter*> g_pairs[8];

// The reference taken here belongs to the library and keeps the pair alive when the last parameter
// using it goes. EndPairs releases only pairs that stand in a slot, so keep the number of pairs
// within the size of g_pairs.
Zove::Param::Converter& MakePair(Zove::Param::ToText to, Zove::Param::FromText from)
{
    auto* pair = new (Heap()) Zove::Param::Converter(std::move(to), std::move(from));
    pair->RetainAtomic();
    for (auto& slot : g_pairs)
    {
        // Reset for every slot, because a failed exchange overwrites it with the pointer it found.
        Zove::Param::Converter* none = nullptr;
        if (slot.compare_exchange_strong(none, pair)) break;
    }
    return *pair;
}

void EndPairs()
{
    // Taking the pointer out in the same step as clearing the slot means that each reference is
    // released once, even if this runs again.
    for (auto& slot : g_pairs)
        if (Zove::Param::Converter* pair = slot.exchange(nullptr)) pair->ReleaseAtomic();
}
// The priority constructs this object ahead of the library's ordinary globals, so it is destroyed
// after them.
__attribute__((init_priority(105))) Strova::System::Detail::AtLibraryEnd<&EndPairs> g_endPairs;

wchar_t Lower(wchar_t c)
{
    // The table covers 256 characters. A negative wchar_t becomes a large unsigned number, so it
    // passes through unchanged instead of indexing the table.
    return static_cast<u32>(c) < 256 ? static_cast<wchar_t>(Strova::Detail::kLowerCase[static_cast<u32>(c)]) : c;
}

// True when the text ends in the suffix, case folded.
bool EndsWith(const WText& text, std::wstring_view suffix)
{
    const u32 n = text.GetSize(), m = static_cast<u32>(suffix.size());
    // Must come before the loop: with a text shorter than the suffix, the unsigned n - m would
    // wrap round.
    if (n < m) return false;
    for (u32 i = 0; i < m; ++i)
        if (Lower(text[n - m + i]) != Lower(suffix[i])) return false;
    return true;
}

void Append(WText& text, const wchar_t* suffix) { text.Push(Strova::MakeView(suffix)); }

// A unit after the number does no harm, so "6 dB" reads as 6.
float Number(const WText& text) { return Strova::ToFloat(text.GetView()); }

// Two places and " dB"; below -100 dB, "-inf dB".
void DecibelText(float d, WText& text)
{
    // NaN fails this comparison as well, so it is written as "-inf dB".
    if (d >= -100.0f)
    {
        text = Strova::ToWString(d, 2);
        Append(text, L" dB");
    }
    else
        text = Strova::MakeView(L"-inf dB");
}

bool IsMinusInfinity(const WText& text)
{
    u32 i = 0;
    while (i < text.GetSize() && text[i] == L' ')
        ++i;
    static constexpr std::wstring_view kInf = L"-inf";
    // i never passes the size, so the subtraction cannot wrap. Only the start has to match: "-inf
    // dB" counts, whatever follows the four characters.
    if (text.GetSize() - i < kInf.size()) return false;
    for (u32 k = 0; k < kInf.size(); ++k)
        if (Lower(text[i + k]) != kInf[k]) return false;
    return true;
}

// A typed level is held to the gain normal's range, as a slider would hold it.
Integral32 HeldGain(float normal) { return Integral32(HoldToUnit(normal)); }

float SpeedFactor(float v)
{
    // x runs from -1 to 1 and s from -4 to 4, the power of two wanted. Squaring x while keeping
    // its sign makes the control finer around the middle.
    const float x = 2.0f * v - 1.0f;
    const float s = 4.0f * x * std::fabs(x);
    // Splits s into a whole power k and a rest f within half of 0. The cubic approximates 2^f and
    // ldexp applies 2^k. For v = 0.75, x is 0.5, s is 1, k is 1 and f is 0, so the factor is 2.
    const float k = std::nearbyint(s);
    const float f = s - k;
    return std::ldexp(((0.056f * f + 0.242f) * f + 0.693f) * f + 1.0f, static_cast<int>(k));
}
} // namespace

void VolumeToString(Integral32 value, WText& text)
{
    const float v = value.AsFloat();
    // The curve of NormalToAmplitude, multiplied out. At v = 0 the two terms cancel exactly, d
    // keeps its -1000, and DecibelText writes minus infinity.
    const float a = std::exp2(3.5f * v) * 0.19349106f - 0.19349106f;
    float d = -1000.0f;
    if (a > 0.0f)
    {
        d = std::log(a) * 1.442695f * 6.0206f;
        d = static_cast<float>(std::nearbyint(static_cast<double>(d) * 100000.0) * 0.00001);
    }
    DecibelText(d, text);
}

Integral32 StringToVolume(const WText& text)
{
    // Tested first so that silence gives exactly 0; any finite level goes through the curve
    // instead.
    if (IsMinusInfinity(text)) return Integral32(0.0f);
    // For "6 dB" the exponent is 0.9966 and the amplitude 1.9953, which the curve turns into about
    // 0.9999.
    const float amplitude = std::exp2(0.16609839f * Number(text));
    return HeldGain(AmplitudeToNormal(amplitude));
}

void SquaredGainToString(Integral32 value, WText& text)
{
    // The amplitude is the square of a, which is why the decibels below use 40 and not 20 times
    // the logarithm. The top position 1 gives 40 * log10(1.4124), shown as 6.00 dB. Adding 0.0f
    // there turns a negative zero into a positive one.
    const float a = 1.4124f * value.AsFloat();
    // Two places first, so that unity (0.708 gives 0.99998) reads 0.00 and not -0.00.
    DecibelText(a > 0.0f ? std::nearbyint(40.0f * std::log10(a) * 100.0f) * 0.01f + 0.0f : -1000.0f, text);
}

Integral32 StringToSquaredGain(const WText& text)
{
    if (IsMinusInfinity(text)) return Integral32(0.0f);
    // 3.3219281 is log2(10), so this is 10^(dB / 40) / 1.4124, the inverse of SquaredGainToString:
    // 0 dB gives about 0.708.
    return HeldGain(std::exp2(Number(text) * (3.3219281f / 40.0f)) / 1.4124f);
}

WText MillisecondsToString(float ms)
{
    WText text;
    // Exactly 1000 stays in milliseconds, whereas FrequencyToString changes its unit at 1000
    // itself.
    if (ms > 1000.0f)
    {
        text = Strova::ToWString(ms * 0.001f, 2);
        Append(text, L" sec");
    }
    else
    {
        text = Strova::ToWString(ms, 1);
        Append(text, L" ms");
    }
    return text;
}

float StringToMilliseconds(const WText& text)
{
    const float n = Number(text);
    // The length test asks for at least one character before "sec". A text with any other ending
    // is taken as milliseconds.
    return text.GetSize() >= 4 && EndsWith(text, L"sec") ? n * 1000.0f : n;
}

WText FrequencyToString(float hz, bool withUnit)
{
    WText text;
    if (hz >= 1000.0f)
    {
        // Rounded to whole hertz before scaling, so the places shown come from a whole number of
        // hertz.
        text = Strova::ToWString(std::nearbyint(hz) * 0.001f, withUnit ? 2 : 1);
        Append(text, withUnit ? L" kHz" : L"k");
    }
    else if (withUnit)
    {
        text = Strova::ToWString(std::nearbyint(hz / 0.1f) * 0.1f, 1);
        Append(text, L" Hz");
    }
    else
        text = Strova::ToWString(std::nearbyint(hz), 0);
    return text;
}

float StringToFrequency(const WText& text)
{
    const float n = Number(text);
    const u32 size = text.GetSize();
    // Case is folded, so "1.5K" is 1500 too. The sizes ask for something in front of the unit.
    if ((size > 1 && EndsWith(text, L"k")) || (size > 3 && EndsWith(text, L"kHz"))) return n * 1000.0f;
    return n;
}

float StringToNormalisedFrequency(const WText& text, float offset, float range)
{
    const float f = StringToFrequency(text);
    // Counts semitones from middle C: the factor 0.0022727272 is 1 / 440, and 440 Hz lies 9 above
    // that C. The result is not held to 0 to 1: 880 Hz with offset 0 and range 12 gives 21 / 12 =
    // 1.75. A frequency of 0 gives minus infinity for a positive range, and the range must not be
    // 0.
    return (9.0f - offset + 12.0f * (std::log(f * 0.0022727272f) * 1.442695f)) / range;
}

void SpeedToString(Integral32 value, WText& text)
{
    text = Strova::ToWString(100.0f * SpeedFactor(value.AsFloat()), 1);
    text.Push(Strova::ArrayViewOfType<const wchar_t>(Zove::kPercent, 1));
}

Strova::Reference<Zove::Param::Properties, false> CreatePitchParam(float range)
{
    // A local static is built once even when threads race for the first call, so all pitch
    // parameters share this pair.
    static Zove::Param::Converter& pair = MakePair([](Integral32 v, WText& out) { out = Strova::ToWString(v.AsFloat(), 2); },
                                                   [](const WText& text) { return Integral32(Number(text)); });
    return new (Heap()) Zove::Param::Properties(WText(Strova::MakeView(L"Pitch")), -range, range, 1.0f, 0.0f, pair, 3);
}

// The default is a control position and not a level in decibels: 0.75 shows as 0.00 dB.
Strova::Reference<Zove::Param::Properties, false> CreateGainParam2(Strova::ArrayViewOfType<const wchar_t> name, float def)
{
    static Zove::Param::Converter& pair = MakePair(&VolumeToString, &StringToVolume);
    return new (Heap()) Zove::Param::Properties(WText(name), 0.0f, 1.0f, 0.0f, def, pair, 3);
}

// Positions here follow another curve than in CreateGainParam2: unity is near 0.708 and not 0.75,
// so defaults cannot be moved from one to the other.
Strova::Reference<Zove::Param::Properties, false> CreateSquaredGainParam(Strova::ArrayViewOfType<const wchar_t> name, float def)
{
    static Zove::Param::Converter& pair = MakePair(&SquaredGainToString, &StringToSquaredGain);
    return new (Heap()) Zove::Param::Properties(WText(name), 0.0f, 1.0f, 0.0f, def, pair, 3);
}

Strova::Reference<Zove::Param::Properties, false> CreateSpeedParam()
{
    // Typing any text sets the speed back to 100 %.
    static Zove::Param::Converter& pair = MakePair(&SpeedToString, [](const WText&) { return Integral32(0.5f); });
    return new (Heap()) Zove::Param::Properties(WText(Strova::MakeView(L"Speed")), 0.0f, 1.0f, 0.0f, 0.5f, pair, 3);
}
} // namespace Tessaline::Engine
