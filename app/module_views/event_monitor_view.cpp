/*
 * Shows the caught events as a scrolling list between two side panels. Each clock tick lets the
 * rows catch up with the module's ring and then sets the list's item count from them; the list
 * asks CreateItem for its items through the callback set in the constructor. The rows are the one
 * source of the texts, so Catch has to run before the count is set.
 */
#include "app/module_views/event_monitor_view.h"

#include "app/module_views/view_styles.h"
#include "engine/effects/scope.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::u32;

namespace
{
constexpr Strova::Key kAmount{"amount"};
}

RAZ::Object& EventMonitorView::CreateItem(u32 index)
{
    auto* item = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    item->SetStyle(*itemStyle);
    // An index past the rows still yields an item, styled but without texts.
    if (index < rows.GetRows().GetSize())
    {
        EventMonitorTexts texts = DescribeMonitorEvent(rows.GetRows()[index]);
        RAZ::SetText(*item, std::move(texts.label));
        RAZ::SetText(*item, std::move(texts.amount), kAmount);
    }
    return *item;
}

EventMonitorView::EventMonitorView(Engine::EventMonitor& owner)
    : Editor(owner, 0),
      monitor(owner),
      leftPanel(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      rightPanel(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      scroller(new (*Strova::Detail::kStandardAllocator) RAZ::ScrollerType<RAZ::Vector>())
{
    // Captures this alone: itemStyle is read when an item is made, so it has to be set, as it is
    // below, before the list gets its first item.
    GetList().SetCreateCallback([this](u32 index) -> RAZ::Object& { return CreateItem(index); });

    const RAZ::Style& view = ModuleViewStyle(Strova::Key("EventMonitor"));
    const RAZ::Style& sidebar = *RAZ::Detail::ChildStyle(ModuleViewStyle(Strova::Key("Scope")), Strova::Key("Sidebar"));
    itemStyle = RAZ::Detail::ChildStyle(view, Strova::Key("Item"));
    SetStyle(view);
    leftPanel->SetStyle(sidebar);
    rightPanel->SetStyle(sidebar);
    scroller->SetStyle(*RAZ::Detail::ChildStyle(view, Strova::Key("Scroller")));

    SetAxis(false, false, false, false);
    for (RAZ::Object* panel : {leftPanel.Get(), rightPanel.Get()})
        panel->SetAxis(true, false, true, false);
    for (RAZ::Object* child : {leftPanel.Get(), static_cast<RAZ::Object*>(scroller.Get()), rightPanel.Get()})
    {
        child->SetAlignment(0, 0, 3);
        child->SetParent(*this);
    }
    EnableOnClock(true);
}

EventMonitorView::~EventMonitorView() = default;

void EventMonitorView::OnClock(float)
{
    const bool added = rows.Catch(monitor.monitor);
    RAZ::Vector& list = GetList();
    // A cut shortens the list to 64 items and leaves the scroll position alone; the newest row is
    // not revealed in this tick.
    if (rows.WasCut())
    {
        list.SetNumItem(rows.GetRows().GetSize());
        return;
    }
    if (!added) return;
    list.SetNumItem(rows.GetRows().GetSize());
    // Rows were added and none cut, so there is at least one and the subtraction cannot wrap.
    list.OnReveal(rows.GetRows().GetSize() - 1);
}

bool EventMonitorView::OnMessage(RAZ::Object& source, RAZ::Msg& message) { return Editor::OnMessage(source, message); }

Strova::Object& CreateEventMonitorView(Engine::Module& module)
{
    auto* monitor = dynamic_cast<Engine::EventMonitor*>(&module);
    if (!monitor) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) EventMonitorView(*monitor);
}
} // namespace Tessaline
