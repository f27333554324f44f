#pragma once
// The product's waveform display: the DSP library's sample display with the product's hint on
// its zoom bar. Main thread only.
#include "dsp/views/sample_display.h"
#include "strova/core/key.h"
#include "strova/glx/object.h"

namespace Tessaline
{
namespace Detail
{
// Hangs the hint sheet entry of "tessaline-hints.txt" under the key on the object; the hint
// files install it. Null: no hint is attached.
using AttachHint = void (*)(Strova::RAZ::Object& target, Strova::Key entry);
extern AttachHint g_attachhint;
} // namespace Detail

class SampleDisplay : public DSP::SampleDisplay
{
public:
    static constexpr Strova::Key kZoombarHint{"WaveformZoombar"};

    SampleDisplay();
};
} // namespace Tessaline
