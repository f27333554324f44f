#include "platform/runloop/application.h"
#include "platform/runloop/fake.h"
#include "platform/runloop/x_connection.h"
#include "testing/patience.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
// After gtest: Xlib defines Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <string>
#include <vector>

namespace Platform::Runloop
{
namespace
{
struct RecordingDelegate : Delegate
{
    int launched = 0;
    int terminating = 0;
    void ApplicationDidFinishLaunching() override { ++launched; }
    void ApplicationWillTerminate() override { ++terminating; }
};

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMainLoop(&loop);
        Application::Shared().Reset();
    }
    void TearDown() override
    {
        Application::Shared().Reset();
        SetMainLoop(nullptr);
    }

    FakeLoop loop;
};

int g_chosen = -1;
void Choose(MenuItem& sender) { g_chosen = static_cast<int>(sender.GetRepresentedObject()); }

std::unique_ptr<Menu> MakeMenu()
{
    auto app = std::make_unique<Menu>();
    MenuItem prefs("Preferences", U',', MenuAction::kNone);
    prefs.SetFunction(Choose);
    prefs.SetRepresentedObject(7);
    app->Add(std::move(prefs));
    app->Add(MenuItem::Separator());
    app->Add(MenuItem("Hide", U'h', MenuAction::kHide));
    app->Add(MenuItem::Separator());
    app->Add(MenuItem("Quit", U'q', MenuAction::kTerminate));
    auto bar = std::make_unique<Menu>();
    MenuItem top("", 0, MenuAction::kNone);
    top.SetSubmenu(std::move(app));
    bar->Add(std::move(top));
    return bar;
}

TEST_F(ApplicationTest, KeyEquivalentsNeedCommandAloneAndReachSubmenus)
{
    Application& app = Application::Shared();
    app.SetMainMenu(MakeMenu());
    g_chosen = -1;
    struct Case
    {
        char32_t key;
        unsigned modifiers;
        bool taken;
    } cases[] = {
        {U',', 0, false},
        {U',', kModifierControl, false}, // the Mac's Control, not the Linux Control key
        {U',', kModifierCommand | kModifierOption, false},
        {U'Q', kModifierCommand | kModifierShift, false}, // "Q" is not "q"
        {U'x', kModifierCommand, false},
        {U',', kModifierCommand | kModifierShift, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app.PerformKeyEquivalent(c.key, c.modifiers), c.taken) << static_cast<unsigned>(c.key);
    EXPECT_EQ(g_chosen, 7);
    EXPECT_FALSE(app.IsHidden());
    EXPECT_TRUE(app.PerformKeyEquivalent(U'h', kModifierCommand));
    EXPECT_TRUE(app.IsHidden());
}

TEST_F(ApplicationTest, QuitKeyTerminatesOnceThroughTheDelegateAndEndsTheLoop)
{
    Application& app = Application::Shared();
    RecordingDelegate delegate;
    app.SetDelegate(&delegate);
    EXPECT_EQ(app.Main(0, nullptr), 0);
    EXPECT_EQ(delegate.launched, 1);
    app.SetMainMenu(MakeMenu());

    EXPECT_TRUE(app.PerformKeyEquivalent(U'q', kModifierCommand));
    EXPECT_TRUE(app.IsTerminated());
    EXPECT_TRUE(loop.IsStopping());
    app.Terminate();
    EXPECT_EQ(delegate.terminating, 1);
}

TEST(Application, TerminationSignalsQuitInOrderThroughTheLoop)
{
    // In a child: the signal must not reach the test program if it is not taken.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            Application& app = Application::Shared();
            app.Reset();
            RecordingDelegate delegate;
            app.SetDelegate(&delegate);
            Loop& loop = GetMainLoop();
            static int s_signal;
            s_signal = signal;
            loop.AddTimer(loop.Now() + 20, 0, [](TimerId, void*) { kill(getpid(), s_signal); }, nullptr);
            // Never taken: the child says so.
            loop.AddTimer(loop.Now() + Testing::kPatience * 1000, 0, [](TimerId, void*) { _exit(20); }, nullptr);
            app.Main(0, nullptr);
            if (delegate.terminating != 1 || !app.IsTerminated()) _exit(21);
            // The signals are the process's own again once Main has returned.
            sigset_t blocked;
            pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
            _exit(sigismember(&blocked, s_signal) ? 22 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal << " ended the program: " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
    }
}

TEST(XConnection, ReportsADisplayThatCannotBeOpened)
{
    std::string error;
    EXPECT_EQ(XConnection::Open(":999999", error), nullptr);
    EXPECT_NE(error.find(":999999"), std::string::npos) << error;
}

// The X loop hands events to the handlers on the main thread: a message the program sends
// itself comes back through Run.
TEST(XConnection, LoopDispatchesEventsToHandlersUntilOneTakesThem)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::string error;
    ASSERT_TRUE(SelectBackend(Backend::kX11, server.GetDisplay(), error)) << error;
    XConnection* x = GetXConnection();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetName(), server.GetDisplay());
    Display* display = x->GetDisplay();
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);

    struct Seen
    {
        int taken = 0;
        int passed = 0;
    } seen;
    auto take = [](XEvent& event, void* c)
    {
        if (event.type != ClientMessage) return false;
        auto* s = static_cast<Seen*>(c);
        ++s->taken;
        GetMainLoop().Stop();
        return true;
    };
    auto after = [](XEvent& event, void* c)
    {
        if (event.type == ClientMessage) ++static_cast<Seen*>(c)->passed;
        return false;
    };
    x->AddHandler(take, &seen);
    x->AddHandler(after, &seen);

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.format = 32;
    message.xclient.message_type = XInternAtom(display, "TESSALINE_TEST", False);
    XSendEvent(display, window, False, NoEventMask, &message);
    XFlush(display);

    // A timer ends a run that never sees the message.
    auto giveUp = [](TimerId, void*) { GetMainLoop().Stop(); };
    GetMainLoop().AddTimer(GetMainLoop().Now() + Testing::kPatience * 1000, 0, giveUp, nullptr);
    GetMainLoop().Run();
    EXPECT_EQ(seen.taken, 1);
    EXPECT_EQ(seen.passed, 0);
    x->RemoveHandler(take, &seen);
    x->RemoveHandler(after, &seen);
    XDestroyWindow(display, window);
    ASSERT_TRUE(SelectBackend(Backend::kHeadless, "", error));
}

