#pragma once
// The modulator panels of the "Edit" page: the XY pad (three parameters X, Y, Z) and the
// envelopes, the modulation envelope chosen by its instance (true) and the amplitude
// envelope (false). They bind to the focus group on every update. Main thread.
#include "app/orisca/engine_views.h"
#include "app/ui/control.h"
#include "app/ui/envelope_display.h"
#include "app/ui/xy_pad.h"

namespace OriscaX
{
class XyPad final : public SamplerV3::ModulatorView
{
public:
    XyPad(SamplerV3::Selection& selection, const Strova::RAZ::Style& style);
    ~XyPad() override;
    // A small pad bound to the focus group, shown while a source of this panel is dragged.
    Strova::Reference<Strova::RAZ::Object> CreateDragCursor();
    void OnUpdate() override;

    Strova::Reference<Tessaline::XyPad, false> pad;
    Tessaline::Control controls[3];
};

template <bool kModulation> class Envelope final : public SamplerV3::ModulatorView
{
public:
    static const Strova::Key kHintIDs[6];

    Envelope(SamplerV3::Selection& selection, Tessaline::HintFile& hints, const Strova::RAZ::Style& style);
    ~Envelope() override;
    void OnUpdate() override;

    Strova::Reference<Tessaline::EnvelopeDisplay, false> display;
    Strova::RAZ::Object overlay;
    // Attack, Hold, Decay, Sustain, Release, then Velocity in the overlay's corner.
    Tessaline::Control controls[6];
};

// The XY parameters' first index in the group's parameter component (0 when it has none).
Strova::u32 XyFirstIndex(const SamplerV3::Group& group);
} // namespace OriscaX
