/*
 * Walks a wizard through the service terms, the log-in, a two-step sign-up and the submit, with
 * page functions that build one page and bind its buttons to the next. Typed text is copied out of
 * the editors into strings held by the wizard, and GetNextPage judges those strings, so the Next
 * button and the completing key follow the same rule. Submitting starts a request, keeps it in the
 * wizard and shows a progress page until a callback replaces it with a message box or ends the
 * flow. The callbacks hold the wizard weakly, because it can close while a request or a timer is
 * pending.
 */
#include "quib/kit/login_flow.h"

#include "quib/account.h"
#include "quib/kit/notifications.h"
#include "quib/kit/presses.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/call_state.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <cstring>

namespace Quib
{
namespace Detail
{
FnOfType<void(ArrayViewOfType<const char>, ArrayViewOfType<const char>)> passwordWiped;
}

namespace
{
using WView = ArrayViewOfType<const wchar_t>;
using Weak = Strova::Detail::WeakReference<RAZ::Object>;
using Messages = LoginMessages;
using Done = FnOfType<void()>;
using Text = ObjectOf<Array<char>>;

// The two editor IDs stand for field 0 and field 1 of a page, whatever the page asks for: the
// second sign-up page gives them to the first and last name so that StoreInput can serve it
// unchanged.
constexpr Key kEmailID{"email"};
constexpr Key kPasswordID{"pwd"};
// Kept on the window's foreground object, not on the wizard, so a later wizard in the same window
// still finds the terms read.
constexpr Key kReadFlag{"read"};
constexpr Key kCloseFlag{"Quib::Flow::close"};

// Keeps the size, so that a caller can still look at the wiped bytes. The size test is there
// because memset needs a valid pointer even for a length of zero.
void Zero(Array<char>& text)
{
    if (text.GetSize()) std::memset(text.GetData(), 0, text.GetSize());
}

// Every byte to zero, then empty: the buffer may be freed or reused afterwards.
void WipeText(Array<char>& text)
{
    Zero(text);
    text.Clear();
}

// A typed text that wipes its bytes when it goes, whatever page or field it holds.
class InputText : public Text
{
public:
    // GetString stores this object under the type Text, and the virtual destructor still does the
    // wiping when the last reference goes.
    InputText() = default;
    ~InputText() override { WipeText(GetValue()); }
};

// An entry is addressed by type and key together, so entries of different types can share the
// empty key. The cast relies on Store having been called with the same T; a missing entry gives
// null.
template <class T> T* Query(const RAZ::Object& owner, Key key)
{
    Strova::Object* found = nullptr;
    owner.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), key), found);
    return static_cast<T*>(found);
}

template <class T> void Store(RAZ::Object& owner, Key key, Strova::Object* object)
{
    owner.OnStoreObject(Address(Data::Detail::TypeIndexOf<T>(), key), Reference<Strova::Object>(object));
}

// The new object has no owner yet; Store wraps it in the reference that keeps it.
template <class V> ObjectOf<V>* NewValue(const V& value)
{
    return new (*Strova::Detail::kStandardAllocator) ObjectOf<V>(value);
}

