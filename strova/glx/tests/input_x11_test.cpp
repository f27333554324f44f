// Input from a real X server reaching toolkit objects: xdotool moves, clicks, drags and types
// in a toolkit window drawn by the GLX renderer on Mesa's software rasteriser.
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/mesa_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova;
using namespace Strova::RAZ;
using Log = std::vector<std::string>;

// Paints its object's rectangle, in one colour while the object is hovered and another not:
// the look a "@State hover" block with its own bg-colour gives.
class HoverBlock : public Core::Renderer
{
public:
    void OnDraw(Core::Matrix& matrix, RAZ::Object& object, bool) override
    {
        System::Transform t;
        t.offset = {matrix.offset.x + object.position.x, matrix.offset.y + object.position.y};
        t.scale = {object.size.width, object.size.height};
        const bool hover = object.CheckState(RAZ::Object::kHover);
        RAZ::Detail::kSolidRectangle->Render(t, hover ? System::Colour{1, 0, 0, 1} : System::Colour{0, 0, 1, 1});
    }
};

// Draws the container, then its children through their renderers.
class Children : public Core::Renderer
{
public:
    void OnDraw(Core::Matrix& matrix, RAZ::Object& object, bool changed) override
    {
        for (Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
            c->renderer->Draw(matrix, static_cast<RAZ::Object&>(*c), changed);
    }
};

class InputX11Test : public MesaFixture
{
protected:
    void SetUp() override
    {
        MesaFixture::SetUp();
        if (HasFatalFailure()) return;
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
    }
    void TearDown() override
    {
        if (target)
        {
            target->Detach();
            Strova::Detail::Release<Core::Object>(target);
        }
        target = nullptr;
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    Platform::Windowing::NativeWindow& Native()
    {
        return *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    }
    std::string Id() { return std::to_string(Native().GetHandle()); }
    // A 160 x 80 window whose content holds one 100 x 40 object at (20, 20) that logs its
    // messages.
    void Open()
    {
        platform = System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        // The platform reports a new window as minimised until it is shown in a mode.
        window->SetDisplayMode(System::kWindowNormal);
        platform->SetRect(50, 50, 160, 80);
        platform->SendTop();
        ASSERT_TRUE(Wait([&] { return Native().IsVisible() && Native().IsKeyWindow(); }));
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == 160; })) << "the size report resizes the canvas";
        target = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        Strova::Detail::Retain<Core::Object>(target);
        target->SetParent(*window->container);
        target->SetRect(Rect(20, 20, 100, 40));
        // After the first frame has compiled their styles, so that no rebuild replaces them.
        Frame();
        target->SetRenderer(hover, 0);
        window->container->SetRenderer(children, 0);
        target->SetDelegate(Key(1u), [this](RAZ::Object&, Msg& m) {
            if (m.key == Keys::kMouseDown) log.push_back("down");
            if (const Point* d = IsDrag(m)) log.push_back("drag " + std::to_string(int(d->x)) + " " + std::to_string(int(d->y)));
            if (m.key == Keys::kMouseUp) log.push_back("up");
            if (m.key == Keys::kKeyDown && m.Is<KeyDownMsg>())
                log.push_back("key " + std::to_string(static_cast<KeyDownMsg&>(m).Arg1()));
            if (const wchar_t c = IsCharacter(m)) log.push_back(std::string("char ") + char(c));
            return m.key == Keys::kMouseDown || m.key == Keys::kKeyDown || m.key == Keys::kKeyCharacter;
        });
    }
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    // The colour at a canvas pixel once the server shows it.
    bool WaitForPixel(int x, int y, u8 r, u8 g, u8 b)
    {
        return Wait([&] {
            usleep(20000);
            Frame();
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            const System::BitmapInfo& info = Get<0>(bitmap);
            if (x >= info.width || y >= info.height) return false;
            const u8* p = Get<1>(bitmap).GetData() + 3 * (y * info.width + x);
            return p[0] == r && p[1] == g && p[2] == b;
        });
    }
    bool WaitForLog(const Log& expected)
    {
        return Wait([&] {
            Frame();
            return log == expected;
        });
    }

    // Retained by hand: no RAZ reference may exist before the library does.
    RAZ::Object* target = nullptr;
    HoverBlock hover;
    Children children;
    Log log;
};

TEST_F(InputX11Test, HoverClicksDragsAndKeysReachTheObject)
{
    ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    Open();
    if (HasFatalFailure()) return;
    Do({"mousemove", "--window", Id(), "5", "5"});
    EXPECT_TRUE(WaitForPixel(50, 30, 0, 0, 255)) << "not hovered";
    Do({"mousemove", "--window", Id(), "50", "30"});
    EXPECT_TRUE(WaitForPixel(50, 30, 255, 0, 0)) << "the hover look in the next frames";

    Do({"mousedown", "1"});
    EXPECT_TRUE(WaitForLog({"down", "drag 0 0"}));
    Do({"mousemove", "--window", Id(), "60", "35"});
    EXPECT_TRUE(WaitForLog({"down", "drag 0 0", "drag 10 5"}));
    Do({"mouseup", "1"});
    EXPECT_TRUE(WaitForLog({"down", "drag 0 0", "drag 10 5", "up"}));

    // The press gave the object the focus: typed keys reach it.
    log.clear();
    Do({"type", "q"});
    EXPECT_TRUE(Wait([&] {
        Frame();
        return std::find(log.begin(), log.end(), "char q") != log.end();
    })) << "log has " << log.size() << " entries";
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().rfind("key ", 0), 0u) << "KeyDown before KeyCharacter";
}
} // namespace
} // namespace RazTest
