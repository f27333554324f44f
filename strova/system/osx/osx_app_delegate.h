#pragma once
#include "platform/runloop/application.h"
#include "strova/core/array.h"
#include "strova/system/osx/audio_plugin.h"

namespace Strova::System
{
namespace Common
{
template <class T> class Standalone;
}

namespace OSX
{
// The host the standalone program makes at launch, with the application object as its
// library. The device host replaces this one.
Common::Standalone<AudioPlugin>* CreateStandaloneHost(Object& library, Instance::InstanceList& list);
} // namespace OSX

// The standalone program's application delegate: launching builds the application
// object, the host, the product and the application menu; termination takes them down in
// the reverse order.
class NS_AppDelegate final : public Platform::Runloop::Delegate
{
public:
    void ApplicationDidFinishLaunching() override;
    void ApplicationWillTerminate() override;

    // The menu items' action: notifies the entry's list, then runs the entry's action.
    static void menuAction(Platform::Runloop::MenuItem& sender);

    Common::Standalone<AudioPlugin>* GetHost() const { return m_strova_instance; }

    // The product's menu entries, taken over at launch and kept until termination.
    static Array<AudioPlugin::MenuEntry>& GetMenuEntries();

private:
    Platform::Runloop::Application* m_nsapp = nullptr;
    Common::Standalone<AudioPlugin>* m_strova_instance = nullptr;
};

// Adds an item that calls NS_AppDelegate::menuAction with `index` as its represented object.
void addMenuitem(Platform::Runloop::Menu& menu, u32 index, const Array<wchar_t>& title,
                 wchar_t keyEquivalent);

// The program's end as registered with atexit: lets go of the application object.
void exit();
} // namespace Strova::System
