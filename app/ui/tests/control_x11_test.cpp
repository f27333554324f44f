// A knob on a real parameter in a toolkit window on Mesa under Xvfb, driven with xdotool
// through the toolkit's input routing.
#include "app/ui/control.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/tests/control_device.h"

#include "platform/windowing/input_map.h"

#include "strova/glx/layout_passes.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "testing/fake_main_view.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::RAZ;
using ControlTests::Device;
using ControlTests::W;

class ControlX11Test : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallModifySteps(true);
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
        device.emplace(patch);
    }
    void TearDown() override
    {
        RAZ::CloseContextMenu();
        for (RAZ::Object* o : held)
        {
            o->Detach();
            Strova::Detail::Release<Core::Object>(o);
        }
        held.clear();
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    template <class T> T& Hold(T* o)
    {
        Strova::Detail::Retain<Core::Object>(o);
        held.push_back(o);
        return *o;
    }
    int Steps() const { return patch.network->GetNumItem(); }
    std::wstring LastStep() const { return W(patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev())); }
    float Cutoff() const { return device->Raw(0).AsFloat(); }

    // A press at x, y on the knob, four moves of 15 points up, the release.
    void Drag(const std::string& id, Poti* knob, int x, int y)
    {
        Do({"mousemove", "--window", id, std::to_string(x), std::to_string(y + 1)});
        Do({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Point(float(x), float(y)); }));
        Do({"mousedown", "1"});
        ASSERT_TRUE(Until([&] { return Core::Window::Processor::self.mouseMode != 0; })) << "the press is captured";
        const float start = knob->GetValue();
        for (int i = 0; i < 4; ++i)
            Do({"mousemove_relative", "--", "0", "-15"});
        // The moves reach the knob at the next frames.
        ASSERT_TRUE(Until([&] { return knob->GetValue() > start; })) << knob->GetValue();
        Do({"mouseup", "1"});
    }

    EngineTest::Patch patch;
    std::optional<Device> device;
    // Retained by hand: no RAZ reference may exist before the library does.
    std::vector<RAZ::Object*> held;
};

TEST_F(ControlX11Test, AKnobDragIsOneSetStepAndItsContextMenuResetsUndoably)
{
    platform = System::Window::Create(7, false);
    window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
    window->SetDisplayMode(System::kWindowNormal);
    platform->SetRect(50, 50, 200, 200);
    platform->SendTop();
    auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    ASSERT_TRUE(Wait([&] { return native.IsVisible() && native.IsKeyWindow(); }));
    ASSERT_TRUE(Wait([&] { return window->canvasSize.width == 200; }));

    auto& main = Hold(new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView());
    main.mainModule = device->module;
    main.SetParent(*window->container);
    main.SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    SetBounds(main, Key("test"), Size(200, 200), Size(200, 200));
    RAZ::Menu* opened = nullptr;
    RAZ::SetDelegate<Tessaline::ControlPopulateMenu>(
        main, FnOfType<bool(RAZ::Object&, Tessaline::ControlPopulateMenu&)>(
                  [&opened](RAZ::Object&, Tessaline::ControlPopulateMenu& m)
                  {
                      opened = &m.Arg2();
                      return false;
                  }));
    auto& control = Hold(new (*Strova::Detail::kStandardAllocator) Tessaline::Control());
    control.SetParent(main);
    control.SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
    control.SetSensitivity(2.0f); // 256 points of travel: the drags stay inside the range
    control.Connect(*device->set, 0);
    Frame();
    RAZ::Object& knob = control.GetWidget();
    ASSERT_NE(dynamic_cast<Poti*>(&knob), nullptr);
    SetBounds(knob, Key("test"), Size(60, 60), Size(60, 60));
    ASSERT_TRUE(Until([&] { return knob.size.width == 60.0f; }));
    const Point at = GetAbs(knob);
    const int x = static_cast<int>(std::lround(at.x + 30)), y = static_cast<int>(std::lround(at.y + 30));
    const std::string id = std::to_string(native.GetHandle());

    const int before = Steps();
    Drag(id, static_cast<Poti*>(&knob), x, y);
    ASSERT_TRUE(Until([&] { return Steps() == before + 1; })) << "one step for the whole drag";
    EXPECT_EQ(LastStep(), L"Set Cutoff");
    const float plain = Cutoff();
    EXPECT_NEAR(plain, 0.73f, 1e-6f) << "60 of 256 points from 0.5 (0.734...) on the step";

    Do({"keydown", "shift"});
    ASSERT_TRUE(Until([&] { return (System::GetModifierKeys() & System::kModifierShift) != 0; }));
    // A press where the first was, within the double-click interval, would be a double click
    // (the knob's reset); this one is on the knob but farther from the first than a double
    // click may stray, so it is a new press however soon it comes.
    Drag(id, static_cast<Poti*>(&knob), x + 2 * Platform::Windowing::ClickCounter::kSlop, y);
    Do({"keyup", "shift"});
    ASSERT_TRUE(Until([&] { return Steps() == before + 2; }));
    EXPECT_NEAR(Cutoff(), 0.73781f, 1e-6f) << "thirty times finer, to 0.00001, off the step";

    // A right click opens the control's menu, which resets in one undoable step.
    const float shifted = Cutoff();
    Do({"mousemove", "--window", id, std::to_string(x), std::to_string(y + 1)});
    Do({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Point(float(x), float(y)); }));
    // Another button: never part of a left double click, whenever it comes.
    Do({"click", "3"});
    ASSERT_TRUE(Until([&] { return opened != nullptr; }));
    std::vector<std::wstring> entries;
    RAZ::Object* reset = nullptr;
    for (Core::Object* o = opened->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        entries.push_back(W(GetText(static_cast<RAZ::Object&>(*o))));
        if (entries.back() == L"Reset") reset = static_cast<RAZ::Object*>(o);
    }
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"Reset", L"Set Value", L"", L"Start MIDI Learn"}));
    EXPECT_EQ(Cutoff(), shifted) << "the right click changed nothing";
    ASSERT_NE(reset, nullptr);
    MouseDownMsg press(false, false);
    reset->Send(press, *reset);
    EXPECT_EQ(Cutoff(), 0.5f);
    EXPECT_EQ(Steps(), before + 3);
    patch.network->Undo();
    EXPECT_EQ(Cutoff(), shifted);
    ASSERT_TRUE(Until([&] { return static_cast<Poti&>(knob).GetValue() == shifted; })) << "the knob follows the undo";
}
} // namespace
