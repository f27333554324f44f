#pragma once
// A slicer engine in a top-level network at 44.1 kHz with a loop cut into slices, over the
// widget kit's library fixture (embedded sheets, product settings), and its editor.
#include "app/ui/tests/widget_fixture.h"
#include "app/ui/note_names.h"
#include "app/zirv/editor.h"
#include "app/zirv/tests/slicer_rig.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "strova/file/file_system.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/hit_test.h"
#include "strova/glx/menu.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

#include <optional>
#include <string>
#include <vector>

namespace ZirvEditorTest
{
using namespace Strova;
namespace RAZ = Strova::RAZ;

inline std::wstring W(const Array<wchar_t>& t) { return std::wstring(t.GetData(), t.GetSize()); }
inline std::wstring W(ArrayViewOfType<const wchar_t> t) { return std::wstring(t.data, t.size); }

class EditorFixture : public WidgetTest::LibraryTest, protected SlicerRig
{
protected:
    // The sample loop, not the app fixture's fake run loop.
    using SlicerRig::loop;

    void SetUp() override
    {
        WidgetTest::LibraryTest::SetUp();
        {
            // The toolkit's pool serves the embedded sheets.
            File::FileSystem::Lock lock(*fileSystem);
            File::CreateResourceLocator()->Attach(lock, false);
        }
        StartSlicer(*pool);
    }
    void TearDown() override
    {
        if (laidOut) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        editor.reset();
        StopSlicer();
        WidgetTest::LibraryTest::TearDown();
    }

    void Open()
    {
        editor.emplace(*engine, UnusedInstance());
        RAZ::Detail::UpdateNow(*editor);
    }
    // The editor in the test window at 800 by 600.
    void LayOut()
    {
        Open();
        window->SetContent(*editor);
        laidOut = true;
        editor->SetRect(RAZ::Rect(0, 0, 800, 600));
        RAZ::Detail::UpdateNow(*editor);
    }
    // The editor laid out in the window at the window's own size, the pointer routed as the
    // program routes it (presses, captures and the frames' drags).
    void LayOutForThePointer()
    {
        LayOut();
        window->OnSetRect(System::WindowDisplay(1), System::Rect<int>{0, 0, 800, 600}, 1);
        RAZ::Core::Window::InstallMouseUpdate(true);
        RAZ::Core::Window::st_current = window.Get();
        Frame();
    }
    // One frame of the desktop: the pointer's moves, updates and the layout.
    void Frame()
    {
        RAZ::Core::desktop->pointerMoved = 1;
        RAZ::Core::desktop->OnClock(nullptr);
    }
    // The menu opened over the window, once the frames have put it up; null when none came.
    RAZ::Menu* OpenedMenu()
    {
        for (int i = 0; i < 8; ++i)
        {
            Frame();
            for (RAZ::Core::Object* child = window->GetForeground().GetFirstChild(); child; child = child->GetNextSibling())
                if (auto* m = dynamic_cast<RAZ::Menu*>(child)) return m;
        }
        return nullptr;
    }
    // The middle of the object in the window.
    RAZ::Point Middle(const RAZ::Core::Object& object) const
    {
        RAZ::Point at(object.size.width / 2, object.size.height / 2);
        for (const RAZ::Core::Object* p = &object; p && p != &*editor; p = p->parent)
            at = RAZ::Point(at.x + p->position.x, at.y + p->position.y);
        return at;
    }
    // What the pointer finds at the object's middle: where a press there lands.
    const RAZ::Object* Under(const RAZ::Core::Object& object)
    {
        Frame();
        RAZ::Core::Window& host = *window;
        return static_cast<const RAZ::Object*>(RAZ::Core::FindMouseOver(host.GetContent(), host.matrix, 1, 0, Middle(object)));
    }
    // What a press at the object's middle lands on.
    const RAZ::Object* Pressed(const RAZ::Core::Object& object)
    {
        Frame();
        const RAZ::Point at = Middle(object);
        window->OnMouseMove(int(at.x), int(at.y));
        window->OnMouseDown(false, false);
        const RAZ::Object* pressed = &RAZ::Core::desktop->GetMouseOver();
        window->OnMouseUp(false);
        return pressed;
    }
    std::vector<s32> Starts() const
    {
        std::vector<s32> out;
        for (const auto& item : engine->GetSlices().slices)
            out.push_back(item.key);
        return out;
    }
    void Refresh()
    {
        editor->Update();
        RAZ::Detail::UpdateNow(*editor);
    }
    static bool Hidden(const RAZ::Object& o) { return RAZ::HasExited(o); }
    u32 Steps() const { return network->GetNumItem(); }
    std::wstring LastStep() const { return W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())); }
    static bool Selected(const RAZ::Object& o) { return o.CheckState(RAZ::Object::kSelected); }

    std::optional<Zirv::Editor> editor;
    bool laidOut = false;
};
} // namespace ZirvEditorTest
