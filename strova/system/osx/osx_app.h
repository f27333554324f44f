#pragma once
#include "platform/display/display.h"
#include "platform/runloop/loop.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/the.h"
#include "strova/core/tuple.h"
#include "strova/system/common_signal.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/window.h"

#include <string_view>
#include <vector>

namespace Strova
{
// The time stamp of the last key press handled, shared by all windows: the platform may
// offer one press twice (as a key equivalent, then as a key), and it must count once.
extern double g_timestamp;
} // namespace Strova

namespace Strova::System
{
// A key event as the windows see it: the first character with Shift alone applied (0 for
// none), the character with every modifier applied, when it was made, and auto-repeat.
struct KeyEvent
{
    wchar_t unmodified = 0;
    wchar_t character = 0;
    bool hasCharacters = false;
    double timestamp = 0;
    bool repeat = false;
};

// The notification lists of the application object.
enum Notification : u32
{
    kNotificationClock = 0,   // every tick of the UI clock
    kNotificationUnused = 1,  // never sent; accepts listeners
    kNotificationDevices = 2, // the audio or MIDI device set changed
    kNotificationMenu1 = 3,   // the first product entry of the application menu was chosen
    kNotificationMenu2 = 4,   // the second one
};
inline constexpr u32 kNotificationCount = 5;

// Restarts the UI clock with another interval in milliseconds.
extern void (*kSetRefreshRate)(u32 milliseconds);

// The application object, made when it does not exist yet. Not retained for the caller.
Object& AquireLibrary(void* unused);
// The application object; it must exist.
Object& GetLibrary();

// A new listener at the end of that notification's list; releasing the last reference to
// it detaches it. Main thread only.
Reference<Common::Callback> CreateListener(Notification notification, void* userData,
                                           Common::Callback::Function function);

// Asks the application to end from the run loop, after the caller has returned.
void Quit();

// Platform text (UTF-8) as wide text, one character per code point.
Array<wchar_t> NSStringToWString(std::string_view text);

namespace OSX
{
// The plug-in builds' part of the content views, installed by the wrapper (all null in the
// standalone program). A view made while takePlugin answers a plug-in object is that plug-in's
// editor: keys its client does not handle go on to the
// host, and its window's size reaches the plug-in. Main thread.
struct PluginMode
{
    // The plug-in whose editor is being made, cleared by taking it; null otherwise.
    void* (*takePlugin)() = nullptr;
    // The editor of that plug-in was sized by the product.
    void (*setSize)(void* plugin, s32 width, s32 height) = nullptr;
    // A key press its client did not handle, for the host: the character without modifiers
    // and the native modifier flags.
    void (*passKey)(void* plugin, char32_t unmodified, u64 modifierFlags) = nullptr;
};
extern PluginMode g_pluginMode;

// The state the platform layer keeps once per process: folders, machine identifier, clock
// factor, screens, the keyboard and mouse state shared by all windows, the UI clock and the
// notification lists. Main thread only, apart from the values read by the time functions.
class App : public Singleton<App>
{
public:
    using KeyEntry = Tuple<KeyCode, bool>;

    static constexpr u32 kPathCount = 6;
    static constexpr u32 kClockInterval = 25;

    App();
    ~App() override;

    void InitPaths();
    void StartTimer(u32 milliseconds);
    void StopTimer();
    static void SetRefreshRate(u32 milliseconds);
    static void OnTimer(Platform::Runloop::TimerId timer, void* context);
    static void OnScreenNotification(u32 display, u32 flags, void* userData);

    void InitKeyCodes();
    // The key and whether it types a character; a character not in the table is
    // (kKeyNone, printable).
    KeyEntry TranslateKey(wchar_t character) const;
    // Reports a press or release unless the key is already in that state.
    void ProcessKey(Window::Client& client, KeyCode code, bool pressed, bool repeat);
    // A key press offered as a key equivalent or as a key: true when the window takes it.
    // A key without Command is always taken; with Command only when the client handles
    // it, otherwise it goes on to the application menu. A plug-in's editor takes only what
    // the client handles: the rest goes on to the host.
    bool KeyPress(Window::Client& client, const KeyEvent& event, bool plugin = false);
    // The release of the key whose unmodified character is given.
    void KeyRelease(Window::Client& client, wchar_t unmodified);
    // New modifier bits: each modifier that went down or up is reported as key 0.
    void UpdateModifiers(Window::Client& client, u8 modifiers);

    const Array<wchar_t>& GetPath(u32 kind) const { return m_paths[kind < kPathCount ? kind : 0]; }
    u64 GetSystemID() const { return m_systemID; }
    double GetMillisecondsPerTick() const { return m_millisecondsPerTick; }
    double GetUpTime() const { return m_upTime; }
    Common::Signal& GetSignal(Notification notification) { return m_signals[notification]; }
    bool IsClockRunning() const;
    Platform::Runloop::TimerId GetClockTimer() const { return m_timer; }

    const std::vector<Platform::Display::Screen>& GetScreens() const { return m_screens; }
    s32 GetSmallestBackingScale() const { return m_smallestScale; }
    s32 GetLargestScreenHeight() const { return m_largestHeight; }

    // Keyboard and mouse state shared by every window.
    u8 m_keyPressed[kKeyCodeCount];
    u8 m_keyHandled[kKeyCodeCount];
    u8 m_modifiers = 0;
    void* m_mouseView = nullptr;
    u8 m_mouseButtons = 0;

private:
    Reference<Object> m_core;
    Array<wchar_t> m_paths[kPathCount];
    u64 m_systemID = 0;
    double m_millisecondsPerTick = 1.0;
    std::vector<Platform::Display::Screen> m_screens;
    s32 m_smallestScale = 2;
    s32 m_largestHeight = 0;
    Platform::Display::Backend* m_display = nullptr;
    Platform::Runloop::TimerId m_timer = Platform::Runloop::kNoTimer;
    Common::Signal m_signals[kNotificationCount];
    double m_upTime = 0;
    // The clock's start on the run loop's clock: the uptime is measured, not counted.
    double m_startTime = 0;
    Sequence<wchar_t, KeyEntry> m_keys;
};
} // namespace OSX
} // namespace Strova::System
