#pragma once
#include "strova/file/resources.h"

// The platform layer's embedded items. None has a name: the renderer and the window layer
// read them through these variables.
namespace Strova::System::Common
{
// GLSL 1.20 texts for two variants: textured lines are marked "#IF(TX)", plain-colour ones
// "#IFN(TX)".
extern Resources::Item vertex_shader;
extern Resources::Item fragment_shader;
} // namespace Strova::System::Common

// Cursor images, PNG in 8-bit RGBA; the X2 ones are for double-density screens.
namespace Strova::System::OSX
{
extern Resources::Item Hand_png;      // 20 x 20, the hand cursor
extern Resources::Item HandX2_png;    // 40 x 40
extern Resources::Item move_png;      // 18 x 18, the move cursor
extern Resources::Item topdown_png;   // 8 x 16, vertical resize
extern Resources::Item leftright_png; // 16 x 8, horizontal resize
extern Resources::Item northeast_png; // 12 x 12, diagonal resize
extern Resources::Item northwest_png; // 12 x 12, the other diagonal
extern Resources::Item zoom_png;      // 20 x 20, the zoom cursor
extern Resources::Item ZoomX2_png;    // 40 x 40
} // namespace Strova::System::OSX
