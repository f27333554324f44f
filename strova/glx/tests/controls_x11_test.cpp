// Potis, splits and dialogs driven by xdotool in toolkit windows under a private X server.
#include "platform/display/display.h"
#include "strova/glx/dialog.h"
#include "strova/glx/poti.h"
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

namespace RazTest
{
namespace
{
using namespace Strova;
using namespace Strova::RAZ;

// Runs real controls against a private X server. A test builds its control, gives it to Show,
// sends input with Do and polls the outcome with Until, because X input arrives some time after
// the command that caused it. Children and dialogs go through Hold, so that TearDown can let them
// go before the library does.
class ControlsX11Test : public MesaFixture
{
protected:
    void SetUp() override
    {
        MesaFixture::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so this check stops the
        // code below from using a library that did not load.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallModifySteps(true);
        // The processor is one static object for the whole process. A fresh value keeps a mouse
        // capture left by an earlier test from counting as a press in this one.
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
    }
    void TearDown() override
    {
        for (RAZ::Object* o : held)
        {
            // Detach takes the object out of its parent before Release gives back the one
            // reference Hold added. Both must happen before the base TearDown runs.
            o->Detach();
            Strova::Detail::Release<Core::Object>(o);
        }
        held.clear();
        Core::Window::Processor::self = Core::Window::Processor();
        // OwnDialogX11Test's fake screens are a member that dies after TearDown, so the pointer to
        // them is dropped here while it is still valid. For the other tests this changes nothing.
        Platform::Display::SetBackend(nullptr);
        MesaFixture::TearDown();
    }
    static std::string Id(System::Window& w)
    {
        // xdotool takes the window as a decimal number in its --window argument.
        return std::to_string(static_cast<System::OSX::Window&>(w).GetView().GetNative()->GetHandle());
    }
    // A shown window of w x h whose root holds the object at (0, 0) in its own size.
    void Show(RAZ::Object& object, int w, int h, Size size)
    {
        // The ASSERTs below only return from Show, which is why each caller checks HasFatalFailure
        // before it goes on.
        platform = System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->SetDisplayMode(System::kWindowNormal);
        platform->SetRect(50, 50, w, h);
        platform->SendTop();
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        ASSERT_TRUE(Wait([&] { return native.IsVisible() && native.IsKeyWindow(); }));
        // The canvas follows the platform window with a delay. Laying out before it has the new
        // width would place the object in the old area.
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == w; }));
        Hold(object);
        object.SetParent(*window->container);
        Frame();
        object.SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
        SetBounds(object, Key("test"), size, size);
        Frame();
    }
    // Returns its argument so that it can wrap a new expression. Each call adds one reference and
    // one entry, and TearDown undoes exactly one of each.
    template <class T> T& Hold(T& o)
    {
        Strova::Detail::Retain<Core::Object>(&o);
        held.push_back(&o);
        return o;
    }

    // Retained by hand: no RAZ reference may exist before the library does.
    std::vector<RAZ::Object*> held;
    // Results of IsTransaction in order of arrival. The tests expect 0 first and 2 last, with 1
    // for a change in between.
    std::vector<int> stages;
};

TEST_F(ControlsX11Test, APotiDragsRelativelyWithAFineModeAndADoubleClickResetsIt)
{
    auto& poti = *new (*Strova::Detail::kStandardAllocator) Poti(Key("data"));
    SetEventHandler(poti, Keys::kTransaction,
                    [this](RAZ::Object&, Msg& m)
                    {
                        stages.push_back(IsTransaction(m));
                        return false;
                    });
    Show(poti, 120, 120, Size(40.0f, 40.0f));
    if (HasFatalFailure()) return;
    const std::string id = Id(*platform);
    Do({"mousemove", "--window", id, "20", "20"});
    // The press must not go out before the window has seen the pointer arrive, or the drag would
    // start from another point.
    ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Point(20.0f, 20.0f); }));
    Do({"mousedown", "1"});
    ASSERT_TRUE(Until([&] { return Core::Window::Processor::self.mouseMode != 0; })) << "the press is captured";
    // Four steps of 16 pixels upwards make 64, and the value is expected at 0.5. That is exact in
    // a float, so the check can use ==.
    for (int i = 0; i < 4; ++i)
        Do({"mousemove_relative", "--", "0", "-16"});
    EXPECT_TRUE(Until([&] { return poti.GetValue() == 0.5f; })) << poti.GetValue();
    Do({"mouseup", "1"});
    EXPECT_TRUE(Until([&] { return !stages.empty() && stages.back() == 2; }));
    // The EXPECT above lets the test go on after a timeout, and front() on an empty vector is
    // undefined.
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), 0);

    poti.SetValue(0.0f);
    // The relative drag left the window's pointer where the movements added up to.
    Do({"mousemove", "--window", id, "20", "21"});
    // The detour over y = 21 makes this a real movement even if the pointer already stands at 20,
    // 20; without a movement no motion event would reach the window.
    Do({"mousemove", "--window", id, "20", "20"});
    ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Point(20.0f, 20.0f); }));
    // Past the double-click interval, so that the next press drags again.
    usleep(450000);
    Do({"keydown", "shift"});
    // Shift has to be seen as down before the press, or the drag could begin in the normal mode.
    ASSERT_TRUE(Until([&] { return (System::GetModifierKeys() & System::kModifierShift) != 0; }));
    Do({"mousedown", "1"});
    ASSERT_TRUE(Until([&] { return Core::Window::Processor::self.mouseMode != 0; })) << "the press is captured";
    for (int i = 0; i < 4; ++i)
        Do({"mousemove_relative", "--", "0", "-16"});
    // The same 64 pixels from 0 now give 0.5 / 30, about 0.0167, a thirtieth of the normal drag.
    // The quotient is not exact in a float, hence the tolerance.
    EXPECT_TRUE(Until([&] { return std::fabs(poti.GetValue() - 0.5f / 30.0f) < 1e-6f; })) << poti.GetValue();
    Do({"mouseup", "1"});
    Do({"keyup", "shift"});

    // A double click nobody handles puts the default back in one transaction.
    poti.SetDefault(0.75f);
    Do({"mousemove", "--window", id, "20", "21"});
    Do({"mousemove", "--window", id, "20", "20"});
    // Also waits for the release of shift to arrive, so that the clicks are not sent with the
    // modifier still held.
    ASSERT_TRUE(Until([&] {
        return window->GetMousePosition() == Point(20.0f, 20.0f) && (System::GetModifierKeys() & 1) == 0;
    }));
    usleep(450000);
    // Both drags have filled the list, and the comparison below wants the double click's three
    // entries alone.
    stages.clear();
    Do({"click", "--repeat", "2", "--delay", "60", "1"});
    EXPECT_TRUE(Until([&] { return poti.GetValue() == 0.75f; })) << poti.GetValue();
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2}));
}

