#pragma once
// The process's test world, as the other view tests of this program use it, with a fresh home
// for the product library: a fixture that built its own application object could not share
// the process with them.
#include "app/ui/tests/product_styles_end.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "quib/tests/library_fixture.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace ViewsTest
{
class LibraryWorld : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { KitTest::World::Get(); }
    void SetUp() override
    {
        Strova::System::Detail::SetPath(Strova::System::kPathUserSupport, home.Wide("support/").GetView());
        Strova::System::Detail::SetPath(Strova::System::kPathDesktop, home.Wide("desktop/").GetView());
    }
    void TearDown() override { EXPECT_EQ(Quib::Library::Get(), nullptr) << "a test left the library alive"; }
    static Strova::Reference<Quib::Library> OpenLibrary()
    {
        return Quib::Library::Acquire(QuibTest::kProductID, Quib::kMorvaine, L"Tessaline", Strova::Key("Standard"));
    }

    Testing::TempFolder home;
};
} // namespace ViewsTest
