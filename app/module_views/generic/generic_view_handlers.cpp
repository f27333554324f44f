/*
 * Runs the generic view from free functions that cast the object they get to GenericView without a
 * check, so callers must pass that type. UpdateGenericView refills the controls only when the
 * module's first parameter set is not the one remembered on the view, but sets the power button
 * and the controls' enabled state each time. GenericViewMessage toggles the bypass or turns the
 * controls' axis, then asks the view to update, or it fills the menu. False from the message or
 * drag handler means that the message was not taken.
 */
#include "app/module_views/generic/generic_view_handlers.h"

#include "app/ui/control.h"
#include "app/ui/drag_manager.h"
#include "app/views/generic_view.h"
#include "engine/instance_services.h"
#include "engine/interfaces.h"
#include "engine/module.h"
#include "quib/interface_slot.h"
#include "strova/file/path.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "zove/param.h"
#include "zove/preset.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Address;
using Strova::Key;

namespace
{
// The parameter set the controls were made for, kept on the view.
using ShownSet = Strova::ObjectOf<const Zove::Param::Component*>;
const Address kShownSet(ShownSet::GetTypeIndex(), Key());

// Finds the remembered set in the view's object store, or stores a new entry that starts as null.
// Because of that start, a first update with a real set counts as a change, and one without a set
// does not.
ShownSet& GetShownSet(GenericView& view)
{
    Strova::Object* found = nullptr;
    view.OnQueryObject(kShownSet, found);
    if (found) return *static_cast<ShownSet*>(found);
    auto* made = new (*Strova::Detail::kStandardAllocator) ShownSet(nullptr);
    view.OnStoreObject(kShownSet, Strova::Reference<Strova::Object>(made));
    return *made;
}

// Null when the module has no parameter set; with several, the first in the module's component
// order wins.
Zove::Param::Component* FirstParameterSet(Engine::Module& module)
{
    for (Zove::Component& component : module.GetComponents())
        if (component.Is<Zove::Param::Component>()) return &static_cast<Zove::Param::Component&>(component);
    return nullptr;
}

// A module without a bypass counts as switched on.
bool IsEnabled(Engine::Module& module)
{
    const auto* bypass = Quib::FindInterface<Engine::iBypass>(module);
    return !bypass || bypass->Enabled();
}

// Takes the request only if it carries a menu, names the "Actions" context and the module has
// stored a list. An empty list still returns true and adds no items.
bool AddActions(GenericView& view, RAZ::Msg& message)
{
    RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu"));
    if (!menu || RAZ::ReadArgument<Key>(message, Key("context"), Key(0u)) != Key("Actions")) return false;
    Strova::Object* found = nullptr;
    view.module.OnQueryObject(Address(ModuleActions::GetTypeIndex(), Key()), found);
    if (!found) return false;
    Engine::Module* module = &view.module;
    for (const ModuleAction& action : static_cast<ModuleActions*>(found)->GetValue())
    {
        RAZ::Object& item = menu->AddItem(action.name.GetView(), 1);
        // The item keeps its own copy of the function, so its click does not reach back into the
        // list. The module is held by plain pointer and must outlive the item.
        Strova::FnOfType<void(Engine::Module&)> function = action.function;
        // An action whose function was moved out stays listed and does nothing: calling it
        // would throw out of the menu's click, which nothing above catches.
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                 [module, function] { if (!function.IsEmpty()) function(*module); });
    }
    return true;
}
} // namespace

bool IsPresetOfModule(Strova::File::FileSystem& fileSystem, Strova::ArrayViewOfType<const wchar_t> path,
                      const Engine::Module& module)
{
    // The path is tested first, so the file is only asked for its class when the extension fits. A
    // module without an extension accepts no file.
    const auto extension = module.OnGetFileExtension();
    return !extension.Empty() && Strova::File::CheckExtension(path, extension.GetView()) &&
           Zove::Detail::PresetFile::Check(fileSystem, path) == module.OnGetClassID();
}

void UpdateGenericView(Strova::Object& object)
{
    auto& view = static_cast<GenericView&>(object);
    Zove::Param::Component* set = FirstParameterSet(view.module);
    ShownSet& shown = GetShownSet(view);
    // Sets are compared by address. A change to null clears the controls and fills in none.
    if (shown.GetValue() != set)
    {
        shown.GetValue() = set;
        view.controls->Clear();
        // The view refits around the new controls: its fit bits stay as they are, and each
        // setting asks the layout to measure it again.
        const Strova::u8 layout = view.layoutData.layoutFlags;
        // Bit 0x10 is the fit in width and 0x20 the one in height: flags of 0x20 read as false and
        // true, and both calls below pass that same pair.
        const bool fitX = (layout & 0x10) != 0, fitY = (layout & 0x20) != 0;
        view.EnableAutoFit(fitX, fitY, true);
        if (set && g_populatecontrols)
            g_populatecontrols(*set, *view.controls,
                               *RAZ::Detail::ChildStyle(view.GetStyle(), Key("control")));
        view.EnableAutoFit(fitX, fitY, false);
    }
    // Outside the branch above, because the bypass can change while the set stays the same.
    const bool enabled = IsEnabled(view.module);
    view.power->Select(enabled);
    for (RAZ::Core::Object* c = view.controls->GetFirstChild(); c; c = c->GetNextSibling())
        if (auto* control = dynamic_cast<Control*>(c)) control->Enable(enabled);
}

bool GenericViewMessage(Strova::Object& object, RAZ::Object& source, RAZ::Msg& message)
{
    auto& view = static_cast<GenericView&>(object);
    if (RAZ::IsClick(message))
    {
        if (&source != view.power.Get() || !view.bypassable) return false;
        // The click counts as taken even if the module has no bypass to toggle.
        if (auto* bypass = Quib::FindInterface<Engine::iBypass>(view.module)) bypass->Enable(!bypass->Enabled());
        view.Update();
        return true;
    }
    if (message.key == Key(Editor::PopulateMenu::kMessageKey)) return AddActions(view, message);
    if (message.key == Key(Editor::SetViewContext::kMessageKey))
    {
        const auto flags = RAZ::ReadArgument<Strova::Flags<Strova::u8>>(message, Key("flags"), {});
        // Only bit 0 decides: flags of 1 or 3 turn the axis on, 0 or 2 turn it off, and a message
        // without flags reads as 0.
        view.controls->SetAxis((flags.value & 1) != 0, false, false, false);
        view.Update();
        return true;
    }
    return false;
}
bool GenericViewDragOver(Strova::Object& object, RAZ::Msg& message, bool& accepted)
{
    auto& view = static_cast<GenericView&>(object);
    RAZ::Object* source = RAZ::IsDragDrop(message, RAZ::Keys::kDragOver);
    if (!source) return false;
    const RAZ::Detail::DragPayload* slot = RAZ::Detail::FindDragPayload(*source);
    // The type key is what makes the cast to a path list below valid.
    if (!slot || Strova::Get<0>(slot->GetValue()) != Key(DragFilesPayload::GetTypeIndex())) return false;
    const Strova::Object& payload = *Strova::Get<1>(slot->GetValue());
    // The shared null object is no path list, so it must be turned away before the cast.
    if (&payload == &Strova::Detail::gNullObject) return false;
    const auto& paths = static_cast<const DragFilesPayload&>(payload).GetValue();
    // Written only when the function returns true. The first path decides for the whole drag, and
    // an empty list is refused.
    accepted = !paths.Empty() && IsPresetOfModule(GetFileSystem(), paths[0].GetView(), view.module);
    return true;
}

} // namespace Tessaline
