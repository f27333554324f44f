#pragma once
// The Orisca editor over a real engine in a real network (the engine's rig) on the toolkit's
// desktop, with the menu and selection readers its tests share.
#include "app/orisca/editor/editor.h"
#include "app/orisca/editor/group_view.h"
#include "app/orisca/tests/orisca_rig.h"
#include "quib/library.h"
#include "strova/glx/hit_test.h"
#include "strova/glx/menu.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace OriscaEditorTest
{
using namespace OriscaViewTest;
namespace RAZ = Strova::RAZ;
using OriscaX::Editor;
using Strova::Reference;

// The texts of a menu's entries, separators as "-".
inline std::vector<std::wstring> Items(RAZ::Menu& menu)
{
    std::vector<std::wstring> out;
    for (RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        const auto& text = RAZ::GetText(static_cast<RAZ::Object&>(*o));
        out.push_back(text.Empty() ? L"-" : W(text));
    }
    return out;
}

inline RAZ::Object& Entry(RAZ::Menu& menu, u32 position)
{
    RAZ::Core::Object* item = menu.GetContent().GetFirstChild();
    for (u32 i = 0; i < position; ++i)
        item = item->GetNextSibling();
    return static_cast<RAZ::Object&>(*item);
}

// Asks the pop-up for its menu, as pressing it does.
inline Reference<RAZ::Menu> OpenMenu(RAZ::Object& popup)
{
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(popup, RAZ::Keys::kMenuOpen, std::move(arguments));
    return menu;
}

// Chooses the entry at the position (separators count), as a press on it does.
inline void Choose(RAZ::Menu& menu, u32 position)
{
    Strova::Data::Dynamic chosen;
    Strova::Data::Detail::Setter<const u32>::Store(chosen, RAZ::Keys::kIndex, position);
    chosen.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                         Reference<Strova::Object>(&Entry(menu, position)));
    RAZ::Event::Emit(menu, RAZ::Keys::kMenuSelect, std::move(chosen));
}

inline void Press(RAZ::Object& target, bool right = false) { RAZ::MouseDownMsg::Emit(target, right, false); }

// Whether a press at the point (the root's own coordinates) lands on the target or inside it.
inline bool PressReaches(RAZ::Object& root, const RAZ::Object& target, RAZ::Point point)
{
    RAZ::Core::Matrix matrix;
    matrix.offset = RAZ::Point(0.0f, 0.0f);
    for (const RAZ::Core::Object* o = RAZ::Core::FindMouseOver(root, matrix, 0, 0, point); o && o != &root && o->parent != o; o = o->parent)
        if (o == &target) return true;
    return false;
}

// The number of undo steps the network holds.
inline u32 Steps(const Zove::Network& network)
{
    u32 n = 0;
    for (const auto* item = network.GetOldest(); item && item != network.GetCurrent(); item = item->GetNext())
        ++n;
    return n;
}

struct EditorRig
{
    EditorRig()
    {
        StartDesktop();
        Strova::System::Detail::SetPath(Strova::System::kPathUserSupport, home.Wide("support/").GetView());
        Strova::System::Detail::SetPath(Strova::System::kPathDesktop, home.Wide("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Strova::Key("Standard"));
    }
    ~EditorRig()
    {
        if (!editor.IsNull()) editor->Detach();
        editor = Reference<Editor, false>();
        library = nullptr;
    }
    Editor& Make()
    {
        editor = Reference<Editor, false>(new (Strova::Detail::Heap()) Editor(*rig.engine));
        return *editor;
    }
    SamplerV3::ComponentImpl& Component() const { return rig.Component(); }

    Testing::TempFolder home;
    Reference<Quib::Library, false> library;
    Rig rig;
    Reference<Editor, false> editor;
};
} // namespace OriscaEditorTest
