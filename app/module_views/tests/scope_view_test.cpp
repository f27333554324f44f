// The scope's editor over a real scope module: the buttons mirror and edit the module's channel
// and window, each tick copies the chosen ring oldest first, and the waveform toggles the module.
#include "app/editor_init.h"
#include "app/interface/structure.h"
#include "app/module_views/scope/scope_view.h"
#include "engine/effects/scope.h"
#include "engine/tests/support.h"
#include "strova/glx/standard_messages.h"
#include "quib/kit/tests/kit_world.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::ScopeView;
using Tessaline::Engine::Scope;

struct ScopeRig
{
    ScopeRig()
    {
        KitTest::World::Get();
        Zove::Transaction edit(*patch.network);
        scope = new (EngineTest::Heap()) Scope(*patch.network);
        scope->Attach(patch.network->GetRoot().GetOwnAccess());
        made = Reference<Strova::Object>(&Tessaline::GetModuleViewServices().createScopeView(*scope));
        view = dynamic_cast<ScopeView*>(made.Get());
    }
    // The labels of the selected buttons, in button order.
    std::wstring Selected() const
    {
        std::wstring labels;
        for (u32 i = 0; i < 10; ++i)
            if (view->GetButton(i).CheckState(RAZ::Object::kSelected))
                labels += std::wstring(ScopeView::kButtonLabels[i]) + L" ";
        return labels;
    }
    void Press(RAZ::Object& target)
    {
        RAZ::MouseDownMsg press(false, false);
        EXPECT_TRUE(view->OnMessage(target, press));
        view->OnUpdate();
    }
    EngineTest::Patch patch;
    Scope* scope = nullptr;
    Reference<Strova::Object> made;
    ScopeView* view = nullptr;
};

TEST(ScopeView, ButtonsMirrorAndEditTheModule)
{
    ScopeRig r;
    ASSERT_NE(r.view, nullptr);
    EngineTest::Probe& other = r.patch.Add();
    EXPECT_EQ(&Tessaline::GetModuleViewServices().createScopeView(other),
              static_cast<Strova::Object*>(&Strova::Detail::gNullObject));

    // The first update makes the table and selects the left channel and the default window.
    r.view->OnUpdate();
    ASSERT_NE(r.view->GetTable(), nullptr);
    EXPECT_EQ(r.view->GetTable()->GetPeaks().GetSize(), 1024u);
    EXPECT_EQ(r.Selected(), L"L 8 ");

    const struct
    {
        u32 button;
        float window;
        const wchar_t* selected;
    } windows[] = {{9, 0.125f, L"L /8 "}, {2, 16.0f, L"L 16 "}, {6, 1.0f, L"L 1 "}};
    for (const auto& c : windows)
    {
        r.Press(r.view->GetButton(c.button));
        EXPECT_EQ(r.scope->scope.windowSize, c.window);
        EXPECT_EQ(r.Selected(), c.selected);
    }

    // "R" keeps the channel in the module's set, where a new view finds it.
    r.Press(r.view->GetButton(1));
    const Array<u8>* stored = Tessaline::QueryBytes(r.scope->GetMetaData(), Key("Channel"));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetSize(), 1u);
    EXPECT_EQ((*stored)[0], 1);
    EXPECT_EQ(r.Selected(), L"R 1 ");

    // A window that is none of the eight selects no window button.
    r.scope->SetWindowSize(3.0f);
    r.view->OnUpdate();
    EXPECT_EQ(r.Selected(), L"R ");
}

TEST(ScopeView, TickCopiesTheRingOldestFirst)
{
    ScopeRig r;
    r.view->OnUpdate();
    for (u32 i = 0; i < 1024; ++i)
    {
        r.scope->scope.left[i][0] = float(i);
        r.scope->scope.left[i][1] = -float(i);
        r.scope->scope.right[i][0] = float(i) + 5000.0f;
    }
    // 1030 columns written: the newest at 5 goes to the right edge; 6, the next one the audio
    // thread writes, is left out (an empty column at the left edge), so the oldest column never
    // shows beside the newest.
    r.scope->scope.columnCounter = 1030;
    r.view->OnClock(0.016f);
    auto peaks = r.view->GetTable()->GetPeaks();
    EXPECT_EQ(peaks[0].Get<0>(), 0.0f);
    EXPECT_EQ(peaks[0].Get<1>(), 0.0f);
    EXPECT_EQ(peaks[1].Get<0>(), 7.0f);
    EXPECT_EQ(peaks[1].Get<1>(), -7.0f);
    EXPECT_EQ(peaks[1017].Get<0>(), 1023.0f);
    EXPECT_EQ(peaks[1018].Get<0>(), 0.0f);
    EXPECT_EQ(peaks[1023].Get<0>(), 5.0f);
    EXPECT_EQ(peaks[1023].Get<1>(), -5.0f);

    r.Press(r.view->GetButton(1));
    r.view->OnClock(0.016f);
    EXPECT_EQ(r.view->GetTable()->GetPeaks()[1].Get<0>(), 5007.0f);
    EXPECT_EQ(r.view->GetTable()->GetPeaks()[1023].Get<0>(), 5005.0f);
}

// A tick with nothing new in the ring leaves the display as it is; a new column, another
// channel or another window draws it again.
TEST(ScopeView, ATickWithNothingNewDrawsNothing)
{
    ScopeRig r;
    r.view->OnUpdate();
    DSP::WaveformDisplay& display = r.view->GetDisplay();
    const auto realigned = [&]
    {
        const bool marked = (display.dirty & Strova::RAZ::Core::kDirtyRealign) != 0;
        display.dirty = 0;
        return marked;
    };
    r.scope->scope.columnCounter = 10;
    r.view->OnClock(0.016f);
    EXPECT_TRUE(realigned()) << "the first tick";
    for (int tick = 0; tick < 3; ++tick)
    {
        r.view->OnClock(0.016f);
        EXPECT_FALSE(realigned()) << "tick " << tick << " with the ring unchanged";
    }
    r.scope->scope.columnCounter = 11;
    r.view->OnClock(0.016f);
    EXPECT_TRUE(realigned()) << "a new column";
    r.Press(r.view->GetButton(1));
    display.dirty = 0;
    r.view->OnClock(0.016f);
    EXPECT_TRUE(realigned()) << "the other channel";
    r.Press(r.view->GetButton(4));
    display.dirty = 0;
    r.view->OnClock(0.016f);
    EXPECT_TRUE(realigned()) << "another window";
}

TEST(ScopeView, WaveformClickTogglesTheModule)
{
    ScopeRig r;
    auto& bypass = dynamic_cast<Tessaline::Engine::iBypass&>(*r.scope);
    const bool before = bypass.Enabled();
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(r.view->OnMessage(r.view->GetDisplay(), press));
    EXPECT_NE(bypass.Enabled(), before);
    EXPECT_TRUE(r.view->OnMessage(r.view->GetDisplay(), press));
    EXPECT_EQ(bypass.Enabled(), before);
}
} // namespace
} // namespace ModuleViewsTest
