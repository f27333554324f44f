#include "app/standalone_services.h"

#include "app/built_engines.h"
#include "app/engine_creation.h"
#include "app/folders.h"
#include "app/instance.h"
#include "app/services.h"
#include "engine/callback.h"
#include "engine/groups/factory_table.h"
#include "engine/plugins/formats.h"
#include "engine/script/strova_vm.h"
#include "lirrow/file_metadata.h"
#include "lirrow/library.h"
#include "lirrow/locator.h"
#include "quib/hooks.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/glx/object.h"
#include "strova/ide/console.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/global.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/file_bindings.h"

namespace Tessaline
{
namespace
{
// The maker library's resources, or a pool of its own while no library lives.
Strova::File::ResourcePool& ScriptResources()
{
    if (Quib::Library* library = Quib::Library::Get()) return library->GetResources();
    static const Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    static const Strova::Reference<Strova::File::ResourcePool> pool = Strova::File::ResourcePool::Create("scripts", *files);
    return *pool;
}

// The data and file names of programs; a content program's files stay inside its folder.
void BindProgram(Strova::VM::TBindings& environment, Strova::ArrayViewOfType<const wchar_t> content)
{
    const Strova::VM::Detail::Type* dynamic = Strova::DataVM::Bind(environment);
    Strova::FileVM::Bind(ScriptResources(), environment, dynamic, content);
}
// The engine module each running instance made at its start, for edits of the file it opened.
void EachStartModule(const Strova::FnOfType<void(Zove::Module&)>& visit)
{
    for (Strova::System::Instance& host : Strova::System::Instance::GetList())
    {
        auto* plugin = dynamic_cast<Strova::System::AudioPlugin*>(&host);
        auto* instance = plugin ? dynamic_cast<Instance*>(plugin->GetClient()) : nullptr;
        if (instance) visit(instance->GetRoot());
    }
}

// The development environment through the tables of the layers below it: the maker library's
// switch, locator and console, and the script engine's clients.
Engine::Script::DevelopmentEnvironment ScriptEnvironment()
{
    Engine::Script::DevelopmentEnvironment environment;
    environment.create = [](Strova::ArrayViewOfType<const wchar_t> group)
    {
        if (!Strova::IDE::Global::IsEnabled()) return Strova::Reference<Strova::IDE::Client>(&Strova::IDE::Client::GetNull());
        return Strova::IDE::Client::Create(*Strova::IDE::global, group);
    };
    environment.setGroup = [](Strova::IDE::Client& client, Strova::ArrayViewOfType<const wchar_t> group) { client.SetGroup(group); };
    environment.clearFiles = [](Strova::IDE::Client& client) { client.ClearFiles(); };
    environment.setOnReload = [](Strova::IDE::Client& client, std::function<void()> reload)
    { client.SetOnReload(reload ? Strova::FnOfType<void()>(std::move(reload)) : Strova::FnOfType<void()>()); };
    return environment;
}

Quib::IdeHooks IdeHooks()
{
    Quib::IdeHooks hooks;
    hooks.enable = [](Strova::File::PropertySet& settings, Strova::File::ResourcePool& resources, const Strova::Array<wchar_t>& logPath)
    {
        Strova::IDE::Global& global = Strova::IDE::Global::Enable(settings, resources, logPath.GetView());
        // The library's client holds the style sheets; a client without a group is left out of
        // the Builder's file menu.
        return Strova::Reference<Strova::Object>(
            Strova::IDE::Client::Create(global, Strova::ArrayViewOfType<const wchar_t>(L"Stylesheets", 11)).Get());
    };
    hooks.enumerateFiles = [](Strova::Object& client, const Quib::IdeHooks::FileVisitor& visit)
    {
        if (!client.IsKindOf(Strova::IDE::Client::kObjectType)) return;
        static_cast<Strova::IDE::Client&>(client).EnumerateFiles(
            [&visit](const Strova::Array<wchar_t>& path, const Strova::Object& object) { visit(path, const_cast<Strova::Object&>(object)); });
    };
    hooks.addFile = [](Strova::Object& client, const Strova::Array<wchar_t>& path, Strova::Object& object)
    {
        if (client.IsKindOf(Strova::IDE::Client::kObjectType)) static_cast<Strova::IDE::Client&>(client).AddFile(path.GetView(), object);
    };
    hooks.createEditedResourceLocator = [](Strova::File::PropertySet& settings)
    { return Strova::IDE::Detail::CreateEditedResourceLocator(settings); };
    hooks.enumeratePanels = [](const Quib::IdeHooks::PanelVisitor& visit)
    {
        Strova::IDE::Detail::EnumuratePanels([&visit](Strova::RAZ::Object& panel) { visit(panel.GetID(), panel); });
    };
    hooks.aquireDebugConsole = [](Strova::File::PropertySet& settings, Strova::Object& owner, const Strova::FnOfType<void()>& onClose)
    { return Strova::Reference<Strova::Object>(&Strova::IDE::AquireDebugConsole(settings, owner, onClose)); };
    return hooks;
}
} // namespace

void ApplyTrustedScriptFolders(const Strova::File::PropertySet& settings)
{
    FolderList folders;
    if (Strova::File::ByteArray* stored = Quib::Detail::FindSetting(settings, kTrustedScriptFolders))
        folders = DecodeFolderList(stored->GetValue().GetView());
    Engine::Script::SetTrustedFolders(folders.GetView());
}

void InstallStandaloneServices()
{
    Engine::RegisterPluginFormats();
    // A stored module of a class this build lacks loads as the placeholder.
    Engine::InstallMissingModuleCreator(&CreatePlaceholder);
    Engine::Detail::InstallStrovaVM();
    Engine::Script::InstallBindingSet({&BindProgram, nullptr});
    Engine::Script::InstallDevelopmentEnvironment(ScriptEnvironment());
    Quib::GetIdeHooks() = IdeHooks();
    Engine::InstallPatchLibrary(Lirrow::GetPatchLibrary());
    // The library's views install their entries as they are linked; the locator is added.
    Lirrow::Services lirrow = Lirrow::GetServices();
    lirrow.createLocator = &Lirrow::CreateLocator;
    Lirrow::InstallServices(lirrow);
    Lirrow::InstallModuleWalk(&EachStartModule);
    // The editor's tables (toolkit hooks, editor services, editor factories) are the editor
    // libraries' own: they install them as they are linked, so they are left as they are.
#ifdef TESSALINE_FERRISK_ENGINE
    // The full product: gate mode on by default, colours in the engines' shared store; a new
    // engine opens its class's init preset.
    Ferrisk::InstallProductServices(Ferrisk::ProductServices());
    Ferrisk::SetFerriskInitPreset();
#endif
}

namespace
{
// The linked editor's window hook while a headless launch has it taken away: a later launch in
// the same process may want its window again.
decltype(Quib::ToolkitHooks::openEditor) g_takenOpenEditor = nullptr;
} // namespace

void WithoutWindow()
{
    Quib::ToolkitHooks& hooks = Quib::GetToolkitHooks();
    if (hooks.openEditor) g_takenOpenEditor = hooks.openEditor;
    hooks.openEditor = nullptr;
}

void WithWindow()
{
    Quib::ToolkitHooks& hooks = Quib::GetToolkitHooks();
    if (!hooks.openEditor) hooks.openEditor = g_takenOpenEditor;
}
} // namespace Tessaline
