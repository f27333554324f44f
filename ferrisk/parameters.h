#pragma once
#include "dsp/integral32.h"
#include "strova/core/array.h"
#include "strova/core/key.h"

#include <array>

namespace Ferrisk
{
// The engine's 32 parameters, in index order.
enum Parameter : Strova::u32
{
    kRetrig,
    kGlobalAttack,
    kRelease,
    kVelocity,
    kGain,
    kStart,
    kLength,
    kPitch,
    kWrap,
    kSpace,
    kSpeed,
    kDensity,
    kGrainAttack,
    kReverse,
    kPan,
    kShapeAmount,
    kDrive,
    kFrequency,
    kLofiMix,
    kCutoff,
    kResonance,
    kFilterMix,
    kFilterTone,
    kSize,
    kTime,
    kReverbTone,
    kReverbMix,
    kShapeEnable,
    kSampleRate,
    kFilterEnable,
    kReverbEnable,
    kFilterMode,
    kParameterCount
};

// Sections in change-bit order; a parameter's change mask is 1 << its section.
enum Section : Strova::u8
{
    kGlobalSection,
    kSampleSection,
    kGrainSection,
    kShapeSection,
    kLofiSection,
    kFilterSection,
    kReverbSection,
    kFxEnableSection,
    kSectionCount
};

struct ParameterInfo
{
    enum Kind : Strova::u8
    {
        kReal,
        kList,
        kSwitch,
        kPitchParam,
        kSpeedParam,
    };
    enum Display : Strova::u8
    {
        kPercent,
        kNumber,
        kItemText,
        kSwitchText,
        kPitchText,
        kSpeedText,
    };
    Section section;
    const wchar_t* name;
    Strova::Key key;
    Kind kind;
    float min, max, step, def;
    Display display;
    const wchar_t* const* items; // list parameters
    Strova::u32 itemCount;

    Strova::u8 GetMask() const { return Strova::u8(1u << section); }
};

extern const ParameterInfo kParameters[kParameterCount];
extern const wchar_t* const kSectionNames[kSectionCount];
// The section titles are reported under the key of each section's first parameter.
Strova::Key GetSectionKey(Section section);

// The playback speed at each of the 128 positions of the Speed control, plus one repeat.
extern const std::array<float, 129> kSpeedTable;

// Speed -1..1 shown as the interpolated table speed in percent ("100.0%").
void SpeedParamToString(DSP::Integral32 value, Strova::Array<wchar_t>& text);
// A typed percentage back to the control position of the nearest table entry.
DSP::Integral32 StringToSpeedParam(const Strova::Array<wchar_t>& text);
} // namespace Ferrisk
