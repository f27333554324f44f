#include "quib/tests/app_fixture.h"

#include "platform/runloop/application.h"
#include "strova/system/osx/osx_app.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace QuibTest
{
using namespace Strova::System;

void AppFixture::SetUp()
{
    loop.Jump(1000); // a clock that has run a while
    Platform::Runloop::Application::Shared().Reset();
    ASSERT_FALSE(OSX::App::IsAwake()) << "an earlier test left the application object alive";
    Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
    m_holding = true;
}

void AppFixture::TearDown()
{
    if (m_holding) Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
    m_holding = false;
    Platform::Runloop::Application::Shared().Reset();
    std::string error;
    Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
}

void AppFixture::WaitBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quib-test-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern + "/";
}

TempFolder::~TempFolder()
{
    if (m_path.empty()) return;
    nftw(
        m_path.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(m_path + name, std::ios::binary) << bytes;
}

std::string TempFolder::Read(const std::string& name) const
{
    std::ifstream in(m_path + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace QuibTest
