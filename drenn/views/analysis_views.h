#pragma once
// What a sample display shows of a time-stretch analysis: a progress bar while it runs and
// an overlay of its transients with one highlighted analysis block. Main thread only.
#include "drenn/drenn.h"
#include "dsp/views/sample_display.h"
#include "strova/glx/object.h"
#include "strova/glx/view.h"

namespace Drenn
{
class TransientsView : public Strova::RAZ::Object
{
public:
    static constexpr Strova::Key kHighlight{0xC17A382Bu};

    explicit TransientsView(const Analysis& analysis);
    ~TransientsView() override;

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    Strova::Reference<const Analysis> analysis;
    float blockLength = 2048.0f;
    float blockStep = 128.0f;
    Strova::Reference<Strova::RAZ::ViewCoordinates> view;
    float blockStart = 4294967296.0f;
};

// A new view of the analysis' transients (count 0); the caller places it in a display.
TransientsView& CreateTransientDisplay(const Analysis& analysis);

// Puts one progress bar over the display while the analysis runs; it fades out and leaves
// once the analysis is done. Safe to call on every update.
void ShowAnalysisProgressBar(DSP::SampleDisplay& display, const Analysis& analysis);
} // namespace Drenn
