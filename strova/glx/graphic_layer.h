#pragma once
// The "Graphic" layer's hooks: graphics and functions that code registers on objects for it.
// Thread: main thread.
#include "strova/core/function.h"
#include "strova/glx/layer.h"
#include "strova/glx/size.h"

namespace Strova::System
{
class Graphic;
}

namespace Strova::RAZ
{
class Object;
class StyleSheet;

using GraphicLayerInitFn = FnOfType<void(RAZ::Object&, const StyleSheet&, const Detail::Layer::Arguments&)>;
using GraphicLayerRedrawFn = FnOfType<System::Graphic&(RAZ::Object&)>;

// Registered on the object under the key, replacing an earlier one; they reach the states
// made after the call. An empty function removes the registration.
void SetGraphicLayerInitFn(RAZ::Object& object, GraphicLayerInitFn&& init, Key key);
void SetGraphicLayerRedrawFn(RAZ::Object& object, GraphicLayerRedrawFn&& redraw, Key key);
} // namespace Strova::RAZ
