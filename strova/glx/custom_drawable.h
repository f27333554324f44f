#pragma once
// Graphics that code builds itself: bundles of graphics drawn as one, and objects whose
// picture a callback makes at each alignment. Thread: main thread.
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/object.h"
#include "strova/system/gl/graphic.h"

namespace Strova::RAZ::Detail
{
// A new graphic (count 0) drawing the given ones in order, each retained once.
System::Graphic& CreateMultiGraphic(const ArrayViewOfType<System::Graphic* const>& graphics);

// An object whose graphic, stored under (type of System::Graphic, 5381) for a "Graphic"
// layer, comes from the refresh callback at every alignment.
class CustomDrawable : public RAZ::Object
{
public:
    using Refresh = FnOfType<System::Graphic&(const Size&)>;

    // A new object (count 0) without a callback.
    static CustomDrawable& Create();
    // Replaces the callback and asks for a new alignment.
    virtual void SetOnRefresh(const Refresh& refresh) = 0;
};

class CustomDrawableImpl final : public CustomDrawable
{
public:
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    void SetOnRefresh(const Refresh& refresh) override;
    static void OnAlign(RAZ::Object& object, Strova::Object& layoutData);

    Core::LayoutFunction savedAlign = nullptr;
    Refresh refresh;
};
} // namespace Strova::RAZ::Detail
