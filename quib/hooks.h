#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/reference.h"
#include "strova/file/file_system.h"
#include "strova/file/property_set.h"
#include "strova/file/resource_pool.h"
#include "strova/system/osx/window.h"

// The UI toolkit and the development environment sit above the maker library: they install
// their calls here at start-up. Until they do, every call is absent and the library acts as
// if no editor could open and the environment were off.
namespace Quib
{
using namespace Strova;
class Instance;

struct ToolkitHooks
{
    // The editor window over the product's content, made and titled, or null for none.
    System::Window* (*openEditor)(Instance& instance) = nullptr;
    // After the host has dropped the window: flush resources, release edited style sheets.
    void (*closeEditor)(Instance& instance) = nullptr;
    // Tears the UI down and builds it again at the next tick.
    void (*restart)() = nullptr;
    // The toolkit's OpenGL access bracket, nested.
    void (*beginAccess)() = nullptr;
    void (*endAccess)() = nullptr;
    bool (*isStyleSheet)(const Object& object) = nullptr;
};

struct IdeHooks
{
    using FileVisitor = FnOfType<void(const Array<wchar_t>& path, Object& object)>;
    using PanelVisitor = FnOfType<void(Key key, Data::Dynamic& panel)>;

    // Switches the environment on with its log at the path; answers its client.
    Reference<Object> (*enable)(File::PropertySet& settings, File::ResourcePool& resources,
                                const Array<wchar_t>& logPath) = nullptr;
    void (*enumerateFiles)(Object& client, const FileVisitor& visit) = nullptr;
    // The null object drops an edited file.
    void (*addFile)(Object& client, const Array<wchar_t>& path, Object& object) = nullptr;
    // Serves texts edited in the environment before files and resources.
    Reference<File::FileSystem::Locator> (*createEditedResourceLocator)(File::PropertySet& settings) = nullptr;
    // Each open panel with its key; none while the environment's console does not exist.
    void (*enumeratePanels)(const PanelVisitor& visit) = nullptr;
    // The debug console for an editor's content, which its window holds while it lives;
    // onClose switches the environment off. Without the entry no console is attached.
    Reference<Object> (*aquireDebugConsole)(File::PropertySet& settings, Object& content,
                                            const FnOfType<void()>& onClose) = nullptr;
};

ToolkitHooks& GetToolkitHooks();
IdeHooks& GetIdeHooks();
} // namespace Quib
