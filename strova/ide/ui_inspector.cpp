// The object inspector panel, its three pages and the adapter over live objects.
#include "strova/ide/ui_inspector.h"

#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/list.h"
#include "strova/data/hex.h"
#include "strova/file/stream.h"
#include "strova/glx/animation.h"
#include "strova/glx/constants.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/layer.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/console.h"
#include "strova/ide/global.h"
#include "strova/system/osx/keys.h"

#include <cstring>

namespace Strova::IDE
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using CView = ArrayViewOfType<const char>;
using Adapter = Detail::PropertyEditorInterface;
using Weak = Strova::Detail::WeakReference<RAZ::Object>;

const RAZ::Style& Child(const RAZ::Style& style, const char* name) { return Detail::ChildStyle(style, Key(std::string_view(name))); }

RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
// Absence shows in two ways here, a null pointer from the weak reference or the shared null
// instance, so both are tested before an object is used.
bool IsLive(const Weak& weak) { return weak.Get() && weak.Get() != &NullObject(); }

Address RecordAddress(Key key) { return Address(File::ByteArray::GetTypeIndex(), key); }

// The returned view points into the stored record and holds only while settings keeps that record
// unchanged. A missing record gives an empty view. The cast needs no type test because the address
// already names the ByteArray type.
ArrayViewOfType<const u8> FindRecord(const Data::Dynamic& settings, Key key)
{
    Strova::Object* found = nullptr;
    settings.OnQueryObject(RecordAddress(key), found);
    return found ? static_cast<const File::ByteArray*>(found)->GetValue().GetView() : ArrayViewOfType<const u8>();
}

void StoreRecord(Data::Dynamic& settings, Key key, Array<u8>&& bytes)
{
    settings.OnStoreObject(RecordAddress(key),
                           Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) File::ByteArray(std::move(bytes))));
}

Array<wchar_t> Wide(const wchar_t* text) { return Array<wchar_t>(View(text, u32(std::wcslen(text)))); }

Reference<RAZ::Button> MakeButton(const wchar_t* text)
{
    return Reference<RAZ::Button>(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Wide(text)));
}

Reference<RAZ::Object> MakeObject() { return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object()); }

void Append(Array<char>& out, CView text) { out.Push(text); }

Array<char> Pair(float x, float y, u32 decimals)
{
    Array<char> out = ToCString(x, decimals);
    Append(out, CView(", "));
    Append(out, ToCString(y, decimals).GetView());
    return out;
}

// Every object below the root, depth first; the root itself is not visited.
template <class F> void ForEachBelow(RAZ::Core::Object& root, F&& visit)
{
    // The links of an object are read after its visit, so the visitor must not detach or delete
    // the object it is given.
    RAZ::Core::Object* at = root.GetFirstChild();
    while (at)
    {
        visit(*at);
        if (RAZ::Core::Object* child = at->GetFirstChild())
        {
            at = child;
            continue;
        }
        // A leaf without a next sibling climbs until some ancestor has one. Reaching the root or
        // the null instance ends the walk, which keeps it from running on into the root's own
        // siblings.
        while (at && at != &root && !at->GetNextSibling())
        {
            RAZ::Core::Object* up = &at->GetParent();
            at = up == &root || up == &NullObject() ? nullptr : up;
        }
        if (at) at = at->GetNextSibling();
    }
}

// Climbs the parents until it meets the area; an object counts as inside itself. The null instance
// marks the top of a tree and ends the climb.
bool Inside(const RAZ::Object& object, const RAZ::Object& area)
{
    for (const RAZ::Object* at = &object; at && at != &NullObject(); at = &at->GetParent())
        if (at == &area) return true;
    return false;
}

