#pragma once
// The shape of an attack, hold, decay, sustain, release envelope drawn from the live values of
// consecutive parameters of a parameter set; display only, polled on the UI clock. Main thread only.
#include "app/ui/display.h"
#include "zove/param.h"

namespace Tessaline
{
class EnvelopeDisplay : public Display::Content
{
public:
    EnvelopeDisplay();
    ~EnvelopeDisplay() override;

    // Binds to the component's parameters from index on (low 16 bits): attack, hold, decay and,
    // with sustain and release, those two. A range past the component keeps the last binding.
    void Connect(Zove::Param::Component& component, bool hasHold, bool hasSustainAndRelease, unsigned index);
    void Disconnect();

    void OnClock(float) override;
    Display::Content& OnClone() const override;
    Strova::System::Graphic& OnRefresh(const Strova::RAZ::ViewPort::View& view) override;

    // The stage time of a normalised value: v^4 x 10000.
    static float StageTime(float value);

    Strova::Reference<const Zove::Param::Allocation> allocation;
    const Strova::u32* watched;
    Strova::u32 watchedCount = 0;
    Strova::u32 cache[5] = {0, 0, 0, 0, 0};
    bool hasSustainAndRelease = false;
    const void* attack = &kNull;
    const void* hold = &kNull;
    const void* decay = &kNull;
    const void* sustain = &kNull;
    const void* release = &kNull;
    float attackTime = 0.0f;
    float holdTime = 0.25f;
    float decayTime = 0.25f;
    float releaseTime = 0.5f;
};
} // namespace Tessaline