// One character per byte, with no decoding. The step through unsigned char keeps bytes from 0x80
// up positive: 0xE9 becomes 233, where a signed char would be extended to a large wrong value.
Array<wchar_t> Widen(ArrayViewOfType<const char> text)
{
    Array<wchar_t> wide;
    for (char c : text) wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

bool IsNameByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// Works on text without a terminator, unlike CheckName: a zero byte is no name byte and would make
// the name invalid. "Jo" passes, "J" and "J2" do not.
bool ValidName(ArrayViewOfType<const char> text)
{
    if (text.GetSize() < 2) return false;
    for (char c : text)
        if (!IsNameByte(c)) return false;
    return true;
}

// Depth first, each child before its own children, and the first match wins. The root itself is
// not compared. Null when the ID is nowhere below it.
RAZ::Object* FindByID(RAZ::Object& root, Key id)
{
    for (RAZ::Core::Object* c = root.GetFirstChild(); c; c = c->GetNextSibling())
    {
        RAZ::Object& child = static_cast<RAZ::Object&>(*c);
        if (child.GetID() == id) return &child;
        if (RAZ::Object* found = FindByID(child, id)) return found;
    }
    return nullptr;
}

// Null while the wizard is in no window. IsRead then answers false and SetRead does nothing.
RAZ::Object* ReadFlagOwner(Wizard& wizard)
{
    return wizard.HasWindow() ? &wizard.GetWindow().GetForeground() : nullptr;
}

bool IsRead(Wizard& wizard)
{
    RAZ::Object* layer = ReadFlagOwner(wizard);
    ObjectOf<bool>* flag = layer ? Query<ObjectOf<bool>>(*layer, kReadFlag) : nullptr;
    return flag && flag->GetValue();
}

// Changes an existing flag in place and stores a new object only the first time.
void SetRead(Wizard& wizard)
{
    RAZ::Object* layer = ReadFlagOwner(wizard);
    if (!layer) return;
    if (ObjectOf<bool>* flag = Query<ObjectOf<bool>>(*layer, kReadFlag))
        flag->GetValue() = true;
    else
        Store<ObjectOf<bool>>(*layer, kReadFlag, NewValue(true));
}

// The flow's callbacks reach the wizard only while it lives.
template <class F> auto IfAlive(Wizard& wizard, F function)
{
    // The returned function owns a copy of the given one and a weak reference, so it does not keep
    // the wizard alive. Called after the wizard is gone, it returns without doing anything;
    // otherwise the wizard is passed in front of the caller's own arguments.
    Weak weak(wizard);
    return [weak, function](auto&&... arguments) {
        if (RAZ::Detail::IsNull(*weak)) return;
        function(static_cast<Wizard&>(*weak), arguments...);
    };
}

void SelectRight(RAZ::Button& button) { button.Select(true); }
} // namespace

// Has no data members: whatever a page must remember is in the wizard, which is why each function
// takes it as an argument.
struct Flow
{
    // The numbers are part of the storage keys and are also passed as plain literals to
    // CreateTermsPage and CreateSubmitPage, so renumbering means changing those calls too. The
    // address for a new account is field 0 of page 2, the one for logging in is field 0 of page 1.
    enum Page : u32
    {
        kCloudServicesTerms = 0,
        kLogin = 1,
        kSignUp1 = 2,
        kSignUp2 = 3,
        kUserAccountTerms = 4,
    };

    // Never fails: a field asked for the first time is created empty. The key packs both numbers,
    // so the password of the log-in page is 1 * 65536 + 1 = 65537; a field number must stay below
    // 65536 or it would run into the next page.
    static Array<char>& GetString(Wizard& wizard, u32 page, u32 field)
    {
        const Key key(page * 65536u + field);
        if (Text* text = Query<Text>(wizard, key)) return text->GetValue();
        InputText* text = new (*Strova::Detail::kStandardAllocator) InputText();
        Store<Text>(wizard, key, text);
        return text->GetValue();
    }

    // The old bytes are wiped before the assignment, because moving a new buffer in may release
    // the old one with its text still inside.
    static void SetString(Wizard& wizard, u32 page, u32 field, Array<char>&& value)
    {
        Array<char>& stored = GetString(wizard, page, field);
        WipeText(stored);
        stored = std::move(value);
    }

    // The one place that decides whether a page is complete. It looks at the stored strings, not
    // at the editors, so StoreInput must have run since the last edit. An empty maker means the
    // user has to stay.
    static PageMaker GetNextPage(Wizard& wizard, u32 page)
    {
        const Array<char>& s0 = GetString(wizard, page, 0);
        const Array<char>& s1 = GetString(wizard, page, 1);
        switch (page)
        {
        case kCloudServicesTerms:
            if (IsRead(wizard)) return &CreateLoginPage;
            break;
        case kLogin:
            // The password only has to be four bytes long here; whether it is right is for the
            // login function to tell. The 1 makes the submit page take its strings from the log-in
            // page.
            if (velmo::ValidateEmail(s0) && s1.GetSize() >= 4) return [](Wizard& w) -> RAZ::Object& { return CreateSubmitPage(w, 1); };
            break;
        case kSignUp1:
            if (velmo::ValidateEmail(s0)) return &CreateSignUpPage2;
            break;
        case kSignUp2:
            // The last name may be left out, but once typed it must follow the same rule as the
            // first: "Ann" with nothing passes, "Ann" with "B" does not.
            if (ValidName(s0) && (s1.Empty() || ValidName(s1)))
                return [](Wizard& w) -> RAZ::Object& { return CreateTermsPage(w, 3); };
            break;
        case kUserAccountTerms:
            // The 2 selects the e-mail of the first sign-up page; the submit page fetches the
            // names from the second by itself.
            return [](Wizard& w) -> RAZ::Object& { return CreateSubmitPage(w, 2); };
        default:
            break;
        }
        return PageMaker();
    }

