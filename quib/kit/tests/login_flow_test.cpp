// The login flow in a toolkit window on the fake clock, against the web service's stand-in
// (helpers/web_api_server.py over TLS) through velmo::Login.
#include "quib/kit/tests/clock_window.h"
#include "quib/account.h"
#include "quib/kit/login_flow.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/tests/web_fixture.h"
#include "strova/core/convert.h"
#include "strova/glx/call_state.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "testing/captured_log.h"
#include "testing/patience.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace KitTest
{
namespace
{
using namespace Quib;
using WView = ArrayViewOfType<const wchar_t>;
using Weak = Strova::Detail::WeakReference<RAZ::Object>;

// The stand-in server's switches, reached without the web fixture's own set-up.
using Server = QuibTest::WebServer;

// Turns each byte into two lowercase digits, high half first, so 0x9e gives "9e". The loop
// variable is unsigned because a plain char of 0x80 or more could be negative and index before the
// digit table.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

// Packs text lines as a reply chunk under the key's hash. Each line is preceded by a two-byte
// length, low byte first: "Wrong password." becomes 0f 00 and its 15 characters. The high byte is
// fixed at zero, so a line may have at most 255 bytes.
std::string Messages(const std::string& key, std::initializer_list<std::string> lines)
{
    std::string bytes;
    for (const std::string& line : lines) bytes += std::string(1, char(line.size())) + '\0' + line;
    return Server::Chunk(Key(std::string_view(key)).value, bytes);
}

struct LoginFlowTest : ClockWindow
{
    // The server's suite set-up is forwarded by hand because this fixture derives from ClockWindow
    // and not from the web fixture.
    static void SetUpTestSuite() { Server::SetUpTestSuite(); }
    static void TearDownTestSuite() { Server::TearDownTestSuite(); }

    // The order matters: the base makes the toolkit world and the window first, the support path
    // is set before the library is acquired, and the server's address goes into that library's
    // settings last, once they exist.
    void SetUp() override
    {
        ClockWindow::SetUp();
        System::Detail::SetPath(System::kPathUserSupport,
                                ToWString(ArrayViewOfType<const char>(home.Native("support/").c_str())).GetView());
        Platform::Http::Settings settings;
        settings.extraCaFile = server.CaFile();
        // A stalled exchange is given up soon.
        settings.lowSpeedSeconds = 3;
        Platform::Http::SetSettings(settings);
        Platform::Http::SetBackend(&Platform::Http::GetCurlBackend());
        // Each test starts from an empty successful reply and a server that answers at once; tests
        // that need something else replace these afterwards.
        server.Answer(200, Server::Reply(0));
        server.Stall(false);
        library = Quib::Library::Acquire(QuibTest::kProductID, Quib::kMorvaine, L"Tessaline", Key("Standard"));
        server.UseServer(library->GetSettings());
        Quib::Detail::passwordWiped = {};
        // The web client answers on the application's clock, which an earlier test of the
        // process may have stopped with its library.
        if (!System::OSX::App::Acquire().IsClockRunning()) System::OSX::App::SetRefreshRate(25);
    }
    // Undoes SetUp from the top down. The wipe hook goes first because the tests' hooks capture
    // their local variables by reference, and these are gone by now. The overlay is discarded
    // while its window still exists, and the library is released after the window.
    void TearDown() override
    {
        Quib::Detail::passwordWiped = {};
        Quib::DiscardOverlay((*window)->GetForeground(), kOverlayID);
        ClockWindow::TearDown();
        library = Reference<Quib::Library>();
        Platform::Http::SetBackend(nullptr);
        Platform::Http::SetSettings(Platform::Http::Settings());
        server.Stall(false);
    }

    // Both clocks: the web client's (the application loop) and the toolkit's.
    void Pump()
    {
        // The web client takes its steps on the application loop and the wizard's pages move on
        // the desktop clock, so both advance. The sleep is real time, which the exchange with the
        // server needs because advancing a fake clock does not make the network any faster.
        Platform::Startup::GetFakes()->loop.Advance(25.0);
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Pumps both clocks until the predicate holds or the patience of StepUntil runs out. Callers
    // assert the result, since going on after a failure would read a page that has not come.
    template <class P> bool Await(P predicate)
    {
        return Testing::StepUntil([this] { Pump(); }, predicate);
    }
    // Every request of the web client has ended and taken its last step on the clock.
    static bool RequestsEnded()
    {
        // No client at all counts as ended, because then there is no request to wait for.
        velmo::Library* client = velmo::Library::Get();
        return !client || client->GetRequests().Empty();
    }

    // Opens the flow and returns its wizard once the opening animation has ended. The returned
    // reference is good only while the wizard lives; after closing it, ask WizardAlive, which goes
    // through the weak reference set here.
    Wizard& Open(bool showTerms, bool closeOnDone = true, const LoginFunction& login = &velmo::Login)
    {
        // The completion records whether the overlay was still open at the very moment of the
        // call, which lets a test check the order of closing and completion afterwards.
        ShowLoginOverlay(**window, [this] { done.push_back(OverlayOpen() ? "done, wizard open" : "done, wizard closing"); },
                         closeOnDone, NullStyle(), login, showTerms);
        Wizard& wizard = Current();
        weak = Weak(wizard);
        Settle();
        return wizard;
    }
    // The newest overlay is the last child of the window's foreground, and the wizard is its first
    // child. Neither cast is checked, so an overlay must be open when this is called.
    Wizard& Current() const
    {
        RAZ::Object& overlay = *static_cast<RAZ::Object*>((*window)->GetForeground().GetLastChild());
        return static_cast<Wizard&>(*overlay.GetFirstChild());
    }
    // Whether the wizard's overlay is there and not leaving (a leaving one gives up its id).
    bool OverlayOpen() const
    {
        for (RAZ::Core::Object* c = (*window)->GetForeground().GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->GetID() == kOverlayID) return true;
        return false;
    }
    // A weak reference whose target is gone yields the null object and not a null pointer, hence
    // the test with IsNull.
    bool WizardAlive() const { return !RAZ::Detail::IsNull(*weak); }

    // The footer's buttons are found by position, not by label, because their texts change from
    // page to page: the left one reads "Back" on one page and "Cancel" on another.
    static RAZ::Button& Right(Wizard& w) { return static_cast<RAZ::Button&>(*w.footer.GetLastChild()); }
    static RAZ::Button& Left(Wizard& w) { return static_cast<RAZ::Button&>(*w.footer.GetFirstChild()); }
    // The shown page's title; empty for a page that is no form (the busy page).
    static std::string Title(Wizard& w)
    {
        if (!w.GetContent().Is<RAZ::Form>()) return "";
        return Narrow(RAZ::GetText(*static_cast<RAZ::Form&>(w.GetContent()).header));
    }

    // Searches depth first, each child before its own children, and returns the first match or
    // null. The root itself is not compared.
    static RAZ::Object* Find(RAZ::Object& root, Key id)
    {
        for (RAZ::Core::Object* c = root.GetFirstChild(); c; c = c->GetNextSibling())
        {
            RAZ::Object& child = static_cast<RAZ::Object&>(*c);
            if (child.GetID() == id) return &child;
            if (RAZ::Object* found = Find(child, id)) return found;
        }
        return nullptr;
    }
    static RAZ::TextEdit& Field(Wizard& w, const char* id)
    {
        // The id must be on the shown page, as the result of Find is dereferenced unchecked. Look
        // the field up again after a page change: the ids "email" and "pwd" are used by several
        // pages, and an older reference still means the previous page's field.
        return static_cast<RAZ::TextEdit&>(*Find(w.GetContent(), Key(std::string_view(id))));
    }
    static std::string FieldText(Wizard& w, const char* id) { return Narrow(RAZ::GetText(Field(w, id).GetContent())); }
    // The first link-like button of the shown page.
    static RAZ::Object& Option(Wizard& w)
    {
        // Goes down one level per round, into the first child that is an option or has one below
        // it, until it stands on the option itself.
        for (RAZ::Object* o = &w.GetContent();;)
        {
            RAZ::Core::Object* c = o->GetFirstChild();
            while (c && !FindOption(static_cast<RAZ::Object&>(*c))) c = c->GetNextSibling();
            // With no option on the page the wizard itself is returned, so a click meant for the
            // option then lands on the wizard.
            if (!c) return w;
            o = static_cast<RAZ::Object*>(c);
            if (o->Is<WizardOption>()) return *o;
        }
    }
    // Unlike Find, this counts the object it is given as a match too, which lets the walk in
    // Option stop on a direct child.
    static bool FindOption(RAZ::Object& o)
    {
        if (o.Is<WizardOption>()) return true;
        for (RAZ::Core::Object* c = o.GetFirstChild(); c; c = c->GetNextSibling())
            if (FindOption(static_cast<RAZ::Object&>(*c))) return true;
        return false;
    }
    // Typing: the field's text replaced, then its change message.
    static void Type(Wizard& w, const char* id, const std::wstring& text)
    {
        // Writes the text straight into the field without going through focus or key handling. The
        // behaviour is told to update before the change message is emitted, and that message
        // stands in for the one real typing would cause, after which the tests read the state of
        // the Next button.
        RAZ::TextEdit& edit = Field(w, id);
        RAZ::SetText(edit.GetContent(), Array<wchar_t>(WView(text.data(), u32(text.size()))));
        RAZ::Detail::CallVoid(*edit.behaviour, Key("Update"));
        RAZ::Event::Emit(edit.GetContent(), RAZ::Keys::kTransaction, Data::Dynamic());
    }
    static void Return(Wizard& w, const char* id)
    {
        // Emits the message that completes the field's input, without needing the focus. The tests
        // that send a real Return key go through the desktop's focus instead.
        RAZ::Event::Emit(Field(w, id).GetContent(), Key("Complete"), Data::Dynamic());
    }
    // The texts of the shown page's paragraphs (a message box's lines).
    static std::vector<std::string> Lines(Wizard& w)
    {
        std::vector<std::string> lines;
        RAZ::Object& body = *static_cast<RAZ::Form&>(w.GetContent()).body;
        for (RAZ::Core::Object* c = body.GetFirstChild(); c; c = c->GetNextSibling())
            lines.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c))));
        return lines;
    }

    Testing::TempFolder home{"login-flow"};
    Server server;
    Reference<Quib::Library> library;
    // Watches the wizard last opened through Open without keeping it alive, so a test can see that
    // it has really gone.
    Weak weak;
    // Gets one entry per completion, so an empty list means that the flow never reported success.
    std::vector<std::string> done;
};


