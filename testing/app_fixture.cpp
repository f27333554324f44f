#include "testing/app_fixture.h"

#include "platform/runloop/application.h"
#include "strova/core/reference.h"

#include <chrono>
#include <string>
#include <thread>

namespace Testing
{
using Strova::System::OSX::App;

void AppFixture::EndStaleApplication()
{
    EndSharedWorld();
    // Woken by a test that used it without holding it: it ends here, as that test's own
    // process would have ended it.
    if (App::IsAwake() && App::Acquire().GetRetainCount() == 0)
    {
        Strova::Detail::Retain<App>(&App::Acquire());
        Strova::Detail::Release<App>(&App::Acquire());
    }
}

void AppFixture::SetUp()
{
    loop.Jump(1000); // a clock that has run a while
    Platform::Runloop::Application::Shared().Reset();
    ASSERT_FALSE(App::IsAwake()) << "an earlier test left the application object alive";
    Strova::Detail::Retain<App>(&App::Acquire());
    m_holding = true;
}

void AppFixture::Rebuild()
{
    if (m_holding) Strova::Detail::Release<App>(&App::Acquire());
    Strova::Detail::Retain<App>(&App::Acquire());
    m_holding = true;
}

AppFixture::~AppFixture() { Finish(); }

void AppFixture::TearDown()
{
    // A world made during the test was made on this test's fakes, and the test's own members
    // may hold what was made over it: all goes once they have gone.
    if (!g_sharedWorldEnd) Finish();
}

void AppFixture::Finish()
{
    EndSharedWorld();
    if (m_holding) Strova::Detail::Release<App>(&App::Acquire());
    m_holding = false;
    Platform::Runloop::Application::Shared().Reset();
    std::string error;
    Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
}

void AppFixture::WaitBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
} // namespace Testing
