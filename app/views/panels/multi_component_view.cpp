#include "app/views/panels/multi_component_view.h"

#include "app/interface/scripts.h"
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
using WView = Strova::ArrayViewOfType<const wchar_t>;
using WText = Strova::Array<wchar_t>;

namespace
{
constexpr Key kFirstScript{"0000"};
constexpr Key kLastScript{"9999"};

Engine::StrovaVM* AsScript(Zove::Component* component) { return dynamic_cast<Engine::StrovaVM*>(component); }
} // namespace

Key MakeID(u32 n)
{
    const std::string text = "000" + std::to_string(n);
    return Key(std::string_view(text).substr(text.size() - 4));
}

bool IsUserScriptKey(Key instance) { return instance.value - kFirstScript.value < kLastScript.value - kFirstScript.value; }

Engine::StrovaVM* InstantiateScript(Engine::Module& module, WView path)
{
    const WView name = Strova::Get<1>(Strova::File::SplitFilename(path));
    WText label(L"Open ");
    label += name;
    Zove::Transaction transaction(module, label.GetView());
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

ComponentViewHandler::ComponentViewHandler(Key componentClass_)
    : componentClass(componentClass_), m_lastModule(nullptr), m_lastComponent(this)
{
}

ComponentViewHandler::~ComponentViewHandler() { view->Detach(); }

Strova::RAZ::Object& ComponentViewHandler::Refresh(Zove::Module& module_, Key instance, const Factory& factory,
                                                   const Fallback& fallback)
{
    auto* engineModule = dynamic_cast<Engine::Module*>(&module_);
    Zove::Component* found = engineModule ? engineModule->QueryComponent(componentClass, instance) : nullptr;
    if (&module_ != m_lastModule || found != m_lastComponent)
    {
        m_lastModule = &module_;
        m_lastComponent = found;
        module = &module_;
        view->Detach();
        if (found)
        {
            component = found;
            view = factory(*found);
        }
        else
        {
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
    m_lastModule = nullptr;
    m_lastComponent = this;
}
} // namespace Tessaline
