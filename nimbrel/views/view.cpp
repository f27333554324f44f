// The repository view: the chooser, the login overlay, the activity bar and the browser state
// of each repository.
#include "nimbrel/views/view_impl.h"

#include "nimbrel/metadata.h"
#include "nimbrel/views/browser_private.h"
#include "quib/account.h"
#include "quib/kit/login_flow.h"
#include "quib/kit/presses.h"
#include "quib/kit/wizard.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/file/xml.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Nimbrel
{
using namespace BrowserPrivate;

// The parent pointers form a chain from ViewImpl through View to RAZ::Object. ViewImpl's entry
// refers to View's by address, so a new class placed between them has to be linked into this chain
// as well as into the C++ inheritance.
const ObjectClass View::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<View>::value, "Nimbrel::View",
                                    Key("Nimbrel::View"));
const ObjectClass ViewImpl::kObjectType(&View::kObjectType, &RunTimeTypeIndex<ViewImpl>::value, "Nimbrel::ViewImpl",
                                        Key("Nimbrel::ViewImpl"));

View::View() { m_class = &kObjectType; }

Reference<View> View::Create(Key client, Key domain, Key classKey, const RAZ::Style& style)
{
    return Reference<View>(new (*Strova::Detail::kStandardAllocator) ViewImpl(client, domain, classKey, style));
}

namespace
{
constexpr Key kLocalDomain{"local"};
constexpr u32 kF5 = 5;

// Null while there is no library. The constructor then keeps the repository it was given, and the
// destructor stores nothing.
Data::Dynamic* Settings()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? &static_cast<Data::Dynamic&>(library->GetSettings()) : nullptr;
}

// Adapts the account login to the function type that the login overlay takes: the arrays go in as
// views, and the result comes back as a plain object reference.
Reference<Strova::Object> LogIn(const Array<char>& user, const Array<char>& password, const FnOfType<void()>& done,
                                const FnOfType<void(const Quib::LoginMessages&)>& failed)
{
    return Reference<Strova::Object>(velmo::Login(user.GetView(), password.GetView(), done, failed).Get());
}

// Signed bytes, a prefix first.
bool TextLess(CView a, CView b)
{
    const u32 n = std::min(a.size, b.size);
    for (u32 i = 0; i < n; ++i)
        if (static_cast<s8>(a[i]) != static_cast<s8>(b[i])) return static_cast<s8>(a[i]) < static_cast<s8>(b[i]);
    return a.size < b.size;
}

CView Field(const Data::Dynamic& metadata, Key key) { return GetAttribute(metadata, key); }
} // namespace

ViewImpl::ViewImpl(Key client, Key domain, Key classKey, const RAZ::Style& style)
    : m_session(Nimbrel::session), m_clientID(client), m_repository(domain, classKey),
      m_database(&Nimbrel::session->GetNullDatabase()), m_contentStyle(&NullStyle()),
      m_header(new (*Strova::Detail::kStandardAllocator) DatabaseViewImpl::Header())
{
    // View's constructor has run by now and set View's own class, so it is replaced here with the
    // derived one.
    m_class = &kObjectType;
    // A stored value overrides the domain and class passed in. One that is absent or not exactly 8
    // bytes long is ignored, and the arguments stand.
    if (Data::Dynamic* settings = Settings())
        if (File::ByteArray* stored = Quib::Detail::FindSetting(*settings, kDefaultKey))
            if (stored->GetValue().GetSize() == 8)
            {
                u32 keys[2];
                // Copied rather than read through a cast pointer, since the stored bytes need not
                // be aligned for u32. The destructor writes the same two words in the same order,
                // so both places must change together.
                std::memcpy(keys, stored->GetValue().GetData(), 8);
                m_repository = Repository(Key(keys[0]), Key(keys[1]));
            }
    m_header->EnableAutoFit(false, true, true);
    SetStyle(style);
    SetAxis(true, false, false, false);
    Place(*m_header, *this, 0, 0, 3);
    Update();
}

ViewImpl::~ViewImpl()
{
    // Only the choice of repository goes to the settings. The browser states are dropped with the
    // view unless Encode was called before.
    if (Data::Dynamic* settings = Settings())
    {
        const u32 keys[2] = {m_repository.Get<0>().value, m_repository.Get<1>().value};
        Quib::Detail::StoreSetting(*settings, kDefaultKey, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(keys), 8));
    }
    m_header->Detach();
    DetachChildren(*this);
    m_states = States();
}