TEST_F(LoginFlowTest, TermsAgreeWaitsForTheEndOfTheTextOnceInAWindow)
{
    Wizard& wizard = Open(true);
    EXPECT_EQ(Title(wizard), "Cloud Services");
    EXPECT_EQ(Narrow(RAZ::GetText(Right(wizard))), "Agree");
    EXPECT_TRUE(Disabled(Right(wizard)));
    RAZ::ViewPort& viewport = *static_cast<RAZ::ViewPort*>(static_cast<RAZ::Form&>(wizard.GetContent()).body->GetFirstChild());
    // Several clock ticks pass before each look at the button, so that a state which changes on
    // the clock has had time to change.
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_TRUE(Disabled(Right(wizard))) << "not read yet";
    RAZ::ViewCoordinates& view = viewport.GetView();
    // The checks below need at least 2 points of scrolling; with less, the offset "end - 2" would
    // be negative and would say nothing about reading.
    ASSERT_GT(view.GetMaxRange().height, view.GetViewRange().height + 2) << "the window must make the text scroll";
    const float end = view.GetMaxRange().height - view.GetViewRange().height;
    // The offsets bracket the tolerance: 2 points before the end still counts as unread, half a
    // point before it counts as read. Moving the rule's limit outside this range breaks one of the
    // two checks.
    view.SetOffset(RAZ::Point(0, end - 2));
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_TRUE(Disabled(Right(wizard))) << "2 points short of the end";
    view.SetOffset(RAZ::Point(0, end - 0.5f));
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_FALSE(Disabled(Right(wizard)));
    EXPECT_TRUE(Right(wizard).CheckState(RAZ::Object::kSelected));

    // A second flow in the same window starts agreed.
    wizard.Close();
    Settle();
    // The first wizard must be gone before the second opens; otherwise the agreed state could come
    // from the old page and not from what is remembered beyond it.
    ASSERT_FALSE(WizardAlive());
    Wizard& again = Open(true);
    EXPECT_FALSE(Disabled(Right(again)));
    EXPECT_TRUE(Right(again).CheckState(RAZ::Object::kSelected));
    Click(Right(again));
    Settle();
    EXPECT_EQ(Title(again), "Please enter your account details");
}