// The attribute list of a live object, every value text.
class ObjectsAdapter final : public Adapter
{
public:
    u32 GetFlags() const override { return 3; }
    Data::Dynamic& GetNull() const override { return NullObject(); }
    Children GetChildren(Data::Dynamic& node) const override
    {
        Children children;
        auto& object = static_cast<RAZ::Object&>(node);
        for (RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
            children.Push(Reference<Data::Dynamic>(static_cast<RAZ::Object*>(c)));
        return children;
    }
    // Clip is the one attribute that can be written; other names are ignored. The result of
    // SetClip is dropped, so a value that does not split into two parts leaves the object as it
    // was.
    void SetAttribute(Data::Dynamic& node, Type, Name name, Bytes value) const override
    {
        if (name == CView("Clip"))
            Detail::SetClip(static_cast<RAZ::Object&>(node), CView(reinterpret_cast<const char*>(value.data), value.size));
    }
    Attributes GetAttributes(Data::Dynamic& node) const override
    {
        auto& object = static_cast<RAZ::Object&>(node);
        // The compiled style the object draws with; one compiled here is let go with the list.
        Reference<RAZ::Detail::CStyle, false> compiled(object.layoutData.cstyle.Get());
        if (compiled.IsNull() || !compiled.Get()) compiled = Reference<RAZ::Detail::CStyle, false>(&RAZ::Detail::CStyle::Create(object.GetStyle()));
        const RAZ::Detail::CStyle& cs = *compiled;
        Attributes list;
        // The text's bytes are copied without a terminator, so a reader of the attribute has to go
        // by the array's size.
        auto add = [&](const char* key, const Array<char>& text)
        {
            Array<u8> bytes;
            bytes.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.GetData()), text.GetSize()));
            list.Push(Attribute(kCStr, Array<char>(CView(key, u32(std::strlen(key)))), std::move(bytes)));
        };
        add("type", Array<char>(Strova::Debug::GetTypeName(object)));
        // Narrow text here is UTF-8, as the editor shows it: a byte per character would lose letters.
        Array<char> id;
        EncodeUTF8(RAZ::GetText(object).GetView(), id);
        add("id", id);
        add("Positioning", Detail::PositioningText(object.layoutData.alignFlags));
        add("Axis", Array<char>((object.layoutData.layoutFlags & RAZ::kFlowY) ? CView("true") : CView("false")));
        add("Margin", Detail::MarginText(cs.margin));
        add("Padding", Detail::MarginText(cs.padding));
        add("Opacity", ToCString(cs.opacity, 3));
        add("Position", Pair(object.position.x, object.position.y, 2));
        add("Size", Pair(object.size.width, object.size.height, 2));
        add("Scale", Pair(object.scale.x, object.scale.y, 2));
        add("Clip", Detail::ClipText(object));
        return list;
    }
};
} // namespace