    static bool IsSet(const PageMaker& maker) { return !maker.IsEmpty(); }

    // An ID that is not on the page, or belongs to something other than a text editor, stores an
    // empty string. This is how the first sign-up page, which has no second field, ends up with
    // field 1 empty.
    static void StoreField(Wizard& wizard, RAZ::Object& pageObject, u32 page, u32 field, Key id)
    {
        RAZ::Object* found = FindByID(pageObject, id);
        Array<char> text;
        if (found && found->Is<RAZ::TextEdit>())
            text = ToCString(RAZ::GetText(static_cast<RAZ::TextEdit&>(*found).GetContent()));
        SetString(wizard, page, field, std::move(text));
    }

    // Runs once when a page is built and again for each text change. Both fields are stored before
    // GetNextPage is asked, as it would otherwise judge the previous text. An incomplete page gets
    // its Next button set again with an empty action, which replaces one bound while the text was
    // still valid.
    static void StoreInput(Wizard& wizard, RAZ::Object& pageObject, u32 page)
    {
        StoreField(wizard, pageObject, page, 0, kEmailID);
        StoreField(wizard, pageObject, page, 1, kPasswordID);
        const PageMaker next = GetNextPage(wizard, page);
        if (IsSet(next))
            SelectRight(SetWizardButton(pageObject, true, kNext, BindPage(wizard, next, true)));
        else
            SetWizardButton(pageObject, true, kNext, FnOfType<void()>());
    }

    using Row = WizardInput;

    static void Fill(Row& row, const Array<char>& text)
    {
        RAZ::SetText(row.editor->GetContent(), Widen(text));
        RAZ::Detail::CallVoid(*row.editor->behaviour, Key("Update"));
    }

    // The order matters. Stored text goes into the editors first, because StoreInput copies the
    // editors back and would overwrite it with nothing. The delegate comes last, so the filling
    // itself does not reach OnMessage. Focus goes to the first empty field: with a remembered
    // e-mail and no password, the cursor starts in the password row. A page with a single row
    // focuses it even when it is filled.
    static void RestoreInput(Wizard& wizard, RAZ::Object& pageObject, u32 page, Row* row0, Row* row1)
    {
        bool focused = false;
        if (row0)
        {
            const Array<char>& s0 = GetString(wizard, page, 0);
            if (!s0.Empty())
                Fill(*row0, s0);
            else
            {
                row0->editor->Focus();
                focused = true;
            }
        }
        if (row1)
        {
            const Array<char>& s1 = GetString(wizard, page, 1);
            if (!s1.Empty())
                Fill(*row1, s1);
            else if (!focused)
                row1->editor->Focus();
        }
        else if (row0)
            row0->editor->Focus();
        StoreInput(wizard, pageObject, page);
        Weak weakPage(pageObject);
        pageObject.SetDelegate(Key(), IfAliveMessage(wizard, weakPage, page));
    }

    // The page is held weakly as well as the wizard: this delegate is stored on the page, and a
    // strong reference from there would keep the page alive through itself.
    static RAZ::Object::Delegate IfAliveMessage(Wizard& wizard, const Weak& pageObject, u32 page)
    {
        Weak weak(wizard);
        return [weak, pageObject, page](RAZ::Object& sender, RAZ::Msg& msg) -> bool {
            if (RAZ::Detail::IsNull(*weak) || RAZ::Detail::IsNull(*pageObject)) return false;
            return OnMessage(sender, msg, static_cast<Wizard&>(*weak), *pageObject, page);
        };
    }

    // Returns true for the two messages it deals with and false for others. "Complete" asks
    // GetNextPage afresh, so on an incomplete page it is consumed without leading anywhere.
    static bool OnMessage(RAZ::Object&, RAZ::Msg& msg, Wizard& wizard, RAZ::Object& pageObject, u32 page)
    {
        if (msg.key == RAZ::Keys::kTransaction)
        {
            StoreInput(wizard, pageObject, page);
            return true;
        }
        if (msg.key == Key("Complete"))
        {
            const PageMaker next = GetNextPage(wizard, page);
            if (IsSet(next)) wizard.SetContent(next(wizard), true);
            return true;
        }
        return false;
    }