TEST_F(LoginFlowTest, NextFollowsEachPagesRuleAndIsMarkedDefault)
{
    // One shape serves two pages. On the names page the same two field ids hold the first and the
    // last name, so there "email" and "password" mean those.
    struct Case
    {
        const wchar_t* email;
        const wchar_t* password;
        bool next;
    };
    // Each refused row breaks one part of the rule: a password of 3 characters where 4 are enough,
    // no dot after the at sign, nothing before the at sign, nothing after the dot, and a letter
    // outside ASCII.
    const Case login[] = {
        {L"a@b.c", L"abcd", true}, {L"a@b.c", L"abc", false}, {L"a@b", L"abcd", false},
        {L"@b.c", L"abcd", false}, {L"a@b.", L"abcd", false}, {L"\u00e4@b.c", L"abcd", false},
    };
    Wizard& wizard = Open(false);
    EXPECT_EQ(Title(wizard), "Please enter your account details");
    EXPECT_TRUE(Disabled(Right(wizard))) << "nothing typed";
    for (const Case& c : login)
    {
        Type(wizard, "email", c.email);
        Type(wizard, "pwd", c.password);
        EXPECT_EQ(!Disabled(Right(wizard)), c.next) << Narrow(Array<wchar_t>(WView(c.email, u32(wcslen(c.email)))))
                                                   << " / " << wcslen(c.password) << " bytes";
        // The default mark is checked for accepted rows, where the button can be pressed.
        if (c.next) { EXPECT_TRUE(Right(wizard).CheckState(RAZ::Object::kSelected)); }
    }

    // To the names: the account e-mail is taken over from the log-in page.
    Type(wizard, "email", L"new@b.c");
    // The table's last row left a refused address in the field, so a valid one was typed just
    // before this. It arrives filled in on the next page, whose button is therefore enabled
    // without typing.
    Click(Option(wizard));
    Settle();
    ASSERT_EQ(Title(wizard), "Create Account");
    EXPECT_EQ(FieldText(wizard, "email"), "new@b.c");
    ASSERT_FALSE(Disabled(Right(wizard)));
    Click(Right(wizard));
    Settle();
    ASSERT_EQ(Title(wizard), "Create Account");
    // Both steps of the account creation have the same title, so only the step text shows that the
    // page has changed.
    EXPECT_EQ(Narrow(RAZ::GetText(*static_cast<RAZ::Form&>(wizard.GetContent()).header, Key("step"))), "2/2");
    // A first name needs two letters and takes neither digits nor accented letters. The last name
    // may be empty, but a single letter is refused. The last row is an accepted one on purpose,
    // since its values are looked for again after going back and forth.
    const Case names[] = {
        {L"J", L"", false}, {L"J0", L"", false}, {L"J\u00e9", L"", false}, {L"Jo", L"D", false},
        {L"Jo", L"", true}, {L"Jo-Ann", L"Doe", true},
    };
    for (const Case& c : names)
    {
        Type(wizard, "email", c.email);
        Type(wizard, "pwd", c.password);
        EXPECT_EQ(!Disabled(Right(wizard)), c.next) << Narrow(Array<wchar_t>(WView(c.email, u32(wcslen(c.email))))) << " "
                                                   << Narrow(Array<wchar_t>(WView(c.password, u32(wcslen(c.password)))));
    }
    // Back to the e-mail page and on again: what was typed stays.
    Click(Left(wizard));
    Settle();
    EXPECT_EQ(FieldText(wizard, "email"), "new@b.c");
    // This leaves the e-mail page by Return, where the first pass used the button; both ways lead
    // to the names.
    Return(wizard, "email");
    Settle();
    EXPECT_EQ(FieldText(wizard, "email"), "Jo-Ann");
    EXPECT_EQ(FieldText(wizard, "pwd"), "Doe");
}

