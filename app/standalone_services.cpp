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
    Engine::Script::InstallDevelopmentEnvironment({});
    Quib::GetIdeHooks() = {};
    Engine::InstallPatchLibrary(Lirrow::GetPatchLibrary());
    // The library's views install their entries as they are linked; the locator is added.
    Lirrow::Services lirrow = Lirrow::GetServices();
    lirrow.createLocator = &Lirrow::CreateLocator;
    Lirrow::InstallServices(lirrow);
    Lirrow::InstallModuleWalk(&EachStartModule);
    // The editor's tables (toolkit hooks, editor services, editor factories) are the editor
    // libraries' own: they install them as they are linked, so they are left as they are.
#ifdef TESSALINE_FERRISK_ENGINE
    // The full product: gate mode on by default, colours in the engines' shared store.
    Ferrisk::InstallProductServices(Ferrisk::ProductServices());
#endif
}

void WithoutWindow()
{
    Quib::GetToolkitHooks().openEditor = nullptr;
}
} // namespace Tessaline
