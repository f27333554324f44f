/*
 * Answers each request for an OpenGL renderer with null, whatever the options.
 */
#include "strova/system/gl/renderer.h"

namespace Strova::System::Detail
{
Renderer* CreateOpenGL(bool, bool, bool, bool) { return nullptr; }
} // namespace Strova::System::Detail