TEST_F(LoginFlowTest, ARightPressOnTheFlowsButtonsLeavesThePageShown)
{
    Wizard& wizard = Open(false);
    Type(wizard, "email", L"a@b.c");
    Type(wizard, "pwd", L"abcd");
    ASSERT_FALSE(Disabled(Right(wizard)));
    // Each case holds a function rather than a reference, so the button is looked up at the moment
    // it is pressed.
    struct Case
    {
        const char* button;
        RAZ::Object& (*find)(Wizard&);
    };
    const Case cases[] = {
        {"Back", [](Wizard& w) -> RAZ::Object& { return Left(w); }},
        {"Next", [](Wizard& w) -> RAZ::Object& { return Right(w); }},
        {"I don't have an account yet", [](Wizard& w) -> RAZ::Object& { return Option(w); }},
    };
    for (const Case& c : cases)
    {
        RightClick(c.find(wizard));
        Settle();
        EXPECT_EQ(Title(wizard), "Please enter your account details") << c.button;
    }
    // The fields hold a valid login, so a right press that did act on Next would have sent a
    // request.
    EXPECT_TRUE(RequestsEnded()) << "nothing was sent";

    Click(Option(wizard));
    Settle();
    ASSERT_EQ(Title(wizard), "Create Account");
    ASSERT_EQ(Narrow(RAZ::GetText(Left(wizard))), "Cancel");
    RightClick(Left(wizard));
    Settle();
    EXPECT_TRUE(OverlayOpen()) << "a right press on Cancel keeps the flow open";
    EXPECT_EQ(Title(wizard), "Create Account");
    // A left press on the same button does close the flow, which shows that the right press before
    // it was ignored and did not merely hit a dead button.
    Click(Left(wizard));
    Settle();
    EXPECT_FALSE(OverlayOpen());
}

TEST_F(LoginFlowTest, CheckNameStopsAtTheTerminator)
{
    // Strings with a zero inside are built with an explicit length, since a plain literal would be
    // cut at the zero. "Jo\0!" passes because the exclamation mark lies behind the terminator;
    // "J\0o" fails because just one letter stands before it.
    const std::pair<std::string, bool> cases[] = {{"Jo", true},  {"J", false},          {"-Jo-", true},
                                                  {"J0", false}, {"J\xC3\xA9", false},  {std::string("Jo\0!", 4), true},
                                                  {"", false},   {std::string("J\0o", 3), false}};
    // Failures print the text as hex because some cases hold bytes that do not print.
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(CheckName(Array<char>(ArrayViewOfType<const char>(text.data(), u32(text.size())))), ok) << Hex(text);
}

