#include "strova/glx/form.h"
#include "strova/glx/menu.h"

#include "strova/glx/enter_exit.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/system/osx/keys.h"

#include <algorithm>

namespace Strova::RAZ
{
const ObjectClass Form::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Form>::value, "RAZ::Form",
                                    Key("RAZ::Form"));
const ObjectClass Form::CStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Form::CStyle>::value,
                                            "RAZ::Form::CStyle", Key("RAZ::Form::CStyle"));
const ObjectClass Accordion::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Accordion>::value,
                                         "RAZ::Accordion", Key("RAZ::Accordion"));
const ObjectClass TabGroup::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<TabGroup>::value, "RAZ::TabGroup",
                                        Key("RAZ::TabGroup"));
const ObjectClass TabGroup::CStyle::kObjectType(&Form::CStyle::kObjectType,
                                                &RunTimeTypeIndex<TabGroup::CStyle>::value, "RAZ::TabGroup::CStyle",
                                                Key("RAZ::TabGroup::CStyle"));

namespace
{
constexpr Key kOpenState{"open"}, kAccordionOpen{"AccordionOpen"}, kAccordionClose{"AccordionClose"},
    kSelect{"Select"}, kEntering{"entering"};
constexpr int kSelectedPriority = 3000;
constexpr u8 kPointerCursor = 8;

RAZ::Object& Make() { return *new (*Strova::Detail::kStandardAllocator) RAZ::Object(); }
bool IsNull(const RAZ::Object& o) { return &o == Strova::Detail::NullInstance<RAZ::Object>::instance; }
bool IsNullStyle(const Detail::CStyle& c) { return &c == Strova::Detail::NullInstance<Detail::CStyle>::instance; }

bool Ask(RAZ::Object& asker, Key request)
{
    Strova::Detail::WeakReference<RAZ::Object> weak(asker);
    return Detail::EmitRequest(weak, request, Data::Dynamic());
}

u32 IndexAmongSiblings(const Core::Object& child)
{
    u32 i = 0;
    for (const Core::Object* c = child.GetPreviousSibling(); c; c = c->GetPreviousSibling()) ++i;
    return i;
}
} // namespace

Point Detail::PositionIn(const RAZ::Object& object, const RAZ::Object& ancestor)
{
    const Point a = GetAbs(object), b = GetAbs(ancestor);
    return Point(a.x - b.x, a.y - b.y);
}

Form::CStyle::CStyle(const Style& style)
    : header(Detail::ChildStyle(style, Key("header"))), body(Detail::ChildStyle(style, Key("body")))
{
    m_class = &kObjectType;
}

Form::Form() : Form(ArrayViewOfType<const wchar_t>()) {}

Form::Form(const ArrayViewOfType<const wchar_t>& title)
{
    m_class = &kObjectType;
    header = new (*Strova::Detail::kStandardAllocator) Label(title, 0);
    body = &Make();
    SetFlow(kFlowY);
    body->SetFlow(kFlowY);
    header->SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    body->SetAlignment(kPositioningInline, kOrientationFit, kOrientationFit);
    header->SetParent(*this);
    body->SetParent(*this);
}

Form::~Form() = default;

void Form::OnSetStyle(const Style& style)
{
    const CStyle& record = Detail::RetrieveStyleRecord<CStyle>(style);
    header->SetStyle(*record.header);
    body->SetStyle(*record.body);
}

Accordion::Accordion(bool open)
{
    m_class = &kObjectType;
    header->SetMouseCursor(kPointerCursor);
    body->SetAlignment(kPositioningInline, kOrientationFit, kOrientationFit);
    SkipEnter(*body, 3);
    if (open)
        header->SetState(kOpenState, 0);
    else
        SkipExit(*body, true);
}

Accordion::~Accordion() = default;

bool Accordion::IsOpen() const { return body->IsLinked() && HasEntered(*body); }

void Accordion::Open(bool animate, bool reveal)
{
    if (IsOpen()) return;
    Reference<RAZ::Object> keep(this);
    if (!Ask(*this, kAccordionOpen)) return;
    body->SetParent(*this);
    Detail::UpdateNow(*this);
    if (animate)
    {
        Enter(*body, enterFlags);
        if (reveal) Private::Reveal(*this);
    }
    else
        SkipEnter(*body, 3);
    header->SetState(kOpenState, 0);
}

void Accordion::Close(bool animate)
{
    if (!IsOpen()) return;
    Reference<RAZ::Object> keep(this);
    if (!Ask(*this, kAccordionClose)) return;
    if (animate)
        Exit(*body, true);
    else
        SkipExit(*body, true);
    header->ClearState(kOpenState);
}

void Accordion::Toggle(bool animate)
{
    if (IsOpen())
        Close(animate);
    else
        Open(animate, true);
}

void Accordion::Clear() { body->Core::Object::Clear(); }

bool Accordion::OnMessage(RAZ::Object& source, Msg& message)
{
    if (message.key != Keys::kMouseDown || &source != header.Get()) return false;
    if (ReadArgument<bool>(message, Keys::kRmb, false)) return false;
    Toggle(true);
    return true;
}