void ViewImpl::SetClientID(Key client) { m_clientID = client; }

void ViewImpl::EnableBigView(bool enable)
{
    // Bit 0 holds the big view and bit 1 the edit mode, so each is changed without touching the
    // other. The browser reads this same byte through the pointer set in Aquire and has to be
    // updated after a change.
    m_flags = static_cast<u8>(enable ? (m_flags | 1) : (m_flags & ~1));
    Update();
    Aquire(*this, m_repository);
    if (DatabaseViewImpl* browser = Browser())
    {
        browser->m_pending = 4;
        browser->Update();
    }
}

bool ViewImpl::BigViewEnabled() const { return (m_flags & 1) != 0; }

RAZ::Object& ViewImpl::GetClientArea(ClientArea area)
{
    switch (area)
    {
    case kArea0: return m_header->m_area0;
    case kArea1: return m_header->m_area1;
    case kTabs: return m_header->m_tabs;
    // Takes kArea3 and also any value outside the enum, so a reference is returned in every case.
    default: return m_header->m_area3;
    }
}

void ViewImpl::Open(Key domain, Key classKey)
{
    // Only the choice is recorded here. OnUpdate swaps the browser through Aquire, and while
    // nobody is logged in it shows the null repository instead, so the choice takes effect after
    // the login.
    m_repository = Repository(domain, classKey);
    Update();
}

RAZ::Object& ViewImpl::GetDatabaseView()
{
    // The browser shown: before a login that of no repository, as the next update makes it.
    Aquire(*this, m_session->userID != 0 ? m_repository : Repository(kNullClass, Key()));
    DatabaseViewImpl* browser = Browser();
    return browser ? static_cast<RAZ::Object&>(*browser) : NullObject();
}

void ViewImpl::SaveState() const
{
    DatabaseViewImpl* browser = Browser();
    if (!browser) return;
    // The key comes from the browser's own database and not from m_repository, which Open or
    // Decode may already have pointed at the next repository.
    const Database& db = browser->GetDatabase();
    Array<u8>& bytes = m_states.Retrieve(StateKey(db.GetDomain(), db.GetClassKey()));
    bytes.SetSize(0);
    Data::Encoder encoder(bytes);
    browser->Encode(encoder);
}

void ViewImpl::Encode(Data::Encoder& encoder) const
{
    // The layout is domain, class and entry count as u32, then for each entry a u64 key, a u32
    // size and that many bytes. Decode reads exactly this order.
    encoder.Append(m_repository.Get<0>().value);
    encoder.Append(m_repository.Get<1>().value);
    // Must come before the count is written, because saving the open browser can add an entry to
    // m_states.
    SaveState();
    encoder.Append(static_cast<u32>(m_states.GetSize()));
    for (u32 i = 0; i < m_states.GetSize(); ++i)
    {
        encoder.Append(m_states.GetKey(i));
        encoder.Append(static_cast<u32>(m_states.GetValue(i).GetSize()));
        encoder.Append(m_states.GetValue(i).GetData(), m_states.GetValue(i).GetSize());
    }
}

void ViewImpl::Decode(Data::Decoder& decoder)
{
    const u32 domain = decoder.Read<u32>();
    const u32 classKey = decoder.Read<u32>();
    // Without both keys nothing in the view changes. A failure further on is treated differently:
    // the entries read completely up to then are kept and replace the old states.
    if (decoder.HasFailed()) return;
    m_repository = Repository(Key(domain), Key(classKey));
    States states;
    const u32 count = decoder.Read<u32>();
    for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
    {
        const u64 key = decoder.Read<u64>();
        const u32 size = decoder.Read<u32>();
        const u8* bytes = decoder.Take(size);
        // Checked before the copy, so that bytes is not used when the data ends before the
        // announced size.
        if (decoder.HasFailed()) break;
        states.Retrieve(key) = Array<u8>(ArrayViewOfType<const u8>(bytes, size));
    }
    m_states = std::move(states);
    Update();
}