namespace Detail
{
namespace
{
const ObjectsAdapter g_objects;
}
// The adapter has no fields of its own and gets the object with each call, so this one instance
// serves whatever root the editor shows.
const PropertyEditorInterface& kObjectsInterface = g_objects;

Array<char> MarginText(const RAZ::Margin& m)
{
    auto whole = [](float v) { return ToCString(s32(v)); };
    Array<char> out = whole(m.left);
    if (std::memcmp(&m.left, &m.right, sizeof(float)) == 0 && std::memcmp(&m.top, &m.bottom, sizeof(float)) == 0)
    {
        if (m.left == m.top) return out;
        Append(out, CView(", "));
        Append(out, whole(m.top).GetView());
        return out;
    }
    for (float v : {m.top, m.right, m.bottom})
    {
        Append(out, CView(", "));
        Append(out, whole(v).GetView());
    }
    return out;
}

Array<char> PositioningText(u8 flags)
{
    // Bits 0 and 1 hold the mode, bits 2 and 3 the horizontal orientation, bits 4 and 5 the
    // vertical one. Flags 25 are mode 1, horizontal 2, vertical 1, so i is 2 + 4 * 1 = 6 and the
    // text is "Right".
    const u32 mode = flags & 3u, i = ((flags >> 2) & 3u) + 4u * ((flags >> 4) & 3u);
    static const char* const kAlong[4] = {"Near", "Centre", "Far", "Fit"};
    static const char* const kFloat[16] = {"TopLeft", "Top", "TopRight", "XFit / Top", "Left", "Centre", "Right",
                                           "XFit / Centre", "BottomLeft", "Bottom", "BottomRight", "XFit / Bottom",
                                           "", "", "", "Stretch"};
    static const char* const kModes[4] = {"Inline", "Float", "Absolute", ""};
    Array<char> out;
    if (mode == 0)
    {
        // Inline names the vertical orientation, and a horizontal Fit turns into the word Flex:
        // flags 12 give "Inline Flex / Near".
        Append(out, (i & 3u) == 3u ? CView("Inline Flex / ") : CView("Inline / "));
        const char* along = kAlong[i >> 2];
        Append(out, CView(along, u32(std::strlen(along))));
    }
    else
    {
        // Only Float reads its orientations from the table; mode 2 is "Absolute" whatever they
        // are. Combinations with an empty entry give empty text.
        const char* text = mode == 1 ? kFloat[i] : kModes[mode];
        Append(out, CView(text, u32(std::strlen(text))));
    }
    return out;
}

// Joins the two flags with a bare comma, horizontal first, which is the form SetClip splits again.
Array<char> ClipText(const RAZ::Object& object)
{
    Array<char> out;
    Append(out, (object.renderFlags & RAZ::Core::kRenderClipX) ? CView("true") : CView("false"));
    Append(out, CView(","));
    Append(out, (object.renderFlags & RAZ::Core::kRenderClipY) ? CView("true") : CView("false"));
    return out;
}

// Accepts exactly one comma and otherwise returns false with the object untouched. "true,false"
// has its comma at 4, so the parts are 4 and 10 - 4 - 1 = 5 characters long.
bool SetClip(RAZ::Object& object, CView value)
{
    u32 comma = value.size, commas = 0;
    for (u32 i = 0; i < value.size; ++i)
        if (value.data[i] == ',')
        {
            if (!commas) comma = i;
            ++commas;
        }
    // This test has to come before the split: without a comma, comma equals the size, and the
    // length of the second part would wrap below zero.
    if (commas != 1) return false;
    const CView first(value.data, comma), second(value.data + comma + 1, value.size - comma - 1);
    object.EnableClip(RAZ::Detail::ParseBool(first), RAZ::Detail::ParseBool(second));
    return true;
}

// The address is only compared with those of objects reached from the desktop's windows and is not
// dereferenced, so a stale or invented number gives null. The caller gets a borrowed pointer that
// holds while the object lives.
RAZ::Object* FindLiveObject(u64 address)
{
    if (!address || !RAZ::Core::desktop) return nullptr;
    RAZ::Core::Desktop& desktop = *RAZ::Core::desktop;
    for (u32 w = 0; w < desktop.GetNumWindow(); ++w)
    {
        RAZ::Object& content = desktop.GetWindow(w).GetContent();
        if (&content == &NullObject()) continue;
        // The content is compared by itself because ForEachBelow does not visit its root.
        if (u64(reinterpret_cast<uintptr_t>(&content)) == address) return &content;
        RAZ::Object* found = nullptr;
        ForEachBelow(content, [&](RAZ::Core::Object& o) {
            if (!found && u64(reinterpret_cast<uintptr_t>(&o)) == address) found = static_cast<RAZ::Object*>(&o);
        });
        if (found) return found;
    }
    return nullptr;
}

Array<wchar_t> PeakText(u32 count, u32 peak)
{
    Array<wchar_t> out = ToWString(count);
    out.Push(View(L" / ", 3));
    out.Push(ToWString(peak).GetView());
    return out;
}

// The eight bytes are passed in memory order, which on a little-endian machine means the lowest
// byte first. A null pointer is written as eight zero bytes.
Array<wchar_t> AddressText(const void* object)
{
    const u64 address = u64(reinterpret_cast<uintptr_t>(object));
    u8 bytes[8];
    std::memcpy(bytes, &address, 8);
    return ToWString(Data::BytesToHex(ArrayViewOfType<const u8>(bytes, 8), false));
}

// Reads four bytes of page number, lowest first, then a byte whose lowest bit is the tracking
// switch: 2, 0, 0, 0, 1 is page 2 with tracking on. Fewer than five bytes give the default record,
// and extra bytes are ignored. The page is not checked here; the UI constructor compares it with
// the number of pages.
UIRecord DecodeUIRecord(ArrayViewOfType<const u8> bytes)
{
    UIRecord record;
    if (bytes.size < 5) return record;
    record.page = u32(bytes.data[0]) | u32(bytes.data[1]) << 8 | u32(bytes.data[2]) << 16 | u32(bytes.data[3]) << 24;
    record.tracking = bytes.data[4] & 1;
    return record;
}

Array<u8> EncodeUIRecord(const UIRecord& record)
{
    Array<u8> bytes;
    // Shifting the number out byte by byte keeps the record the same on machines of either byte
    // order, and matches what DecodeUIRecord puts together.
    for (u32 i = 0; i < 4; ++i)
        bytes.Push(u8(record.page >> (8 * i)));
    bytes.Push(u8(record.tracking ? 1 : 0));
    return bytes;
}
} // namespace Detail

const ObjectClass UI::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<UI>::value, "IDE::UI", Key("IDE::UI"));

const ObjectClass UI::CStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<UI::CStyle>::value, "IDE::UI::CStyle",
                                          Key("IDE::UI::CStyle"));

// Members are initialised in the order of their declaration, so menu must be declared before
// menuSection and bar before subGroup, which look up their styles through them. The pointers are
// borrowed from the style and must not be used after it is gone.
UI::CStyle::CStyle(const RAZ::Style& style)
    : menu(&Child(style, "Menu")), menuSection(&Child(*menu, "section")), bar(&Child(style, "Bar")), subGroup(&Child(*bar, "SubGroup")),
      button(&Child(style, "Button")), popup(&Child(style, "Popup")), list(&Child(style, "List")),
      infoItem(&Child(style, "InfoItem")), textEditor(&Child(style, "TextEditor")), rectangle(&Child(style, "Rectangle")),
      parentRectangle(&Child(style, "ParentRectangle"))
{
    m_class = &kObjectType;
}

