// The "Debug" panel: log, profile and resources views.
#include "strova/ide/debug_panel.h"

#include "strova/core/convert.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/constants.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/ide/console.h"
#include "strova/ide/global.h"

#include <algorithm>

namespace Strova::IDE
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using Bytes = File::ByteArray;

const RAZ::Style* const kNullStyle = Strova::Detail::NullInstance<RAZ::Style>::instance;

const RAZ::Style* Child(const RAZ::Style& style, const char* name)
{
    return style.QueryChildByID(Key(std::string_view(name)), kNullStyle);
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

u32 ReadU32(ArrayViewOfType<const u8> bytes, u32 offset)
{
    return u32(bytes.data[offset]) | u32(bytes.data[offset + 1]) << 8 | u32(bytes.data[offset + 2]) << 16 |
           u32(bytes.data[offset + 3]) << 24;
}

void PushU32(Array<u8>& bytes, u32 v)
{
    for (u32 i = 0; i < 4; ++i)
        bytes.Push(u8(v >> (8 * i)));
}

void Flexible(RAZ::Object& object) { object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit); }
// Its own height along the views' vertical flow, the whole width across it.
void FixedRow(RAZ::Object& object) { object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit); }
void FixedItem(RAZ::Object& object) { object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter); }

Array<wchar_t> Wide(const char* text) { return ToWString(ArrayViewOfType<const char>(text, u32(std::strlen(text)))); }

// Log lines are UTF-8 (paths, what scripts print). The ring keeps a line's first bytes only, so
// its last character may be cut short: that part is left out.
Array<wchar_t> LogText(const char* text, u32 length)
{
    Array<wchar_t> wide;
    DecodeUTF8(ArrayViewOfType<const char>(text, length), wide);
    if (!wide.Empty() && wide[wide.GetSize() - 1] == wchar_t(0)) wide.SetSize(wide.GetSize() - 1);
    return wide;
}

// One button per debug channel, in list order, its key as its id.
void FillChannelBar(RAZ::Object& bar, const RAZ::Style& style, const FnOfType<bool(u32)>& selected)
{
    while (RAZ::Core::Object* child = bar.GetLastChild())
        child->Detach();
    for (Debug::Namespace* n = Debug::Namespace::st_first; n; n = n->next)
    {
        Reference<RAZ::Button> button(new (*Strova::Detail::kStandardAllocator) RAZ::Button(ToWString(n->name)));
        button->SetStyle(style);
        RAZ::SetTextClip(*button, 0);
        button->SetID(n->key);
        FixedItem(*button);
        RAZ::Select(*button, selected(n->key.value));
        button->SetParent(bar);
    }
}

RAZ::Object* ChannelButton(RAZ::Object& bar, RAZ::Object& source)
{
    RAZ::Object* const null = Strova::Detail::NullInstance<RAZ::Object>::instance;
    for (RAZ::Object* at = &source; at && at != null; at = &at->GetParent())
        if (&at->GetParent() == &bar) return at;
    return nullptr;
}

// A right press is no click on the panels' buttons: it goes on to the menus.
bool IsLeftPress(const RAZ::Msg& message)
{
    return message.key == RAZ::Keys::kMouseDown && !(RAZ::IsClick(message) & 2);
}

Reference<RAZ::Object> InfoRow(const char* key) { return Detail::CreateInfoItem(Wide(key), View(), 1); }

void SetValue(RAZ::Object& row, Array<wchar_t>&& value)
{
    // The value is the row's second label.
    RAZ::Core::Object* label = row.GetLastChild();
    if (!label) return;
    RAZ::SetText(static_cast<RAZ::Object&>(*label), std::move(value));
    row.Accommodate();
}
} // namespace

const ObjectClass DebugPanel::kObjectType(&RAZ::TabGroup::kObjectType, &RunTimeTypeIndex<DebugPanel>::value,
                                          "IDE::DebugPanel", Key("IDE::DebugPanel"));
const ObjectClass DebugPanel::LogView::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<LogView>::value,
                                                   "IDE::DebugPanel::LogView", Key("IDE::DebugPanel::LogView"));
const ObjectClass DebugPanel::ProfileView::kObjectType(&RAZ::Split::kObjectType, &RunTimeTypeIndex<ProfileView>::value,
                                                       "IDE::DebugPanel::ProfileView",
                                                       Key("IDE::DebugPanel::ProfileView"));
