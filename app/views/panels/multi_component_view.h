#pragma once
// The script components a user attaches to a module: their instance keys, adding and removing
// them, and the handler that keeps the view of one component slot current. Main thread.
#include "app/streamable.h"
#include "strova/core/function.h"
#include "strova/core/signal.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"

#include <vector>

namespace Zove
{
class Component;
class Module;
} // namespace Zove

namespace Tessaline
{
class iGroup;
class iStructure;
namespace Engine
{
class Module;
class StrovaVM;
} // namespace Engine

// The n-th script instance key: the key of the last four digits of "000" followed by n.
Strova::Key MakeID(Strova::u32 n);
// Whether an instance key is one of the user's scripts ("0000" up to, not including, "9999").
bool IsUserScriptKey(Strova::Key instance);

// Adds a script component running the program at path, under the first free instance key
// from the module's count of scripts, in one undo step "Open " + the file name. Null when the
// component made is not a script component.
Engine::StrovaVM* InstantiateScript(Engine::Module& module, Strova::ArrayViewOfType<const wchar_t> path);
// Ends the script component of that key and removes it; nothing when there is none.
void UnplugScript(Engine::Module& module, Strova::Key instance);

// Keeps the view of one component slot (class key, instance key) of a module: made again by
// the factory when the module or the component in the slot changes, by the fallback when the
// slot is empty.
class ComponentViewHandler : public Strova::Object
{
public:
    using Factory = Strova::FnOfType<Strova::Reference<Strova::RAZ::Object>(Zove::Component&)>;
    using Fallback = Strova::FnOfType<Strova::Reference<Strova::RAZ::Object>()>;

    explicit ComponentViewHandler(Strova::Key componentClass);
    ~ComponentViewHandler() override;

    // The slot's view, scheduled for an update.
    Strova::RAZ::Object& Refresh(Zove::Module& module, Strova::Key instance, const Factory& factory,
                                 const Fallback& fallback);
    // Detaches the view and forgets module and component: the next refresh builds again.
    void Reset();

    const Strova::Key componentClass;
    const Strova::Key second{""};
    Strova::Reference<Zove::Module, false> module;
    Strova::Reference<Zove::Component, false> component;
    Strova::Reference<Strova::RAZ::Object> view;

private:
    // Whether a view was built since the start or the last reset.
    bool m_built = false;
};

// The panel of the user's script components of a module: the focused group's own module
// ("Group") or the group's focused module ("Module"), one tab per script, the selected
// script's view or, without one, the browser of the product's parameter scripts.
class MultiComponentView : public Strova::RAZ::Object, public Streamable
{
public:
    virtual void SetLevelFocus(iGroup& group) = 0;
    static Strova::Reference<MultiComponentView> Create(iStructure& structure);
};

class MultiComponentViewImpl : public MultiComponentView
{
public:
    static constexpr Strova::u16 kStateVersion = 0xFFFD;

    explicit MultiComponentViewImpl(iStructure& structure);
    ~MultiComponentViewImpl() override;

    void SetLevelFocus(iGroup& group) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;

    iStructure& structure;
    Strova::SignalListener<Strova::u32> groupListener;
    // false "Group", true "Module".
    bool mode = false;
    Strova::Reference<Zove::Module, false> module;
    std::vector<Strova::Reference<Zove::Component, false>> scripts;
    Strova::Key selectedClass;
    Strova::Key selectedInstance{""};
    Strova::RAZ::Object header;
    Strova::RAZ::Button groupButton, moduleButton, addButton;
    Strova::RAZ::Object tabs, content, browser;
    ComponentViewHandler handler;

private:
    Strova::Reference<Strova::RAZ::Object> MakeBrowser();
    // The module the panel shows, or null.
    Engine::Module* ShownModule() const;
    // A right-clicked tab's menu: "Remove" unplugs its script.
    void OpenTabMenu(Strova::Key instance);
    // The browser's right click: a program chosen in the open panel becomes a new script.
    void OpenProgram();
};
} // namespace Tessaline
