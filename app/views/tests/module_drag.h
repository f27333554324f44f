#pragma once
// Starting a drag of a module from a source object, as the module browser does.
#include "engine/module.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"

namespace ViewsTest
{
inline void StartModuleDrag(Strova::RAZ::Object& source, Tessaline::Engine::Module& module)
{
    auto& slot = Strova::RAZ::Detail::AquireDragPayload(source);
    Strova::Get<0>(slot.GetValue()) = Strova::Key(Strova::RunTimeTypeIndex<Tessaline::Engine::Module>::value);
    Strova::Get<1>(slot.GetValue()) = Strova::Reference<Strova::Object, true>(&module);
    Strova::RAZ::Core::desktop->dragStartSignal.Notify(source);
}
} // namespace ViewsTest