const ObjectClass DebugPanel::ResourcesView::kObjectType(&RAZ::Object::kObjectType,
                                                         &RunTimeTypeIndex<ResourcesView>::value,
                                                         "IDE::DebugPanel::ResourcesView",
                                                         Key("IDE::DebugPanel::ResourcesView"));

DebugPanel::DebugPanel(Data::Dynamic& s) : settings(s) { m_class = &kObjectType; }

DebugPanel::~DebugPanel()
{
    Array<u8> bytes;
    PushU32(bytes, 0);
    PushU32(bytes, pages->GetIndex());
    StoreRecord(settings, kTabRecord, std::move(bytes));
}

Reference<RAZ::Object> DebugPanel::Create(Data::Dynamic& settings, const RAZ::StyleSheet& sheet)
{
    Reference<DebugPanel> panel(new (*Strova::Detail::kStandardAllocator) DebugPanel(settings));
    panel->SetStyle(*Child(sheet, "ConsoleGroup"));
    // The size it takes out of the console before any layout has given it one.
    panel->SetSize(RAZ::Size(448, 480));
    Detail::StoreTabStyle(*panel, sheet, Key("Debug"));

    Reference<RAZ::Object> views[3] = {
        Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) LogView(settings)),
        Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) ProfileView(settings)),
        Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) ResourcesView(settings))};
    const wchar_t* captions[3] = {L"Log", L"Profile", L"Resources"};
    for (u32 i = 0; i < 3; ++i)
    {
        panel->AddItem(View(captions[i], u32(std::wcslen(captions[i]))), *views[i]);
        views[i]->SetStyle(sheet);
    }

    panel->pages->SetIndex(0);
    const ArrayViewOfType<const u8> record = FindRecord(settings, kTabRecord);
    if (record.size >= 8)
    {
        const u32 tab = ReadU32(record, 4);
        if (tab < panel->tabs.GetSize()) panel->pages->SetIndex(tab);
    }
    return Reference<RAZ::Object>(panel.Get());
}

// ---- Log ----

DebugPanel::LogView::LogView(Data::Dynamic& s)
    : settings(s), state(Debug::Detail::state), seenState(*Debug::Detail::state - 1), unknown(View(L"[Unknown]", 9)),
      clear(Wide("Clear")), buttonStyle(kNullStyle), rowStyle(kNullStyle)
{
    m_class = &kObjectType;
    SetFlow(RAZ::kFlowY);
    Flexible(lines);
    lines.GetContent().SetCreateCallback(
        RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateItem(index); }));
    lines.SetParent(*this);
    channelBar.SetFlow(8);
    channelBar.EnableAutoFit(false, true, false);
    Flexible(channelBar);
    channelBar.SetParent(toolbar);
    FixedItem(clear);
    clear.SetParent(toolbar);
    FixedRow(toolbar);
    toolbar.SetParent(*this);
    EnableOnClock(true);
    clear.SetDelegate(RAZ::Keys::kMouseDown,
                      [this](RAZ::Object&, RAZ::Msg& message)
                      {
                          if (!IsLeftPress(message)) return false;
                          Clear();
                          return true;
                      });

    const ArrayViewOfType<const u8> record = FindRecord(settings, kChannelRecord);
    if (record.size >= 4)
    {
        // A count larger than the bytes reads what is there.
        const u32 count = std::min(ReadU32(record, 0), (record.size - 4) / 4);
        for (u32 i = 0; i < count; ++i)
            filter.insert(ReadU32(record, 4 + 4 * i));
    }
}

DebugPanel::LogView::~LogView()
{
    Array<u8> bytes;
    PushU32(bytes, u32(filter.size()));
    for (const u32 key : filter)
        PushU32(bytes, key);
    StoreRecord(settings, kChannelRecord, std::move(bytes));
    lines.GetContent().SetCreateCallback(RAZ::kDefaultVectorCallback);
}

void DebugPanel::LogView::BuildChannelButtons()
{
    names.clear();
    FillChannelBar(channelBar, *buttonStyle, [this](u32 key) { return filter.count(key) != 0; });
    for (Debug::Namespace* n = Debug::Namespace::st_first; n; n = n->next)
        names[n->key.value] = ToWString(n->name);
}