    // The page being replaced no longer reacts to text or key messages while it leaves.
    static void RemoveShownDelegates(Wizard& wizard)
    {
        // The empty key is the one RestoreInput sets its delegate under. Page makers with text
        // rows call this before they touch the stored strings; otherwise a late message from the
        // old page could run StoreInput and write its text, the password included, back over them.
        wizard.GetContent().OnRemoveObject(Address(ObjectOf<RAZ::Object::DelegateTable>::GetTypeIndex(), Key()));
    }

    static WizardPage& NewPage(ArrayViewOfType<const wchar_t> title)
    {
        return *new (*Strova::Detail::kStandardAllocator) WizardPage(graphics, title);
    }

    // The ID goes on the editor, not on the row, since StoreField needs the text editor itself.
    static Row& AddRow(RAZ::Object& parent, ArrayViewOfType<const wchar_t> key, Key id)
    {
        Row& row = *new (*Strova::Detail::kStandardAllocator) Row(graphics, key);
        row.editor->SetID(id);
        row.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        row.SetParent(parent);
        return row;
    }

    static WizardOption& AddOption(RAZ::Object& parent, ArrayViewOfType<const wchar_t> text, const Done& action)
    {
        WizardOption& option = *new (*Strova::Detail::kStandardAllocator) WizardOption(graphics, Array<wchar_t>(text));
        option.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        option.SetParent(parent);
        SetLeftPressHandler(option, action);
        return option;
    }

    static RAZ::Object& CreateLoginPage(Wizard& wizard)
    {
        RemoveShownDelegates(wizard);
        WizardPage& page = NewPage(WView(L"Please enter your account details", 33));
        Row& email = AddRow(*page.body, WView(L"Email", 5), kEmailID);
        // The address from the last submit is looked up only when this wizard has none yet, so
        // going back from a later page keeps what was typed.
        if (GetString(wizard, kLogin, 0).Empty())
        {
            Array<char> stored = RetrieveUserEmail();
            // Without its terminator.
            if (!stored.Empty()) stored.SetSize(stored.GetSize() - 1);
            SetString(wizard, kLogin, 0, std::move(stored));
        }
        Row& password = AddRow(*page.body, WView(L"Password", 8), kPasswordID);
        RAZ::EnableMask(*password.editor, true);
        // The password is always typed again.
        WipeText(GetString(wizard, kLogin, 1));
        // Hung below the password row, which places the link to the sign-up under that field.
        AddOption(password, WView(L"I don't have an account yet", 27),
                  BindPage(wizard, &CreateSignUpPage1, true));
        SetWizardButton(page, false, kBack, BindPage(wizard, [](Wizard& w) -> RAZ::Object& { return CreateTermsPage(w, 1); }, false));
        RestoreInput(wizard, page, kLogin, &email, &password);
        return page;
    }

    static RAZ::Object& CreateSignUpPage1(Wizard& wizard)
    {
        RemoveShownDelegates(wizard);
        WizardPage& page = NewPage(WView(L"Create Account", 14));
        RAZ::SetText(*page.header, Array<wchar_t>(WView(L"1/2", 3)), Key("step"));
        Row& email = AddRow(*page.body, WView(L"Email", 5), kEmailID);
        // Takes over the address from the log-in page when none was entered here. It is copied,
        // not moved, so the log-in page still has it when the user goes back.
        if (GetString(wizard, kSignUp1, 0).Empty())
            SetString(wizard, kSignUp1, 0, Array<char>(GetString(wizard, kLogin, 0)));
        // This row only carries the option below. Its editor is neither drawn nor open to the
        // mouse, it has no ID for StoreInput to find, and RestoreInput gets null for it so that it
        // is never filled or focused.
        Row& second = AddRow(*page.body, WView(), Key());
        RAZ::EnableDraw(*second.editor, Key(), false);
        second.editor->EnableMouse(false, false);
        AddOption(second, WView(L"I already have a User Area account", 34), BindPage(wizard, &CreateLoginPage, false));
        // Closes the wizard directly. OnDone is not involved, so the caller's completion callback
        // does not run.
        SetWizardButton(page, false, kCancel, IfAlive(wizard, [](Wizard& w) { w.Close(); }));
        RestoreInput(wizard, page, kSignUp1, &email, nullptr);
        return page;
    }

