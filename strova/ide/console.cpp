// The debug console: its window of tabs, the undocked panel's window, the panel registry and
// the records of their places.
#include "strova/ide/console.h"

#include "strova/core/colour.h"
#include "strova/core/the.h"
#include "strova/data/dynamic.h"
#include "strova/file/stream.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/ide/global.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Strova::IDE
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using Bytes = File::ByteArray;

constexpr Key kConsoleRecord{"IDE/Console"}, kUndockedRecord{"IDE/Console/Undocked"};
constexpr u32 kNone = 5381;
constexpr Key kSelect{"Select"};
// A window's coordinates stay within what the platform's 32-bit rectangles can take.
constexpr float kReach = 32767.0f;

u32 KeyOfName(View name)
{
    u32 h = 5381;
    for (const wchar_t c : name)
        h = h * 33u + u32(c);
    return h;
}

Address RecordAddress(Key key) { return Address(Bytes::GetTypeIndex(), key); }

ArrayViewOfType<const u8> FindRecord(const Data::Dynamic& settings, Key key)
{
    Object* found = nullptr;
    settings.OnQueryObject(RecordAddress(key), found);
    if (!found) return {};
    return static_cast<const Bytes*>(found)->GetValue().GetView();
}

void StoreRecord(Data::Dynamic& settings, Key key, Array<u8>&& bytes)
{
    Reference<Object> record(new (*Strova::Detail::kStandardAllocator) Bytes(std::move(bytes)));
    settings.OnStoreObject(RecordAddress(key), std::move(record));
}

// Reads the 4-byte field at the offset when it is there whole.
template <class T> void Read(ArrayViewOfType<const u8> bytes, u32 offset, T& field)
{
    static_assert(sizeof(T) == 4);
    if (bytes.size < offset + 4) return;
    u32 v = u32(bytes.data[offset]) | u32(bytes.data[offset + 1]) << 8 | u32(bytes.data[offset + 2]) << 16 |
            u32(bytes.data[offset + 3]) << 24;
    T read;
    std::memcpy(&read, &v, 4);
    if constexpr (std::is_same_v<T, float>)
    {
        if (!std::isfinite(read)) return;
        read = std::clamp(read, -kReach, kReach);
    }
    field = read;
}

template <class T> void Write(Array<u8>& bytes, T field)
{
    u32 v;
    std::memcpy(&v, &field, 4);
    for (u32 i = 0; i < 4; ++i)
        bytes.Push(u8(v >> (8 * i)));
}

void ReadRect(ArrayViewOfType<const u8> bytes, float& x, float& y, float& width, float& height)
{
    Read(bytes, 0, x);
    Read(bytes, 4, y);
    Read(bytes, 8, width);
    Read(bytes, 12, height);
    width = std::max(width, 0.0f);
    height = std::max(height, 0.0f);
}

RAZ::Rect RectOf(float x, float y, float w, float h) { return RAZ::Rect(x, y, w, h); }

Detail::ConsolePanelCtr*& Head()
{
    static Detail::ConsolePanelCtr* head = nullptr;
    return head;
}

class Console;

struct Panel
{
    s32 order;
    Array<wchar_t> name;
    Reference<RAZ::Object> object;
    Strova::Detail::WeakReference<RAZ::Object> tab;
    u32 page;
};

// A window of the console's, with the console's owner: the platform window and the toolkit's.
struct Frame
{
    Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame()
    {
        // The platform window holds its client: the toolkit window goes first.
        window = Reference<RAZ::Window>();
        if (platform.Get()) platform->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
        platform = Reference<System::Window>();
    }
    Reference<System::Window> platform;
    Reference<RAZ::Window> window;
};

// The console's own window: closing it runs the close function.
class ConsoleWindow final : public RAZ::Window
{
public:
    ConsoleWindow(System::Window& platform, Object& owner, const FnOfType<void()>& onClose)
        : RAZ::Window(platform, owner), m_onClose(onClose)
    {
    }
    void OnClose() override { m_onClose(); }

private:
    FnOfType<void()> m_onClose;
};
} // namespace

// A panel taken out of the console into a window of its own; its tab button is hidden meanwhile.
class UndockedPanel final : public Object
{
public:
    static const ObjectClass kObjectType;
    UndockedPanel(Console& console, Panel& panel);
    ~UndockedPanel() override;

    Panel* panel = nullptr;

private:
    Console& m_console;
    Frame m_frame;
    Reference<RAZ::Object> m_button;
};
const ObjectClass UndockedPanel::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<UndockedPanel>::value,
                                             "IDE::Console::UndockedPanel", Key("IDE::Console::UndockedPanel"));

namespace
{
class Console : public Object
{
public:
    static const ObjectClass kObjectType;