void DebugPanel::LogView::OnClock(float)
{
    if (*state != seenState)
    {
        seenState = *state;
        BuildChannelButtons();
    }
    const u32 count = System::AtomicLoad(Debug::Detail::queue->count, System::kAcquire);
    // Lines older than the ring's reach are gone; a slot still being written, or already
    // written over, fails its stamp check and is left out.
    u32 from = read;
    if (count - from > Debug::Detail::Ring::kSlots) from = count - Debug::Detail::Ring::kSlots;
    bool appended = false;
    for (u32 line = from; line != count; ++line)
    {
        Debug::Detail::Item item;
        if (!Debug::Detail::CopyLine(line, item)) continue;
        if (!filter.empty() && !filter.count(item.key)) continue;
        kept.push_back(item);
        appended = true;
        if (kept.size() > kMaxLines) kept.erase(kept.begin(), kept.end() - kKeptAfterTrim);
    }
    read = count;
    if (!appended) return;
    RAZ::Vector& list = lines.GetContent();
    list.SetNumItem(u32(kept.size()));
    list.OnReveal(u32(kept.size()) - 1);
}

RAZ::Object& DebugPanel::LogView::OnCreateItem(u32 index)
{
    if (index >= kept.size())
    {
        m_made = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        return *m_made;
    }
    const Debug::Detail::Item& item = kept[index];
    const auto name = names.find(item.key);
    const u32 length = std::min<u32>(item.length, Debug::Detail::Item::kTextLength);
    const Array<wchar_t> text = LogText(item.text, length);
    m_made = Detail::CreateInfoItem(name == names.end() ? unknown : name->second, text.GetView(), 1);
    m_made->SetStyle(*rowStyle);
    if (item.type == 1 || item.type == 2) m_made->SetState(kStates[item.type], 0);
    return *m_made;
}

bool DebugPanel::LogView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kListSelect)
    {
        RAZ::AllowEvent(message, false);
        return true;
    }
    if (!IsLeftPress(message)) return false;
    if (RAZ::Object* button = ChannelButton(channelBar, source))
    {
        const u32 key = button->GetID().value;
        if (!filter.erase(key)) filter.insert(key);
        RAZ::Select(*button, filter.count(key) != 0);
    }
    return true;
}

void DebugPanel::LogView::Clear()
{
    kept.clear();
    lines.GetContent().SetNumItem(0);
}

void DebugPanel::LogView::OnSetStyle(const RAZ::Style& style)
{
    const RAZ::Style& bar = *Child(style, "Bar");
    toolbar.SetStyle(bar);
    buttonStyle = Child(bar, "Button");
    clear.SetStyle(*buttonStyle);
    lines.SetStyle(*Child(style, "List"));
    rowStyle = Child(style, "LogItem");
    seenState = *state - 1;
}

// ---- Profile ----

DebugPanel::ProfileView::ProfileView(Data::Dynamic& s)
    : settings(s), reset(Wide("Reset")), buttonStyle(kNullStyle), rowStyle(kNullStyle)
{
    m_class = &kObjectType;
    SetAxis(true, true, false, false);
    channelBar.SetFlow(8);
    channelBar.EnableAutoFit(false, true, false);
    Flexible(channelBar);
    channelBar.SetParent(toolbar);
    FixedItem(reset);
    reset.SetParent(toolbar);
    FixedRow(toolbar);
    toolbar.SetParent(*this);
    const char* labels[4] = {"Min", "Max", "Count", "Average"};
    for (u32 i = 0; i < 4; ++i)
    {
        detailRows[i] = InfoRow(labels[i]);
        FixedRow(*detailRows[i]);
        detailRows[i]->SetParent(details.GetContent());
    }
    RAZ::SetFlag(details, Key("resize-y"), true);
    details.EnableBodyAutoFit(false, true);
    FixedRow(details);
    details.SetParent(*this);
    Flexible(profilers);
    profilers.SetParent(*this);
    EnableClip(true, true);
    EnableOnClock(true);
    reset.SetDelegate(RAZ::Keys::kMouseDown,
                      [this](RAZ::Object&, RAZ::Msg& message)
                      {
                          if (!IsLeftPress(message)) return false;
                          Reset();
                          return true;
                      });

    for (Debug::Namespace* n = Debug::Namespace::st_first; n; n = n->next)
        entries.push_back(Entry{n, n->changes - 1});
    if (!entries.empty()) selected = &entries.front();
    const ArrayViewOfType<const u8> record = FindRecord(settings, kProfileRecord);
    const u32 wanted = record.size >= 4 ? ReadU32(record, 0) : Key("").value;
    for (Entry& entry : entries)
        if (entry.channel->key.value == wanted)
        {
            selected = &entry;
            break;
        }
}

