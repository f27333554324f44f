#pragma once
// One channel of a sample as a waveform or a spectrogram, drawn at the screen's pixels for the
// visible part of the enclosing viewport. Main thread only.
#include "dsp/sample.h"
#include "dsp/spectrogram.h"
#include "dsp/waveform.h"
#include "strova/core/array.h"
#include "strova/core/tuple.h"
#include "strova/glx/object.h"
#include "strova/glx/view.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/osx/window.h"

namespace DSP
{
class WaveformDisplay : public Strova::RAZ::Object
{
public:
    static constexpr Strova::Key kID{"waveform"};
    static constexpr Strova::Key kColour{"colour"};
    static constexpr Strova::Key kSpectrogramColour{"spectrogram-colour"};
    static constexpr Strova::Key kSpectrogramState{"spectrogram"};

    explicit WaveformDisplay(const Strova::Key& key);
    ~WaveformDisplay() override;

    void ClearContent();
    void SetContent(const Waveform& waveform, unsigned firstFrame);
    void SetContent(const Spectrogram& spectrogram);

    void OnSetStyle(const Strova::RAZ::Style& style) override;
    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    void OnClock(float) override;

    const Strova::Object& GetContent() const { return *content; }
    float GetSampleRate() const { return sampleRate; }
    Strova::u32 GetCount() const { return count; }
    float GetLength() const { return length; }
    float GetFirstFrame() const { return firstFrame; }

    Strova::Reference<const Strova::Object> content;
    float sampleRate = 1.0f;
    float inverseRate = 1.0f;
    Strova::u32 count = 1;
    float firstFrame = 0.0f;
    float length = 1.0f;
    Strova::Reference<Strova::RAZ::ViewCoordinates> view;

private:
    struct Private;

    Strova::RAZ::Core::LayoutFunction standardAccommodate = nullptr;
    Strova::RAZ::Core::LayoutFunction standardAlign = nullptr;
    // Scratch kept between alignments, so a redraw at the same size allocates nothing.
    Strova::Array<Strova::System::Point<float>> vertices;
    Strova::Array<Strova::Tuple<Strova::System::Point<float>, Strova::System::Colour>> colouredVertices;
    Strova::Array<float> edges;
    Strova::Array<float> amplitudes;
};

// Draws channel c of the sample from frame start over length frames into the bitmap, one
// column a pixel, the waveform's rows between each column's minimum and maximum. Formats of
// one or two bytes a pixel are sized but not drawn.
void GenerateWaveform(const Sample& sample, unsigned channel, float start, float length,
                      const Strova::System::Colour& background, const Strova::System::Colour& waveform,
                      Strova::Tuple<Strova::System::BitmapInfo, Strova::Array<unsigned char>>& bitmap);
} // namespace DSP
