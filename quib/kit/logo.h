#pragma once
#include "strova/core/reference.h"
#include "strova/glx/glx.h"

namespace Quib
{
// The maker's mark for a widget of the size, turned by phase (in turns) about its centre:
// six filled triangles with fixed margins (well formed above 102 x 106). The renderer
// argument is not consulted: the desktop's renderer makes the graphic.
Strova::Reference<Strova::System::Graphic> CreateLogoVector(Strova::System::Renderer& renderer, const Strova::RAZ::Size& size,
                                                           float phase);
} // namespace Quib