DebugPanel::ProfileView::~ProfileView()
{
    Array<u8> bytes;
    PushU32(bytes, selected ? selected->channel->key.value : Key("").value);
    StoreRecord(settings, kProfileRecord, std::move(bytes));
}

void DebugPanel::ProfileView::OnClock(float)
{
    if (!selected || selected->channel->changes == selected->seen) return;
    selected->seen = selected->channel->changes;
    Debug::Profiler* wanted = profiler;
    profiler = nullptr;
    RAZ::List& list = profilers.GetContent();
    while (RAZ::Core::Object* child = list.GetLastChild())
        child->Detach();
    u32 index = 0;
    for (Debug::Profiler& p : selected->channel->profilers)
    {
        Reference<RAZ::Object> row =
            Detail::CreateInfoItem(ToWString(p.GetName()), ToWString(p.latest, p.precision).GetView(), 1);
        if (p.state != 0 && p.state < 3) row->SetState(kStates[p.state], 0);
        row->SetStyle(*rowStyle);
        FixedRow(*row);
        row->SetParent(list);
        if (&p == wanted)
        {
            profiler = &p;
            list.Select(index);
            SetValue(*detailRows[0], ToWString(p.minimum, p.precision));
            SetValue(*detailRows[1], ToWString(p.maximum, p.precision));
            SetValue(*detailRows[2], p.samples ? ToWString(p.samples) : Array<wchar_t>());
            SetValue(*detailRows[3], p.samples ? ToWString(p.total / p.samples, p.precision) : Array<wchar_t>());
        }
        ++index;
    }
}

void DebugPanel::ProfileView::OnUpdate()
{
    const u32 chosen = selected ? selected->channel->key.value : 0;
    FillChannelBar(channelBar, *buttonStyle, [selected = selected, chosen](u32 key) { return selected && key == chosen; });
}

bool DebugPanel::ProfileView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kListSelect && &source == &profilers.GetContent())
    {
        if (!selected) return true;
        const u32 wanted = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        u32 index = 0;
        for (Debug::Profiler& p : selected->channel->profilers)
            if (index++ == wanted) profiler = &p;
        return true;
    }
    if (!IsLeftPress(message)) return false;
    if (RAZ::Object* button = ChannelButton(channelBar, source))
        for (Entry& entry : entries)
            if (entry.channel->key.value == button->GetID().value)
            {
                selected = &entry;
                // A channel chosen again is listed afresh.
                entry.seen = entry.channel->changes - 1;
                Update();
            }
    return true;
}

void DebugPanel::ProfileView::Reset()
{
    if (!profiler) return;
    profiler->samples = 0;
    profiler->minimum = 4294967295.0;
    profiler->maximum = -4294967295.0;
    profiler->latest = 0;
    profiler->total = 0;
    profiler->state = 0;
    ++profiler->GetChannel().changes;
    ++profiler->changes;
}

void DebugPanel::ProfileView::OnSetStyle(const RAZ::Style& style)
{
    const RAZ::Style& bar = *Child(style, "Bar");
    toolbar.SetStyle(bar);
    buttonStyle = Child(bar, "Button");
    reset.SetStyle(*buttonStyle);
    profilers.SetStyle(*Child(style, "List"));
    details.SetStyle(*Child(style, "List"));
    rowStyle = Child(style, "InfoItem");
    for (Reference<RAZ::Object>& row : detailRows)
        row->SetStyle(*rowStyle);
    Update();
}

// ---- Resources ----

DebugPanel::ResourcesView::ResourcesView(Data::Dynamic& s)
    : settings(s), pool(Global::IsEnabled() ? &global->pool : nullptr), resources(Wide("Resources")),
      locators(Wide("Locators")), rowStyle(kNullStyle)
{
    m_class = &kObjectType;
    listener = FnOfType<void(File::ResourcePoolNotification, const Array<wchar_t>&, const Array<wchar_t>&)>(
        [this](File::ResourcePoolNotification n, const Array<wchar_t>& a, const Array<wchar_t>& b) { OnNotify(n, a, b); });
    SetFlow(RAZ::kFlowY);
    Flexible(rows);
    rows.SetParent(*this);
    FixedItem(resources);
    resources.SetParent(header);
    FixedItem(locators);
    locators.SetParent(header);
    FixedRow(header);
    header.SetParent(*this);
    EnableOnAttachDetachWindow(true);
}

DebugPanel::ResourcesView::~ResourcesView()
{
    listener.Leave();
    rows.GetContent().SetCreateCallback(RAZ::kDefaultVectorCallback);
}

