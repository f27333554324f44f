#pragma once
#include "strova/glx/object.h"

namespace Strova::System
{
class Canvas;
class Graphic;
} // namespace Strova::System

namespace Strova::RAZ::Detail
{
// A still picture of an object: drawn once into an offscreen bitmap, shown as a texture.
class Snapshot : public RAZ::Object
{
public:
    explicit Snapshot(bool smooth);
    ~Snapshot() override;

    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;

    System::Canvas* canvas;
    Size captured;
    System::Graphic* graphic;
    Scale drawScale{1.0f, 1.0f};
    Colour colour{1.0f, 1.0f, 1.0f, 1.0f};

    static Core::Renderer& st_renderer;
};

// A live mirror: every frame brings its source up to date and draws it again through the
// source's own renderer. It never keeps the source alive.
class CloneView : public RAZ::Object
{
public:
    explicit CloneView(RAZ::Object& mirrored);

    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    void OnClock(float dt) override;

    Strova::Detail::WeakReference<RAZ::Object> source;
    Size rememberedSize;
    float rememberedScale = 1.0f;
    Scale drawScale{1.0f, 1.0f};

    static Core::Renderer& st_renderer;
};

// The source's current picture; not retained. The whole call is inside the renderer's access
// bracket and leaves the canvas that was current (or none) current.
RAZ::Object& CreateSnapshot(RAZ::Object& source, bool smooth);
// An empty snapshot.
RAZ::Object& CreateSnapshot(bool smooth);
RAZ::Object& CreateCloneView(RAZ::Object& source);
} // namespace Strova::RAZ::Detail
