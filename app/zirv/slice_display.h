#pragma once
// The slicer editor's waveform area: the loop in a zooming sample display with the slices'
// overlays, the focused slice's range and loop markers, the trim markers and the play cursor.
// Every edit goes through the engine's named steps. Main thread only.
#include "app/sampler/selection.h"
#include "app/ui/sample_display.h"
#include "app/zirv/slice_markers.h"
#include "dsp/views/sample_markers.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/glx/viewport.h"
#include "zirv/engine.h"

namespace Zirv
{
// An overlay filling the extents of a list of slices; the dim one also darkens the part of
// each slice that does not play.
class Selection : public Strova::RAZ::Object
{
public:
    Selection(const Engine& engine, bool dim);
    ~Selection() override;

    void Clear();
    void Select(const Sampler::Group& slice);
    Strova::u32 GetSize() const { return slices.GetSize(); }
    // The rectangles the overlay fills, in frames: (x0, x1) pairs, px the view's pixel size.
    Strova::Array<Strova::Tuple<float, float>> GetExtents(float px) const;

    void OnAttachWindow() override;
    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;

    // The extents as one graphic of triangles, then the standard aligner.
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    const Engine& engine;
    const bool dim;
    Strova::RAZ::Core::LayoutFunction keptAlign = nullptr;
    Strova::Array<Strova::Reference<const Sampler::Group>> slices;
    Strova::Reference<Strova::RAZ::ViewPort::View> view;
};

class SliceDisplay : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr float kHiddenCursor = -10000.0f;
    static constexpr float kZoomTime = 0.25f;
    static constexpr float kZoomMargin = 32.0f;
    struct Private;

    // A marker overlay of the sample display.
    // It defers to the slice markers under it unless they are hidden (trim mode).
    class MarkersX : public DSP::SampleDisplay::Markers
    {
    public:
        MarkersX(DSP::SampleDisplay& display, SliceDisplay& owner) : DSP::SampleDisplay::Markers(display), owner(owner) {}
        Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver over, Strova::u8 flags) override;
        SliceDisplay& owner;
    };

    explicit SliceDisplay(Sampler::Selection& selection);
    ~SliceDisplay() override;

    void EnableTrim(bool on);
    // False, changing nothing else, when the sample display refuses the sample.
    bool SetSample(const DSP::Sample& sample);
    void SelectAll();
    // Keeps the focused slice selected and focused.
    void SelectNone();
    void ZoomOut();
    void ZoomTrim();
    void ZoomSlice(const Sampler::Group& slice);
    void SetFocus(const Sampler::Group& slice);
    void PlaySlice(const Sampler::Group& slice);
    void ReleaseSlice(const Sampler::Group& slice);
    // Where the play cursor stands for a voice of the slice at the lane's value.
    float CursorPosition(const Sampler::Group* slice, float value) const;

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Engine& engine;
    Sampler::Selection& selection;
    Strova::SignalListener<Strova::u32> selectionListener;
    Tessaline::SampleDisplay sampleDisplay;
    Strova::Reference<DSP::SampleDisplay::NameDisplay> nameLabel;
    Selection selectionOverlay;
    Selection highlightOverlay;
    Selection dimOverlay;
    Strova::Reference<SliceMarkers> markers;
    Strova::Reference<MarkersX> rangeMarkers;
    Strova::Reference<MarkersX> trimMarkers;
    // Bit 0 trim editing on, bit 1 pointer over the trim markers.
    Strova::u8 trimFlags = 0;
    Strova::u8 appliedTrimFlags = 0xFF;
    // Per slice: offset, base, length of the play cursor.
    Strova::Sequence<const Sampler::Group*, Strova::Tuple<float, float, float>> positions;
    float frameScale = 1.0f;
    // Whether the held range edit sets the focused slice's own length.
    bool heldIsLength = false;
    Strova::u8 loggedStage = 0xFF;

private:
    void LogLoopStep(double start);
};
} // namespace Zirv
