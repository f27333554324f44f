#pragma once
// The running behaviour of the generic module view (app/views/generic_view.h): it fills the
// controls from the module's first parameter set, follows and toggles the bypass, lists the
// module's own actions in the header's "Actions" menu, takes only preset files of the module's
// class and lays the controls out by the view context. Installed in the module-view services.
// Main thread.
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object_of.h"

namespace Strova::File
{
class FileSystem;
}
namespace Strova::RAZ
{
class Msg;
class Object;
} // namespace Strova::RAZ

namespace Tessaline
{
namespace Engine
{
class Module;
}

// One entry of a module's "Actions" menu.
struct ModuleAction
{
    Strova::Array<wchar_t> name;
    Strova::FnOfType<void(Engine::Module&)> function;
};
// The module's actions, kept in its object store under the empty key.
using ModuleActions = Strova::ObjectOf<Strova::Array<ModuleAction>>;

// Whether the file is a preset of the module's own class with the module's extension.
bool IsPresetOfModule(Strova::File::FileSystem& fileSystem, Strova::ArrayViewOfType<const wchar_t> path,
                      const Engine::Module& module);

// The view is a Tessaline::GenericView.
void UpdateGenericView(Strova::Object& view);
bool GenericViewMessage(Strova::Object& view, Strova::RAZ::Object& source, Strova::RAZ::Msg& message);
// True for a drag of a path list, with the answer: only a preset of the module's own class.
bool GenericViewDragOver(Strova::Object& view, Strova::RAZ::Msg& message, bool& accepted);
} // namespace Tessaline
