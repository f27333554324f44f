#pragma once
#include "strova/glx/viewport.h"
#include "strova/glx/zone.h"

namespace Strova::RAZ
{
// The scroll bar: a track along one axis with a thumb whose length and place show the visible
// part of a range. The thumb is an invisible zone the user drags; the bar is what shows.
class Range : public AbstractViewBar
{
public:
    static const ObjectClass kObjectType;
    struct Private;

    Range();
    ~Range() override;

    void SetRange(float total, float start, float visible) override;
    void OnSetStyle(const Style& style) override;
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;
    // A press beside the thumb asks the viewport to centre the view on the pointer ("Jump").
    u8 OnMouseClick(u8 flags) override;
    void OnMouseRelease() override;

    // The thumb's zone flags are set by the layout, so the change asks for a new one.
    void EnableResize(bool enable)
    {
        resizable = enable;
        RebuildLayout(false);
    }
    void SetSnap(float value) { snap = value; }
    float GetSnap() const { return snap; }

    bool resizable = false;
    // 4 while the thumb's drag is open.
    u8 dragLock = 0;
    float snap = 0.0f;
    float range = 1.0f;
    float view = 1.0f;
    float position = 0.0f;
    // Track length per range unit, from the last alignment.
    float scale = 1.0f;
    Zone thumb;
    Object bar;
    // The pointer's window coordinate across the bar while a jump holds it.
    static float st_ortholockpos;
};
} // namespace Strova::RAZ
