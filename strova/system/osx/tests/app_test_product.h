#pragma once
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_app_delegate.h"
#include "strova/system/osx/window.h"
#include "testing/app_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The product these tests stand in for: it answers the hooks the way each test asks, and
// its client and windows write what happens to them into one log.
namespace AppTest
{
using namespace Strova;
using namespace Strova::System;

std::vector<std::string>& Log();
// What OnConfigure does; null leaves the configuration as constructed.
extern std::function<void(AudioPlugin::Configuration&)> g_configure;
// OnCreate makes a TestClient unless this is false.
extern bool g_createClient;

// A window that does nothing; its destruction is logged.
class TestWindow final : public Strova::System::Detail::NullWindow
{
public:
    ~TestWindow() override { Log().push_back("window gone"); }
};

// A client that logs its lifecycle and opens a TestWindow as editor.
class TestClient final : public Strova::System::Detail::PassiveClient
{
public:
    ~TestClient() override { Log().push_back("client gone"); }
    void OnInit() override { Log().push_back("OnInit"); }
    void OnDeinit() override { Log().push_back("OnDeinit"); }
    Window& OnOpenEditor() override
    {
        Log().push_back("OnOpenEditor");
        return *new (*Strova::Detail::kStandardAllocator) TestWindow();
    }
    void OnCloseEditor() override { Log().push_back("OnCloseEditor"); }
};

// The shared fixture, with the product's hooks back at their defaults for each test.
class AppFixture : public Testing::AppFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
};
} // namespace AppTest