// The looked-up styles are kept on the style itself, so the lookups by name run once and later
// calls return the same object. Keeping it there is also why the const has to be cast away. The
// kind is checked before the cast.
const UI::CStyle& UI::CStyle::Retrieve(const RAZ::Style& style)
{
    const Address address(Data::Detail::TypeIndexOf<CStyle>(), Key("CStyle"));
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    if (found && found->IsKindOf(kObjectType)) return static_cast<const CStyle&>(*found);
    CStyle& fresh = *new (*Strova::Detail::kStandardAllocator) CStyle(style);
    const_cast<RAZ::Style&>(style).OnStoreObject(address, Reference<Strova::Object>(&fresh));
    return fresh;
}

Reference<RAZ::Object> UI::Create(Data::Dynamic& settings, const RAZ::StyleSheet& sheet)
{
    // The console's panels exist only with the environment on.
    if (!Global::IsEnabled()) return Reference<RAZ::Object>();
    return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) UI(settings, sheet));
}

UI::UI(Data::Dynamic& s, const RAZ::StyleSheet& styleSheet) : settings(s), sheet(styleSheet)
{
    m_class = &kObjectType;
    // The listener captures this, so it has to leave its list before the panel is gone; the
    // destructor sees to that.
    static_cast<FnOfType<void(RAZ::Object&)>&>(focusListener) = [this](RAZ::Object& object) { OnFocus(object); };
    // Starting one behind the counter makes the first tick see a change and compute the signature.
    lastChange = RAZ::Core::desktop->GetStateCounter() - 1;
    pages = Reference<RAZ::Selector>(new (*Strova::Detail::kStandardAllocator) RAZ::Selector());
    topBar = MakeObject();
    tabRow = MakeObject();
    toolArea = MakeObject();
    bottomBar = MakeObject();
    track = MakeButton(L"Track");
    rectangle = MakeObject();
    parentRectangle = MakeObject();
    const CStyle& styles = CStyle::Retrieve(sheet);
    const wchar_t* names[3] = {L"Objects", L"Performance", L"Layers"};
    for (u32 i = 0; i < 3; ++i)
    {
        tabs[i] = MakeButton(names[i]);
        tabs[i]->SetID(Key(i + 1));
        tabs[i]->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        tabs[i]->SetParent(*tabRow);
        tabs[i]->SetStyle(*styles.button);
    }
    // The pages are built while this constructor is still running. Their constructors read
    // owner.sheet, which the initialiser list has already set; they must not rely on anything
    // assigned further down.
    objects = Reference<Panel>(new (*Strova::Detail::kStandardAllocator) Objects(*this));
    performance = Reference<Panel>(new (*Strova::Detail::kStandardAllocator) Performance(*this));
    layers = Reference<Panel>(new (*Strova::Detail::kStandardAllocator) Layers(*this));
    // The order must match the names of the tabs, since a click on tab i selects page i.
    for (Panel* page : {objects.Get(), performance.Get(), layers.Get()})
        pages->AddItem(*page);

    SetAxis(true, false, false, false);
    topBar->SetAxis(true, false, false, false);
    tabRow->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    tabRow->SetParent(*topBar);
    topBar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    topBar->SetParent(*this);
    pages->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    pages->SetParent(*this);
    Reference<RAZ::Object> filler = MakeObject();
    filler->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    filler->SetParent(*bottomBar);
    track->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    track->SetParent(*bottomBar);
    bottomBar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    bottomBar->SetParent(*this);
    // The overlays are laid over the inspected window, so they must not take the mouse from the
    // objects beneath them.
    for (RAZ::Object* overlay : {rectangle.Get(), parentRectangle.Get()})
        overlay->EnableMouse(false, false);

    topBar->SetStyle(*styles.bar);
    bottomBar->SetStyle(*styles.bar);
    toolArea->SetStyle(*styles.subGroup);
    track->SetStyle(*styles.button);
    rectangle->SetStyle(*styles.rectangle);
    parentRectangle->SetStyle(*styles.parentRectangle);
    Detail::StoreTabStyle(*this, sheet, Key("UI"));

    // The saved page can only be checked once the pages are in the selector; a number out of range
    // falls back to page 0. Tracking is set before SelectPage because its Update lets OnUpdate
    // read it.
    const Detail::UIRecord record = Detail::DecodeUIRecord(FindRecord(settings, kRecord));
    tracking = record.tracking;
    SelectPage(record.page < pages->GetNumItems() ? record.page : 0);
    EnableOnClock(true);
    EnableOnAttachDetachWindow(true);
}