Database& ViewImpl::Aquire(ViewImpl& view, Repository repository)
{
    Reference<Database> database = view.m_session->Retrieve(repository.Get<0>(), repository.Get<1>());
    // Makes the call cheap to repeat, and stops the Update at the end from building browsers
    // without end: the next OnUpdate finds the same database and returns here. m_acquired starts
    // as null although m_database starts as the null database, so the first call builds a browser
    // whichever database it gets.
    if (database.Get() == view.m_acquired) return *database;
    view.m_acquired = database.Get();
    // Has to run while m_databaseView still holds the old browser, since SaveState reads it from
    // there.
    view.SaveState();
    view.m_database = database;
    if (DatabaseViewImpl* old = view.Browser()) old->Detach();
    Reference<DatabaseViewImpl> browser(new (*Strova::Detail::kStandardAllocator) DatabaseViewImpl(*database));
    // The header is shared by successive browsers, so the tabs of the previous one are cleared
    // before the new browser adds its own panel.
    DetachChildren(view.m_header->m_tabs);
    browser->m_header = view.m_header;
    browser->AddPanel(Array<wchar_t>(WView(L"Results")), *browser->m_results);
    Place(*browser, view, 0, 3, 3);
    view.m_databaseView = Reference<RAZ::Object>(browser.Get());
    if (const Array<u8>* state = view.m_states.SearchValue(StateKey(repository.Get<0>(), repository.Get<1>())))
    {
        Data::Decoder decoder(state->GetView());
        browser->Decode(decoder);
    }
    // Shares the byte instead of copying it, so later changes to big view or edit mode reach the
    // browser without being passed on.
    browser->m_viewFlags = &view.m_flags;
    browser->SetStyle(*view.m_contentStyle);
    view.Update();
    return *database;
}

void ViewImpl::ShowLoginDialog(ViewImpl& view, const RAZ::Style& style)
{
    if (!view.HasWindow()) return;
    // The overlay belongs to the window and may outlast this view, so the callback holds it
    // weakly. It only asks for an update; OnUpdate then looks at the user ID and decides what to
    // show.
    Strova::Detail::WeakReference<RAZ::Object> self(view);
    Quib::ShowLoginOverlay(
        view.GetWindow(),
        [self]
        {
            if (self.IsAlive() && !RAZ::Detail::IsNull(*self)) self.Get()->Update();
        },
        true, style, &LogIn, true);
}

void ViewImpl::OnUpdate()
{
    RAZ::Core::Context access;
    // Keeps this view alive until the function ends, even if a step below releases the last other
    // reference.
    Reference<RAZ::Object> keep(this);
    if (m_session->userID != 0)
    {
        Quib::DiscardOverlay(*this, Quib::kOverlayID);
        Aquire(*this, m_repository);
        // During an activity the bar is shown and the clock refreshes its text. When the activity
        // ends, OnClock asks for another update, which takes the other branch and fills in the
        // repository's name.
        if (m_database->GetActivity())
        {
            Place(m_header->m_activity, *m_header, 1, 3, 3);
            RAZ::Enter(m_header->m_activity, 1);
            EnableOnClock(true);
        }
        else
        {
            const Data::Dynamic& properties = File::XML::GetChildByTag(m_database->GetSchema(), CView("Properties"));
            const CView name = GetAttribute(properties, Key("name"));
            RAZ::SetText(m_header->m_repository, Widen(name.size ? name : kNoRepository));
            // A schema without a name shows the "No Repository" text, and the chooser's label is
            // disabled.
            RAZ::Enable(m_header->m_repository, name.size != 0);
            m_header->m_repository.EnableMouse(true, false);
        }
    }
    else
    {
        Aquire(*this, Repository(kNullClass, Key()));
        const RAZ::Style& overlayStyle = Sub(*m_contentStyle, "Overlay");
        RAZ::Object& overlay = Quib::AquireOverlay(*this, true, Quib::kOverlayID, overlayStyle);
        // This function runs many times while logged out; the check keeps further Login buttons
        // from being added to an overlay that already has one.
        if (!overlay.GetFirstChild())
        {
            Reference<RAZ::Button> login(new (*Strova::Detail::kStandardAllocator) RAZ::Button());
            login->SetStyle(Sub(overlayStyle, "Button"));
            RAZ::SetTextClip(*login, 0);
            RAZ::SetText(*login, Array<wchar_t>(WView(L"Login")));
            Place(*login, overlay, 1, 1, 1);
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            const RAZ::Style* style = &overlayStyle;
            Quib::SetLeftPressHandler(*login,
                                      [self, style]
                                      {
                                          if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
                                              ShowLoginDialog(static_cast<ViewImpl&>(*self.Get()), *style);
                                      });
        }
        RAZ::SetText(m_header->m_repository, Widen(kNoRepository));
    }
    m_header->m_edit.Select((m_flags & 2) != 0);
}

