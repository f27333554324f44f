#pragma once
// Tests of windows under a private X server, shared by the platform's and the system's window
// tests; it stands on the platform only.
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "testing/shared_world.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace Testing
{
// One Xvfb for the suite; each test runs on the X11 backend, with the X tools against that
// display, and goes back to the headless backend after.
class X11Fixture : public ::testing::Test
{
    // A shared test world stands on the backends this test replaces.
    bool m_worldEnded = (EndSharedWorld(), true);

protected:
    static void SetUpTestSuite() { s_server = new Xvfb("1920x1080x24"); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server->IsRunning()) << s_server->GetError();
        std::string error;
        ASSERT_TRUE(
            Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, s_server->GetDisplay(), error))
            << error;
        m_x = Platform::Runloop::GetXConnection();
        m_tools.emplace(
            s_server->GetDisplay(), [this] { XSync(m_x->GetDisplay(), False); }, [this] { Pump(); });
    }
    void TearDown() override
    {
        ReleaseHeldInput();
        std::string error;
        Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
    }
    // The server outlives the test: a button or key it still holds (pressed through the
    // server, released only to a window) would swallow the next test's clicks. Such a test
    // fails here, and the buttons are let go for the next.
    void ReleaseHeldInput()
    {
        if (!m_x || !m_tools) return;
        Display* display = m_x->GetDisplay();
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
        const unsigned buttons[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
        for (unsigned b = 0; b < 5; ++b)
            if (mask & buttons[b])
            {
                ADD_FAILURE() << "the test left mouse button " << b + 1 << " held on the X server";
                m_tools->Xdotool({"mouseup", std::to_string(b + 1)});
            }
        char keys[32] = {};
        XQueryKeymap(display, keys);
        for (int code = 8; code < 256; ++code)
            if (keys[code / 8] & (1 << (code % 8)))
                ADD_FAILURE() << "the test left key " << code << " held on the X server";
    }

    void Pump() { m_x->Dispatch(); }
    ToolResult Run(std::vector<std::string> args) { return m_tools->Run(std::move(args)); }
    void Do(std::vector<std::string> args)
    {
        ToolResult r = m_tools->Xdotool(std::move(args));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    bool Wait(const std::function<bool()>& done) { return m_tools->Wait(done); }

    static inline Xvfb* s_server = nullptr;
    std::optional<XTools> m_tools;
    Platform::Runloop::XConnection* m_x = nullptr;
};
} // namespace Testing