// Page and tracking are written back to settings here, while the selector still exists. The
// overlays may be children of another window's foreground, so they are taken out of it explicitly.
UI::~UI()
{
    Detail::UIRecord record;
    record.page = pages->GetIndex();
    record.tracking = tracking;
    StoreRecord(settings, kRecord, Detail::EncodeUIRecord(record));
    focusListener.Leave();
    rectangle->Detach();
    parentRectangle->Detach();
}

void UI::SelectPage(u32 page)
{
    // The tools of the old page go before the index changes. Choosing a page attaches it, and
    // Objects puts its chooser into the tool area at that point; clearing later would remove it
    // again.
    toolArea->Clear();
    pages->SetIndex(page);
    current = Reference<RAZ::Object>(&pages->GetItem(pages->GetIndex()));
    Update();
}

// Roots are held weakly, so the inspector does not keep another window's content alive. Users of
// the list have to test an entry with IsLive before they use its object.
void UI::AddRoot(RAZ::Object& root) { roots.push_back(Weak(root)); }

void UI::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    RAZ::Object::OnStoreObject(address, std::move(object));
}

// The value is an object's address as a number. A root added this way before the panel is attached
// also keeps OnAttachWindow from filling the list with the windows' contents.
void UI::OnSetProperty2(Address address, const void* value)
{
    // Only a live object of a desktop window's tree: never a raw number taken as a pointer.
    if (address == Address(Data::Detail::TypeIndexOf<unsigned long long>(), kRootProperty) && value)
        if (RAZ::Object* root = Detail::FindLiveObject(*static_cast<const unsigned long long*>(value))) AddRoot(*root);
}

void UI::OnAttachWindow()
{
    // Without a given root, the content of each other window becomes one. The panel's own window
    // is skipped so that the inspector does not take itself as a subject.
    if (roots.empty())
    {
        RAZ::Core::Desktop& desktop = *RAZ::Core::desktop;
        for (u32 w = 0; w < desktop.GetNumWindow(); ++w)
        {
            RAZ::Core::Window& window = desktop.GetWindow(w);
            if (&window == static_cast<RAZ::Core::Window*>(&GetWindow())) continue;
            RAZ::Object& content = window.GetContent();
            if (&content != &NullObject()) AddRoot(content);
        }
    }
    Update();
}

// Takes the overlays out of the inspected window and stops following the focus while the panel is
// away. The tracking switch is not touched, so the Update on the next attachment connects the
// listener again.
void UI::OnDetachWindow()
{
    rectangle->Detach();
    parentRectangle->Detach();
    focusListener.Leave();
}

// Brings the controls in line with the state: the tool area is shown only while it has children,
// the tab of the current page is selected, and the listener follows the tracking switch. Code that
// changes one of these calls Update afterwards.
void UI::OnUpdate()
{
    if (toolArea->GetNumChildren())
    {
        // Updates come often, so the tool area is given its parent only when it does not have it
        // yet.
        if (&toolArea->GetParent() != topBar.Get())
        {
            toolArea->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            toolArea->SetParent(*topBar);
        }
    }
    else
        toolArea->Detach();
    for (u32 i = 0; i < 3; ++i)
        tabs[i]->Select(i == pages->GetIndex());
    if (tracking)
    {
        // A listener that is already in a list is left alone, so repeated updates connect it once.
        if (!focusListener.GetList()) RAZ::Core::desktop->ConnectOnFocus(focusListener);
    }
    else
        focusListener.Leave();
    track->Select(tracking);
}

// Reached from the focus listener, from the tree's SelectNode message and from OnClock. An object
// outside the live roots is ignored, so focus moving within the inspector keeps the selection,
// unless its content was itself made a root.
void UI::OnFocus(RAZ::Object& object)
{
    RAZ::Object* root = nullptr;
    for (const Weak& r : roots)
        if (IsLive(r) && Inside(object, *r.Get()))
        {
            root = r.Get();
            break;
        }
    if (!root) return;
    // The watched root is renewed even when the object is already selected, because OnClock
    // computes its signature from this tree.
    watched = Weak(*root);
    if (&object == selected.Get()) return;
    selected = Weak(object);
    GetPage().OnFocus(*root, object);
    RAZ::Object& foreground = static_cast<RAZ::Window&>(root->GetWindow()).GetForeground();
    // The overlays move only when the selected object lies in another window than before, and stay
    // where they are if that window has no foreground.
    if (&rectangle->GetParent() != &foreground && &foreground != &NullObject())
        for (RAZ::Object* overlay : {parentRectangle.Get(), rectangle.Get()})
        {
            overlay->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
            overlay->SetParent(foreground);
        }
    // Forgetting the last bounds makes the next tick place both overlays for the new selection.
    lastRect = RAZ::Rect(RAZ::Point(0, 0), RAZ::kSmall);
}