    static RAZ::Object& CreateSignUpPage2(Wizard& wizard)
    {
        RemoveShownDelegates(wizard);
        WizardPage& page = NewPage(WView(L"Create Account", 14));
        RAZ::SetText(*page.header, Array<wchar_t>(WView(L"2/2", 3)), Key("step"));
        Row& first = AddRow(*page.body, WView(L"First Name", 10), kEmailID);
        Row& last = AddRow(*page.body, WView(L"Last Name", 9), kPasswordID);
        RAZ::SetText(*last.label, Array<wchar_t>(WView(L"Optional", 8)), Key("optional"));
        SetWizardButton(page, false, kBack, BindPage(wizard, &CreateSignUpPage1, false));
        RestoreInput(wizard, page, kSignUp2, &first, &last);
        return page;
    }

    // An empty line adds nothing. From a line such as "[b]Hello" the loop finds the bracket at
    // index 2 and keeps the 5 bytes behind it, "Hello". Without a closing bracket the line is
    // shown whole.
    static void AddParagraphs(RAZ::Object& content, ArrayViewOfType<const char> line)
    {
        if (line.Empty()) return;
        if (line[0] == '[')
            for (u32 i = 1; i < line.GetSize(); ++i)
                if (line[i] == ']')
                {
                    line = ArrayViewOfType<const char>(line.GetData() + i + 1, line.GetSize() - i - 1);
                    break;
                }
        RAZ::Object& paragraph = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        paragraph.SetStyle(graphics[Graphics::kParagraph]);
        RAZ::SetTextClip(paragraph, 4);
        RAZ::SetText(paragraph, Widen(line));
        paragraph.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        paragraph.SetParent(content);
    }

