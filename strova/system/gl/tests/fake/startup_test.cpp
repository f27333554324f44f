#include "strova/system/gl/tests/fake/fake_gl_fixture.h"

#include <gtest/gtest.h>

namespace GlTest
{
namespace
{
using namespace Strova;
using namespace Strova::System;

TEST_F(FakeGlTest, EmptyConfigurationStarts)
{
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    EXPECT_TRUE(renderer->Status());
    EXPECT_EQ(renderer->GetType(), 0xC84A868Au);
}
} // namespace
} // namespace GlTest
