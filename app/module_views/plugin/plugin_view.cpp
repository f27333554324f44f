#include "app/module_views/plugin/plugin_view.h"

#include "engine/interfaces.h"
#include "engine/plugins/plugin.h"
#include "quib/interface_slot.h"
#include "strova/data/checksum.h"
#include "strova/file/path.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "app/module_views/view_styles.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;

namespace
{
constexpr Strova::ArrayViewOfType<const wchar_t> kMissing(L"Missing Plugin");

Strova::u32 IdentityOf(const Engine::PluginProcessor& processor)
{
    return Strova::Data::CalculateChecksum32(processor.GetPluginID());
}
} // namespace

PluginViewImpl::PluginViewImpl(Engine::Plugin& module) : Editor(module, 0), plugin(module), keeper(module)
{
    SetAxis(false, false, false, false);
    EnableAutoFit(true, true, true);
    EnableOnAttachDetachWindow(true);
    keeper.SetContext(kViewContexts[viewContext]);
}

PluginViewImpl::~PluginViewImpl() = default;

Strova::System::Window* PluginViewImpl::ParentWindow() const
{
    return HasWindow() ? &GetWindow().system : nullptr;
}

Strova::System::Window& PluginViewImpl::OpenEditor() { return keeper.Open(ParentWindow()); }

void PluginViewImpl::Refresh()
{
    lastProcessor = nullptr;
    lastIdentity = 0;
    Update();
}

void PluginViewImpl::OnAttachWindow()
{
    Editor::OnAttachWindow();
    keeper.Attach(ParentWindow());
    Update();
}

void PluginViewImpl::OnDetachWindow()
{
    keeper.Detach();
    Editor::OnDetachWindow();
}

void PluginViewImpl::OnUpdate()
{
    const Engine::PluginProcessor& processor = plugin.GetProcessor();
    const Strova::u32 identity = IdentityOf(processor);
    if (&processor != lastProcessor || identity != lastIdentity)
    {
        lastProcessor = &processor;
        lastIdentity = identity;
        Clear();
        const RAZ::Style& vst = ModuleViewStyle(Key("Vst"));
        SetStyle(vst);
        const bool missing = processor.GetFormat() == Key("");
        if (missing)
            SetState(Key("Missing"), 0);
        else
            ClearState(Key("Missing"));
        if (viewContext == 1 && missing)
        {
            const auto name = Strova::File::RemoveExtension(Strova::File::SplitFilename(processor.GetPath().GetView()).Get<1>());
            RAZ::SetText(*this, Strova::Array<wchar_t>(name.Empty() ? kMissing : name));
        }
    }
    // An instrument offers no bypass, so it never dims.
    if (const auto* bypass = Quib::FindInterface<Engine::iBypass>(plugin))
        RAZ::SetOpacity(*this, Strova::kZeroKey, bypass->Enabled() ? 1.0f : kBypassedOpacity);
    keeper.Refresh(ParentWindow());
    Editor::OnUpdate();
}

bool PluginViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == Key(SetViewContext::kMessageKey))
    {
        const Strova::u32 context = RAZ::ReadArgument<ViewContext>(message, Key("context"), kViewContextNone);
        viewContext = context < 3 ? context : 0;
        keeper.SetContext(kViewContexts[viewContext]);
        Refresh();
        return true;
    }
    return Editor::OnMessage(source, message);
}

void PluginViewImpl::OnGetSupportedFileTypes(FileTypes& types) const
{
    Editor::OnGetSupportedFileTypes(types);
    types.Push(WText(Engine::Plugin::kFXP));
    types.Push(WText(Engine::Plugin::kFXB));
}

Strova::Object& CreatePluginView(Engine::Module& module)
{
    auto* plugin = dynamic_cast<Engine::Plugin*>(&module);
    if (!plugin) return Strova::Detail::gNullObject;
    auto* view = new (*Strova::Detail::kStandardAllocator) PluginViewImpl(*plugin);
    view->Update();
    return *view;
}

Strova::System::Window& OpenPluginEditor(Editor& editor) { return static_cast<PluginViewImpl&>(editor).OpenEditor(); }
} // namespace Tessaline