    // A page of 1 shows the service terms that come before the log-in; other values show the
    // account terms that end the sign-up. The first line of the text becomes the title and the
    // rest the scrolled paragraphs.
    static RAZ::Object& CreateTermsPage(Wizard& wizard, u32 page)
    {
        const bool cloud = page == kLogin;
        // Must stay alive until the last line is read, since the stream is opened on a view of
        // these bytes.
        const Array<u8> bytes = Resources::Extract(cloud ? CloudServicesTerms : UserAccountTerms);
        File::InStream stream = File::ReadMemory(bytes.GetView());
        const Array<char> title = File::ReadLine(stream);
        PropertyForm& form = *new (*Strova::Detail::kStandardAllocator) PropertyForm(graphics, Widen(title).GetView());
        ListViewPort& viewport = *new (*Strova::Detail::kStandardAllocator) ListViewPort(graphics, false, false, true);
        viewport.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        viewport.SetParent(*form.body);
        Reference<RAZ::Object> content(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        content->SetStyle(*viewport.GetStyle().QueryChildByID(Key("content"), &*Strova::Detail::NullInstance<RAZ::Style>::instance));
        content->SetAxis(true, false, false, false);
        content->EnableAutoFit(false, true, true);
        while (stream.remaining > 0)
        {
            const Array<char> line = File::ReadLine(stream);
            AddParagraphs(*content, line.GetView());
        }
        viewport.SetContent(*content);

        if (cloud)
        {
            SetWizardButton(form, false, kCancel, IfAlive(wizard, [](Wizard& w) { w.Close(); }));
            if (IsRead(wizard))
                SelectRight(SetWizardButton(form, true, kAgree, BindPage(wizard, &CreateLoginPage, true)));
            else
            {
                // Until the text has been scrolled to its end, the Agree button has no action. A
                // timer checks the position every quarter of a second, and OnScrollTerms binds the
                // button and ends the timer.
                SetWizardButton(form, true, kAgree, Done());
                Weak weakForm(form);
                Weak weakView(viewport);
                RAZ::Detail::StartTimer(form, 0.25f, IfAlive(wizard, [weakForm, weakView](Wizard& w) {
                    if (RAZ::Detail::IsNull(*weakForm) || RAZ::Detail::IsNull(*weakView)) return;
                    OnScrollTerms(w, *weakForm, static_cast<RAZ::ViewPort&>(*weakView).GetView());
                }), Key());
            }
        }
        else
        {
            SetWizardButton(form, false, kBack, BindPage(wizard, &CreateSignUpPage2, false));
            SelectRight(SetWizardButton(form, true, kAgree,
                                        BindPage(wizard, [](Wizard& w) -> RAZ::Object& { return CreateSubmitPage(w, 2); }, true)));
        }
        // The argument of this function is not a page number GetNextPage could use for terms, so
        // it is translated here. Return then obeys the same condition as the button: on the
        // service terms it does nothing until they are read.
        const u32 navigation = cloud ? kCloudServicesTerms : kUserAccountTerms;
        Weak weakWizard(wizard);
        RAZ::SetEventHandler(form, RAZ::Keys::kKeyDown, [weakWizard, navigation](RAZ::Object&, RAZ::Msg& msg) -> bool {
            if (RAZ::Detail::IsNull(*weakWizard)) return true;
            Wizard& w = static_cast<Wizard&>(*weakWizard);
            if (RAZ::IsKey(msg, RAZ::Keys::kKeyDown) == System::kKeyReturn)
            {
                const PageMaker next = GetNextPage(w, navigation);
                if (IsSet(next)) w.SetContent(next(w), true);
            }
            return true;
        });
        viewport.Focus();
        return form;
    }

    // The end counts as reached within one unit, which absorbs rounding in the layout: with 200
    // visible of 500, an offset of 299 is enough and 298 is not. A text shorter than the view
    // passes at offset 0.
    static void OnScrollTerms(Wizard& wizard, RAZ::Object& form, RAZ::ViewCoordinates& view)
    {
        const float offset = view.GetOffset().y;
        const float visible = view.GetViewRange().height;
        const float full = view.GetMaxRange().height;
        if (offset + visible < full - 1) return;
        SelectRight(SetWizardButton(form, true, kAgree, BindPage(wizard, &CreateLoginPage, true)));
        SetRead(wizard);
        // Last: the timer runs this very call.
        RAZ::Detail::StopTimer(form, Key());
    }

    // A page of 1 logs in with the strings of the log-in page; 2 creates an account. Both store
    // the running request in the wizard, so it outlives this call, and return the progress page at
    // once. That works because the callbacks come later: an immediate one would set a message box
    // that the returned page then replaces.
    static RAZ::Object& CreateSubmitPage(Wizard& wizard, u32 page)
    {
        // A copy, because it is used again for the settings after the request has been started.
        const Array<char> email(GetString(wizard, page, 0));
        if (page == kLogin)
        {
            Array<char>& stored = GetString(wizard, kLogin, 1);
            Array<char> password(stored);
            const FnOfType<void()> onSuccess = IfAlive(wizard, [](Wizard& w) { OnDone(w); });
            const FnOfType<void(const Messages&)> onFailure =
                IfAlive(wizard, [](Wizard& w, const Messages& lines) { OnMsg(lines, w, kLogin, false); });
            const auto* login = Query<ObjectOf<LoginFunction>>(wizard, Key());
            Reference<Strova::Object> request =
                login ? login->GetValue()(email, password, onSuccess, onFailure) : Reference<Strova::Object>();
            // Shares the empty key with the callback and the login function; the differing types
            // keep them apart.
            Store<Strova::Object>(wizard, Key(), request.Get());
            // Nothing reads the password after the call: "Next" was decided before it.
            Zero(stored);
            Zero(password);
            // Called between zeroing and clearing, while both arrays still have their full length
            // to look at.
            if (Detail::passwordWiped)
                Detail::passwordWiped(ArrayViewOfType<const char>(stored.GetData(), stored.GetSize()),
                                      ArrayViewOfType<const char>(password.GetData(), password.GetSize()));
            stored.Clear();
            password.Clear();
        }
        else
        {
            Reference<velmo::Detail::HttpRequest> request = velmo::CreateAccount(
                email, GetString(wizard, kSignUp2, 0), GetString(wizard, kSignUp2, 1),
                IfAlive(wizard, [](Wizard& w, const Messages& lines) { OnMsg(lines, w, kSignUp2, true); }),
                IfAlive(wizard, [](Wizard& w, const Messages& lines) { OnMsg(lines, w, kSignUp2, false); }));
            Store<velmo::Detail::HttpRequest>(wizard, Key(), request.Get());
        }
        // The address is remembered when it is submitted, whether or not the request succeeds.
        // Without a library nothing is stored.
        if (Library* library = Library::Get())
            Quib::Detail::StoreSetting(library->GetSettings(), kUserEmailKey,
                                       ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(email.GetData()), email.GetSize()));
        return CreateProgressPage(wizard, Array<wchar_t>(WView(L"Please wait...", 14)));
    }

