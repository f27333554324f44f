#pragma once
// Widgets over the toolkit's windowed fixture with the product library on a fresh home: its
// pool serves the embedded items and its settings are the product's.
#include "quib/library.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

namespace WidgetTest
{
using namespace Strova;

class LibraryTest : public RazTest::WindowedFixture
{
protected:
    void SetUp() override
    {
        RazTest::WindowedFixture::SetUp();
        System::Detail::SetPath(System::kPathUserSupport, home.Wide("support/").GetView());
        System::Detail::SetPath(System::kPathDesktop, home.Wide("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
    }
    void TearDown() override
    {
        library = nullptr;
        RazTest::WindowedFixture::TearDown();
    }
    File::PropertySet& Settings() { return library->GetSettings(); }

    Testing::TempFolder home;
    Reference<Quib::Library, false> library;
};

} // namespace WidgetTest