void UI::OnClock(float)
{
    RAZ::Core::Desktop& desktop = *RAZ::Core::desktop;
    // The tree is walked only after the desktop's state counter has moved, which keeps idle ticks
    // cheap.
    if (desktop.GetStateCounter() != lastChange)
    {
        lastChange = desktop.GetStateCounter();
        u64 sum = 0;
        // The signature joins the addresses of the objects below the root by exclusive or: 0x10
        // and 0x30 give 0x20, and a third object at 0x40 makes it 0x60. The order of the objects
        // has no effect on it. Without a live root it is 0.
        if (IsLive(watched))
            ForEachBelow(*watched.Get(), [&](RAZ::Core::Object& o) { sum ^= u64(reinterpret_cast<uintptr_t>(&o)); });
        if (sum != signature)
        {
            signature = sum;
            if (tracking) OnFocus(desktop.GetFocus());
            GetPage().OnDesktopChange();
        }
    }
    if (!IsLive(selected)) return;
    const RAZ::Rect rect = RAZ::GetAbsRect(*selected.Get());
    // An unmoved selection ends the tick here, so the overlays cause no new layout while nothing
    // changes.
    if (std::memcmp(&rect, &lastRect, sizeof(rect)) == 0) return;
    lastRect = rect;
    rectangle->position = rect.origin;
    RAZ::SetBounds(*rectangle, Key(), rect.size, RAZ::kLarge);
    const RAZ::Rect parent = RAZ::GetAbsRect(selected.Get()->GetParent());
    parentRectangle->position = parent.origin;
    RAZ::SetBounds(*parentRectangle, Key(), parent.size, RAZ::kLarge);
    // Placing the overlays can move the counter itself. Taking it again keeps the next tick from
    // treating the panel's own change as one of the desktop.
    lastChange = desktop.GetStateCounter();
}

bool UI::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // Tools belong to the current page, so their messages go to it before the panel looks at
    // clicks or keys. This is how the chooser's menu request reaches Objects::OnMessage.
    if (Inside(source, *toolArea)) return GetPage().OnMessage(source, message);
    if (const u8 click = RAZ::IsClick(message))
    {
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        (void)click;
        for (u32 i = 0; i < 3; ++i)
            if (&source == tabs[i].Get())
            {
                SelectPage(i);
                return true;
            }
        if (&source == track.Get())
        {
            tracking = !tracking;
            Update();
        }
        return false;
    }
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == System::KeyCode(5))
    {
        RAZ::Restart(FnOfType<void()>());
        return true;
    }
    // The selector can also report a page change by itself; Update then moves the tab highlight to
    // the new index.
    if (message.key == Key("Select") && &source == pages.Get())
    {
        Update();
        return true;
    }
    return false;
}

// The "Objects" page.

UI::Objects::Objects(UI& owner) : Panel(owner), chooser(MakeObject()), editor(Detail::PropertyEditor::Create(false, false).Get())
{
    EnableOnAttachDetachWindow(true);
    SetAxis(true, false, false, false);
    editor->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    editor->SetParent(*this);
    RAZ::SetTextClip(*chooser, 3);
    chooser->SetStyle(*CStyle::Retrieve(owner.sheet).popup);
    // The popup behaviour asks for a menu by message, and OnMessage answers by filling it with the
    // roots.
    RAZ::CreatePopupBehaviour(*chooser);
}

UI::Objects::~Objects() = default;

void UI::Objects::OnAttachWindow()
{
    UI& panel = *ui;
    if (!panel.roots.empty() && IsLive(panel.roots.front()))
    {
        // Setting data and focus can make the editor report a selected node. While busy is above
        // zero OnMessage swallows that report, so filling the editor is not taken for a choice by
        // the user.
        ++busy;
        editor->SetData(Detail::kObjectsInterface, *panel.roots.front().Get());
        editor->SetFocus(*panel.roots.front().Get());
        --busy;
    }
    // With a single root there is nothing to choose from, so the chooser appears from two roots
    // on.
    if (panel.roots.size() >= 2)
    {
        chooser->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        if (&chooser->GetParent() != panel.toolArea.Get()) chooser->SetParent(*panel.toolArea);
    }
    else
        chooser->Detach();
    // The saved state is decoded after the data is set, so that it applies to the tree now shown.
    // The Update at the end lets the panel show or hide its tool area, depending on whether the
    // chooser is in it.
    const ArrayViewOfType<const u8> saved = FindRecord(panel.settings, kObjectsState);
    if (!saved.Empty())
    {
        Data::Decoder decoder(saved);
        editor->Decode(decoder);
    }
    panel.Update();
}