void ViewImpl::OnClock(float)
{
    Database::Activity* activity = m_database->GetActivity();
    // The clock runs only for an activity, so it is switched off here until OnUpdate finds the
    // next one.
    if (!activity)
    {
        RAZ::Exit(m_header->m_activity, true);
        EnableOnClock(false);
        Update();
        return;
    }
    Array<wchar_t> text(activity->text);
    // Progress is a fraction: 0.25 is shown as 25 and a percent sign. Exactly 0 shows "..." after
    // the text instead of a number.
    if (activity->progress != 0)
    {
        text.Push(L' ');
        text.Push(ToWString(activity->progress * 100.0f, 1).GetView());
        text.Push(kPercent);
    }
    else
        text.Push(WView(L"..."));
    RAZ::SetText(m_header->m_activity, text);
    m_header->m_activity.SendTop();
}

bool ViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown)
    {
        if (&source != &m_header->m_edit || !Quib::IsLeftPress(message)) return false;
        // Flips the edit bit alone: with the big view on, 1 becomes 3 and then 1 again.
        m_flags ^= 2;
        Update();
        if (DatabaseViewImpl* browser = Browser())
        {
            browser->m_pending = 4;
            browser->Update();
        }
        return true;
    }
    if (message.key == RAZ::Keys::kKeyDown)
    {
        // A message without a key code reads as 0, which differs from kF5 and is left unhandled.
        const u32 code = static_cast<u32>(
            RAZ::ReadArgument<Strova::System::KeyCode>(message, RAZ::Keys::kKeycode, Strova::System::KeyCode(0)));
        if (code != kF5) return false;
        if (Strova::System::GetModifierKeys() & 1)
            m_database->Rebuild();
        else
            m_database->Synchronise();
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source != &m_header->m_repository) return false;
        menu->Clear();
        // A placeholder for the time the requests take. A reply from a namespace other than the
        // local one removes it, and a failure of such a namespace changes its text.
        m_statusItem = Reference<RAZ::Object>(&menu->AddItem(WView(L"Contacting server..."), 0));
        // The replies may come after the menu has closed or the view has gone, so both are held
        // weakly and tested before use.
        const Strova::Detail::WeakReference<RAZ::Object> weakMenu(*menu);
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        const auto& namespaces = m_session->GetNamespaces();
        for (u32 i = 0; i < namespaces.GetSize(); ++i)
        {
            const Key domain = namespaces.GetKey(i);
            if (domain == kNullClass) continue;
            Reference<Request> request = m_session->GetRepositories(
                domain, kRead,
                [self, domain, weakMenu](ArrayViewOfType<const Session::Repository> list)
                {
                    if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
                        PopulateRepositoriesCallback(list, static_cast<ViewImpl&>(*self.Get()), domain, weakMenu);
                },
                [self, domain]
                {
                    if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
                        PopulateRepositoriesFail(static_cast<ViewImpl&>(*self.Get()), domain);
                });
            // Kept until the namespace's next request.
            OnStoreObject(AddressOf<Request>(domain), Reference<Strova::Object>(request.Get()));
        }
        RAZ::SetOnMenuSelect(*menu,
                             [self](RAZ::Object& item, u32)
                             {
                                 // Undoes the packing done in PopulateRepositoriesCallback, domain
                                 // low and class high. Entries lacking either half name no
                                 // repository and are ignored.
                                 const Key domain(static_cast<u32>(item.id));
                                 const Key classKey(static_cast<u32>(item.id >> 32));
                                 if (domain.value == 0 || classKey.value == 0) return;
                                 if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
                                     static_cast<ViewImpl&>(*self.Get()).Open(domain, classKey);
                             });
        return true;
    }
    // Keeps the header's columns in line with the browser's: whichever split was moved, the size
    // of its first child is applied to both.
    if (message.key == RAZ::Keys::kTransaction && source.Is<RAZ::Split>() && Browser())
    {
        auto& split = static_cast<RAZ::Split&>(source);
        RAZ::Core::Object* first = split.GetFirstChild();
        if (!first) return true;
        const float size = split.GetSplitSize(static_cast<RAZ::Object&>(*first));
        m_header->SetSplitSize(m_header->m_right, size);
        if (RAZ::Core::Object* own = Browser()->GetFirstChild())
            Browser()->SetSplitSize(static_cast<RAZ::Object&>(*own), size);
        return true;
    }
    return false;
}

