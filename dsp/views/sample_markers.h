#pragma once
// The trim and loop markers of a sample display: two frame ranges and a play cursor, drawn by
// one of sixteen renderers and edited by dragging, each edit reported as a transaction.
// Main thread only.
#include "dsp/views/marker_ranges.h"
#include "dsp/views/sample_display.h"
#include "strova/core/binder.h"
#include "strova/glx/core_object.h"
#include "strova/glx/renderers.h"
#include "strova/system/gl/graphic.h"

namespace DSP
{
namespace Detail
{
// A style's colour list: one number a grey, two a grey and alpha, three RGB, four RGBA, each
// number's low 8 bits over 255; a missing, empty or longer list is opaque black.
Strova::RAZ::Colour ColourOfList(const Strova::Array<float>* list);
} // namespace Detail

// A marker style compiled once per style: what to draw and in which colours and widths.
class MarkersCStyle : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    MarkersCStyle();
    ~MarkersCStyle() override;

    // The style's compiled record, cached on it.
    static MarkersCStyle& Retrieve(const Strova::RAZ::Style& style);
    // The library's default: flags 0, so only trim bars of width 0.
    static MarkersCStyle& GetDefault();

    // The shared renderer for a combination of fill, cursor, shading and loop.
    template <bool kFill, bool kCursor, bool kShading, bool kLoop> struct GetDrawableBinder
    {
        static Strova::RAZ::Core::Renderer& Call();
    };
    using DrawableTable = Strova::Detail::TBinder<GetDrawableBinder, 4>;
    // Entry index & 15 of the table: fill + 2 cursor + 4 shading + 8 loop.
    static Strova::RAZ::Core::Renderer& GetDrawable(Strova::u32 index);

    Strova::u8 flags = 0;
    Strova::Reference<Strova::System::Graphic> shading;
    Strova::RAZ::Colour fillColour{0, 0, 0, 1};
    Strova::RAZ::Colour cursorColour{0, 0, 0, 1};
    float cursorWidth = 2.0f;
    float cursorIndent = 0.0f;
    Strova::RAZ::Colour trimColour{0, 0, 0, 1};
    float trimWidth = 0.0f;
    float trimIndent = 0.0f;
    Strova::RAZ::Colour loopColour{0, 0, 0, 1};
    Strova::RAZ::Colour loopFill{0, 0, 0, 1};
    float loopWidth = 1.0f;
    float loopIndent = 0.0f;
};

class SampleDisplay::Markers : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    using Range = Strova::Tuple<double, double>;

    // Hit codes of the part under the mouse.
    enum Hit : Strova::s32
    {
        kHitNone = 0,
        kHitTrimStart = 1,
        kHitTrimEnd = 2,
        kHitTrim = 3,
        kHitLoopStart = 4,
        kHitLoopEnd = 5,
        kHitLoop = 6,
    };
    static const Strova::u8 st_mousecursor[7];
    static float st_drag_init;
    static float st_drag;
    static Range st_range_init;

    explicit Markers(SampleDisplay& display);
    ~Markers() override;

    const Range& GetRange(bool loop) const { return loop ? loopRange : trimRange; }
    void SetRange(bool loop, double start, double length);
    void SetPosition(double position);
    void EnableCursor(bool enable);
    void EnableLoop(bool enable);
    void EnableDragMove(bool enable) { dragMode = enable ? kHitTrim : kHitNone; }
    void ApplyTrim();

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;
    Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver over, Strova::u8 flags) override;
    Strova::u8 OnMouseClick(Strova::u8 flags) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    SampleDisplay* display;
    Strova::u32 dragMode = kHitTrim;
    Range trimRange{0.0, 1.0};
    Range loopRange{0.0, 1.0};
    double position = -1000.0;
    Strova::s32 hit = kHitNone;
    Strova::Reference<MarkersCStyle> markerStyle;
    Strova::u8 flags = 0;
    float edges[4] = {};
    float cursorX = 0.0f;
};
} // namespace DSP
