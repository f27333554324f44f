#pragma once
#include "platform/runloop/application.h"
#include "quib/instance.h"
#include "strova/core/array.h"
#include "strova/core/sequence.h"
#include "strova/system/osx/standalone_instance.h"

// The shell of a small application: start-up, the application menu, the log file and the end.
// The application describes itself through OnStart; everything runs on the main thread.
namespace MicroApp
{
using namespace Strova;

// Start-up properties by number, each a byte array.
using Properties = Sequence<u32, Array<u8>>;
enum Property : u32
{
    kProductKey = 0,   // 4 bytes
    kMakerName = 1,    // 16-bit code units
    kProductName = 2,  // 16-bit code units
    kViewFactory = 3,  // 8 bytes: Object& (*)(Instance&)
    kMainFunction = 4, // 8 bytes: void (*)()
    kActivate = 5,     // 1 byte, bit 0: activating ignores other applications
};

class Instance;
class View;
using ViewFactory = Object& (*)(Instance& instance);
using MainFunction = void (*)();
using Host = System::Common::Standalone<System::Instance>;

// The application's hook, given an empty list.
void OnStart(Properties& properties);

// Inserting keeps the list sorted: a repeated number goes before the ones it repeats.
void SetProperty(Properties& properties, u32 number, ArrayViewOfType<const u8> bytes);
void SetText(Properties& properties, u32 number, ArrayViewOfType<const wchar_t> text);
template <class T> void SetAddress(Properties& properties, u32 number, T* address)
{
    const u64 bits = reinterpret_cast<u64>(address);
    SetProperty(properties, number, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&bits), 8));
}

// What the start-up hands the application delegate.
struct Configuration
{
    using MenuEntry = System::AudioPlugin::MenuEntry;
    Array<MenuEntry> menuEntries;
    u8 activate = 1;
};

// The instance of a small application: the maker's instance with a view factory, or none.
class Instance : public Quib::Instance
{
public:
    Instance(MicroApp::Host& host, u32 productKey, ArrayViewOfType<const wchar_t> makerName,
             ArrayViewOfType<const wchar_t> productName, const Properties& properties);
    ~Instance() override;

    Object& OnCreateEditor() override;
    virtual void OnStoreSession() {}
    virtual void OnRestoreSession() {}
    void Notify(Key key) { GetSignal().Notify(key); }
    ViewFactory GetViewFactory() const { return m_factory; }

    // The document of a view (micro_app_view.h). Open records one undo step; a file that
    // reads as no document leaves the path and the recent list as they were.
    void Open(View& view, ArrayViewOfType<const wchar_t> path);
    // Written beside the old file and switched in one rename; false (with the notification
    // "Could not write file") keeps the old file, the path and the flag.
    bool Save(View& view, ArrayViewOfType<const wchar_t> path);
    void SetFileState(View& view, ArrayViewOfType<const wchar_t> path, bool modified);
    void UpdateDisplay(View& view);
    // The view from the settings: its stored state, else a reset, then the file state.
    void InitView(View& view);
    // Newest first.
    Array<Array<wchar_t>> GetRecent() const;

private:
    ViewFactory m_factory = nullptr;
};

// The small application's start-up: the log file, the instance from OnStart's properties and
// the menu entries "About" and "Preferences". The caller retains the result.
Instance* OnCreate(Host& host, Configuration& configuration);

// The application delegate: launching builds the host, the instance and the menu;
// termination takes them down.
class Delegate final : public Platform::Runloop::Delegate
{
public:
    void ApplicationDidFinishLaunching() override;
    void ApplicationWillTerminate() override;
    Host* GetHost() const { return m_host; }

private:
    Host* m_host = nullptr;
};

// Runs the application loop with the delegate; returns the loop's result.
int Run(int argc, char** argv);
} // namespace MicroApp
