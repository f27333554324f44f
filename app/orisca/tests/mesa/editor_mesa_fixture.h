#pragma once
// The full-size Orisca editor over a real engine, shown in a window of Mesa under a private X
// server, with the kit's dialogs and the product library its sheets and hints come from.
#include "app/orisca/editor/editor.h"
#include "app/orisca/tests/orisca_rig.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"

#include <optional>

namespace OriscaMesaTest
{
class EditorMesaFixture : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        Strova::System::Detail::SetPath(Strova::System::kPathDesktop, home.Wide("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Strova::Key("Standard"));
    }
    void TearDown() override
    {
        if (window.Get()) window->Strova::RAZ::Core::Window::SetContent(*Strova::Detail::NullInstance<Strova::RAZ::Object>::instance);
        if (!editor.IsNull()) editor->Detach();
        editor = Strova::Reference<OriscaX::Editor, false>();
        CloseShown();
        rig.reset();
        library = nullptr;
        MesaFixture::TearDown();
    }

    Testing::TempFolder home;
    Strova::Reference<Quib::Library, false> library;
    std::optional<OriscaTest::Rig> rig;
    Strova::Reference<OriscaX::Editor, false> editor;
};
} // namespace OriscaMesaTest
