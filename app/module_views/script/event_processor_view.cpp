/*
 * Puts a header over the view a script builds and keeps both in step with the module. The
 * constructor finds the program and wires the widgets once; from then on OnUpdate reads the name,
 * the power state and the script's view afresh. OnMessage turns clicks, the pop-up's request and a
 * "Reload" message into changes to the module, the menu or the kept view. Every program picked
 * from the menu goes through ChooseProgram. Both program pointers are borrowed from the module and
 * may be null, so each use tests them first.
 */
#include "app/module_views/script/event_processor_view.h"

#include "app/constants.h"
#include "app/interface/scripts.h"
#include "app/module_views/view_styles.h"
#include "app/views/panels/script_view.h"
#include "app/utilities.h"
#include "engine/interfaces.h"
#include "engine/script/strova_vm.h"
#include "quib/interface_slot.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/data/arguments.h"
#include "strova/file/path.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using WText = Strova::Array<wchar_t>;

WText ProgramDisplayName(WView path)
{
    return WText(Strova::File::RemoveExtension(Strova::File::SplitFilename(path).Get<1>()));
}

// UTF-16 units: a character beyond U+FFFF takes a surrogate pair, which the reader joins again.
Strova::Array<Strova::u8> EncodeContentPath(WView folder)
{
    return Strova::Data::Detail::Packer<WText, true>::Pack(WText(folder));
}

namespace
{
template <class T> Strova::Reference<T> Make() { return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T()); }

const RAZ::Style& Child(const RAZ::Style& style, Key name) { return *RAZ::Detail::ChildStyle(style, name); }
constexpr Key kScriptInstance{"main"};
} // namespace

EventProcessorView::EventProcessorView(Engine::Module& owner, bool featureOn)
    : Editor(owner, 0), feature(featureOn), header(Make<RAZ::Object>()), power(Make<RAZ::Button>()),
      reload(Make<RAZ::Button>()), popup(Make<RAZ::Popup>()), handler(Engine::StrovaVM::kClassKey)
{
    Zove::Component* component = owner.QueryComponent(Engine::StrovaVM::kClassKey, Key("main"));
    script = dynamic_cast<Engine::StrovaVM*>(component);
    // A cast of null stays null, so a missing component and one of another type both lead to the
    // search below. That search passes over a "main" component without the program interface and
    // goes on; if none has it, program stays null.
    program = script;
    // Without the script language the module's "main" component is a stand-in with the
    // program's path only.
    if (!program)
        for (Zove::Component& c : owner.GetComponents())
            if (c.GetKey() == Key("main"))
                if ((program = dynamic_cast<Engine::Script::iProgram*>(&c))) break;

    const RAZ::Style& view = ModuleViewStyle(Key("EventProcessor"));
    const RAZ::Style& bar = Child(view, Key("Header"));
    SetStyle(view);
    header->SetStyle(bar);
    popup->SetStyle(Child(bar, Key("Popup")));
    power->SetStyle(Child(bar, Key("Power")));
    reload->SetStyle(Child(bar, Key("Reload")));

    SetAxis(true, false, false, false);
    power->SetAlignment(0, 0, 1);
    power->SetParent(*header);
    if (feature)
    {
        reload->SetAlignment(1, 2, 1);
        reload->SetParent(*header);
    }
    popup->SetAlignment(1, 1, 1);
    popup->SetParent(*header);
    header->SetAlignment(0, 0, 3);
    // The header becomes a child before the script's view can be added, which keeps that view
    // below it.
    header->SetParent(*this);
    // Without the feature the pop-up is still linked and still gets the program's name; it is only
    // disabled, while the reload button is not linked at all.
    RAZ::Enable(*popup, feature);
    Update();
}

