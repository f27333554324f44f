// The toolkit's side of the maker library: the editor window around the product's content,
// the bracketed resource refresh, UI restarts and the style-sheet test. Built only with
// TESSALINE_QUIB_TOOLKIT, once the toolkit, the kit's editor window and the development
// environment exist; it installs itself into the library's hooks at start-up.
#include "quib/hooks.h"
#include "quib/instance.h"
#include "quib/settings.h"
#include "strova/core/debug.h"
#include "strova/glx/glx.h"
#include "strova/ide/ide.h"
#include "strova/system/base/time.h"

namespace Quib
{
namespace
{
constexpr Key kResizable{0x23AFF5BCu};
constexpr Key kConsole{0x34319F38u};

struct AccessBracket
{
    AccessBracket() { Strova::RAZ::Core::Context::BeginAccess(); }
    ~AccessBracket() { Strova::RAZ::Core::Context::EndAccess(); }
};

bool ContentFlag(Object& content, Key key, bool fallback)
{
    if (!content.Is<Data::Dynamic>()) return fallback;
    return Detail::GetFlag(static_cast<Data::Dynamic&>(content), key, fallback);
}

System::Window* OpenEditor(Instance& instance)
{
    Library& library = instance.GetLibrary();
    const double start = System::GetHighResTime();
    Reference<Object> toolkit(&Strova::RAZ::AquireLibrary(library.GetResources(), library.GetGraphicsConfiguration()));
    AccessBracket bracket;

    Reference<Object> content;
    {
        Strova::RAZ::AnimationScope still(false);
        content = &instance.OnCreateEditor();
    }
    Strova::RAZ::Core::Window::EnableIncrementalMouse(Detail::GetFlag(library.GetSettings(), kRelativeMouse, true));

    const bool resizable = Analytics::Detail::g_applicationType == 0 && ContentFlag(*content, kResizable, false);
    Reference<System::Window> platform = System::Window::Create(3u | (resizable ? 4u : 0u), false);
    Reference<Quib::Window> window(new (*Strova::Detail::kStandardAllocator) Quib::Window(*platform, *toolkit, instance));
    if (library.IsIDEEnabled() && ContentFlag(*content, kConsole, true))
        window->SetConsole(Strova::IDE::AquireDebugConsole(library.GetSettings(), *content,
                                                           [] { if (Library* l = Library::Get()) l->EnableIDE(false); }));
    Array<wchar_t> title;
    DecodeUTF8(library.GetProductName().GetView(), title);
    platform->SetTitle(title);
    {
        Strova::RAZ::AnimationScope still(false);
        window->SetContent(*content);
        window->Layout();
        window->RestoreFrame(instance.GetState(), resizable);
        window->Update();
    }
    platform->SetClient(*window);
    Debug::Print(Strova::RAZ::log, "Create UI", ToCString(System::GetHighResTime() - start, 3));
    return platform.Get();
}

void CloseEditor(Instance& instance)
{
    Library& library = instance.GetLibrary();
    Reference<Object> toolkit(&Strova::RAZ::AquireLibrary(library.GetResources(), Library::GraphicsConfiguration()));
    AccessBracket bracket;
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
        hooks.beginAccess = [] { Strova::RAZ::Core::Context::BeginAccess(); };
        hooks.endAccess = [] { Strova::RAZ::Core::Context::EndAccess(); };
        hooks.isStyleSheet = [](const Object& object) { return object.IsKindOf(Strova::RAZ::StyleSheet::kObjectType); };
    }
} g_install;
} // namespace
} // namespace Quib
