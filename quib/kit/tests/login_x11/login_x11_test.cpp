// The login flow in a window drawn by the GLX renderer on Mesa under a private X server, typed
// into with xdotool, against the web service's stand-in. A program of its own: the kit's
// singleton keeps the first toolkit library of the process.
#include "quib/account.h"
#include "quib/kit/login_flow.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "quib/tests/web_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/focus.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

namespace KitLoginX11
{
using namespace RazTest;

// Being a fixture itself, the web server can be held as a plain member by LoginX11Test, which
// already derives from MesaFixture. The using declarations make the inherited names public here,
// so the other fixture can call them.
struct Server : QuibTest::WebFixture
{
    // The test framework leaves the body pure virtual, so without this empty override no Server
    // object could be created.
    void TestBody() override {}
    using WebFixture::CaFile;
    using WebFixture::LastBody;
    using WebFixture::Reply;
    using WebFixture::Chunk;
    using WebFixture::RequestCount;
    using WebFixture::SetUpTestSuite;
    using WebFixture::TearDownTestSuite;
    using WebFixture::UseServer;
    using WebFixture::Answer;
};

// The text of the field with the object ID, found depth first.
RAZ::TextEdit* FindField(RAZ::Object& root, Key id)
{
    for (Core::Object* c = root.GetFirstChild(); c; c = c->GetNextSibling())
    {
        RAZ::Object& child = static_cast<RAZ::Object&>(*c);
        // The ID alone does not settle it: an object with the same ID that is no TextEdit is
        // passed over, and its children are still searched. The root itself is not tested.
        if (child.GetID() == id && child.Is<RAZ::TextEdit>()) return static_cast<RAZ::TextEdit*>(&child);
        if (RAZ::TextEdit* found = FindField(child, id)) return found;
    }
    return nullptr;
}

// Walks the tree in the same order as FindField. The result is empty both for an empty field and
// for a missing one, so a wait on some text just goes on polling in either case.
std::string FieldText(RAZ::Object& root, Key id)
{
    for (Core::Object* c = root.GetFirstChild(); c; c = c->GetNextSibling())
    {
        RAZ::Object& child = static_cast<RAZ::Object&>(*c);
        if (child.GetID() == id && child.Is<RAZ::TextEdit>())
        {
            std::string text;
            // Each wide character is cut to one char, which is exact for the ASCII the tests type
            // and makes size() count characters.
            for (wchar_t w : RAZ::GetText(static_cast<RAZ::TextEdit&>(child).GetContent())) text += char(w);
            return text;
        }
        const std::string found = FieldText(child, id);
        // An empty result may mean that the ID was not in this subtree, so the search moves on to
        // the next sibling.
        if (!found.empty()) return found;
    }
    return "";
}

class LoginX11Test : public MesaFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The web server's suite set-up runs inside the Mesa one: second here, first to go in
        // TearDownTestSuite.
        MesaFixture::SetUpTestSuite();
        Server::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        Server::TearDownTestSuite();
        MesaFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        // The server's switches come with the web fixture, whose application set-up put every
        // interface on its fake: back to the real backends before the X ones are chosen.
        std::string error;
        Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
        SetUpInteractive();
        // A fatal failure in a called function returns only from that function, so it has to be
        // checked for here before the rest relies on the window system.
        if (HasFatalFailure()) return;
        {
            File::FileSystem::Lock lock(*files);
            File::CreateResourceLocator()->Attach(lock, false);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        // User files go under this test's own temporary folder. The path is set before the library
        // is acquired.
        System::Detail::SetPath(System::kPathUserSupport,
                                ToWString(ArrayViewOfType<const char>(home.Native("support/").c_str())).GetView());
        Platform::Http::Settings settings;
        // The test server's CA file is passed on so that curl can verify its certificate.
        settings.extraCaFile = server.CaFile();
        Platform::Http::SetSettings(settings);
        Platform::Http::SetBackend(&Platform::Http::GetCurlBackend());
        library = Quib::Library::Acquire(QuibTest::kProductID, Quib::kMorvaine, L"Tessaline", Key("Standard"));
        // The library has to exist first, as it is its settings that are pointed at the test
        // server.
        server.UseServer(library->GetSettings());
    }
    void TearDown() override
    {
        // Undoes SetUp from the top: the windows go first, then the library, and only then the
        // HTTP backend and settings they may use.
        CloseShown();
        library = Reference<Quib::Library>();
        Platform::Http::SetBackend(nullptr);
        Platform::Http::SetSettings(Platform::Http::Settings());
        // The processor is static and outlives the test, so it is reset to keep input state from
        // reaching the next one.
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // X events, the loop's timers (the application's clock, which the web client answers on)
    // and a toolkit tick with its frame.
    void Step()
    {
        Pump();
        Platform::Runloop::Loop& loop = Platform::Runloop::GetMainLoop();
        // The timer is what ends Run: it stops the loop 5 units after now. The lambda captures
        // nothing, so the loop reaches it through the user pointer.
        loop.AddTimer(loop.Now() + 5, 0, [](Platform::Runloop::TimerId, void* l) { static_cast<Platform::Runloop::Loop*>(l)->Stop(); }, &loop);
        loop.Run();
        Core::desktop->OnClock(nullptr);
    }
    // Steps before each look at the condition, so the condition is judged on the state after the
    // latest events and tick.
    bool Until(const std::function<bool()>& done)
    {
        return Wait([&] {
            Step();
            return done();
        });
    }

    // Members are destroyed in reverse order, so the folder outlasts the server and the library
    // reference.
    Testing::TempFolder home{"login-x11"};
    Server server;
    Reference<Quib::Library> library;
};

TEST_F(LoginX11Test, TypedWithXdotoolNextFollowsThePasswordAndReturnSendsTheLogin)
{
    OpenShown(640, 480);
    if (HasFatalFailure()) return;
    Quib::Graphics::Aquire();
    // The length of 6 is needed because the bytes contain zeros: built from the bare literal, the
    // string would end after its first byte. The answer is set before the overlay opens, ahead of
    // any request.
    server.Answer(200, Server::Reply(0, Server::Chunk(0, std::string("\x05\x00\x00\x00\x01\x02", 6)), 1));
    bool finished = false;
    Quib::ShowLoginOverlay(*window, [&] { finished = true; }, true, *Strova::Detail::NullInstance<RAZ::Style>::instance,
                           &velmo::Login, false);
    // The overlay is reached by position: last child of the foreground, then the wizard as its
    // first child and Next as the last child of the footer. The casts are unchecked, so a change
    // in that layout must be followed here.
    RAZ::Object& overlay = *static_cast<RAZ::Object*>(window->GetForeground().GetLastChild());
    Quib::Wizard& wizard = static_cast<Quib::Wizard&>(*overlay.GetFirstChild());
    // Lets the end of the test see that the wizard is gone, when the plain references to it can no
    // longer be used.
    Strova::Detail::WeakReference<RAZ::Object> weak(wizard);
    RAZ::Button& next = static_cast<RAZ::Button&>(*wizard.footer.GetLastChild());
    for (int i = 0; i < 20; ++i) Step();
    ASSERT_TRUE(next.CheckState(RAZ::Object::kDisabled));

    const std::string id = std::to_string(static_cast<System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle());
    // A click into a field gives it the keyboard.
    auto clickInto = [&](const char* name) {
        // The assertions in this lambda leave only the lambda, hence the HasFatalFailure check
        // after each call.
        RAZ::TextEdit* field = FindField(wizard.GetContent(), Key(std::string_view(name)));
        ASSERT_NE(field, nullptr);
        // Aims at the centre: a field at x 100 and 200 wide is clicked at x 200.
        const RAZ::Rect at = RAZ::GetAbsRect(*field);
        Do({"mousemove", "--window", id, std::to_string(int(at.origin.x + at.size.width / 2)),
            std::to_string(int(at.origin.y + at.size.height / 2)), "click", "1"});
        // The keyboard focus lands on the field's content object, not on the field itself.
        ASSERT_TRUE(Until([&] { return &Core::desktop->GetFocus() == &field->GetContent(); })) << name;
    };
    clickInto("email");
    if (HasFatalFailure()) return;
    Do({"type", "--window", id, "me@x.io"});
    ASSERT_TRUE(Until([&] { return FieldText(wizard.GetContent(), Key("email")) == "me@x.io"; }))
        << FieldText(wizard.GetContent(), Key("email"));
    clickInto("pwd");
    if (HasFatalFailure()) return;
    Do({"type", "--window", id, "abc"});
    // The three bytes are in the field, and a frame has passed over them.
    ASSERT_TRUE(Until([&] { return FieldText(wizard.GetContent(), Key("pwd")).size() == 3; }));
    // Until returns as soon as the text is there; one more step gives Next the chance to change,
    // so that finding it still disabled means something.
    Step();
    EXPECT_TRUE(next.CheckState(RAZ::Object::kDisabled)) << "three bytes of password";
    // The fourth character, making "abcd", is what enables Next.
    Do({"type", "--window", id, "d"});
    ASSERT_TRUE(Until([&] { return !next.CheckState(RAZ::Object::kDisabled); }))
        << "four bytes: " << FieldText(wizard.GetContent(), Key("email")) << " / "
        << FieldText(wizard.GetContent(), Key("pwd")).size();
    // Return is sent with no click on Next, so the button must already be the selected one.
    EXPECT_TRUE(next.CheckState(RAZ::Object::kSelected));
    // Counted just before Return, so that earlier requests cannot satisfy the comparison below.
    const unsigned before = server.RequestCount();
    Do({"key", "--window", id, "Return"});
    ASSERT_TRUE(Until([&] { return finished; }));
    EXPECT_GT(server.RequestCount(), before);
    const std::string body = server.LastBody();
    EXPECT_NE(body.find("me@x.io"), std::string::npos);
    EXPECT_NE(body.find("abcd"), std::string::npos);
    EXPECT_TRUE(Until([&] { return RAZ::Detail::IsNull(*weak); })) << "closed before the completion";
}
} // namespace KitLoginX11

