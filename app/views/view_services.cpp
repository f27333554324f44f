// Fills the tables through which the slot menu reaches the root view's editor cache and the
// freeze dialog, the view frames reach the slot menu and the generic view its controls: each
// lives in a unit of its own.
#include "app/ui/shell_hooks.h"
#include "app/views/freeze/freeze_dialog.h"
#include "app/views/registrations.h"
#include "app/views/root_view.h"
#include "app/views/slot_menu_services.h"
#include "app/views/view_functions.h"

namespace Tessaline
{
namespace
{
Editor* SearchCachedEditor(RootView& root, Engine::Module& module)
{
    Strova::Reference<Editor>* held = root.SearchEditor(module);
    return held && !held->IsNull() ? held->Get() : nullptr;
}

FreezeModeList FreezeModes(Engine::Module& module)
{
    FreezeModeList modes;
    for (const auto& offer : FreezeDialog::CanFreeze(module))
        modes.Push(Strova::Tuple<Strova::u32, bool>(offer.Get<0>(), offer.Get<1>()));
    return modes;
}

void ShowFreeze(RootView& root, iGroup& group, Engine::Module& module, Strova::u32 mode)
{
    FreezeDialog::Show(root.GetWindow(), group, module, static_cast<FreezeDialog::Mode>(mode));
}

const bool bound = [] {
    g_slotmenuservices.searchEditor = &SearchCachedEditor;
    g_slotmenuservices.purgeEditors = [](RootView& root) { root.PurgeEditors(); };
    g_slotmenuservices.canFreeze = &FreezeModes;
    g_slotmenuservices.canRestore = [](Engine::Module& module) { return FreezeDialog::CanRestore(module); };
    g_slotmenuservices.restore = [](iGroup& group, Engine::Module& module) { FreezeDialog::Restore(group, module); };
    g_slotmenuservices.showFreeze = &ShowFreeze;
    g_populateslotmenu = &PopulateSlotMenu;
    g_populatecontrols = &PopulateControls;
    return true;
}();
} // namespace
} // namespace Tessaline
