/*
 * Lays out a fallback module editor once, in the constructor, and hands what changes afterwards to
 * function pointers in the module-view services. Both overrides fetch those services on each call
 * and skip a hook that is null, so without hooks the view behaves as a plain Editor. The two
 * factories end in the same constructor and differ only in where the styles come from.
 */
#include "app/views/generic_view.h"
#include "app/views/vesk_styles.h"

#include "app/editor_init.h"
#include "app/ui/styles.h"
#include "engine/interfaces.h"
#include "engine/module.h"
#include "quib/interface_slot.h"
#include "strova/glx/desktop.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;

GenericView::GenericView(Engine::Module& owner, const Styles& styles)
    : Editor(owner, 0),
      power(new (*Strova::Detail::kStandardAllocator) RAZ::Button()),
      controls(new (*Strova::Detail::kStandardAllocator) RAZ::Object())
{
    // The text layers read the class name from the view's main text.
    RAZ::SetText(*this, Strova::Array<wchar_t>(owner.GetClass().name));
    RAZ::SetTextClip(*this, 1);
    power->SetStyle(*styles.power);
    SetStyle(*styles.view);
    SetAxis(false, false, false, false);
    // The button is made and styled in either case, so power can be used without a null check;
    // only its place in the bar depends on the bypass.
    bypassable = Quib::FindInterface<Engine::iBypass>(owner) != nullptr;
    if (bypassable)
    {
        power->SetAlignment(1, 0, 2);
        power->SetParent(*this);
    }
    controls->SetAlignment(0, 0, 3);
    controls->SetParent(*this);
}

void GenericView::OnUpdate()
{
    Editor::OnUpdate();
    if (auto update = GetModuleViewServices().updateGenericView) update(*this);
}

bool GenericView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const ModuleViewServices& services = GetModuleViewServices();
    bool accepted = false;
    // The hook's return says whether it dealt with the message, and accepted holds the answer: a
    // drag it handles but refuses returns false here without reaching the base editor.
    if (services.genericViewDragOver && services.genericViewDragOver(*this, message, accepted)) return accepted;
    if (auto handle = services.genericViewMessage)
        if (handle(*this, source, message)) return true;
    return Editor::OnMessage(source, message);
}

Editor& CreateGenericView(Engine::Module& module, const GenericView::Styles& styles)
{
    return *new (*Strova::Detail::kStandardAllocator) GenericView(module, styles);
}

Editor& CreateGenericView(Engine::Module& module)
{
    // The views' style handles while a root view holds them, else the sheet itself.
    if (VeskStyles::IsAwake()) return CreateGenericView(module, {veskstyles->module, veskstyles->modulePower});
    const RAZ::Style& sheet = RetrieveStyleSheet(kClass, Strova::MakeView(L"vesk-styles.txt"));
    const RAZ::Style* view = RAZ::Detail::ChildStyle(sheet, Strova::Key("Module"));
    return CreateGenericView(module, {view, RAZ::Detail::ChildStyle(*view, Strova::Key("Power"))});
}
} // namespace Tessaline