void UI::Objects::OnDetachWindow()
{
    // The inner block ends the encoder's life before the array it writes to is moved into the
    // settings.
    Array<u8> state;
    {
        Data::Encoder encoder(state);
        editor->Encode(encoder);
    }
    StoreRecord(ui->settings, kObjectsState, std::move(state));
}

// Sets the root before the focus, since the focused object is looked for in the tree shown. The
// counter, unlike a flag, also holds if such calls are nested.
void UI::Objects::ShowObject(RAZ::Object& root, RAZ::Object& object)
{
    ++busy;
    editor->SetData(Detail::kObjectsInterface, root);
    editor->SetFocus(object);
    --busy;
}

void UI::Objects::FillMenu(RAZ::Menu& menu)
{
    for (const Weak& root : ui->roots)
    {
        const Array<wchar_t> text = Detail::AddressText(root.Get());
        RAZ::Object& item = menu.AddItem(text.GetView(), 0);
        // The item keeps its own weak reference, because the root can disappear while the menu is
        // open; the delegate tests it when the item is pressed. Returning false leaves the message
        // to further handlers.
        Weak target = root;
        item.SetDelegate(RAZ::Keys::kMouseDown,
                         [this, target](RAZ::Object&, RAZ::Msg&)
                         {
                             if (IsLive(target)) ShowObject(*target.Get(), *target.Get());
                             return false;
                         });
    }
}

bool UI::Objects::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (message.key == Key("SelectNode"))
    {
        // The node arrives as plain data, so its kind is checked before it is treated as an
        // object. The message counts as handled even when it is ignored.
        if (!busy)
            if (Data::Dynamic* node = RAZ::FindObjectArgument<Data::Dynamic>(message, Key("node")))
                if (node->IsKindOf(RAZ::Object::kObjectType)) ui->OnFocus(static_cast<RAZ::Object&>(*node));
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        FillMenu(*menu);
        return true;
    }
    return false;
}

// The "Performance" page.

namespace
{
// The page is read every tick; a row measured again for the value it already shows would draw
// every window every frame while nothing changes.
void ShowValue(RAZ::Object& row, Array<wchar_t>&& text)
{
    RAZ::Object& value = Detail::InfoItemValue(row);
    if (RAZ::GetText(value) == text.GetView()) return;
    RAZ::SetText(value, std::move(text));
}
} // namespace

UI::Performance::Performance(UI& owner) : Panel(owner)
{
    // The positions are fixed: row 0 is written by OnDesktopChange, rows 1 to 3 take the counts of
    // the observed window, and rows 4 to 6 the counters that need no window. Reordering the names
    // means changing those indices too.
    const wchar_t* keys[7] = {L"Object Count", L"Update Count", L"Accommodate Count", L"Align Count", L"Fonts", L"Animations",
                              L"Cached Paints"};
    SetAxis(true, false, false, false);
    for (u32 i = 0; i < 7; ++i)
    {
        rows[i] = Detail::CreateInfoItem(Wide(keys[i]), View(), 0);
        rows[i]->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        rows[i]->EnableMouse(false, false);
        rows[i]->SetStyle(*CStyle::Retrieve(owner.sheet).infoItem);
        rows[i]->SetParent(*this);
    }
    EnableOnClock(true);
    // The selector attaches the page when it is chosen: that is when it looks for its window.
    EnableOnAttachDetachWindow(true);
}

// The style passed in is not used; the rows take theirs from the panel's sheet, as in the
// constructor.
void UI::Performance::OnSetStyle(const RAZ::Style&)
{
    for (Reference<RAZ::Object>& row : rows)
        row->SetStyle(*CStyle::Retrieve(ui->sheet).infoItem);
}

void UI::Performance::OnClock(float)
{
    // The clock also runs for a page that is not attached; without a window there is nothing to
    // show.
    if (&GetWindow() == Strova::Detail::NullInstance<RAZ::Window>::instance) return;
    // Nothing writes the fonts and paints counters of this environment.
    const u32 counters[3] = {0u, RAZ::Animation::GetNumActive(), 0u};
    const u32 counterRows[3] = {4, 5, 6};
    for (u32 i = 0; i < 3; ++i)
        ShowValue(*rows[counterRows[i]], ToWString(counters[i]));
    if (!IsLive(observed)) return;
    const RAZ::Core::Window& window = observed.Get()->GetWindow();
    const u32 counts[3] = {window.GetUpdateCount(), window.GetAccommodateCount(), window.GetRealignCount()};
    for (u32 i = 0; i < 3; ++i)
    {
        // The peak is the highest count seen since the last click: counts of 3, 9 and 5 show as "3
        // / 3", "9 / 9" and "5 / 9".
        peaks[i] = std::max(peaks[i], counts[i]);
        ShowValue(*rows[i + 1], Detail::PeakText(counts[i], peaks[i]));
    }
}