void ViewImpl::OnSetStyle(const RAZ::Style& style)
{
    // Kept as a pointer and given to each browser that Aquire makes later, so the style must live
    // as long as the view uses it.
    m_contentStyle = &Sub(style, "Content");
    m_header->SetStyle(Sub(style, "Header"));
}

void ViewImpl::PopulateRepositoriesCallback(ArrayViewOfType<const Session::Repository> list, ViewImpl& view,
                                            Key domain, const Strova::Detail::WeakReference<RAZ::Object>& weakMenu)
{
    // Comes before anything else, so a late reply for a closed menu leaves the status item alone,
    // which may by then belong to a newer menu.
    if (!weakMenu.IsAlive() || RAZ::Detail::IsNull(*weakMenu) || !weakMenu.Get()->Is<RAZ::Menu>()) return;
    RAZ::Menu& menu = static_cast<RAZ::Menu&>(*weakMenu.Get());
    RAZ::Core::Context access;
    struct Entry
    {
        CView group;
        s8 order;
        CView name;
        Key repository;
    };
    std::vector<Entry> entries;
    for (const Session::Repository& repository : list)
    {
        const Data::Dynamic& metadata = *repository.Get<1>();
        if (!CheckRelevance(metadata, view.m_clientID)) continue;
        const s32 priority = ToInt(Field(metadata, Key("priority")));
        // Negated so that an ascending sort puts high priorities first: 5 becomes -5 and precedes
        // 0. The order holds for priorities from -127 to 128, whose negatives fit in s8. The texts
        // are views, valid only while the metadata in the list is.
        entries.push_back({Field(metadata, Key("group")), static_cast<s8>(-priority), Field(metadata, Key("name")),
                           repository.Get<0>()});
    }
    // Sorts by group, then priority, then name. Being stable, it leaves entries equal in all three
    // in the order of the reply.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b)
                     {
                         if (TextLess(a.group, b.group)) return true;
                         if (TextLess(b.group, a.group)) return false;
                         if (a.order != b.order) return a.order < b.order;
                         return TextLess(a.name, b.name);
                     });
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // In sorted order a group is less than its successor exactly where a new group starts, so
        // each group gets one heading per reply. Namespaces answer separately and do not share
        // headings.
        if (i == 0 || TextLess(entries[i - 1].group, entries[i].group))
            RAZ::AddMenuSection(menu, Widen(entries[i].group).GetView());
        RAZ::Object& item = menu.AddItem(Widen(entries[i].name).GetView(), 0);
        // Domain 0x11 and class 0x22 give 0x0000002200000011.
        item.id = domain.value | (u64(entries[i].repository.value) << 32);
    }
    // The local namespace's answer says nothing about the server, so it leaves the status item in
    // place. An answer from another namespace removes it even if its list is empty.
    if (domain != kLocalDomain && !RAZ::Detail::IsNull(*view.m_statusItem)) view.m_statusItem->Detach();
}

void ViewImpl::PopulateRepositoriesFail(ViewImpl& view, Key domain)
{
    // A failure in the local namespace is not shown as a lost connection. If another namespace
    // still answers afterwards, its reply removes the changed item too.
    if (domain == kLocalDomain || RAZ::Detail::IsNull(*view.m_statusItem)) return;
    RAZ::Core::Context access;
    RAZ::SetText(*view.m_statusItem, Array<wchar_t>(WView(L"No Connection")));
}
} // namespace Nimbrel