    // Page and outcome select the way on. A failed log-in leads back to the log-in page, a created
    // account leads on to it, and a failed sign-up returns to its first page, where the stored
    // strings fill the rows again.
    static void OnMsg(const Messages& lines, Wizard& wizard, u32 page, bool success)
    {
        RAZ::Core::Context access;
        Reference<SectionForm> box = CreateMessageBox(graphics, Array<wchar_t>(success ? WView(L"Success", 7) : WView(L"Error", 5)),
                                                      lines.GetView());
        if (page == kLogin)
        {
            SetWizardButton(*box, false, kBack, BindPage(wizard, &CreateLoginPage, false));
            SetWizardButton(*box, true, kNext, Done());
        }
        else if (success)
        {
            SetWizardButton(*box, false, kBack, Done());
            SelectRight(SetWizardButton(*box, true, kOK, BindPage(wizard, &CreateLoginPage, true)));
        }
        else
        {
            SetWizardButton(*box, false, kBack, BindPage(wizard, &CreateSignUpPage1, false));
            SetWizardButton(*box, true, kNext, Done());
        }
        wizard.SetContent(*box, true);
    }

    // The callback is copied out before the wizard closes, because the stored one belongs to the
    // wizard and may go with it. A missing close flag counts as true. The callback runs last, when
    // the overlay has already been told to close.
    static void OnDone(Wizard& wizard)
    {
        RAZ::Core::Context access;
        Done done;
        if (auto* held = Query<ObjectOf<Done>>(wizard, Key())) done = held->GetValue();
        ObjectOf<bool>* close = Query<ObjectOf<bool>>(wizard, kCloseFlag);
        if (!close || close->GetValue()) wizard.Close();
        done();
    }
};

void ShowLoginOverlay(RAZ::Window& window, const FnOfType<void()>& onDone, bool closeOnDone, const RAZ::Style&,
                      const LoginFunction& login, bool showTerms)
{
    // Must come first: the overlay style is read from the shared graphics in the next statement.
    Graphics::Aquire();
    Wizard& wizard = Wizard::Aquire(window.GetForeground(), WView(L"Login", 5), false, graphics[Graphics::kOverlay]);
    wizard.SetContent(CreateLoginFlow(wizard, onDone, closeOnDone, login, showTerms), true);
}

RAZ::Object& CreateLoginFlow(Wizard& wizard, const FnOfType<void()>& onDone, bool closeOnDone,
                             const LoginFunction& login, bool showTerms)
{
    Graphics::Aquire();
    // These entries must be in place before a page is submitted, since CreateSubmitPage and OnDone
    // look them up again by type and key.
    Store<ObjectOf<Done>>(wizard, Key(), NewValue(onDone));
    Store<ObjectOf<bool>>(wizard, kCloseFlag, NewValue(closeOnDone));
    Store<ObjectOf<LoginFunction>>(wizard, Key(), NewValue(login));
    return showTerms ? Flow::CreateTermsPage(wizard, 1) : Flow::CreateLoginPage(wizard);
}

Array<char> RetrieveUserEmail()
{
    Library* library = Library::Get();
    if (!library) return Array<char>();
    File::ByteArray* found = Quib::Detail::FindSetting(library->GetSettings(), kUserEmailKey);
    if (!found) return Array<char>();
    const Array<u8>& bytes = found->GetValue();
    Array<char> text(ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
    text.Push('\0');
    return text;
}

// Stops at the first zero byte or at the end of the array, so a terminator is accepted but not
// needed. An empty text has n = 0 and fails.
bool CheckName(const Array<char>& text)
{
    u32 n = 0;
    while (n < text.GetSize() && text[n] != '\0')
    {
        if (!IsNameByte(text[n])) return false;
        ++n;
    }
    return n >= 2;
}
} // namespace Quib
