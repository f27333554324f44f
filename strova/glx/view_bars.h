#pragma once
#include "strova/glx/menu.h"
#include "strova/glx/viewport.h"

namespace Strova::RAZ
{
// The zoom bar of zoom viewports: the thumb shows the visible part of the total; a drag pans
// along the bar and zooms across it, and the secondary button toggles between the whole range
// and a remembered zoom. Main thread only.
class ZoomBar : public AbstractViewBar
{
public:
    struct Private;

    ZoomBar();
    ~ZoomBar() override;

    void SetRange(float total, float start, float visible) override;
    void OnSetStyle(const Style& style) override;
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    u8 OnMouseClick(u8 flags) override;
    void OnMouseDrag(const Point& point) override;
    void OnMouseRelease() override;
    void EmitTransaction(u32 stage, float start, float visible);

    Core::LayoutFunction standardAligner = nullptr;
    float minimumThumb = 16.0f;
    float minimumRange = 0.0f;
    float total = 1.0f;
    float offset = 0.0f;
    float range = 1.0f;
    // The zoom the toggle goes back to; a range of 0 when none is kept.
    float savedOffset = 0.0f;
    float savedRange = 0.0f;
    Object thumb;

    // One drag at a time: the anchor (content units), the last drag point, the total at the
    // press and the view being built.
    static float st_zoompos;
    static Point st_dragz;
    static float st_range;
    static float st_vo;
    static float st_vr;
};

// A page bar: "previous" and "next" step the viewport by the size of its content's first item.
// The two buttons show only while there is somewhere to go.
class Paginator : public AbstractViewBar
{
public:
    Paginator();
    ~Paginator() override;

    void SetRange(float total, float start, float visible) override;
    void OnSetStyle(const Style& style) override;
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;

    float total = 0.0f;
    float offset = 0.0f;
    float range = 0.0f;
    bool previousShown = false;
    bool nextShown = false;
    // Plain pressable objects until the toolkit's buttons exist.
    Button previous;
    Button next;
};
} // namespace Strova::RAZ