TEST_F(LoginFlowTest, ReturnSubmitsTheLoginChunkAndAFailureShowsTheServersLines)
{
    Testing::CapturedLog log;
    std::vector<std::string> stored, copy;
    // The hook gets views of the wiped buffers, so their bytes are copied at once. Assigning a
    // single element keeps the latest call's content and also lets the size tell whether the hook
    // ran at all.
    Quib::Detail::passwordWiped = [&](ArrayViewOfType<const char> s, ArrayViewOfType<const char> c) {
        stored.assign(1, std::string(s.GetData(), s.GetSize()));
        copy.assign(1, std::string(c.GetData(), c.GetSize()));
    };
    server.Answer(200, Server::Reply(0, Messages("Error", {"Wrong password.", "Try again."}), 1));
    Wizard& wizard = Open(false);
    Type(wizard, "email", L"me@x.io");
    Type(wizard, "pwd", L"s3cret!");
    Return(wizard, "pwd");
    Settle();
    // The busy page comes up as soon as the login is sent. Both footer buttons are disabled on it,
    // so the footer offers no way to send a second request or leave.
    EXPECT_EQ(Narrow(RAZ::GetText(*Find(wizard.GetContent(), Key("Progress")))), "Please wait...");
    EXPECT_TRUE(Disabled(Left(wizard)));
    EXPECT_TRUE(Disabled(Right(wizard)));
    ASSERT_EQ(stored.size(), 1u) << "wiped once the login function was called";
    // The wiped text keeps its length: 7 characters of "s3cret!" are now 7 zero bytes. An empty
    // string would fail here, because it would not show that the bytes were overwritten.
    EXPECT_EQ(stored[0], std::string(7, '\0'));
    EXPECT_EQ(copy[0], std::string(7, '\0'));

    ASSERT_TRUE(Await([&] { return Title(wizard) == "Error"; }));
    const std::string body = server.LastBody();
    // The chunk's key is compared byte by byte as it stands in the body, at offsets 22 to 25.
    EXPECT_EQ(Hex(body.substr(22, 4)), "9ee89c0d") << "the key of \"Login\"";
    EXPECT_NE(body.find("me@x.io"), std::string::npos);
    EXPECT_NE(body.find("s3cret!"), std::string::npos);
    EXPECT_EQ(Lines(wizard), (std::vector<std::string>{"Wrong password.", "Try again."}));
    EXPECT_TRUE(Disabled(Right(wizard)));
    // Back from the error page leads to the login again, with the e-mail kept and the password
    // empty, as its text was wiped when it was sent.
    Click(Left(wizard));
    Settle();
    EXPECT_EQ(Title(wizard), "Please enter your account details");
    EXPECT_EQ(FieldText(wizard, "email"), "me@x.io");
    EXPECT_EQ(FieldText(wizard, "pwd"), "");
    // No log line may show the password; the search leaves out its last character, so a slightly
    // shortened copy is found as well.
    for (const std::string& line : log.GetLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

    // The e-mail is kept for the next wizard, which is prefilled with it.
    EXPECT_EQ(std::string(RetrieveUserEmail().GetData(), RetrieveUserEmail().GetSize()), std::string("me@x.io\0", 8));
    wizard.Close();
    Settle();
    Wizard& next = Open(false);
    EXPECT_EQ(FieldText(next, "email"), "me@x.io");
}

// Typed key by key into the masked field and sent through velmo::Login: once the login page
// has closed, no byte of the password is left in the field's text or its undo history, in the
// login function's form (the trimmed copies and the packed form) or in the request's body.
TEST_F(LoginFlowTest, NoByteOfThePasswordOutlivesTheLoginPage)
{
    Testing::CapturedLog log;
    const std::string password = "s3cret!";
    // Takes a pointer to any element type, because it is used on the field's wide characters as
    // well as on plain bytes.
    auto zeroed = [](const auto* bytes, u32 count)
    {
        for (u32 i = 0; i < count; ++i)
            if (bytes[i] != 0) return false;
        return true;
    };
    std::vector<std::string> stored, formCopies;
    Quib::Detail::passwordWiped = [&](ArrayViewOfType<const char> s, ArrayViewOfType<const char> c) {
        stored = {std::string(s.GetData(), s.GetSize()), std::string(c.GetData(), c.GetSize())};
    };
    // A second hook, called by the login function when it wipes its own form. As above, the views
    // are copied at once, before their buffers can go.
    velmo::Detail::loginFormWiped = [&](ArrayViewOfType<const u8> p, ArrayViewOfType<const u8> form) {
        formCopies = {std::string(reinterpret_cast<const char*>(p.GetData()), p.GetSize()),
                      std::string(reinterpret_cast<const char*>(form.GetData()), form.GetSize())};
    };
    // Holds the request beyond the end of the wizard's use of it, so that its body can still be
    // read after the exchange. It is declared before the wizard is opened because the login
    // function below writes to it.
    Reference<velmo::Detail::HttpRequest> request;
    const LoginFunction login = [&](const Array<char>& email, const Array<char>& typed, const FnOfType<void()>& ok,
                                    const FnOfType<void(const LoginMessages&)>& fail) {
        request = velmo::Login(email, typed, ok, fail);
        return Reference<Strova::Object>(request.Get());
    };
    server.Answer(200, Server::Reply(0, Messages("Error", {"Wrong password."}), 1));
    Wizard& wizard = Open(false, true, login);
    Type(wizard, "email", L"me@x.io");
    // This reference keeps the field alive after its page has closed. Without it, the text and
    // history looked at below would belong to a destroyed object.
    Reference<RAZ::TextEdit> field(&Field(wizard, "pwd"));
    field->Focus();
    // The blanks around the password make the typed text 9 characters and the sent one 7, so the
    // wizard's field and the form's trimmed copy can be told apart by their lengths.
    for (char c : " " + password + " ")
    {
        // The focus is asked for at every key, as a window would do. The key code is the same for
        // all of them; the text comes from the character that follows.
        RAZ::Object& focus = RAZ::Core::desktop->GetFocus();
        focus.OnKeyPress(System::kKeyA, false);
        focus.OnCharacter(static_cast<wchar_t>(c));
    }
    const Array<wchar_t>& text = RAZ::GetText(field->GetContent());
    ASSERT_EQ(Narrow(text), " " + password + " ");
    Data::History& history = RAZ::Detail::GetTextEditHistory(*field->behaviour);
    EXPECT_EQ(history.GetNumItem(), 0) << "a masked field records no undo step";
    RAZ::Core::desktop->GetFocus().OnKeyPress(System::kKeyReturn, false);
    ASSERT_TRUE(Await([&] { return Title(wizard) == "Error"; }));
    // The error page may show while the login page is still leaving, so the test waits until the
    // field has left the window before it judges what remains.
    ASSERT_TRUE(Await([&] { return !field->HasWindow(); })) << "the login page closed";
    EXPECT_NE(server.LastBody().find(password), std::string::npos) << "the password was sent, trimmed";

    EXPECT_EQ(Narrow(text), "");
    // Checks the whole capacity and not just the length: a text that was merely shortened would
    // look empty while its characters stayed in the buffer.
    EXPECT_TRUE(zeroed(text.GetData(), text.GetCapacity())) << "the field's text buffer";
    EXPECT_EQ(history.GetNumItem(), 0);
    EXPECT_EQ(history.GetByteSize(), 0u);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], std::string(password.size() + 2, '\0')) << "the wizard's field";
    ASSERT_EQ(formCopies.size(), 2u) << "the login function wiped its form";
    EXPECT_EQ(formCopies[0], std::string(password.size(), '\0')) << "the form's trimmed copy";
    EXPECT_FALSE(formCopies[1].empty());
    EXPECT_TRUE(zeroed(formCopies[1].data(), u32(formCopies[1].size()))) << "the packed form";
    const ArrayViewOfType<const u8> body = velmo::Detail::GetBodyForTesting(*request);
    // The body must still have its size, or the check for zeros that follows would pass on an
    // empty buffer.
    EXPECT_GT(body.GetSize(), password.size());
    EXPECT_TRUE(zeroed(body.GetData(), body.GetSize())) << "the sent body";
    for (const std::string& line : log.GetLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    // TearDown clears the password hook but not this one, which captures a variable of this test.
    velmo::Detail::loginFormWiped = {};
}

