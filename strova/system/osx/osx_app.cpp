#include "strova/system/osx/osx_app.h"

#include "platform/runloop/application.h"
#include "platform/volumes/volumes.h"
#include "strova/core/convert.h"
#include "strova/core/library.h"
#include "strova/system/files/app_paths.h"
#include "strova/system/files/system_info.h"
#include "strova/system/base/time.h"

#include <cstring>

namespace Strova::System
{
void (*kSetRefreshRate)(u32 milliseconds) = nullptr;

Object& AquireLibrary(void*) { return OSX::App::Acquire(); }

Object& GetLibrary() { return OSX::App::Acquire(); }

Reference<Common::Callback> CreateListener(Notification notification, void* userData,
                                           Common::Callback::Function function)
{
    return OSX::App::Acquire().GetSignal(notification).Create(userData, function);
}

void Quit()
{
    // Inside a host, ending the process is the host's matter.
    if (OSX::g_pluginMode.takePlugin) return;
    // From the run loop, so the caller (a clock listener, a menu action) finishes first.
    auto terminate = [](Platform::Runloop::TimerId, void*)
    { Platform::Runloop::Application::Shared().Terminate(); };
    Platform::Runloop::Loop& loop = Platform::Runloop::GetMainLoop();
    loop.AddTimer(loop.Now(), 0, terminate, nullptr);
}

Array<wchar_t> NSStringToWString(std::string_view text)
{
    Array<wchar_t> wide;
    DecodeUTF8({text.data(), static_cast<u32>(text.size())}, wide);
    return wide;
}

namespace OSX
{
App::App() : m_core(Strova::AquireLibrary().Get())
{
    kSetRefreshRate = &App::SetRefreshRate;

    std::string identifier = Platform::Volumes::GetBootVolumeId(Platform::Volumes::GetEnvironment());
    identifier = Detail::FormatSystemIdentifier(identifier);
    m_systemID = Detail::HashSystemID({identifier.data(), static_cast<u32>(identifier.size())});

    InitPaths();

    // The monotonic clock's time base: nanoseconds, that is 1/1 of them per tick.
    constexpr double kNumerator = 1, kDenominator = 1;
    m_millisecondsPerTick = kNumerator * 0.000001 / kDenominator;

    std::memset(m_keyPressed, 0, sizeof m_keyPressed);
    std::memset(m_keyHandled, 0, sizeof m_keyHandled);
    // The last press's stamp goes with the answers above: the next window system may count its
    // time again from where the last one began, and a press stamped as the last one was would be
    // taken for it and dropped.
    g_timestamp = 0;
    InitKeyCodes();

    m_display = &Platform::Display::GetBackend();
    m_display->AddReconfigurationCallback(OnScreenNotification, this);
    OnScreenNotification(0, 0, this);

    m_upTime = 0;
    Detail::SetUpTimeSeconds(0);
    m_startTime = Platform::Runloop::GetMainLoop().Now();
    StartTimer(kClockInterval);
}

App::~App()
{
    StopTimer();
    if (m_display) m_display->RemoveReconfigurationCallback(OnScreenNotification, this);
    if (kSetRefreshRate == &App::SetRefreshRate) kSetRefreshRate = nullptr;
}

void App::InitPaths()
{
    for (u32 kind = 0; kind < kPathCount; ++kind)
        m_paths[kind] = Detail::FindStandardPath(static_cast<Path>(kind));
}

void App::StartTimer(u32 milliseconds)
{
    Platform::Runloop::Loop& loop = Platform::Runloop::GetMainLoop();
    double interval = milliseconds;
    m_timer = loop.AddTimer(loop.Now() + interval, interval, &App::OnTimer, this);
}

void App::StopTimer()
{
    if (m_timer == Platform::Runloop::kNoTimer) return;
    Platform::Runloop::GetMainLoop().RemoveTimer(m_timer);
    m_timer = Platform::Runloop::kNoTimer;
}

bool App::IsClockRunning() const
{
    return m_timer != Platform::Runloop::kNoTimer && Platform::Runloop::GetMainLoop().HasTimer(m_timer);
}

void App::SetRefreshRate(u32 milliseconds)
{
    App& app = Acquire();
    app.StopTimer();
    app.StartTimer(milliseconds);
}

void App::OnTimer(Platform::Runloop::TimerId, void* context)
{
    auto* app = static_cast<App*>(context);
    // Measured, not summed per tick: a clock at another rate, or one that fell behind,
    // still gives real seconds.
    app->m_upTime = (Platform::Runloop::GetMainLoop().Now() - app->m_startTime) * 0.001;
    Detail::SetUpTimeSeconds(app->m_upTime);
    app->m_signals[kNotificationClock].Notify();
}
} // namespace OSX
} // namespace Strova::System
