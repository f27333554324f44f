#pragma once

namespace DSP
{
// Which output a two-pole or ladder filter forms.
enum FilterType : int
{
    kLowPass = 0,
    kBandPass = 1,
    kHighPass = 2,
    kNotch = 3,
};
} // namespace DSP
