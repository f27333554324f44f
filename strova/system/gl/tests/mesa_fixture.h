#pragma once
// The renderer on Mesa's software rasteriser under a private X server, in the program's own
// windows. Pixels are read back with ExportBitmap and compared with pictures numpy makes from
// the scene.
#include "platform/gl/gl.h"
#include "platform/volumes/volumes.h"
#include "strova/core/reference.h"
#include "strova/system/gl/opengl.h"
#include "strova/system/gl/osx_opengl.h"
#include "strova/system/gl/tests/gl_log_lines.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "testing/mesa_driver.h"
#include "testing/tool_runner.h"
#include "testing/x11_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <GL/glx.h>

// Xlib's macro would hide Renderer::Status.
#undef Status

namespace GlTest
{
using namespace Strova;
using namespace Strova::System;

class MesaTest : public Testing::X11Fixture
{
protected:
    // The frames of a scene drawn with each draw at once and with draws waiting are byte for
    // byte alike, and the first is not blank: more than 1 / `share` of its pixels have a blue
    // channel other than the background's.
    static void ExpectSameFrames(const std::vector<u8>& one, const std::vector<u8>& waited, std::size_t bytes,
                                 u8 backgroundBlue, std::size_t share)
    {
        ASSERT_EQ(one.size(), bytes);
        ASSERT_EQ(waited.size(), one.size());
        std::size_t first = 0;
        while (first < one.size() && one[first] == waited[first])
            ++first;
        EXPECT_EQ(first, one.size()) << "first differing byte";
        std::size_t lit = 0;
        for (std::size_t i = 0; i < one.size(); i += 3)
            lit += one[i + 2] != backgroundBlue;
        EXPECT_GT(lit, one.size() / 3 / share);
    }

    static void SetUpTestSuite()
    {
        Testing::KeepMesaDriverLoaded();
        Testing::X11Fixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        Testing::X11Fixture::SetUp();
        if (HasFatalFailure()) return;
        Testing::ToolResult info = Run({"glxinfo", "-B"});
        ASSERT_EQ(info.status, 0) << "glxinfo -B finds no GLX on the test server (packages mesa-utils, "
                                     "libgl1-mesa-dri, libglx-mesa0): "
                                  << info.output;
        ASSERT_NE(info.output.find("direct rendering"), std::string::npos) << info.output;
        glxinfo = info.output;
        Platform::Volumes::SetEnvironment(&machine);
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
        m_holding = true;
    }
    void TearDown() override
    {
        m_windows.clear();
        if (m_holding) Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
        m_holding = false;
        Platform::Runloop::Application::Shared().Reset();
        Platform::Volumes::SetEnvironment(nullptr);
        Testing::X11Fixture::TearDown();
    }

    // A shown window whose content is width x height points.
    System::Window& Show(int width, int height)
    {
        Reference<System::Window> window(System::Window::Create(7, false));
        window->SetRect(50, 50, width, height);
        window->SendTop();
        auto& native = *static_cast<OSX::Window&>(*window).GetView().GetNative();
        EXPECT_TRUE(Wait([&] { return native.IsVisible(); }));
        m_windows.push_back(window);
        return *window;
    }
    std::uintptr_t ContentWindowOf(System::Window& window)
    {
        return static_cast<OSX::Window&>(window).GetView().GetNative()->GetHandle();
    }
    // A renderer, with a canvas of that size in a window of its own.
    Reference<Canvas> MakeCanvas(Renderer& renderer, int width, int height, int density)
    {
        System::Window& window = Show(width, height);
        Reference<Canvas> canvas(renderer.CreateCanvas(window.GetSystemWindow()));
        canvas->SetSize({width, height}, density);
        return canvas;
    }
    // The value after "<name>: " in glxinfo's report.
    std::string GlxinfoString(const std::string& name) const
    {
        const std::string key = "\n" + name + ": ";
        const std::size_t at = glxinfo.find(key);
        if (at == std::string::npos) return "(no " + name + ")";
        const std::size_t start = at + key.size();
        return glxinfo.substr(start, glxinfo.find('\n', start) - start);
    }

    std::string glxinfo;
    Platform::Volumes::Fake machine;

private:
    std::vector<Reference<System::Window>> m_windows;
    bool m_holding = false;
};

// An entry point beyond OpenGL 1.x, from the driver.
template <class F> F Proc(const char* name)
{
    return reinterpret_cast<F>(Platform::Gl::GetBackend()->GetProcAddress(name));
}

// Level `level` of a texture as RGBA bytes, its first row first.
inline std::vector<u8> ReadTexture(u32 texture, int level = 0)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<u8> bytes(std::size_t(w) * std::size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

inline Renderer::Configuration Config(std::initializer_list<std::pair<u32, u32>> items)
{
    Renderer::Configuration configuration;
    for (auto [key, value] : items)
        configuration.Insert(Key(key), value);
    return configuration;
}

inline std::vector<std::pair<u32, u32>> Items(const Renderer::Configuration& c)
{
    std::vector<std::pair<u32, u32>> items;
    for (u32 i = 0; i < c.GetSize(); ++i)
        items.emplace_back(c.GetKey(i).value, c.GetValue(i));
    return items;
}

// numpy's verdict on each pixel of a w x h picture with the given convex polygons filled
// (pixel units, origin top left): 'L' where the pixel's centre is at least half a pixel inside
// one, 'U' where it is at least half a pixel outside all, '?' between.
inline std::string Coverage(int w, int h, const std::vector<std::vector<float>>& polygons)
{
    std::string input = std::to_string(w) + " " + std::to_string(h) + "\n";
    for (const auto& polygon : polygons)
    {
        for (float v : polygon)
            input += std::to_string(v) + " ";
        input += "\n";
    }
    static const char* script = R"(
import sys
import numpy as np
lines = sys.stdin.read().strip().split("\n")
w, h = map(int, lines[0].split())
ys, xs = np.mgrid[0:h, 0:w].astype(float) + 0.5
best = np.full((h, w), -np.inf)
for line in lines[1:]:
    p = np.array(line.split(), float).reshape(-1, 2)
    e1, e2 = p[1] - p[0], p[2] - p[0]
    if e1[0] * e2[1] - e1[1] * e2[0] < 0:
        p = p[::-1]
    d = np.full((h, w), np.inf)
    for i in range(len(p)):
        a, b = p[i], p[(i + 1) % len(p)]
        e = b - a
        n = np.array([-e[1], e[0]]) / np.hypot(e[0], e[1])
        d = np.minimum(d, (xs - a[0]) * n[0] + (ys - a[1]) * n[1])
    best = np.maximum(best, d)
out = np.where(best >= 0.5, "L", np.where(best <= -0.5, "U", "?"))
sys.stdout.write("".join(out.ravel()))
)";
    return Testing::PythonOutput(script, input);
}
} // namespace GlTest