void DebugPanel::ResourcesView::OnAttachWindow()
{
    if (pool) listener.Connect(pool->GetListeners());
    Update();
}

void DebugPanel::ResourcesView::OnDetachWindow() { listener.Leave(); }

void DebugPanel::ResourcesView::OnNotify(File::ResourcePoolNotification, const Array<wchar_t>&, const Array<wchar_t>&)
{
    Update();
}

void DebugPanel::ResourcesView::OnUpdate()
{
    RAZ::Select(resources, mode == 0);
    RAZ::Select(locators, mode == 1);
    RAZ::Vector& list = rows.GetContent();
    if (!pool)
    {
        list.SetNumItem(0);
        return;
    }
    if (mode == 1)
    {
        list.SetCreateCallback(
            RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateLocatorItem(index); }));
        File::FileSystem::Lock lock(pool->GetFileSystem());
        u32 n = 0;
        for (const File::FileSystem::Locator& l : pool->GetFileSystem().GetList())
        {
            (void)l;
            ++n;
        }
        list.SetNumItem(n);
        list.Rebuild();
        return;
    }
    list.SetPopulateCallback(RAZ::Vector::PopulateFunction([this](int first, int count, RAZ::Object** out)
                                                           { OnPopulate(first, count, out); }));
    list.SetNumItem(pool->GetNumItems());
    list.Rebuild();
}

RAZ::Object& DebugPanel::ResourcesView::OnCreateLocatorItem(u32 index)
{
    View name, value;
    if (pool)
    {
        File::FileSystem::Lock lock(pool->GetFileSystem());
        u32 i = 0;
        for (File::FileSystem::Locator& l : pool->GetFileSystem().GetList())
            if (i++ == index)
            {
                l.OnGetProperty2(Address(Data::Detail::TypeIndexOf<View>(), Key()), &name);
                l.OnGetProperty2(Address(Data::Detail::TypeIndexOf<View>(), Key("value")), &value);
                break;
            }
    }
    m_made = Detail::CreateInfoItem(Array<wchar_t>(name), value, 1);
    m_made->SetStyle(*rowStyle);
    m_made->EnableMouse(false, false);
    return *m_made;
}

void DebugPanel::ResourcesView::OnPopulate(int first, int count, RAZ::Object** out)
{
    m_filled.clear();
    if (!pool || count <= 0) return;
    File::FileSystem::Lock lock(pool->GetFileSystem());
    std::vector<const File::ResourcePool::Token*> tokens;
    pool->Enumerate(lock, [&tokens](const File::ResourcePool::Token& token) { tokens.push_back(&token); });
    for (int k = 0; k < count; ++k)
    {
        const int i = first + k;
        // The pool may have shrunk since the count was taken: those rows stay empty.
        if (i < 0 || u32(i) >= tokens.size())
        {
            out[k] = nullptr;
            continue;
        }
        const File::ResourcePool::Token& token = *tokens[u32(i)];
        const bool font = File::CheckExtension(token.path.GetView(), kTTF);
        const Array<wchar_t> key = ToWString(token.object->GetRetainCount());
        Reference<RAZ::Object> row = font ? Detail::CreateInfoItem(key, View(L"font", 4), 1)
                                          : Detail::CreateInfoItem(key, token.path.GetView(), 3);
        row->SetStyle(*rowStyle);
        if (token.missing) row->SetState(Key("Error"), 0);
        row->EnableMouse(false, false);
        out[k] = row.Get();
        m_filled.push_back(std::move(row));
    }
}

bool DebugPanel::ResourcesView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kListSelect)
    {
        Update();
        return true;
    }
    if (!IsLeftPress(message)) return false;
    if (&source == &resources || &source == &locators)
    {
        mode = &source == &locators ? 1 : 0;
        Update();
        return true;
    }
    return false;
}

void DebugPanel::ResourcesView::OnSetStyle(const RAZ::Style& style)
{
    rows.SetStyle(*Child(style, "List"));
    const RAZ::Style& bar = *Child(style, "Bar");
    header.SetStyle(bar);
    resources.SetStyle(*Child(bar, "Button"));
    locators.SetStyle(*Child(bar, "Button"));
    rowStyle = Child(style, "InfoItem");
}

namespace
{
const Detail::ConsolePanelCtr kDebugPanelCtr(View(L"Debug", 5), Detail::ConsolePanelCtr::CreateFunction(&DebugPanel::Create), -3);
} // namespace
} // namespace Strova::IDE
