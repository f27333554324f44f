// The event monitor's editor over a real module: made through the installed factory, it lists
// what the module's ring received at each UI tick, its items carry the row's texts.
#include "app/editor_init.h"
#include "app/module_views/event_monitor_view.h"
#include "engine/effects/scope.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/utilities.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <string>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::EventMonitorView;
using Tessaline::Engine::EventMonitor;

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

struct MonitorRig
{
    MonitorRig()
    {
        KitTest::World::Get();
        Zove::Transaction edit(*patch.network);
        monitor = new (EngineTest::Heap()) EventMonitor(*patch.network);
        monitor->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    // What the audio thread does for one event.
    void Receive(u8 type, u16 number, float value)
    {
        monitor->monitor.Record(Zove::ControlEvent(type, 0, 0, number, value));
    }
    EngineTest::Patch patch;
    EventMonitor* monitor = nullptr;
};

TEST(EventMonitorView, ListsWhatTheRingReceivedAtEachTick)
{
    MonitorRig rig;
    auto create = Tessaline::GetModuleViewServices().createEventMonitorView;
    ASSERT_NE(create, nullptr);
    // Another module's class gets nothing.
    EngineTest::Probe& other = rig.patch.Add();
    EXPECT_EQ(&create(other), static_cast<Strova::Object*>(&Strova::Detail::gNullObject));

    Reference<Strova::Object> made(&create(*rig.monitor));
    auto* view = dynamic_cast<EventMonitorView*>(made.Get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetList().GetNumItem(), 0u);

    rig.Receive(Zove::kEventNoteOn, 60, 1.0f);
    rig.Receive(Zove::kEventProgramChange, 5, 0.0f);
    view->OnClock(0.016f);
    ASSERT_EQ(view->GetList().GetNumItem(), 2u);
    Reference<RAZ::Object> first(&view->CreateItem(0)), second(&view->CreateItem(1));
    EXPECT_EQ(W(RAZ::GetText(*first)), L"Note On C3");
    EXPECT_EQ(W(RAZ::GetText(*first, Key("amount"))), L"100%");
    EXPECT_EQ(W(RAZ::GetText(*second)), L"Program Change");
    EXPECT_EQ(W(RAZ::GetText(*second, Key("amount"))), L" #5");

    // A tick with nothing new leaves the list; past 128 rows only the newest 64 stay.
    view->OnClock(0.016f);
    EXPECT_EQ(view->GetList().GetNumItem(), 2u);
    for (int tick = 0; tick < 9; ++tick)
    {
        for (int i = 0; i < 15; ++i)
            rig.Receive(Zove::kEventController, 7, 0.5f);
        view->OnClock(0.016f);
    }
    EXPECT_EQ(view->GetList().GetNumItem(), 64u);
}
} // namespace
} // namespace ModuleViewsTest
