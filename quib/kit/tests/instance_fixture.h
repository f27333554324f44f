/*
 * Points the user support path at a temporary folder, then makes a product instance over a fake
 * host for each test. The path is set before the instance is built, and tear-down drops the
 * instance before resetting the shared application.
 */
#pragma once
// An instance of the product over a library in a fresh home, for the kit's tests.
#include "quib/kit/tests/kit_world.h"

#include "platform/runloop/application.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace KitTest
{
class InstanceTest : public ::testing::Test
{
protected:
    explicit InstanceTest(const char* homeName) : home(homeName) {}
    void SetUp() override
    {
        World::Get();
        const std::string support = home.Native("support/");
        System::Detail::SetPath(System::kPathUserSupport, ToWString(ArrayViewOfType<const char>(support.c_str())).GetView());
        instance = Make<QuibTest::TestInstance>(host);
    }
    void TearDown() override
    {
        // Dropped here, while the host it was made with still exists.
        instance = Reference<QuibTest::TestInstance>();
        Platform::Runloop::Application::Shared().Reset();
    }

    Testing::TempFolder home;
    QuibTest::FakeHost host;
    Reference<QuibTest::TestInstance> instance;
};
} // namespace KitTest