// The panel calls this only when the signature changes, so the full walk is not made on each tick.
// The content itself is not part of the count.
void UI::Performance::OnDesktopChange()
{
    if (!IsLive(observed)) return;
    u32 count = 0;
    ForEachBelow(*observed.Get(), [&](RAZ::Core::Object&) { ++count; });
    ShowValue(*rows[0], ToWString(count));
}

void UI::Performance::OnFocus(RAZ::Object&, RAZ::Object& object)
{
    // The counts belong to a window, so what is observed is the content of the object's whole
    // window and not the root it was found under.
    RAZ::Object& content = object.GetWindow().GetContent();
    if (&content != &NullObject()) observed = Weak(content);
}

void UI::Performance::OnUpdate()
{
    // A live subject is kept. Otherwise the loop runs to its end, so the last window with content,
    // other than the page's own, is taken.
    if (IsLive(observed) || !RAZ::Core::desktop) return;
    RAZ::Core::Desktop& desktop = *RAZ::Core::desktop;
    for (u32 w = 0; w < desktop.GetNumWindow(); ++w)
    {
        RAZ::Core::Window& window = desktop.GetWindow(w);
        if (&window == static_cast<RAZ::Core::Window*>(&GetWindow())) continue;
        RAZ::Object& content = window.GetContent();
        if (&content != &NullObject()) observed = Weak(content);
    }
}

// A click sets the peaks to zero, and the next tick raises them to the counts of that moment.
// Other messages are taken as handled too.
bool UI::Performance::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (RAZ::IsClick(message))
        for (u32& peak : peaks)
            peak = 0;
    return true;
}

// The "Layers" page: a row per layer kind, selected while the kind is on.

UI::Layers::Layers(UI& owner) : Panel(owner)
{
    SetAxis(true, false, false, false);
    list.GetContent().SetAxis(true, false, false, false);
    list.GetContent().SetSelectionMode(RAZ::AbstractList::kModeToggle);
    list.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    list.SetStyle(*CStyle::Retrieve(owner.sheet).list);
    list.SetParent(*this);
    // Its rows are made on each attachment, so that they show the flags as they are now.
    EnableOnAttachDetachWindow(true);
}

void UI::Layers::OnUpdate()
{
    RAZ::List& rows = list.GetContent();
    // The rows are made anew on each update, so the old ones go first or each layer kind would be
    // listed twice.
    rows.Clear();
    const RAZ::Style& style = *CStyle::Retrieve(ui->sheet).infoItem;
    for (RAZ::Detail::Layer::Class* c = RAZ::Detail::Layer::Class::st_first; c; c = c->next)
    {
        Array<wchar_t> name;
        DecodeUTF8(c->name, name);
        Reference<RAZ::Object> row = Detail::CreateInfoItem(name, View(), 1);
        row->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        // The address of the class serves as the row's id, by which OnMessage finds the class
        // again.
        row->id = u64(reinterpret_cast<uintptr_t>(c));
        row->Select(c->enabled);
        row->SetStyle(style);
        row->SetParent(rows);
    }
}

bool UI::Layers::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kListSelect) return false;
    const u32* index = RAZ::FindArgument<u32>(message, RAZ::Keys::kIndex);
    if (!index) return false;
    RAZ::Core::Object* row = list.GetContent().GetFirstChild();
    // The message gives only an index, so the row is found by stepping along the siblings: index 2
    // takes two steps to the third row. An index past the end leaves no row, and the message
    // unhandled.
    for (u32 i = 0; row && i < *index; ++i)
        row = row->GetNextSibling();
    if (!row) return false;
    // The row names its class by address: only a registered class is taken.
    const u64 id = static_cast<RAZ::Object&>(*row).id;
    for (RAZ::Detail::Layer::Class* k = RAZ::Detail::Layer::Class::st_first; k; k = k->next)
        if (u64(reinterpret_cast<uintptr_t>(k)) == id)
        {
            // The flag is written before the restart, so that whatever the restart sets going
            // finds the new value. A message without a state turns the layer kind off.
            k->enabled = RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false);
            RAZ::Restart(FnOfType<void()>());
            return true;
        }
    return false;
}

namespace
{
// This object at namespace scope is constructed during static initialisation, so the panel is
// announced without a call from elsewhere. The panel itself is made only when the function given
// here is called, which may return an empty reference.
const Detail::ConsolePanelCtr st_uiPanel(
    View(L"UI", 2),
    [](Data::Dynamic& settings, const RAZ::StyleSheet& sheet) { return UI::Create(settings, sheet); }, -2);
} // namespace
} // namespace Strova::IDE
