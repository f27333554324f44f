/*
 * Shows a module's user scripts as tabs above either the selected script's view or a browser of
 * programs to add. Presses that pick a mode, a tab or Add set mode or selectedInstance and call
 * Update(); OnUpdate() then reads the focused module afresh, rebuilds the tabs and asks the
 * ComponentViewHandler for the view. The handler builds one only when the module or the component
 * in the slot has changed, so repeated updates keep a running view. Browser items and the file
 * dialog both create scripts through InstantiateScript(), and the instance keys it gives out are
 * what tabs, selection and saved state hold.
 */
#include "app/views/panels/multi_component_view.h"

#include "app/folders.h"
#include "app/interface/scripts.h"
#include "app/interface/structure.h"
#include "app/ui/shell/file_browser.h"
#include "app/views/panels/script_view.h"
#include "app/views/vesk_styles.h"
#include "app/ui/presses.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/log.h"
#include "strova/glx/menu.h"
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "engine/module.h"
#include "engine/script/strova_vm.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "zove/param.h"
#include "zove/transaction.h"

#include <string>

namespace Tessaline
{
using Strova::Key;
using Strova::u32;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using WText = Strova::Array<wchar_t>;

namespace
{
constexpr Key kFirstScript{"0000"};
constexpr Key kLastScript{"9999"};

Engine::StrovaVM* AsScript(Zove::Component* component) { return dynamic_cast<Engine::StrovaVM*>(component); }
} // namespace

// Pads to four digits by cutting the tail of a longer text: 7 gives "0007", and 12 gives "00012",
// cut to "0012". The three leading zeros make the text at least four characters long for any n, so
// the start of the cut cannot fall below zero.
Key MakeID(u32 n)
{
    const std::string text = "000" + std::to_string(n);
    return Key(std::string_view(text).substr(text.size() - 4));
}

// One unsigned comparison covers both ends: a key below the first wraps to a huge difference and
// fails, and the last key itself gives an equal difference and fails too.
bool IsUserScriptKey(Key instance) { return instance.value - kFirstScript.value < kLastScript.value - kFirstScript.value; }

Engine::StrovaVM* InstantiateScript(Engine::Module& module, WView path)
{
    const WView name = Strova::Get<1>(Strova::File::SplitFilename(path));
    WText label(L"Open ");
    label += name;
    Zove::Transaction transaction(module, label.GetView());
    // The count is only the first guess at a free number. With scripts at 0000 and 0002 it is 2,
    // that key is taken, and the loop moves on to 0003; the gap at 0001 is not looked for.
    u32 n = 0;
    for (Zove::Component& component : module.GetComponents())
        n += AsScript(&component) ? 1 : 0;
    Key key = MakeID(n);
    while (module.QueryComponent(Engine::StrovaVM::kClassKey, key))
        key = MakeID(++n);
    Engine::StrovaVM* script = AsScript(module.EnableComponent2(Engine::StrovaVM::kClassKey, key));
    if (!script) return nullptr;
    script->SetProgram(path, Engine::Script::Origin::kUser);
    ShowInIDE(WText(path));
    return script;
}

void UnplugScript(Engine::Module& module, Key instance)
{
    if (Engine::StrovaVM* script = AsScript(module.QueryComponent(Engine::StrovaVM::kClassKey, instance))) script->Unload();
}

ComponentViewHandler::ComponentViewHandler(Key componentClass_) : componentClass(componentClass_) {}

ComponentViewHandler::~ComponentViewHandler() { view->Detach(); }

Strova::RAZ::Object& ComponentViewHandler::Refresh(Zove::Module& module_, Key instance, const Factory& factory,
                                                   const Fallback& fallback)
{
    auto* engineModule = dynamic_cast<Engine::Module*>(&module_);
    Zove::Component* found = engineModule ? engineModule->QueryComponent(componentClass, instance) : nullptr;
    // Told by the module and component it holds: those cannot die and leave their address to
    // new ones while it compares with them.
    Zove::Component* shown = component.IsNull() ? nullptr : component.Get();
    // m_built makes the first call build even when the slot is empty and the module matches the
    // cleared reference; without it the fallback would not be asked and the null view would be
    // returned.
    if (!m_built || &module_ != module.Get() || found != shown)
    {
        m_built = true;
        module = &module_;
        view->Detach();
        if (found)
        {
            component = found;
            view = factory(*found);
        }
        else
        {
            // An emptied slot must forget the component, or the next call would see a difference
            // again and rebuild the fallback at each update.
            component = Strova::Reference<Zove::Component, false>();
            view = fallback();
        }
    }
    if (view.Get() != Strova::Detail::NullInstance<Strova::RAZ::Object>::instance) view->Update();
    return *view;
}

void ComponentViewHandler::Reset()
{
    view->Detach();
    view = Strova::Reference<Strova::RAZ::Object>();
    module = Strova::Reference<Zove::Module, false>();
    component = Strova::Reference<Zove::Component, false>();
    m_built = false;
}

namespace
{
namespace RAZ = Strova::RAZ;

template <class T> T& Inline(T& child, RAZ::Object& parent, Strova::u8 x, Strova::u8 y)
{
    child.SetAlignment(RAZ::kPositioningInline, x, y);
    child.SetParent(parent);
    return child;
}

// The key a tab or browser item remembers, as the tab's object id.
Key TabKey(const RAZ::Object& tab) { return tab.GetID(); }
} // namespace

Strova::Reference<MultiComponentView> MultiComponentView::Create(iStructure& structure)
{
    return Strova::Reference<MultiComponentView>(new (*Strova::Detail::kStandardAllocator) MultiComponentViewImpl(structure));
}

MultiComponentViewImpl::MultiComponentViewImpl(iStructure& structure_)
    : structure(structure_), selectedClass(Engine::StrovaVM::kClassKey), handler(Engine::StrovaVM::kClassKey)
{
    const VeskStyles& vesk = *veskstyles;
    SetStyle(*vesk.automationView);
    header.SetStyle(*vesk.automationViewHeader);
    groupButton.SetStyle(*vesk.automationViewHeaderGroup);
    moduleButton.SetStyle(*vesk.automationViewHeaderModule);
    addButton.SetStyle(*vesk.automationViewHeaderAdd);
    tabs.SetStyle(*vesk.automationViewHeaderTabs);
    browser.SetStyle(*vesk.automationViewBrowser);
    RAZ::SetText(groupButton, WText(L"Group"));
    RAZ::SetText(addButton, WText(L"Add"));
    RAZ::SetFlag(*this, Key("resize-y"), true);
    SetFlow(1);
    browser.SetFlow(RAZ::kFlowCenter);
    for (RAZ::Button* button : {&groupButton, &moduleButton, &addButton})
        Inline(*button, header, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Inline(tabs, header, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Inline(header, *this, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Inline(content, *this, RAZ::kOrientationFit, RAZ::kOrientationFit);
    // Add makes no script by itself. It selects the empty key, and when no script has that key the
    // next update shows the browser, whose items create the script.
    SetLeftPressHandler(addButton, [this] {
        selectedInstance = Key("");
        Update();
    });
    groupListener = [this](u32) { Update(); };
    // Last in the constructor, because it connects the listener and calls Update() on a panel
    // whose widgets and callbacks must be in place by then.
    SetLevelFocus(structure.GetFocus());
}

// The view may be the browser member itself, so the handler lets go of it while the panel's
// members are still alive.
MultiComponentViewImpl::~MultiComponentViewImpl() { handler.Reset(); }

void MultiComponentViewImpl::SetLevelFocus(iGroup& group)
{
    groupListener.Connect(group.GetSignal());
    Update();
}

void MultiComponentViewImpl::OnUpdate()
{
    Strova::Debug::Print(RAZ::log, "Update");
    scripts.clear();
    iGroup& group = structure.GetFocus();
    Engine::Module* shown = &group.GetGroup();
    // In module mode a group without a focused module leaves shown null: the button gets an empty
    // label, no tabs are made and the browser comes up without items.
    if (mode)
    {
        shown = group.GetFocus();
        WText label;
        if (shown) label = Tessaline::GetLabel(*shown, WView());
        RAZ::SetText(moduleButton, std::move(label));
    }
    module = shown;
    if (shown)
        for (Zove::Component& component : shown->GetComponents())
            if (AsScript(&component) && IsUserScriptKey(component.GetKey())) scripts.emplace_back(&component);
    groupButton.Select(!mode);
    moduleButton.Select(mode);

    // Tabs are made anew at each update, but the script's view is not: the handler keeps its
    // reference while the panel is emptied, and the end of this method puts the same view back.
    content.Clear();
    tabs.Clear();
    for (const auto& script : scripts)
    {
        Engine::StrovaVM& vm = *AsScript(script.Get());
        Strova::Reference<RAZ::Button> tab(new (*Strova::Detail::kStandardAllocator)
                                               RAZ::Button(WText(Strova::Get<1>(Strova::File::SplitFilename(vm.GetProgram().GetView())))));
        tab->SetStyle(*veskstyles->automationViewHeaderTabsTab);
        RAZ::SetTextClip(*tab, RAZ::Text::Clip(0));
        tab->SetID(vm.GetKey());
        tab->Select(vm.GetClassKey() == selectedClass && vm.GetKey() == selectedInstance);
        Inline(*tab, tabs, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
    // Refresh() takes a reference, so a missing module is passed as the null object, which fails
    // its cast and gives the browser.
    Zove::Module& target = shown ? static_cast<Zove::Module&>(*shown) : *Strova::Detail::NullInstance<Zove::Module>::instance;
    RAZ::Object& view = handler.Refresh(
        target, selectedInstance,
        [this](Zove::Component& component) { return CreateScriptView(component, *this, Key("mod")); },
        [this] { return MakeBrowser(); });
    view.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    view.SetParent(content);
}

Strova::Reference<RAZ::Object> MultiComponentViewImpl::MakeBrowser()
{
    browser.Clear();
    if (auto* target = ShownModule())
    {
        Strova::Reference<ScriptList> list = GetScriptsOfType(Engine::StrovaVM::GetContentPath(), Key("parameter"));
        for (const ScriptInfo& info : list->GetValue())
        {
            Strova::Reference<RAZ::Button> item(new (*Strova::Detail::kStandardAllocator) RAZ::Button(info.name));
            item->SetStyle(*veskstyles->automationViewBrowserItem);
            RAZ::SetTextClip(*item, RAZ::Text::Clip(0));
            // Copied out and captured by value, since the list is released when this method
            // returns and the press comes later.
            const WText path = info.path;
            SetLeftPressHandler(*item, [this, target, path] {
                if (Engine::StrovaVM* made = InstantiateScript(*target, path.GetView()))
                {
                    selectedInstance = made->GetKey();
                    Update();
                }
            });
            Inline(*item, browser, RAZ::kOrientationNear, RAZ::kOrientationCenter);
        }
    }
    return Strova::Reference<RAZ::Object>(&browser);
}

bool MultiComponentViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // ScriptViewState sends this when its script runs in another context or its client calls back.
    // Only the handler is cleared here; the sender calls Update() afterwards, and that builds the
    // new view.
    if (message.key == Key("Reload"))
    {
        handler.Reset();
        return true;
    }
    if (message.key != RAZ::Keys::kMouseDown || !message.Is<RAZ::MouseDownMsg>()) return false;
    const bool right = static_cast<RAZ::MouseDownMsg&>(message).Arg1();
    // A right press on the mode buttons is no click.
    if ((&source == &groupButton || &source == &moduleButton) && !right)
    {
        // selectedInstance stays as it is, so with "0001" selected the switch shows the other
        // module's script "0001", or the browser if it has none.
        mode = &source == &moduleButton;
        Update();
        return true;
    }
    if (&source.GetParent() == &tabs)
    {
        if (!right)
        {
            selectedInstance = TabKey(source);
            Update();
        }
        else if (TabKey(source) != Key(""))
            OpenTabMenu(TabKey(source));
        return true;
    }
    // A right press on an item is the browser's own.
    if (&source == &browser || &source.GetParent() == &browser)
    {
        if (right) OpenProgram();
        return true;
    }
    return false;
}

Engine::Module* MultiComponentViewImpl::ShownModule() const
{
    // Without a module the holder keeps the untyped null object, which is no module.
    return module.IsNull() ? nullptr : dynamic_cast<Engine::Module*>(module.Get());
}

void MultiComponentViewImpl::OpenTabMenu(Key instance)
{
    // The module is taken now: the menu may outlive the panel, never its module.
    Engine::Module* shown = mode ? ShownModule() : &structure.GetFocus().GetGroup();
    if (!shown) return;
    // The handler captures this counted reference and the key but not the panel. The key is looked
    // up when Remove is pressed, so a script already gone by then leaves nothing to do.
    Strova::Reference<Engine::Module> target(shown);
    Strova::Reference<RAZ::Menu> menu = OpenContextMenu();
    RAZ::SetEventHandlerVoid(menu->AddItem(WView(L"Remove"), 0), RAZ::Keys::kMouseDown,
                             [target, instance] { UnplugScript(*target, instance); });
}

void MultiComponentViewImpl::OpenProgram()
{
    auto* target = ShownModule();
    if (!target) return;
    const WText types[] = {WText(L"c")};
    const WText path = RAZ::ShowFileDialog(false, WText(L"Open Program"), Strova::ArrayViewOfType<const WText>(types, 1), WText());
    if (path.Empty()) return;
    if (Engine::StrovaVM* made = InstantiateScript(*target, path.GetView()))
    {
        selectedInstance = made->GetKey();
        Update();
    }
}

// Reads the four values in the order OnEncode() writes them, into locals first: input that ends
// early returns false with mode, selection and height untouched. Another version is refused before
// anything is read.
bool MultiComponentViewImpl::OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder)
{
    if (version != kStateVersion) return false;
    u8 storedMode = 0;
    u32 storedClass = 0, storedInstance = 0;
    float height = 0.0f;
    if (!decoder.Read(storedMode) || !decoder.Read(storedClass) || !decoder.Read(storedInstance) || !decoder.Read(height))
        return false;
    mode = (storedMode & 1) != 0;
    selectedClass = Key(storedClass);
    selectedInstance = Key(storedInstance);
    RAZ::SetBounds(*this, RAZ::Split::kKey, RAZ::Size(0.0f, height), RAZ::kLarge);
    Update();
    return true;
}

// The order and types here must stay in step with OnDecode(): one byte, two 32-bit keys and a
// float height. A changed layout needs another kStateVersion, or states saved before would be read
// with the wrong meaning.
Strova::u16 MultiComponentViewImpl::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(static_cast<u8>(mode ? 1 : 0));
    encoder.Append(selectedClass.value);
    encoder.Append(selectedInstance.value);
    encoder.Append(Strova::Get<0>(RAZ::GetBounds(*this, RAZ::Split::kKey)).height);
    return kStateVersion;
}
} // namespace Tessaline
