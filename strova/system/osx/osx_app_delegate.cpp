/*
 * Takes the standalone program from launch to termination. Launching makes the application object,
 * the host, the client and the editor, then moves the product's menu entries into the array behind
 * GetMenuEntries. A product menu item carries only its index, by which menuAction finds the entry
 * again. Termination empties that array and then undoes the other steps, while the application
 * object stays until exit gives back the reference noted in g_retained.
 */
#include "strova/system/osx/osx_app_delegate.h"

#include "strova/system/osx/core_audio.h"

#include "strova/core/convert.h"
#include "strova/system/osx/audio_plugin_standalone.h"
#include "strova/system/base/debug_log.h"
#include "strova/system/osx/osx_app.h"

#include <string>

namespace Strova::System
{
namespace
{
std::string ToUtf8(ArrayViewOfType<const wchar_t> text)
{
    Array<char> utf8;
    EncodeUTF8(text, utf8);
    return std::string(utf8.CStr(), utf8.GetSize());
}

// The reference that launching took and the program's end gives back.
bool g_retained = false;
} // namespace

namespace OSX
{
Common::Standalone<AudioPlugin>* CreateStandaloneHost(Object& library, Instance::InstanceList& list)
{
    return new (*Strova::Detail::kStandardAllocator) CoreAudio(library, list);
}
} // namespace OSX

Array<AudioPlugin::MenuEntry>& NS_AppDelegate::GetMenuEntries()
{
    // Allocated once and not deleted, so no static destructor runs for it;
    // ApplicationWillTerminate removes the entries themselves.
    static auto* entries = new Array<AudioPlugin::MenuEntry>();
    return *entries;
}

void addMenuitem(Platform::Runloop::Menu& menu, u32 index, const Array<wchar_t>& title, wchar_t keyEquivalent)
{
    Platform::Runloop::MenuItem item(ToUtf8(title.GetView()), static_cast<char32_t>(keyEquivalent),
                                     Platform::Runloop::MenuAction::kFunction);
    item.SetFunction(&NS_AppDelegate::menuAction);
    item.SetRepresentedObject(static_cast<std::intptr_t>(index));
    menu.Add(std::move(item));
}

void NS_AppDelegate::ApplicationDidFinishLaunching()
{
    m_nsapp = &Platform::Runloop::Application::Shared();

    OSX::App& app = OSX::App::Acquire();
    // A second launch call would otherwise take a reference that exit, which releases just one,
    // does not give back.
    if (!g_retained)
    {
        Strova::Detail::Retain<OSX::App>(&app);
        g_retained = true;
    }

    m_strova_instance = OSX::CreateStandaloneHost(app, Instance::GetList());

    AudioPlugin::Configuration configuration;
    AudioPlugin::OnConfigure(configuration);

    if (AudioPlugin::Client* client = AudioPlugin::OnCreate(*m_strova_instance, configuration))
    {
        // The delegate's own reference, given back in ApplicationWillTerminate once the host has
        // let go of the client.
        Strova::Detail::Retain<AudioPlugin::Client>(client);
        m_strova_instance->SetClient(client);
        client->OnInit();
    }
    m_strova_instance->OnStart();
    m_strova_instance->OpenEditor();

    Array<AudioPlugin::MenuEntry>& entries = GetMenuEntries();
    // Moved only now because OnCreate above still gets the whole configuration. The loop below
    // numbers the menu items by their place in this array.
    entries = std::move(configuration.menuEntries);

    auto mainMenu = std::make_unique<Platform::Runloop::Menu>();
    auto appMenu = std::make_unique<Platform::Runloop::Menu>();
    // With two entries the menu reads 0, 1, separator, Hide, separator, Quit; with none it starts
    // at Hide.
    for (u32 i = 0; i < entries.GetSize(); ++i)
        addMenuitem(*appMenu, i, Get<0>(entries[i]), Get<2>(entries[i]));
    if (entries.GetSize() > 0) appMenu->Add(Platform::Runloop::MenuItem::Separator());
    appMenu->Add(Platform::Runloop::MenuItem("Hide", U'h', Platform::Runloop::MenuAction::kHide));
    appMenu->Add(Platform::Runloop::MenuItem::Separator());
    appMenu->Add(Platform::Runloop::MenuItem("Quit", U'q', Platform::Runloop::MenuAction::kTerminate));
    Platform::Runloop::MenuItem appItem({}, 0, Platform::Runloop::MenuAction::kNone);
    appItem.SetSubmenu(std::move(appMenu));
    mainMenu->Add(std::move(appItem));

    m_nsapp->SetMainMenu(std::move(mainMenu));
    m_nsapp->Activate(configuration.activate != 0);
}

// Listeners hear of the choice before the action runs. Index 0 gives notification 3, index 1 gives
// 4, and from index 2 on only the action runs.
void NS_AppDelegate::menuAction(Platform::Runloop::MenuItem& sender)
{
    auto index = static_cast<u32>(sender.GetRepresentedObject());
    // Only the first two entries have notification lists.
    if (index < 2)
        OSX::App::Acquire().GetSignal(static_cast<Notification>(kNotificationMenu1 + index)).Notify();
    Array<AudioPlugin::MenuEntry>& entries = GetMenuEntries();
    if (index >= entries.GetSize()) return;
    FnOfType<void()>& action = Get<1>(entries[index]);
    // A product entry without an action is the product's mistake; it must not take the
    // event loop down.
    if (action.IsEmpty())
    {
        DebugLog("menu entry without an action");
        return;
    }
    action();
}

void NS_AppDelegate::ApplicationWillTerminate()
{
    Array<AudioPlugin::MenuEntry>& entries = GetMenuEntries();
    // The actions go while the client and host they may refer to still exist. Removing from the
    // end means no entry has to move up.
    while (entries.GetSize() > 0)
        entries.Remove(entries.GetSize() - 1);

    if (!m_strova_instance) return;
    m_strova_instance->CloseEditor();
    m_strova_instance->OnStop();
    if (AudioPlugin::Client* client = m_strova_instance->GetClient())
    {
        client->OnDeinit();
        // The host has to let go before the release below, which may destroy the client.
        m_strova_instance->SetClient(nullptr);
        Strova::Detail::Release<AudioPlugin::Client>(client);
    }
    Common::Standalone<AudioPlugin>* host = m_strova_instance;
    // Cleared before detaching, so GetHost does not answer a host that is being destroyed.
    m_strova_instance = nullptr;
    // The list's reference may be the last one.
    Instance::GetList().Detach(*host);
}

void exit()
{
    if (!g_retained || !OSX::App::IsAwake()) return;
    g_retained = false;
    Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
}
} // namespace Strova::System