    Console(Data::Dynamic& settings, Object& owner, const FnOfType<void()>& onClose);
    ~Console() override;

    void Undock(u32 key);
    void Dock();
    void Enumerate(const FnOfType<void(RAZ::Object&)>& visit) const;

    Data::Dynamic& settings;
    Reference<Object> owner;
    u32 undockedKey = kNone;
    u32 selectedKey = kNone;
    Reference<RAZ::TabGroup> tabs;
    RAZ::Colour background{0.0f, 0.0f, 0.0f, 1.0f};

private:
    bool OnTabPress(RAZ::Object& source, RAZ::Msg& message);
    Address UndockedAddress() const { return Address(Data::Detail::TypeIndexOf<UndockedPanel>(), Key()); }

    Reference<Object> m_registry;
    std::unique_ptr<Frame> m_frame = std::make_unique<Frame>();
    Reference<RAZ::StyleSheet> m_sheet;
    std::vector<Panel> m_panels;
    // A closed undocked panel goes at the next tick, outside its own window's callbacks.
    Reference<Object> m_closing;
    SignalListener<float> m_closingClock;
};
const ObjectClass Console::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Console>::value, "IDE::Console",
                                       Key("IDE::Console"));

using Holder = Strova::Detail::The<Console>;

// The live console; the holder must be awake.
const Console& Live() { return *std::launder(reinterpret_cast<const Holder*>(Strova::Detail::TheStatics<Holder>::st_bytes)); }

Console::Console(Data::Dynamic& s, Object& o, const FnOfType<void()>& onClose) : settings(s), owner(&o)
{
    m_class = &kObjectType;
    RAZ::Core::Context access;
    if (Global::IsEnabled()) m_registry = Reference<Object>(global);
    m_frame->platform = Reference<System::Window>(System::Window::Create(6, true));
    m_frame->window = Reference<RAZ::Window>(new (*Strova::Detail::kStandardAllocator)
                                                ConsoleWindow(*m_frame->platform, *owner, onClose));
    m_sheet = Reference<RAZ::StyleSheet>(&RAZ::Detail::RetrieveStyleSheet(
        RAZ::Core::desktop->pool, View(L"strova-styles.txt", 17), 1.0f, Client::GetNull()));
    tabs = Reference<RAZ::TabGroup>(new (*Strova::Detail::kStandardAllocator) RAZ::TabGroup());
    tabs->SetStyle(*m_sheet->QueryChildByID(Key("Dialog"), Strova::Detail::NullInstance<RAZ::Style>::instance));

    for (Detail::ConsolePanelCtr* c = Head(); c; c = c->next)
    {
        Reference<RAZ::Object> object = c->create(settings, *m_sheet);
        if (object.IsNull() || RAZ::Detail::IsNull(*object)) continue;
        object->SetID(Key(KeyOfName(c->name)));
        m_panels.push_back(Panel{c->order, Array<wchar_t>(c->name), object, {}, 0});
    }
    std::stable_sort(m_panels.begin(), m_panels.end(), [](const Panel& a, const Panel& b) { return a.order < b.order; });
    for (Panel& panel : m_panels)
    {
        Object* own = nullptr;
        panel.object->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Style>(), Key()), own);
        const RAZ::Style& style = own ? static_cast<const RAZ::Style&>(*own) : *tabs->cstyle->tab;
        panel.page = tabs->pages->GetNumItems();
        tabs->AddItem_(style, panel.name.GetView(), *panel.object);
        panel.tab = Strova::Detail::WeakReference<RAZ::Object>(*tabs->tabs.GetLast().Get());
    }
    RAZ::SetFlag(*tabs, RAZ::Detail::kResizeX, true);
    RAZ::SetFlag(*tabs, RAZ::Detail::kResizeY, true);
    m_frame->window->SetContent(*tabs);
    background = m_frame->window->GetBackgroundColour();

    const System::Rect<int> screen = System::GetScreen(0);
    Detail::ConsoleRecord defaults;
    defaults.width = 448;
    defaults.height = float(screen.height - 96);
    defaults.x = float(screen.x + screen.width) - 448;
    defaults.y = float(screen.y + 48);
    defaults.selected = m_panels.empty() ? kNone : KeyOfName(m_panels.front().name.GetView());
    const Detail::ConsoleRecord record = Detail::DecodeConsoleRecord(FindRecord(settings, kConsoleRecord), defaults);
    selectedKey = defaults.selected;
    for (const Panel& panel : m_panels)
        if (panel.object->GetID().value == record.selected)
        {
            selectedKey = record.selected;
            tabs->pages->SetIndex(panel.page);
        }
    if (selectedKey == defaults.selected && !m_panels.empty()) tabs->pages->SetIndex(m_panels.front().page);
    if (record.undocked != kNone) Undock(record.undocked);

    // A record from a larger screen could leave the window out of reach.
    const System::Rect<float> fitted =
        System::FitToScreens({record.x, record.y, record.width, record.height}, true, System::GetScreensFromTop());
    m_frame->window->SetRect(RectOf(fitted.x, fitted.y, fitted.width, fitted.height));
    m_frame->window->SetDisplayMode(System::kWindowNormal);

    tabs->SetDelegate(kSelect,
                      [this](RAZ::Object& source, RAZ::Msg& message)
                      {
                          if (&source != tabs.Get()) return false;
                          const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
                          for (const Panel& panel : m_panels)
                              if (panel.page == index) selectedKey = panel.object->GetID().value;
                          return false;
                      });
    tabs->tabBar->SetDelegate(RAZ::Keys::kMouseDown,
                              [this](RAZ::Object& source, RAZ::Msg& message) { return OnTabPress(source, message); });
    m_closingClock = FnOfType<void(float)>(
        [this](float)
        {
            m_closingClock.Leave();
            m_closing = Reference<Object>();
        });
}

