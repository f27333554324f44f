#pragma once
// The event monitor's editor: the events passing through the module as a scrolling list, what
// happened on the left and its amount on the right. Polls the module's ring on every UI tick.
// Main thread.
#include "app/module_views/event_monitor_rows.h"
#include "app/ui/shell/editor.h"
#include "strova/glx/scroller.h"
#include "strova/glx/vector.h"

namespace Tessaline
{
namespace Engine
{
class EventMonitor;
}

class EventMonitorView : public Editor
{
public:
    explicit EventMonitorView(Engine::EventMonitor& monitor);
    ~EventMonitorView() override;

    void OnClock(float seconds) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // The list's item of a row: its two texts under the item style.
    Strova::RAZ::Object& CreateItem(Strova::u32 index);
    const EventMonitorRows& GetRows() const { return rows; }
    Strova::RAZ::Vector& GetList() const { return scroller->GetContent(); }

    Engine::EventMonitor& monitor;
    EventMonitorRows rows;
    Strova::Reference<Strova::RAZ::Object> leftPanel, rightPanel;
    Strova::Reference<Strova::RAZ::ScrollerType<Strova::RAZ::Vector>> scroller;
    const Strova::RAZ::Style* itemStyle;
};

// The module must be the event monitor; any other module gets the null object.
Strova::Object& CreateEventMonitorView(Engine::Module& module);
} // namespace Tessaline
