#pragma once
// The granular editor's two recording controls. A strip's ring records a lane on its row while
// the user drags vertically (256 px a unit, 2048 with Shift), shows the lane playing, switches
// it with its play button and clears it on a right press. The position recorder sits over the
// sample display with two handles at the loop's start and end; dragging one records the loop
// start (row 0) or length (row 1). Both key their points by the engine's control clock and
// retrigger the engine when a recording starts and ends. Main thread only.
#include "app/ferrisk/editor.h"
#include "engine/param_address.h"
#include "strova/glx/renderers.h"
#include "strova/glx/value.h"
#include "zove/component.h"

#include <optional>

namespace Ferrisk
{
// Sets the point at the tick, then the length from the last point.
void SetPoint(Modulator& lane, Strova::s32 tick, float value);

class Editor::ParamStrip::ModRing : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr float kSensitivity[2] = {256.0f, 2048.0f};
    static constexpr Strova::s32 kTrailingTick = 2147483646;
    // The knob keeps the pointer on its face (40 across in the sheet); the outer ring drawn
    // round the face is the ring's.
    static constexpr float kFaceRadius = 20.0f;

    // What a running recording keeps.
    struct RecordData
    {
        // Declared, so the optional below can tell it is constructible before this class is complete.
        RecordData() : lastOffset(0.0f), value(0.0f) {}
        Modulator lane;
        float lastOffset;
        float value; // not clamped: dragging past an end keeps counting
    };

    ModRing(ParamStrip& strip, Strova::u8 row);
    ~ModRing() override;

    // One step "Edit Modulation" switching the row on or off.
    void OnClickPlay();
    bool IsRecording() const { return data.has_value(); }
    // Whether the point lies on the ring (inside the circle inscribed in its rectangle).
    bool Takes(const Strova::RAZ::Point& at) const;

    void OnUpdate() override;
    void OnClock(float dt) override;
    Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver over, Strova::u8 flags) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    ParamStrip& strip;
    Strova::u8 row;
    Strova::Reference<Strova::RAZ::Object> knob;
    Tessaline::Engine::ParamRef parameter;
    Strova::Reference<Strova::RAZ::Value, false> modulation;
    Strova::Reference<Strova::ObjectOf<Strova::RAZ::Colour>, false> dot;
    Strova::RAZ::Button play;
    Strova::RAZ::Poti position;
    std::optional<RecordData> data;
    Strova::Reference<Zove::Internal::NetworkTransaction, false> step;
    Strova::Reference<Zove::Component::Record, false> record;

private:
    void Finish();
    void Publish();
};

class Editor::PosRecorder : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    // Draws the position-handle graphic at both handles, one pixel a unit, in red at the
    // opacity of the display's content.
    class Renderer : public Strova::RAZ::Core::Renderer
    {
    public:
        void OnDraw(Strova::RAZ::Core::Matrix& matrix, Strova::RAZ::Object& object, bool changed) override;
    };
    static constexpr float kStripHeight = 20.0f; // pixels at the bottom that take the pointer
    static constexpr float kReach = 16.0f;       // pixels either side of a handle

    PosRecorder(Editor& editor, DSP::SampleDisplay& display);
    ~PosRecorder() override;

    bool IsRecording() const { return !record.IsNull(); }
    // Handle positions from the loop and the display's pixel size.
    void Place();
    // The handle at a point of the recorder: 0 near the loop start, 1 near its end, else kNoRow.
    Strova::u8 HandleAt(const Strova::RAZ::Point& at) const;

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);
    Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver over, Strova::u8 flags) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnClock(float dt) override;

    Strova::Reference<Renderer, false> renderer;
    Engine& engine;
    Strova::u8 handle = kNoRow; // 0 loop start, 1 loop length
    Editor& editor;
    DSP::SampleDisplay& display;
    Modulator lane;
    float dragScale = 0.0f;
    float lastOffset = 0.0f;
    Strova::RAZ::Size pixel{1.0f, 1.0f};
    Strova::RAZ::Point start{0.0f, 0.0f};
    Strova::RAZ::Point end{0.0f, 0.0f};
    Strova::Reference<Zove::Internal::NetworkTransaction, false> step;
    Strova::Reference<Zove::Component::Record, false> record;

private:
    void Publish();
    bool YUp() const;
    float FromBottom(float pixels) const;
};
} // namespace Ferrisk