Console::~Console()
{
    RAZ::Core::Context access;
    Detail::ConsoleRecord record;
    const RAZ::Rect& rect = m_frame->window->GetRect();
    record.x = rect.origin.x;
    record.y = rect.origin.y;
    record.width = rect.size.width;
    record.height = rect.size.height;
    record.selected = selectedKey;
    record.undocked = undockedKey;
    StoreRecord(settings, kConsoleRecord, Detail::EncodeConsoleRecord(record));
    m_closingClock.Leave();
    m_closing = Reference<Object>();
    // The undocked panel stores its own record as it goes; the key stays as it was.
    tabs->OnRemoveObject(UndockedAddress());
    RAZ::CloseContextMenu();
    m_frame->window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    tabs = Reference<RAZ::TabGroup>();
    m_panels.clear();
    m_frame.reset();
    owner = Reference<Object>();
    m_registry = Reference<Object>();
}

bool Console::OnTabPress(RAZ::Object& source, RAZ::Msg& message)
{
    if (!RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
    const Array<wchar_t>& caption = RAZ::GetText(source);
    for (const Panel& panel : m_panels)
    {
        if (!(panel.name.GetView() == caption.GetView())) continue;
        const u32 key = panel.object->GetID().value;
        Reference<RAZ::Menu> menu =
            RAZ::OpenContextMenu(*m_sheet->QueryChildByID(Key("Menu"), Strova::Detail::NullInstance<RAZ::Style>::instance));
        RAZ::Object& item = menu->AddItem(View(L"Undock", 6), 0);
        item.SetDelegate(RAZ::Keys::kMouseDown,
                         [this, key](RAZ::Object&, RAZ::Msg&)
                         {
                             // The menu goes on to close itself as after any choice.
                             Undock(key);
                             return false;
                         });
        break;
    }
    return true;
}

void Console::Undock(u32 key)
{
    Object* current = nullptr;
    tabs->OnQueryObject(UndockedAddress(), current);
    if (current && key == undockedKey) return;
    for (Panel& panel : m_panels)
        if (panel.object->GetID().value == key)
        {
            // Storing the new one docks the previous one.
            Reference<Object> undocked(new (*Strova::Detail::kStandardAllocator) UndockedPanel(*this, panel));
            tabs->OnStoreObject(UndockedAddress(), std::move(undocked));
            undockedKey = key;
            return;
        }
}

void Console::Dock()
{
    Object* undocked = nullptr;
    tabs->OnQueryObject(UndockedAddress(), undocked);
    if (!undocked) return;
    undockedKey = kNone;
    m_closing = Reference<Object>(undocked);
    tabs->OnRemoveObject(UndockedAddress());
    RAZ::Core::desktop->ConnectOnClock(m_closingClock);
}


void Console::Enumerate(const FnOfType<void(RAZ::Object&)>& visit) const
{
    std::vector<Reference<RAZ::Object>> objects;
    for (const Panel& panel : m_panels)
        objects.push_back(panel.object);
    for (const Reference<RAZ::Object>& object : objects)
        visit(*object);
}
} // namespace

