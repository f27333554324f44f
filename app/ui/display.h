#pragma once
// The small zooming panels of the instrument editors and the base of what they draw: a content
// sized in content units (its own x extent, y from 0 at the bottom to 1 at the top) that builds
// one graphic for the visible view at each layout. Main thread only.
#include "strova/core/reference.h"
#include "strova/glx/grid.h"
#include "strova/glx/object.h"
#include "strova/glx/viewport.h"
#include "strova/system/gl/graphic.h"

namespace Tessaline
{
// A zooming viewport with y growing upwards and no view bars of its own.
class Display : public Strova::RAZ::ViewPort
{
public:
    class Content;

    Display();
};

class Display::Content : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    // What the pointers of unbound values point at: reading one yields 0.
    static constexpr float kNull = 0.0f;

    Content();
    ~Content() override;

    // A copy that lays out like its source before it is connected to anything.
    Strova::Reference<Content> Clone() const;
    // A new size asks for a new measure; the same size does nothing.
    void SetContentSize(float size);
    void SetGridStep(float unit);
    float GetContentSize() const { return contentSize; }

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    static void OnAccommodate(Strova::RAZ::Object& object, Strova::Object& layoutData);
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    virtual Content& OnClone() const = 0;
    virtual Strova::System::Graphic& OnRefresh(const Strova::RAZ::ViewPort::View& view) = 0;

    Strova::RAZ::ViewPort::View* view;
    float contentSize = 1.0f;
    // Also the content's unnamed Grid, where the style's "Grid" layers find it.
    Strova::Reference<Strova::RAZ::Grid> grid;
};
} // namespace Tessaline
