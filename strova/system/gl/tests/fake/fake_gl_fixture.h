#pragma once
#include "platform/gl/fake.h"
#include "strova/core/reference.h"
#include "strova/system/gl/opengl.h"
#include "strova/system/gl/osx_opengl.h"
#include "strova/system/gl/tests/gl_log_lines.h"
#include "testing/app_fixture.h"
#include "testing/fake_gl.h"

#include <string>
#include <vector>

namespace GlTest
{
// The application object on the platform fakes, the renderer on Gl::Fake and the recording
// OpenGL, both back at their defaults.
class FakeGlTest : public Testing::AppFixture
{
protected:
    void SetUp() override
    {
        Testing::AppFixture::SetUp();
        Testing::FakeGl::Reset();
        backend.lookup = &Testing::FakeGl::Lookup;
        Platform::Gl::SetBackend(&backend);
    }
    void TearDown() override
    {
        Platform::Gl::SetBackend(nullptr);
        Testing::AppFixture::TearDown();
    }

    Testing::FakeGl& gl = Testing::FakeGl::Get();
    Platform::Gl::Fake backend;
};

// What making a canvas current does first on the fixed-function path: the arrays point at no
// buffer, so the next draws bind theirs afresh.
inline std::vector<std::string> ArraysUnbound()
{
    const std::string f = std::to_string(GL_FLOAT);
    return {"glBindBuffer " + std::to_string(GL_ARRAY_BUFFER) + " 0", "glVertexPointer 2 " + f + " 0 0",
            "glColorPointer 4 " + f + " 0 0", "glTexCoordPointer 2 " + f + " 0 0"};
}

inline Strova::System::Renderer::Configuration Config(std::initializer_list<std::pair<Strova::u32, Strova::u32>> items)
{
    Strova::System::Renderer::Configuration configuration;
    for (auto [key, value] : items)
        configuration.Insert(Strova::Key(key), value);
    return configuration;
}

inline std::vector<std::pair<Strova::u32, Strova::u32>> Items(const Strova::System::Renderer::Configuration& c)
{
    std::vector<std::pair<Strova::u32, Strova::u32>> items;
    for (Strova::u32 i = 0; i < c.GetSize(); ++i)
        items.emplace_back(c.GetKey(i).value, c.GetValue(i));
    return items;
}
} // namespace GlTest