TEST_F(LoginFlowTest, SuccessClosesTheWizardBeforeTheCompletionOrLeavesTheWaitShown)
{
    for (const bool closeOnDone : {true, false})
    {
        // The fixture is shared by both rounds of the loop, so the first round's completion must
        // not satisfy the second round's wait.
        done.clear();
        server.Answer(200, Server::Reply(0, Server::Chunk(0, std::string("\x01\x00\x00\x00\x02\x03", 6)), 1));
        Wizard& wizard = Open(false, closeOnDone);
        Type(wizard, "email", L"me@x.io");
        Type(wizard, "pwd", L"good pass");
        Click(Right(wizard));
        ASSERT_TRUE(Await([&] { return !done.empty(); })) << closeOnDone;
        // With closeOnDone the overlay had already given up its id when the completion ran, so the
        // callback may open another overlay with that id. Without it, the wizard is still there
        // during the call.
        EXPECT_EQ(done, std::vector<std::string>{closeOnDone ? "done, wizard closing" : "done, wizard open"});
        Settle();
        EXPECT_EQ(WizardAlive(), !closeOnDone);
        // In the first round the wizard is gone by now, so its reference must not be used any
        // further.
        if (closeOnDone) continue;
        EXPECT_NE(Find(wizard.GetContent(), Key("Progress")), nullptr) << "still waiting";
        // With closeOnDone false, closing the wizard is the caller's job.
        wizard.Close();
        Settle();
    }
    EXPECT_EQ(velmo::GetUserID(), 1u);
}