void Accordion::Private::Reveal(Accordion& accordion)
{
    ViewPort* viewport = FindContainingViewPort(accordion.GetParent());
    if (!viewport) return;
    const u32 axis = viewport->layoutData.layoutFlags & 1;
    RAZ::Object& body = *accordion.body;
    // The growing body's bounds are lifted while the full size is measured.
    const Detail::CStyle& entering = body.SearchMod(kEntering);
    const bool bounded = !IsNullStyle(entering) && entering.properties != 0;
    const Size bound = entering.max;
    if (bounded)
        body.SetMod(kEntering, Detail::CStyle::Create(entering, Tuple<Size, Size>(kSmall, kLarge)));
    else
        body.ClearMod(kEntering);
    Detail::UpdateNow(accordion);

    const ViewPort::View& view = viewport->GetView();
    const Point at = Detail::PositionIn(accordion, viewport->GetContent());
    const float e = axis ? accordion.layoutData.measured.height : accordion.layoutData.measured.width;
    const float l = axis ? at.y : at.x;
    const float o = axis ? view.GetOffset().y : view.GetOffset().x;
    const float r = axis ? view.GetViewRange().height : view.GetViewRange().width;
    const float m = axis ? view.GetMaxRange().height : view.GetMaxRange().width;
    float target = o;
    if (l <= o || l + e >= o + r)
        target = std::min(std::max(o < l ? l - r + std::min(e, r) : l, 0.0f), m - r);
    ViewPort::kScrollTo[axis](*viewport, target);

    if (bounded)
    {
        const Detail::CStyle& now = body.SearchMod(kEntering);
        if (!(now.min == kSmall && now.max == bound))
            body.SetMod(kEntering, Detail::CStyle::Create(now, Tuple<Size, Size>(kSmall, bound)));
    }
}

TabGroup::CStyle::CStyle(const Style& style) : Form::CStyle(style), tab(Detail::ChildStyle(*header, Key("tab")))
{
    m_class = &kObjectType;
}

TabGroup::TabGroup()
{
    m_class = &kObjectType;
    cstyle = &Detail::RetrieveStyleRecord<CStyle>(*Strova::Detail::NullInstance<Style>::instance);
    tabBar = &Make();
    pages = new (*Strova::Detail::kStandardAllocator) Selector();
    SetFlow(kFlowY);
    tabBar->SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    tabBar->SetParent(*this);
    pages->SetAlignment(kPositioningInline, kOrientationFit, kOrientationFit);
    pages->SetParent(*this);
}

TabGroup::~TabGroup() { tabs.Clear(); }

RAZ::Object& TabGroup::AddItem_(const Style& tabStyle, const ArrayViewOfType<const wchar_t>& caption, RAZ::Object& page)
{
    Button& tab = *new (*Strova::Detail::kStandardAllocator) Button();
    tab.SetStyle(tabStyle);
    SetTextClip(tab, 0);
    SetText(tab, Array<wchar_t>(caption));
    tab.SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    tab.SetParent(*tabBar);
    tabs.Push(Strova::Detail::WeakReference<RAZ::Object>(tab));
    pages->AddItem(page);
    return page;
}

void TabGroup::Clear()
{
    tabBar->Core::Object::Clear();
    tabs.Clear();
    pages->Clear();
}

void TabGroup::OnSetStyle(const Style& style)
{
    const Style* oldTab = cstyle->tab;
    cstyle = &Detail::RetrieveStyleRecord<CStyle>(style);
    tabBar->SetStyle(*cstyle->header);
    for (const auto& tab : tabs)
        if (!IsNull(*tab.Get()) && &tab->GetStyle() == oldTab) tab->SetStyle(*cstyle->tab);
    pages->SetStyle(*cstyle->body);
}

void TabGroup::OnSetLayout(Strova::Object& data, Core::LayoutFunction& accommodateFunction,
                           Core::LayoutFunction& alignFunction)
{
    layoutData.layoutFlags = static_cast<u8>(layoutData.layoutFlags & ~(kFlowCenter | kFlowWrap));
    const u8 across = static_cast<u8>((layoutData.layoutFlags & kFlowY) ^ kFlowY);
    if ((tabBar->layoutData.layoutFlags & kFlowY) != across)
        tabBar->SetFlow(static_cast<u8>((tabBar->layoutData.layoutFlags & 0x0E) | across));
    RAZ::Object::OnSetLayout(data, accommodateFunction, alignFunction);
}

bool TabGroup::OnMessage(RAZ::Object& source, Msg& message)
{
    // Keys from a focused tab travel on like any key inside the group: Tab steps the pages,
    // and Escape and the rest reach whoever above takes them.
    const bool keys = message.key == Keys::kKeyDown || message.key == Keys::kKeyUp || message.key == Keys::kKeyCharacter;
    if (&source.GetParent() == tabBar.Get() && !keys)
    {
        if (message.key != Keys::kMouseDown || ReadArgument<bool>(message, Keys::kRmb, false)) return true;
        pages->SetIndex(IndexAmongSiblings(source));
        return true;
    }
    if (&source == pages.Get() && message.key == kSelect)
    {
        const u32 index = ReadArgument<u32>(message, Keys::kIndex, 0xFFFFFFFFu);
        if (index == 0xFFFFFFFFu) return false;
        for (const auto& tab : tabs)
            if (!IsNull(*tab.Get())) tab->ClearState(RAZ::Object::kSelected);
        if (index < tabs.GetSize() && !IsNull(*tabs[index].Get())) tabs[index]->SetState(RAZ::Object::kSelected, kSelectedPriority);
        Reference<Msg> again(message.Clone());
        Emit(*again);
        return true;
    }
    if (IsKey(message, Keys::kKeyDown) == System::kKeyTab)
    {
        const u32 index = pages->GetIndex();
        const u32 n = pages->GetNumItems();
        if (index == 0xFFFFFFFFu || n == 0) return true;
        const bool back = (System::GetModifierKeys() & System::kModifierShift) != 0;
        pages->SetIndex(back ? (index + n - 1) % n : (index + 1) % n);
        return true;
    }
    return false;
}
} // namespace Strova::RAZ