// A wait for one reply hands no other event to the handlers: a close or a second drop that
// arrives meanwhile comes after the waiting code is done, in the order it arrived.
TEST(XConnection, WaitHoldsOtherEventsBackAndTheNextDispatchDeliversThemInOrder)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::string error;
    ASSERT_TRUE(SelectBackend(Backend::kX11, server.GetDisplay(), error)) << error;
    XConnection* x = GetXConnection();
    Display* display = x->GetDisplay();
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom other = XInternAtom(display, "TESSALINE_OTHER", False);
    const Atom reply = XInternAtom(display, "TESSALINE_REPLY", False);
    auto send = [&](Atom type, long value)
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.format = 32;
        message.xclient.message_type = type;
        message.xclient.data.l[0] = value;
        XSendEvent(display, window, False, NoEventMask, &message);
    };
    std::vector<long> seen;
    auto record = [](XEvent& event, void* c)
    {
        if (event.type != ClientMessage) return false;
        static_cast<std::vector<long>*>(c)->push_back(event.xclient.data.l[0]);
        return true;
    };
    x->AddHandler(record, &seen);
    send(other, 1);
    send(other, 2);
    send(reply, 3);
    send(other, 4);
    XSync(display, False);

    static Atom s_reply;
    s_reply = reply;
    auto isReply = [](const XEvent& event, void*)
    { return event.type == ClientMessage && event.xclient.message_type == s_reply; };
    XEvent got{};
    ASSERT_TRUE(x->WaitFor(isReply, nullptr, got, 5000));
    EXPECT_EQ(got.xclient.data.l[0], 3);
    EXPECT_TRUE(seen.empty()) << "a handler ran during the wait";
    x->Dispatch();
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 4}));

    // A loop of its own, such as a drag, handles them as they come.
    send(other, 5);
    send(reply, 6);
    XSync(display, False);
    ASSERT_TRUE(x->WaitFor(isReply, nullptr, got, 5000, XConnection::Others::kHandle));
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 4, 5}));
    x->RemoveHandler(record, &seen);
    XDestroyWindow(display, window);
    ASSERT_TRUE(SelectBackend(Backend::kHeadless, "", error));
}