namespace KitLoginX11
{
// A press on a part of the wizard that takes no keys (a greyed button, the footer's empty
// middle) leaves the keyboard with the field the user was typing into.
TEST_F(LoginX11Test, APressOnAGreyedButtonOrEmptyFooterKeepsTheTypingInTheField)
{
    OpenShown(640, 480);
    if (HasFatalFailure()) return;
    Quib::Graphics::Aquire();
    Quib::ShowLoginOverlay(*window, [] {}, true, *Strova::Detail::NullInstance<RAZ::Style>::instance, &velmo::Login,
                           false);
    RAZ::Object& overlay = *static_cast<RAZ::Object*>(window->GetForeground().GetLastChild());
    Quib::Wizard& wizard = static_cast<Quib::Wizard&>(*overlay.GetFirstChild());
    RAZ::Button& next = static_cast<RAZ::Button&>(*wizard.footer.GetLastChild());
    for (int i = 0; i < 20; ++i) Step();
    ASSERT_TRUE(next.CheckState(RAZ::Object::kDisabled));
    RAZ::TextEdit* field = FindField(wizard.GetContent(), Key("email"));
    ASSERT_NE(field, nullptr);

    int focusChanges = 0;
    // Declared after the count it writes to, and so destroyed before it.
    SignalListener<RAZ::Object&> counter;
    counter = FnOfType<void(RAZ::Object&)>([&](RAZ::Object&) { ++focusChanges; });
    Core::desktop->ConnectOnFocus(counter);
    const std::string id = std::to_string(static_cast<System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle());
    auto clickAt = [&](const RAZ::Point& p) {
        const int before = focusChanges;
        Do({"mousemove", "--window", id, std::to_string(int(p.x)), std::to_string(int(p.y)), "click", "1"});
        // Waits for a focus signal, even though the focus must end up where it was, and for the
        // processor's state to return to 0. Only then is the click done with and the focus worth
        // checking.
        ASSERT_TRUE(Until([&] { return focusChanges > before && Core::Window::Processor::self.state == 0; }));
    };
    auto centre = [](const RAZ::Object& o) {
        const RAZ::Rect r = RAZ::GetAbsRect(o);
        return RAZ::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    };
    // No click has been made yet: the loop below depends on the field holding the keyboard from
    // the start.
    ASSERT_EQ(&Core::desktop->GetFocus(), &field->GetContent()) << "the empty e-mail field takes the keyboard";
    std::string typed;
    const RAZ::Rect footer = RAZ::GetAbsRect(wizard.footer);
    struct Spot
    {
        const char* name;
        RAZ::Point at;
    } spots[] = {
        {"the greyed Next", centre(next)},
        {"the footer's middle", RAZ::Point(footer.origin.x + footer.size.width / 2, footer.origin.y + footer.size.height / 2)},
    };
    for (const Spot& s : spots)
    {
        clickAt(s.at);
        if (HasFatalFailure()) return;
        EXPECT_EQ(&Core::desktop->GetFocus(), &field->GetContent()) << s.name;
        // The text builds up over the spots, "ab" after the first and "abab" after the second, so
        // the exact comparison shows up keys that were lost or went elsewhere.
        typed += "ab";
        Do({"type", "--window", id, "ab"});
        EXPECT_TRUE(Until([&] { return FieldText(wizard.GetContent(), Key("email")) == typed; }))
            << s.name << ": " << FieldText(wizard.GetContent(), Key("email"));
    }
    // The field now holds "abab" and no password was typed, so Next must still be disabled.
    EXPECT_TRUE(next.CheckState(RAZ::Object::kDisabled));
}
} // namespace KitLoginX11
