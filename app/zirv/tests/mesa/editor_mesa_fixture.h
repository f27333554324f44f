// What the Zirv editor's Mesa tests share: a private home holding the kit's dialogs and the
// desktop, the product library, a running slicer engine and the editor shown in the window.
#pragma once

#include "app/zirv/editor.h"
#include "app/zirv/tests/slicer_rig.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"

#include <optional>

namespace ZirvMesaTest
{
class EditorWindow : public RazTest::MesaFixture, protected ZirvEditorTest::SlicerRig
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        Strova::System::Detail::SetPath(Strova::System::kPathDesktop, home.Wide("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Strova::Key("Standard"));
        StartSlicer(*pool);
    }
    void TearDown() override
    {
        if (window.Get())
            window->Strova::RAZ::Core::Window::SetContent(*Strova::Detail::NullInstance<Strova::RAZ::Object>::instance);
        if (editor) editor->Detach();
        editor.reset();
        CloseShown();
        StopSlicer();
        library = nullptr;
        RazTest::MesaFixture::TearDown();
    }

    Testing::TempFolder home;
    Strova::Reference<Quib::Library, false> library;
    std::optional<Zirv::Editor> editor;
};
} // namespace ZirvMesaTest