void EventProcessorView::OnUpdate()
{
    Editor::OnUpdate();
    RAZ::SetText(*popup, program ? ProgramDisplayName(program->GetProgram().GetView()) : WText());
    const auto* bypass = Quib::FindInterface<Engine::iBypass>(module);
    // Enabled() is true while the module is switched on, so it lights the button; a module without
    // the interface shows as off.
    power->Select(bypass && bypass->Enabled());
    RAZ::Object& shown = handler.Refresh(
        module, kScriptInstance, [this](Zove::Component& component) { return CreateScriptView(component, *this, kScriptInstance); },
        [] { return Strova::Reference<RAZ::Object>(); });
    // The result can be the null object, which must not be linked. A view kept from the last
    // update already has this parent and is left alone, so only a newly built one is placed.
    if (!RAZ::Detail::IsNull(shown) && &shown.GetParent() != this)
    {
        shown.SetAlignment(0, 0, 3);
        shown.SetParent(*this);
    }
}

void EventProcessorView::ChooseProgram(WView path, bool content)
{
    if (!program) return;
    program->SetProgram(path, content ? Engine::Script::Origin::kContent : Engine::Script::Origin::kUser);
    ShowInIDE(WText(path));
    Update();
}

void EventProcessorView::PopulateProgramMenu(RAZ::Menu& menu, bool shift)
{
    const WText folder = Engine::StrovaVM::GetContentPath();
    const Strova::Reference<ScriptList> scripts = GetScriptsOfType(folder, kScriptType);
    for (const ScriptInfo& info : scripts->GetValue())
    {
        RAZ::Object& item = menu.AddItem(info.name.GetView(), 1);
        // Copied because the list is a local of this method, while the handler runs later, on the
        // press. The handler also holds a plain pointer to the view, which must live as long as
        // the item can be pressed.
        const WText path = info.path;
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [this, path] { ChooseProgram(path.GetView(), true); });
    }
    if (!shift) return;
    menu.AddSeparator();
    RAZ::Object& open = menu.AddItem(WView(L"Open Program..."), 1);
    RAZ::SetEventHandlerVoid(open, RAZ::Keys::kMouseDown, [this, folder]
    {
        const WText start(Strova::File::SplitFilename(folder.GetView()).Get<0>());
        const WText types[] = {WText(WView(L"c"))};
        const WText chosen = RAZ::ShowFileDialog(false, WText(WView(L"Open Program")), {types, 1}, start);
        if (!chosen.Empty()) ChooseProgram(chosen.GetView(), false);
    });
    RAZ::Object& select = menu.AddItem(WView(L"Select Content Path..."), 1);
    RAZ::SetEventHandlerVoid(select, RAZ::Keys::kMouseDown, [folder]
    {
        const WText chosen = RAZ::ShowFolderDialog(WText(WView(L"Select Content Path")), folder);
        if (chosen.Empty()) return;
        // Only the setting is written: the current program and the items already in this menu
        // stay. Without a library the choice is dropped.
        if (Quib::Library* library = Quib::Library::Get())
            Quib::Detail::StoreSetting(library->GetSettings(), kScriptContentPath, EncodeContentPath(chosen.GetView()).GetView());
    });
}

bool EventProcessorView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (RAZ::IsClick(message))
    {
        if (&source == power.Get())
        {
            if (auto* bypass = Quib::FindInterface<Engine::iBypass>(module)) bypass->Enable(!bypass->Enabled());
            Update();
            return true;
        }
        if (&source == reload.Get())
        {
            if (script) script->Reload();
            return true;
        }
    }
    if (&source == popup.Get())
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // The modifiers are read while the menu is being filled, so Shift has to be down as it
            // opens.
            PopulateProgramMenu(*menu, (Strova::System::GetModifierKeys() & 1) != 0);
            return true;
        }
    if (message.key == Key("Reload"))
    {
        // The handler hands back its kept view while nothing has changed, so it must be emptied
        // before the update for the view to be built again.
        handler.Reset();
        Update();
        return true;
    }
    return Editor::OnMessage(source, message);
}

void EventProcessorView::OnGetSupportedFileTypes(FileTypes& types) const
{
    types.Push(module.OnGetFileExtension());
    types.Push(WText(WView(L"c")));
}

Strova::Object& CreateEventProcessorView(Engine::Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) EventProcessorView(module, CheckFeature(EventProcessorView::kFeature));
}
} // namespace Tessaline
