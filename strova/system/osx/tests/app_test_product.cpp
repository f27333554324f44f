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
    Platform::Runloop::SetMainLoop(&loop);
    Platform::Display::SetBackend(&display);
    Platform::Windowing::SetClipboard(&clipboard);
    Platform::Volumes::SetEnvironment(&machine);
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
    Platform::Volumes::SetEnvironment(nullptr);
    Platform::Windowing::SetClipboard(nullptr);
    Platform::Display::SetBackend(nullptr);
    Platform::Runloop::SetMainLoop(nullptr);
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
