/*
 * Gives the tests a plug-in whose configuration and client they control through shared globals,
 * with one log of what happened. The fixture resets these globals before the base set-up runs, so
 * no setting from an earlier test carries over, and the product's hooks read them whenever they
 * are called.
 */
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
    Testing::AppFixture::SetUp();
}

void AppFixture::TearDown()
{
    Testing::AppFixture::TearDown();
    EXPECT_FALSE(OSX::App::IsAwake());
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
