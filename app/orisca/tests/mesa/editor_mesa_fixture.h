#pragma once
// The full-size Orisca editor over a real engine, shown in a window of Mesa under a private X
// server, with the kit's dialogs and the product library its sheets and hints come from.
#include "app/orisca/editor/editor.h"
#include "app/orisca/tests/orisca_rig.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"

#include <functional>
#include <optional>

namespace OriscaMesaTest
{
// The window the editor is shown in.
constexpr int kEditorWidth = 1000, kEditorHeight = 800;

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

    // The editor over one new group with one zone over every key, filling the window; with
    // menus, at its own size in the toolkit window's container, under the foreground where
    // menus open.
    void ShowOverOneGroup(bool withMenus = false)
    {
        rig.emplace();
        group = &rig->NewGroup();
        rig->NewZone(*group, 0, 128);
        OpenShown(kEditorWidth, kEditorHeight);
        ASSERT_FALSE(HasFailure());
        editor = Strova::Reference<OriscaX::Editor, false>(new (Strova::Detail::Heap()) OriscaX::Editor(*rig->engine));
        if (withMenus)
            window->SetContent(*editor);
        else
            window->Strova::RAZ::Core::Window::SetContent(*editor);
        ASSERT_TRUE(Until([&] { return withMenus ? editor->GetRect().size.width > 0.0f : editor->GetRect().size.width == kEditorWidth; }));
    }
    // Until a frame of the window's canvas at the editor's test size holds `holds`.
    bool OnFrame(const std::function<bool(const Strova::System::ExportedBitmap&)>& holds)
    {
        return Until([&] {
            Strova::RAZ::Core::Context access;
            const Strova::System::ExportedBitmap b = window->GetCanvas().ExportBitmap();
            if (Strova::Get<0>(b).width != kEditorWidth || Strova::Get<0>(b).height != kEditorHeight) return false;
            return holds(b);
        });
    }
    static const Strova::u8* At(const Strova::System::ExportedBitmap& b, int x, int y)
    {
        return Strova::Get<1>(b).GetData() + 3 * (y * kEditorWidth + x);
    }
    Testing::TempFolder home;
    Strova::Reference<Quib::Library, false> library;
    std::optional<OriscaTest::Rig> rig;
    Strova::Reference<OriscaX::Editor, false> editor;
    SamplerV3::Group* group = nullptr;
};
} // namespace OriscaMesaTest