TEST_F(LoginFlowTest, AnAccountCreationShowsSuccessAndLeadsToTheLogin)
{
    server.Answer(200, Server::Reply(0, Messages("CreateAccount", {"Account created.", "Check your mail."}), 1));
    Wizard& wizard = Open(false);
    Type(wizard, "email", L"old@x.io");
    Click(Option(wizard));
    Settle();
    // The page opens with the login page's address in the field, and this replaces it. The two
    // addresses differ so that the end of the test can tell which page kept which.
    Type(wizard, "email", L"new@x.io");
    Return(wizard, "email");
    Settle();
    Type(wizard, "email", L"Jo");
    Type(wizard, "pwd", L"Doe");
    Return(wizard, "pwd");
    Settle();
    // The terms of the user account come between the names and the request, and here the button is
    // enabled from the start.
    EXPECT_EQ(Title(wizard), "User Account");
    EXPECT_FALSE(Disabled(Right(wizard)));
    Click(Right(wizard));
    ASSERT_TRUE(Await([&] { return Title(wizard) == "Success"; }));
    const std::string body = server.LastBody();
    EXPECT_NE(body.find(std::string("\x08\x00new@x.io\x02\x00Jo\x03\x00" "Doe", 17)), std::string::npos);
    EXPECT_EQ(Lines(wizard), (std::vector<std::string>{"Account created.", "Check your mail."}));
    EXPECT_TRUE(Disabled(Left(wizard)));
    EXPECT_TRUE(Right(wizard).CheckState(RAZ::Object::kSelected));
    Click(Right(wizard));
    Settle();
    EXPECT_EQ(Title(wizard), "Please enter your account details");
    EXPECT_EQ(FieldText(wizard, "email"), "old@x.io") << "what was typed there stays";
    // The stored address is the one the account was created with, although the login page still
    // shows the one typed there.
    EXPECT_EQ(std::string(RetrieveUserEmail().GetData()), "new@x.io");
}

TEST_F(LoginFlowTest, ABackdropClickWhileTheServerStallsEndsTheFlowAndLateAnswersReachNothing)
{
    server.Stall(true);
    Wizard& wizard = Open(false);
    Type(wizard, "email", L"me@x.io");
    Type(wizard, "pwd", L"abcd");
    Click(Right(wizard));
    // The press must come while the exchange is under way, so the test first waits until the
    // server has seen the request.
    ASSERT_TRUE(Await([&] { return server.RequestCount() > 0; }));
    // The press goes to the overlay itself, the wizard's parent, and so does not pass through the
    // wizard.
    Click(*static_cast<RAZ::Object*>((*window)->GetForeground().GetLastChild()));
    Settle();
    EXPECT_FALSE(WizardAlive()) << "the backdrop press closed it, and with it the request";
    server.Stall(false);
    // The stalled exchange ends at the stall limit and its request takes its last step on the
    // clock: only then could a late answer have come.
    EXPECT_TRUE(Await(RequestsEnded)) << "the request never ended";
    Settle();
    EXPECT_TRUE(done.empty());
    EXPECT_EQ((*window)->GetForeground().GetNumChildren(), 0u) << "a late answer showed a page";

    // Whoever else keeps the callbacks, they no longer reach the wizard.
    FnOfType<void()> success;
    FnOfType<void(const LoginMessages&)> failure;
    Reference<Strova::Object> request(new (*Strova::Detail::kStandardAllocator) Strova::Object());
    // This login function sends nothing and just keeps copies of both callbacks. The test can then
    // call them after the wizard has gone, at a moment a real exchange could not be made to hit
    // reliably.
    Wizard& second = Open(false, true,
                          [&](const Array<char>&, const Array<char>&, const FnOfType<void()>& ok,
                              const FnOfType<void(const LoginMessages&)>& fail) {
                              success = ok;
                              failure = fail;
                              return request;
                          });
    Type(second, "email", L"me@x.io");
    Type(second, "pwd", L"abcd");
    Click(Right(second));
    Settle();
    Click(*static_cast<RAZ::Object*>((*window)->GetForeground().GetLastChild()));
    Settle();
    ASSERT_FALSE(WizardAlive());
    LoginMessages lines;
    lines.Push(Array<char>(ArrayViewOfType<const char>("late", 4)));
    // Both outcomes are tried on the closed flow: the failure would show an error page, the
    // success would add an entry to the completions.
    failure(lines);
    success();
    Settle();
    EXPECT_TRUE(done.empty());
    EXPECT_EQ((*window)->GetForeground().GetNumChildren(), 0u) << "no page was shown anywhere";
}

TEST_F(LoginFlowTest, WithoutAServerNothingIsSentAndTheErrorSaysNoConnection)
{
    // Compared with the count at the end, so requests from before do not matter.
    const unsigned before = server.RequestCount();
    Quib::Detail::StoreTextSetting(library->GetSettings(), velmo::Detail::kServerSetting, "");
    Wizard& wizard = Open(false);
    Type(wizard, "email", L"me@x.io");
    Type(wizard, "pwd", L"abcd");
    Click(Right(wizard));
    // The error arrives through the same failure path as a server's answer, so the clocks have to
    // be pumped for it.
    ASSERT_TRUE(Await([&] { return Title(wizard) == "Error"; }));
    EXPECT_EQ(Lines(wizard), std::vector<std::string>{"No Connection"});
    // Once its request has taken its last step, nothing could send it any more.
    EXPECT_TRUE(Await(RequestsEnded));
    EXPECT_EQ(server.RequestCount(), before);
}