TEST_F(ControlsX11Test, DraggingASplitGapResizesTheChildBeforeIt)
{
    auto& split = *new (*Strova::Detail::kStandardAllocator) Split();
    auto& first = Hold(*new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    auto& rest = Hold(*new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    auto& inner = Hold(*new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // The bounds let the child be 100 or wider, so the drag has room to grow it and the way back
    // ends at its starting width.
    SetBounds(first, Key("test"), Size(100.0f, 10.0f), kLarge);
    first.SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    rest.SetAlignment(kPositioningInline, kOrientationFit, kOrientationFit);
    SetFlag(first, Key("resize-x"), true);
    inner.SetParent(first);
    first.SetParent(split);
    rest.SetParent(split);
    SetEventHandler(split, Keys::kTransaction,
                    [this](RAZ::Object&, Msg& m)
                    {
                        // Index 0 belongs to the first child, the one before the gap.
                        EXPECT_EQ(GetEventIndex(m, Keys::kTransaction), 0u);
                        stages.push_back(IsTransaction(m));
                        return true;
                    });
    Show(split, 300, 100, Size(300.0f, 100.0f));
    if (HasFatalFailure()) return;
    ASSERT_EQ(first.size.width, 100.0f);
    const std::string id = Id(*platform);
    Do({"mousemove", "--window", id, "104", "50"});
    ASSERT_TRUE(Until([&] { return split.GetMouseCursor() == 4; })) << "the resize pointer over the gap";
    Do({"mousedown", "1"});
    // The press was at x = 104, so 144 is 40 further and the width goes from 100 to 140. Returning
    // to 104 must give exactly 100 again: the size follows the distance from the press point and
    // no error adds up.
    Do({"mousemove", "--window", id, "144", "50"});
    EXPECT_TRUE(Until([&] { return first.size.width == 140.0f; })) << first.size.width;
    Do({"mousemove", "--window", id, "104", "50"});
    EXPECT_TRUE(Until([&] { return first.size.width == 100.0f; })) << "back at the press point";
    Do({"mouseup", "1"});
    EXPECT_TRUE(Until([&] { return !stages.empty() && stages.back() == 2; }));
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), 0);
    EXPECT_EQ(split.GetSplitSize(first), 100.0f);
}

// The application takes its screens when it starts: the fake one goes in first.
class OwnDialogX11Test : public ControlsX11Test
{
protected:
    void SetUp() override
    {
        Platform::Display::SetBackend(&screens);
        ControlsX11Test::SetUp();
    }
    Platform::Display::Fake screens;
};

TEST_F(OwnDialogX11Test, AnOwnWindowDialogIsCentredOnTheMainScreen)
{
    ASSERT_EQ(System::GetScreen(0).width, 1440);
    // On a screen 1440 wide the centred left edges are (1440 - 301) / 2 = 569.5 and (1440 - 299) /
    // 2 = 570.5. Both are expected at 570, so halves go to the even number.
    for (const float width : {301.0f, 299.0f})
    {
        auto& dialog = Hold(*new (*Strova::Detail::kStandardAllocator) Dialog(ArrayViewOfType<const wchar_t>(L"Own")));
        auto& body = Hold(*new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        SetBounds(body, Key("test"), Size(width, 200.0f), Size(width, 200.0f));
        body.SetParent(dialog.body);
        dialog.Show();
        const std::string id = Id(*dialog.window);
        std::string geometry;
        // Asks the X server itself, again and again until the move and resize have taken effect.
        // The last answer stays in geometry for the failure message.
        EXPECT_TRUE(Until([&] {
            geometry = m_tools->Xdotool({"getwindowgeometry", id}).output;
            return geometry.find("Position: 570,") != std::string::npos &&
                   geometry.find("Geometry: " + std::to_string(int(width)) + "x200") != std::string::npos;
        })) << geometry;
        // Out of its host window, so that both can go.
        dialog.Detach();
    }
}
} // namespace
} // namespace RazTest
