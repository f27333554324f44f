/*
 * Chooses the renderer for a configuration: an installed factory goes first, then the OpenGL
 * renderer, with the shared null renderer when that is switched off or cannot start.
 */
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_window.h"
#include "strova/system/osx/screen.h"

namespace Strova::System
{
namespace
{
Detail::RendererFactory g_factory = nullptr;

u32 Lookup(const Renderer::Configuration& configuration, Key key, u32 fallback)
{
    // A key stored with value 0 counts as present, so it overrides a fallback of 1.
    const u32* value = configuration.SearchValue(key);
    return value ? *value : fallback;
}
} // namespace

namespace Detail
{
void SetRendererFactory(RendererFactory factory) { g_factory = factory; }
// The OpenGL renderer, or null when it cannot start; the OpenGL half defines it.
Renderer* CreateOpenGL(bool retina, bool shaders, bool antiAliasing, bool framebuffers);
} // namespace Detail

Renderer* Renderer::Create(const Configuration& configuration)
{
    // With a factory installed, neither global below is touched.
    if (g_factory) return g_factory(configuration);
    // Set before the off switch is read, so it is also current when the null renderer is returned;
    // g_truefullscreen is not.
    g_enableretina = Lookup(configuration, kRetinaKey, 1) != 0 && OSX::App::Acquire().GetSmallestBackingScale() > 1;
    if (Lookup(configuration, kOffKey, 0) != 0) return &NullRenderer::null.Get();
    const bool shaders = Lookup(configuration, kShadersKey, 0) != 0;
    const bool antiAliasing = Lookup(configuration, kAntiAliasingKey, 1) != 0;
    const bool framebuffers = Lookup(configuration, kTextureRenderingKey, 1) != 0;
    g_truefullscreen = Lookup(configuration, kTrueFullscreenKey, 1) != 0;
    if (Renderer* renderer = Detail::CreateOpenGL(g_enableretina, shaders, antiAliasing, framebuffers))
        return renderer;
    return &NullRenderer::null.Get();
}
} // namespace Strova::System