UndockedPanel::UndockedPanel(Console& console, Panel& p) : panel(&p), m_console(console)
{
    m_class = &kObjectType;
    RAZ::Core::Context access;
    RAZ::Object& object = *panel->object;
    RAZ::SetFlag(object, RAZ::Detail::kResizeX, true);
    RAZ::SetFlag(object, RAZ::Detail::kResizeY, true);
    m_button = Reference<RAZ::Object>(panel->tab.Get());
    RAZ::Detail::Hide(*m_button);

    m_frame.platform = Reference<System::Window>(System::Window::Create(6, true));
    m_frame.window = Reference<RAZ::Window>(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*m_frame.platform, *console.owner));
    m_frame.window->SetDisplayMode(System::kWindowNormal);
    m_frame.window->SetContent(object);
    m_frame.window->SetBackgroundColour(console.background);

    Detail::UndockedRecord defaults;
    defaults.width = object.size.width;
    defaults.height = object.size.height;
    const Detail::UndockedRecord record = Detail::DecodeUndockedRecord(FindRecord(console.settings, kUndockedRecord), defaults);
    RAZ::Core::Object::BringUpToDate(object);
    const RAZ::Size& minimum = object.layoutData.measured;
    const System::Rect<float> fitted =
        System::FitToScreens({record.x, record.y, std::max(record.width, minimum.width), std::max(record.height, minimum.height)},
                             true, System::GetScreensFromTop());
    m_frame.window->SetRect(RectOf(fitted.x, fitted.y, fitted.width, fitted.height));
    Console* owner = &console;
    object.SetDelegate(RAZ::Keys::kClose,
                       [owner](RAZ::Object&, RAZ::Msg&)
                       {
                           owner->Dock();
                           return true;
                       });
}

UndockedPanel::~UndockedPanel()
{
    RAZ::Core::Context access;
    const RAZ::Rect& rect = m_frame.window->GetRect();
    Detail::UndockedRecord record;
    record.x = rect.origin.x;
    record.y = rect.origin.y;
    record.width = rect.size.width;
    record.height = rect.size.height;
    StoreRecord(m_console.settings, kUndockedRecord, Detail::EncodeUndockedRecord(record));
    RAZ::Object& object = *panel->object;
    object.ClearDelegate(RAZ::Keys::kClose);
    m_frame.window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    RAZ::Detail::Show(*m_button);
    // Back in the console: its page shows again when it is the selected one.
    RAZ::Selector& pages = *m_console.tabs->pages;
    if (pages.GetIndex() == panel->page)
    {
        pages.index = 0xFFFFFFFFu;
        pages.SetIndex(panel->page);
    }
}

Object& AquireDebugConsole(Data::Dynamic& settings, Object& owner, const FnOfType<void()>& onClose)
{
    return Holder::Acquire(settings, owner, onClose);
}

namespace Detail
{
ConsolePanelCtr::ConsolePanelCtr(View n, CreateFunction c, s32 o) : name(n), create(std::move(c)), order(o)
{
    ConsolePanelCtr** at = &Head();
    while (*at)
        at = &(*at)->next;
    *at = this;
}

ConsolePanelCtr::~ConsolePanelCtr()
{
    for (ConsolePanelCtr** at = &Head(); *at; at = &(*at)->next)
        if (*at == this)
        {
            *at = next;
            return;
        }
}

ConsolePanelCtr* ConsolePanelCtr::First() { return Head(); }

void StoreTabStyle(RAZ::Object& panel, const RAZ::StyleSheet& sheet, Key name)
{
    const RAZ::Style* tab = sheet.QueryChildByID(name, nullptr);
    if (!tab)
        if (const RAZ::Style* icons = sheet.QueryChildByID(Key("Icon"), nullptr)) tab = icons->QueryChildByID(name, nullptr);
    if (tab)
        panel.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Style>(), Key()),
                            Reference<Strova::Object>(const_cast<RAZ::Style*>(tab)));
}

void EnumuratePanels(const FnOfType<void(RAZ::Object&)>& visit)
{
    if (Holder::IsAwake()) Live().Enumerate(visit);
}

ConsoleRecord DecodeConsoleRecord(ArrayViewOfType<const u8> bytes, const ConsoleRecord& defaults)
{
    ConsoleRecord record = defaults;
    ReadRect(bytes, record.x, record.y, record.width, record.height);
    Read(bytes, 16, record.selected);
    Read(bytes, 20, record.undocked);
    return record;
}

UndockedRecord DecodeUndockedRecord(ArrayViewOfType<const u8> bytes, const UndockedRecord& defaults)
{
    UndockedRecord record = defaults;
    ReadRect(bytes, record.x, record.y, record.width, record.height);
    return record;
}

Array<u8> EncodeConsoleRecord(const ConsoleRecord& record)
{
    Array<u8> bytes;
    for (float f : {record.x, record.y, record.width, record.height})
        Write(bytes, f);
    Write(bytes, record.selected);
    Write(bytes, record.undocked);
    return bytes;
}

Array<u8> EncodeUndockedRecord(const UndockedRecord& record)
{
    Array<u8> bytes;
    for (float f : {record.x, record.y, record.width, record.height})
        Write(bytes, f);
    return bytes;
}
} // namespace Detail
} // namespace Strova::IDE
