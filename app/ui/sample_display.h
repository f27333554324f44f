#pragma once
// The product's waveform display: the DSP library's sample display with the product's hint on
// its zoom bar. Main thread only.
#include "dsp/views/sample_display.h"
#include "strova/core/key.h"
#include "strova/glx/object.h"

namespace Tessaline
{
class SampleDisplay : public DSP::SampleDisplay
{
public:
    static constexpr Strova::Key kZoombarHint{"WaveformZoombar"};

    SampleDisplay();
};
} // namespace Tessaline
