#include "app/standalone_services.h"

#include "app/engine_creation.h"
#include "app/services.h"
#include "engine/callback.h"
#include "engine/groups/factory_table.h"
#include "engine/plugins/formats.h"
#include "engine/script/strova_vm.h"
#include "quib/hooks.h"

namespace Tessaline
{
namespace
{
// The program's names beyond the core library come with the script libraries; until then a
// script that calls them fails to bind, as one with an unknown name does.
void BindCoreOnly(Strova::VM::TBindings&, Strova::ArrayViewOfType<const wchar_t>) {}
} // namespace

void InstallStandaloneServices()
{
    Engine::RegisterPluginFormats();
    // A stored module of a class this build lacks loads as the placeholder.
    Engine::InstallMissingModuleCreator(&CreatePlaceholder);
    Engine::Detail::InstallStrovaVM();
    Engine::Script::InstallBindingSet({&BindCoreOnly, nullptr});
    Engine::Script::InstallDevelopmentEnvironment({});
    Quib::GetIdeHooks() = {};
    Quib::GetToolkitHooks() = {};
    Engine::InstallPatchLibrary(Engine::DefaultPatchLibrary());
    Lirrow::InstallServices({});
    InstallEditorServices({});
}
} // namespace Tessaline