TEST_F(LoginFlowTest, TermsAreScrambledInTheProgramAndShowOneParagraphPerLineWithoutTags)
{
    for (const Resources::Item* item : {&CloudServicesTerms, &UserAccountTerms})
    {
        EXPECT_NE(item->scrambleKey, 0u);
        const Array<u8> plain = Resources::Extract(*item);
        const std::string text(reinterpret_cast<const char*>(plain.GetData()), plain.GetSize());
        // The stored bytes must not contain a word that the extracted text does contain. The
        // second check gives the first its meaning, since a word missing from both would prove
        // nothing.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(item->data), item->size).find("Agree"), std::string::npos);
        EXPECT_NE(text.find("Agree"), std::string::npos);
    }
    // The paragraphs: non-empty lines after the title, each without a leading "[...]".
    const Array<u8> plain = Resources::Extract(CloudServicesTerms);
    std::vector<std::string> expected;
    std::string title;
    {
        std::string text(reinterpret_cast<const char*>(plain.GetData()), plain.GetSize()), line;
        size_t at = 0;
        bool first = true;
        // The condition includes the text's size so that a last line without a line feed is taken
        // too. For "T\n\n[1]a", 7 characters long, the title is T, the empty line is skipped,
        // "[1]a" gives "a", and the position becomes 8, which ends the loop.
        while (at <= text.size())
        {
            const size_t end = std::min(text.find('\n', at), text.size());
            line = text.substr(at, end - at);
            at = end + 1;
            if (first) title = line, first = false;
            else if (!line.empty())
            {
                // A tag is cut only when the line starts with a bracket that is closed later;
                // brackets further inside a line stay.
                if (line[0] == '[' && line.find(']') != std::string::npos) line = line.substr(line.find(']') + 1);
                expected.push_back(line);
            }
        }
    }
    const std::string text(reinterpret_cast<const char*>(plain.GetData()), plain.GetSize());
    // These two checks make sure that the terms contain both special cases, or the comparison at
    // the end would not exercise them.
    ASSERT_NE(text.find("\n\n"), std::string::npos) << "the text has empty lines";
    ASSERT_NE(text.find("\n[1]"), std::string::npos) << "and tagged ones";
    Wizard& wizard = Open(true);
    EXPECT_EQ(Title(wizard), title);
    RAZ::ViewPort& viewport = *static_cast<RAZ::ViewPort*>(static_cast<RAZ::Form&>(wizard.GetContent()).body->GetFirstChild());
    std::vector<std::string> shown;
    for (RAZ::Core::Object* c = viewport.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        shown.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c))));
        // Styles are compared by address: each paragraph must use the kit's own sheet entry and
        // not a copy that looks the same.
        EXPECT_EQ(&static_cast<RAZ::Object&>(*c).GetStyle(), &graphics[Graphics::kParagraph]);
    }
    EXPECT_EQ(shown, expected);
}

TEST_F(LoginFlowTest, KeysTypedIntoTheFocusedFieldsDriveNextAndReturnSubmits)
{
    // Key by key through the focused field, as the window delivers them: press, then character.
    auto typeKeys = [&](const std::wstring& text) {
        for (wchar_t c : text)
        {
            RAZ::Object& focus = RAZ::Core::desktop->GetFocus();
            focus.OnKeyPress(System::kKeyA, false);
            focus.OnCharacter(c);
        }
    };
    Wizard& wizard = Open(false);
    typeKeys(L"me@x.io");
    EXPECT_EQ(FieldText(wizard, "email"), "me@x.io") << "the empty e-mail field has the focus";
    // Focus is moved by hand here, as the typed keys go to whichever object holds it.
    Field(wizard, "pwd").Focus();
    // Three characters are one short of the password rule, and the fourth enables the button. The
    // state thus follows each single key, not just a text replaced as a whole.
    typeKeys(L"abc");
    EXPECT_TRUE(Disabled(Right(wizard)));
    typeKeys(L"d");
    EXPECT_FALSE(Disabled(Right(wizard)));
    // The count is taken right before Return, so the wait below can only be met by a request sent
    // after that key.
    const unsigned before = server.RequestCount();
    RAZ::Core::desktop->GetFocus().OnKeyPress(System::kKeyReturn, false);
    ASSERT_TRUE(Await([&] { return server.RequestCount() > before; }));
    const std::string body = server.LastBody();
    EXPECT_NE(body.find("me@x.io"), std::string::npos);
    EXPECT_NE(body.find("abcd"), std::string::npos);
}
} // namespace
} // namespace KitTest
