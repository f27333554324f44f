#include "strova/system/osx/tests/app_test_product.h"

namespace AppTest
{
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

std::function<void(AudioPlugin::Configuration&)> g_configure;
bool g_createClient = true;

void AppFixture::SetUp()
{
    Log().clear();
    g_configure = nullptr;
    g_createClient = true;
    loop.Jump(1000); // a clock that has run a while
    Platform::Runloop::Application::Shared().Reset();
    ASSERT_FALSE(OSX::App::IsAwake()) << "an earlier test left the application object alive";
    Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
    m_holding = true;
}

void AppFixture::Rebuild()
{
    if (m_holding) Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
    Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
    m_holding = true;
}

void AppFixture::TearDown()
{
    if (m_holding) Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
    m_holding = false;
    EXPECT_FALSE(OSX::App::IsAwake());
    Platform::Runloop::Application::Shared().Reset();
    std::string error;
    Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
    g_configure = nullptr;
}
} // namespace AppTest

namespace Strova::System
{
void AudioPlugin::OnConfigure(Configuration& configuration)
{
    if (AppTest::g_configure) AppTest::g_configure(configuration);
}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin&, const Configuration&)
{
    if (!AppTest::g_createClient) return nullptr;
    return new (*Strova::Detail::kStandardAllocator) AppTest::TestClient();
}
} // namespace Strova::System