// An X error is logged and counted; the program goes on (Xlib's own handler would end it).
TEST(XConnection, AnXErrorIsSurvived)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::string error;
    ASSERT_TRUE(SelectBackend(Backend::kX11, server.GetDisplay(), error)) << error;
    Display* display = GetXConnection()->GetDisplay();
    const unsigned long before = XConnection::GetErrorCount();
    testing::internal::CaptureStderr();
    XMapWindow(display, 0x7FFFFF); // no such window: BadWindow
    XSync(display, False);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(XConnection::GetErrorCount(), before + 1);
    EXPECT_NE(logged.find("X error: request " + std::to_string(X_MapWindow) + ".0, error " +
                          std::to_string(BadWindow)),
              std::string::npos)
        << logged;
    // The connection still answers.
    EXPECT_NE(XInternAtom(display, "TESSALINE_STILL_HERE", False), 0u);
    ASSERT_TRUE(SelectBackend(Backend::kHeadless, "", error));
}

// The server dropping our connection does not exit the process as Xlib's default would: the
// connection says it is lost, does nothing more, and calls its lost handler once from Dispatch
// (the application's quit). A host's own connection (plug-in builds) keeps the host's handler.
TEST(XConnection, ALostConnectionIsReportedOnceAndAHostsOwnKeepsItsHandler)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    const std::string name = server.GetDisplay();

    // A host's display, lost in a child with our connection open beside it: the host's
    // handler runs, not ours.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        Display* host = XOpenDisplay(name.c_str());
        if (!host) _exit(2);
        XSetIOErrorHandler([](Display*) -> int { _exit(42); });
        std::string failed;
        if (!SelectBackend(Backend::kX11, name, failed)) _exit(3);
        const Window hosts = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);
        XSync(host, False);
        Display* other = XOpenDisplay(name.c_str());
        if (!other) _exit(4);
        XKillClient(other, hosts);
        XSync(other, False);
        for (;;)
            XSync(host, False);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "status " << status;

    std::string error;
    ASSERT_TRUE(SelectBackend(Backend::kX11, name, error)) << error;
    XConnection* x = GetXConnection();
    int lost = 0;
    x->SetLostHandler([](void* count) { ++*static_cast<int*>(count); }, &lost);
    Display* display = x->GetDisplay();
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSync(display, False);
    EXPECT_FALSE(x->IsLost());
    testing::internal::CaptureStderr();
    {
        Display* other = XOpenDisplay(name.c_str());
        ASSERT_NE(other, nullptr);
        XKillClient(other, window);
        XSync(other, False);
        XCloseDisplay(other);
    }
    EXPECT_TRUE(Testing::StepUntil([x] { x->Dispatch(); }, [x] { return x->IsLost(); }));
    x->Dispatch();
    XSync(display, False);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lost, 1);
    EXPECT_NE(logged.find("X connection to " + name + " broken"), std::string::npos) << logged;
    XEvent event;
    EXPECT_FALSE(x->WaitFor([](const XEvent&, void*) { return true; }, nullptr, event, 60000));
    ASSERT_TRUE(SelectBackend(Backend::kHeadless, "", error));
}

int HostsOwnHandler(Display*, XErrorEvent*) { return 0; }
int SetAfterOurs(Display*, XErrorEvent*) { return 0; }

// A plug-in's connection closes at its unload: the host's own error handler is back, so no X
// error of the host's ever calls into code that has gone; one set after ours stays.
TEST(XConnection, ClosingPutsBackTheErrorHandlerThatWasThereBefore)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    const XErrorHandler before = XSetErrorHandler(HostsOwnHandler);
    for (bool replaced : {false, true})
    {
        SCOPED_TRACE(replaced ? "replaced while open" : "ours to the end");
        std::string error;
        ASSERT_TRUE(SelectBackend(Backend::kX11, server.GetDisplay(), error)) << error;
        const XErrorHandler ours = XSetErrorHandler(replaced ? SetAfterOurs : nullptr);
        if (!replaced) XSetErrorHandler(ours);
        EXPECT_NE(ours, HostsOwnHandler);
        ReleaseBackend();
        EXPECT_FALSE(IsBackendChosen());
        EXPECT_EQ(XSetErrorHandler(HostsOwnHandler), replaced ? SetAfterOurs : HostsOwnHandler);
    }
    XSetErrorHandler(before);
}
} // namespace
} // namespace Platform::Runloop
