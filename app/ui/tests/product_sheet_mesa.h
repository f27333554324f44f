#pragma once
// Windows on Mesa under Xvfb styled by the product sheet: the kit's dialogs served, the
// library and the product's styles acquired as the program does.
#include "app/ui/styles.h"
#include "engine/class.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"

#include <string>

namespace WidgetTest
{
class ProductSheetMesa : public RazTest::MesaFixture
{
protected:
    explicit ProductSheetMesa(const std::string& folder) : home(folder) {}
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Strova::Key("Standard"));
        product = &Tessaline::Styles::Aquire(Tessaline::kClass);
    }
    void TearDown() override
    {
        namespace RAZ = Strova::RAZ;
        if (window.Get()) window->RAZ::Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        CloseShown();
        product = Strova::Reference<Tessaline::Styles>();
        library = Strova::Reference<Quib::Library>();
        MesaFixture::TearDown();
    }

    Testing::TempFolder home;
    Strova::Reference<Quib::Library> library;
    Strova::Reference<Tessaline::Styles> product;
};
} // namespace WidgetTest
