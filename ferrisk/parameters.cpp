/*
 * Holds the table that describes each parameter and converts the Speed control between its
 * position and a percentage text. The Real, Switch and List helpers fill the fields common to a
 * kind, while Pitch and Speed are written out in full. Both speed conversions work on kSpeedTable,
 * where position -1..1 maps linearly onto index 0..127, so a change to the table's layout must be
 * carried into both.
 */
#include "ferrisk/parameters.h"

#include "strova/core/convert.h"

#include <array>
#include <cmath>

namespace Ferrisk
{
using Strova::u32;

namespace
{
// ParameterInfo keeps a pointer to these arrays, so they need static lifetime.
const wchar_t* const kRetrigItems[] = {L"Off", L"Legato", L"Always"};
const wchar_t* const kWrapItems[] = {L"Off", L"2", L"3", L"4"};
const wchar_t* const kModeItems[] = {L"LP", L"BP", L"HP"};

// Speed magnitudes from the centre outwards: a ramp from 0 over the first nine positions, then
// nine positions per octave from 1/8 to 8 (six significant digits, as stored).
constexpr float kSpeedMagnitudes[64] = {
    0.0f,      0.0075f,   0.016202f, 0.026248f, 0.0378f,   0.051033f, 0.066142f, 0.083343f, 0.102875f,
    0.125f,    0.135007f, 0.145816f, 0.15749f,  0.170099f, 0.183717f, 0.198425f, 0.214311f, 0.231469f,
    0.25f,     0.270015f, 0.291632f, 0.31498f,  0.340198f, 0.367434f, 0.39685f,  0.428622f, 0.462937f,
    0.5f,      0.54003f,  0.583265f, 0.629961f, 0.680395f, 0.734867f, 0.793701f, 0.857244f, 0.925875f,
    1.0f,      1.08006f,  1.16653f,  1.25992f,  1.36079f,  1.46973f,  1.5874f,   1.71449f,  1.85175f,
    2.0f,      2.16012f,  2.33306f,  2.51984f,  2.72158f,  2.93947f,  3.1748f,   3.42898f,  3.7035f,
    4.0f,      4.32024f,  4.66612f,  5.03968f,  5.44316f,  5.87894f,  6.34961f,  6.85795f,  7.407f,
    8.0f};

// Mirrors the magnitudes around the centre: k = 0 fills entries 64 and 63 with zero, k = 63 fills
// entries 127 and 0 with 8 and -8.
constexpr std::array<float, 129> MakeSpeedTable()
{
    std::array<float, 129> t{};
    for (u32 k = 0; k < 64; ++k)
    {
        t[64 + k] = kSpeedMagnitudes[k];
        t[63 - k] = -kSpeedMagnitudes[k];
    }
    // Lets the interpolation read entry i + 1 even at the top index, 127.
    t[128] = 8.0f;
    return t;
}

using I = ParameterInfo;
constexpr I Real(Section s, const wchar_t* name, u32 key, float min, float max, float step, float def,
                 I::Display display = I::kPercent)
{
    return I{s, name, Strova::Key(key), I::kReal, min, max, step, def, display, nullptr, 0};
}
constexpr I Switch(Section s, const wchar_t* name, u32 key, float def)
{
    return I{s, name, Strova::Key(key), I::kSwitch, 0, 1, 1, def, I::kSwitchText, nullptr, 0};
}
// The item count comes from the array itself, so the range follows it: three items give values 0
// to 2.
template <u32 N> constexpr I List(Section s, const wchar_t* name, u32 key, const wchar_t* const (&items)[N], float def)
{
    return I{s, name, Strova::Key(key), I::kList, 0, float(N - 1), 1, def, I::kItemText, items, N};
}
constexpr float kFine = 1e-5f; // the smallest step a parameter takes
} // namespace

// The constexpr builder makes this constant initialization, so the table is ready before any
// dynamic initializer runs.
const std::array<float, 129> kSpeedTable = MakeSpeedTable();

// The order must match the Parameter enum, as an entry's index is its parameter number. Names such
// as Attack, Mix and Tone repeat between sections, so the key is what tells entries apart.
const ParameterInfo kParameters[kParameterCount] = {
    List(kGlobalSection, L"Retrig", 0x858fe8a8, kRetrigItems, 0),
    Real(kGlobalSection, L"Attack", 0x61231bd2, 0, 1, 0.01f, 0.5f),
    Real(kGlobalSection, L"Release", 0x6123622c, 0, 1, 0.01f, 0.5f),
    Real(kGlobalSection, L"Velocity", 0x61237330, 0, 1, 0.01f, 0),
    Real(kGlobalSection, L"Gain", 0x85898e88, -60, 12, 1, -3, I::kNumber),
    Real(kSampleSection, L"Start", 0x0e1a9edc, 0, 1, kFine, 0),
    Real(kSampleSection, L"Length", 0xd16e5b14, 0, 1, kFine, 1),
    I{kGrainSection, L"Pitch", Strova::Key(0x9086b284u), I::kPitchParam, -36, 36, 1, 0, I::kPitchText, nullptr, 0},
    List(kGrainSection, L"Wrap", 0x2b2ed926, kWrapItems, 0),
    Real(kGrainSection, L"Space", 0x90c081d8, 0, 1, 0.01f, 0.5f),
    I{kGrainSection, L"Speed", Strova::Key(0x90c0931du), I::kSpeedParam, -1, 1, kFine, 73.0f / 127.0f, I::kSpeedText,
      nullptr, 0},
    Real(kGrainSection, L"Density", 0x2b243856, 0, 1, 0.01f, 0.25f),
    Real(kGrainSection, L"Attack", 0xb3bb3cb5, 0, 1, 0.01f, 0.5f),
    Switch(kGrainSection, L"Reverse", 0xb3bb8319, 0),
    Real(kGrainSection, L"Pan", 0xb3bb7a0b, -1, 1, 0.01f, 0),
    Real(kShapeSection, L"Shape", 0xd113b2d2, 0, 1, 0.01f, 0),
    Real(kShapeSection, L"Drive", 0xb4f63db1, 0, 1, 0.01f, 0),
    Real(kLofiSection, L"Frequency", 0xcba0a0b1, 0, 1, 0.01f, 0.5f),
    Real(kLofiSection, L"Mix", 0xcba0d33d, 0, 1, 0.01f, 0),
    Real(kFilterSection, L"Cutoff", 0x53b7b29c, 0, 1, 0.01f, 0.5f),
    Real(kFilterSection, L"Resonance", 0x53b7f05a, 0, 1, 0.01f, 0.25f),
    Real(kFilterSection, L"Mix", 0x53b7db9e, 0, 1, kFine, 0),
    Real(kFilterSection, L"Tone", Strova::Key("Colour"), -1, 1, 0.01f, 0),
    Real(kReverbSection, L"Size", 0xc644810a, 0, 1, 0.01f, 0.5f),
    Real(kReverbSection, L"Time", 0xc6450bbe, 0, 1, 0.01f, 0.5f),
    Real(kReverbSection, L"Tone", 0x0e0d3845, -1, 1, 0.01f, 0),
    Real(kReverbSection, L"Mix", 0xcfb4667d, 0, 1, 0.01f, 0),
    Switch(kFxEnableSection, L"Shape", 0x0d34efce, 1),
    Switch(kFxEnableSection, L"SR", 0x7c857b88, 1),
    Switch(kFxEnableSection, L"Filter", 0xd5f256c9, 1),
    Switch(kFxEnableSection, L"Reverb", 0xf1ad19e9, 1),
    List(kFxEnableSection, L"Filter Mode", 0x53b7dc50, kModeItems, 1),
};

const wchar_t* const kSectionNames[kSectionCount] = {L"Global", L"Sample", L"Grain",  L"Shape",
                                                     L"Lofi",   L"Filter", L"Reverb", L"FX Enable"};

// Takes the first match in table order, so moving a section's first entry changes the key its
// title is reported under. A section with no entry gives a default key.
Strova::Key GetSectionKey(Section section)
{
    for (const ParameterInfo& p : kParameters)
        if (p.section == section) return p.key;
    return Strova::Key();
}

void SpeedParamToString(DSP::Integral32 value, Strova::Array<wchar_t>& text)
{
    // The default 73/127 becomes 36.5 + 63.5 = 100, whose entry is 1.0, shown as "100.0%". NaN
    // fails the first comparison below and ends at 0.
    const float x = value.AsFloat() * 63.5f + 63.5f;
    // Out-of-range and non-finite values stay inside the table.
    const float clamped = x > 0.0f ? (x < 127.0f ? x : 127.0f) : 0.0f;
    const u32 i = u32(clamped);
    // At the centre, x = 63.5 lies halfway between the two zero entries and shows zero speed.
    const float s = kSpeedTable[i] + (kSpeedTable[i + 1] - kSpeedTable[i]) * (clamped - float(i));
    text = Strova::ToWString(s * 100.0f, 1);
    text.Push(L"%");
}

DSP::Integral32 StringToSpeedParam(const Strova::Array<wchar_t>& text)
{
    const float a = Strova::ToFloat(text.GetView()) * 0.01f;
    const float m = std::fabs(a);
    // Stands for the top entry: it is kept for 800% and above, and when the search runs to its end
    // without the distance growing.
    float v = 1.0f;
    if (!(m >= 8.0f))
    {
        // The distance to entry 64, which is zero speed, so the search can start at entry 65.
        float previous = m;
        for (u32 k = 0; k < 63; ++k)
        {
            const float d = std::fabs(m - kSpeedTable[65 + k]);
            // Magnitudes rise with the index, so the first entry that is no closer ends the search
            // and the one before it is nearest; a tie takes the lower. For 100%, entry 101 is
            // farther than entry 100, so k = 36.
            if (!(d < previous))
            {
                v = float(64 + k) / 63.5f - 1.0f;
                break;
            }
            previous = d;
        }
    }
    // Negating the position mirrors index 64 + k to 63 - k, where the table holds the same
    // magnitude with a minus sign.
    return DSP::Integral32(a >= 0.0f ? v : -v);
}
} // namespace Ferrisk
