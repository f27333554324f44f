// The toolkit's side of the maker library: the editor window around the product's content,
// the bracketed resource refresh, UI restarts and the style-sheet test. It installs itself
// into the library's hooks at start-up, so whatever needs them links the kit whole.
#include "quib/hooks.h"
#include "quib/instance.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "quib/kit/window.h"
#include "strova/glx/glx.h"
#include "strova/glx/style.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/time.h"

namespace Quib
{
namespace
{
constexpr Key kResizable{"resize-x"};
constexpr Key kConsole{"Console"};

struct AccessBracket
{
    AccessBracket() { Strova::RAZ::Core::Context::Enter(); }
    ~AccessBracket() { Strova::RAZ::Core::Context::Leave(); }
};

// The renderer's options as the toolkit keys them.
Strova::RAZ::Core::Configuration ToolkitConfiguration(const Library::GraphicsConfiguration& stored)
{
    Strova::RAZ::Core::Configuration configuration;
    for (u32 i = 0; i < stored.GetSize(); ++i)
        configuration.Insert(Key(stored.GetKey(i)), stored.GetValue(i));
    return configuration;
}

bool ContentFlag(Object& content, Key key, bool fallback)
{
    if (!content.Is<Data::Dynamic>()) return fallback;
    return Detail::GetFlag(static_cast<Data::Dynamic&>(content), key, fallback);
}

// The content's boolean object under the resize key (what the toolkit's SetFlag stores).
bool Resizable(Object& content)
{
    return content.IsKindOf(Strova::RAZ::Object::kObjectType) &&
           Strova::RAZ::Detail::HoldsTrue(static_cast<Strova::RAZ::Object&>(content), kResizable);
}

System::Window* OpenEditor(Instance& instance)
{
    Library& library = instance.GetLibrary();
    const double start = System::GetHighResTime();
    Reference<Object> toolkit(&Strova::RAZ::AquireLibrary(library.GetResources(), ToolkitConfiguration(library.GetGraphicsConfiguration())));
    AccessBracket bracket;

    Reference<Object> content;
    {
        Strova::RAZ::AnimationScope still(false);
        content = &instance.OnCreateEditor();
    }
    Strova::RAZ::Core::Window::EnableIncrementalMouse(Detail::GetFlag(library.GetSettings(), kRelativeMouse, true));

    const bool resizable = Analytics::Detail::g_applicationType == 0 && Resizable(*content);
    // Not held here: the platform window goes to the host, which owns it (a reference would
    // free it before the host could take it).
    System::Window* platform = System::Window::Create(3u | (resizable ? 4u : 0u), false);
    Reference<Quib::Window> window(new (*Strova::Detail::kStandardAllocator) Quib::Window(*platform, *toolkit, instance));
    if (library.IsIDEEnabled() && ContentFlag(*content, kConsole, true) && GetIdeHooks().aquireDebugConsole)
    {
        Reference<Object> console = GetIdeHooks().aquireDebugConsole(
            library.GetSettings(), *content, [] { if (Library* l = Library::Get()) l->EnableIDE(false); });
        if (!console.IsNull()) window->SetConsole(*console);
    }
    Array<wchar_t> title;
    DecodeUTF8(library.GetProductName().GetView(), title);
    platform->SetTitle(title);
    {
        Strova::RAZ::AnimationScope still(false);
        if (content->IsKindOf(Strova::RAZ::Object::kObjectType)) window->SetContent(static_cast<Strova::RAZ::Object&>(*content));
        window->RestoreFrame(instance.GetState(), resizable);
    }
    platform->SetClient(*window);
    Debug::Print(Strova::RAZ::log, "Create UI", ToCString(System::GetHighResTime() - start, 3));
    return platform;
}

void CloseEditor(Instance& instance)
{
    Library& library = instance.GetLibrary();
    Reference<Object> toolkit(&Strova::RAZ::AquireLibrary(library.GetResources(), Strova::RAZ::Core::Configuration()));
    AccessBracket bracket;
    // The environment's client holds sheets whose layers the toolkit made: they go while it lives.
    library.ReleaseStyleSheetsFromIDE();
    File::FileSystem::Lock lock(library.GetFileSystem());
    library.GetResources().Flush(lock);
}

struct Install
{
    Install()
    {
        ToolkitHooks& hooks = GetToolkitHooks();
        hooks.openEditor = &OpenEditor;
        hooks.closeEditor = &CloseEditor;
        hooks.restart = [] { Strova::RAZ::Restart(FnOfType<void()>()); };
        hooks.beginAccess = [] { Strova::RAZ::Core::Context::Enter(); };
        hooks.endAccess = [] { Strova::RAZ::Core::Context::Leave(); };
        hooks.isStyleSheet = [](const Object& object) { return object.IsKindOf(Strova::RAZ::StyleSheet::kObjectType); };
    }
} g_install;
} // namespace
} // namespace Quib
