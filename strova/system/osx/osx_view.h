#pragma once
#include "platform/windowing/windowing.h"
#include "strova/core/reference.h"
#include "strova/system/osx/cursor.h"
#include "strova/system/osx/osx_window.h"

#include <memory>
#include <optional>

namespace Strova::System::OSX
{
class ApptsinV2_View;
// The content view most recently made for a plug-in; null when it is gone.
extern ApptsinV2_View* g_pluginview;

// The content view of a platform window: turns the native window's events into the
// client's calls, in the client's terms (integer positions from the top left of the content,
// Control-click as the right button, one capture across windows, and one rectangle report
// for every change of size, position, display mode or full screen). It draws nothing; the
// renderer's view, placed inside it, does.
class ApptsinV2_View final : public Platform::Windowing::View
{
public:
    // Makes the native window too.
    ApptsinV2_View(System::Window::Client& client, u32 styleFlags, bool onTop);
    ~ApptsinV2_View() override;

    void MouseDown(const Platform::Windowing::Event& event) override;
    void RightMouseDown(const Platform::Windowing::Event& event) override;
    void MouseUp(const Platform::Windowing::Event& event) override;
    void RightMouseUp(const Platform::Windowing::Event& event) override;
    void MouseMoved(const Platform::Windowing::Event& event) override;
    void MouseDragged(const Platform::Windowing::Event& event) override { MouseMoved(event); }
    void RightMouseDragged(const Platform::Windowing::Event& event) override { MouseMoved(event); }
    void MouseEntered(const Platform::Windowing::Event& event) override;
    void MouseExited(const Platform::Windowing::Event& event) override;
    void ScrollWheel(const Platform::Windowing::Event& event) override;
    void KeyDown(const Platform::Windowing::Event& event) override;
    bool PerformKeyEquivalent(const Platform::Windowing::Event& event) override;
    void KeyUp(const Platform::Windowing::Event& event) override;
    void FlagsChanged(const Platform::Windowing::Event& event) override;

    void ViewDidMoveToWindow() override;
    void ViewWillStartLiveResize() override;
    void ResetCursorRects() override;
    void UpdateTrackingAreas() override;

    void WindowDidBecomeKey() override;
    void WindowDidResignKey() override;
    void WindowDidMiniaturize() override;
    void WindowDidDeminiaturize() override;
    void WindowDidMove() override { OnResize(); }
    void WindowDidExpose() override { m_client->OnExpose(); }
    void FrameDidChange() override { OnResize(); }

    bool DraggingEntered(const Platform::Windowing::DragInfo& drag) override;
    bool PerformDragOperation(const Platform::Windowing::DragInfo& drag) override;
    void ConcludeDragOperation(const Platform::Windowing::DragInfo& drag) override;

    // Reports the window's rectangle, then where the pointer is relative to it.
    void OnResize();
    // Every subview fills the view.
    void HACK_AlignSubViews();

    // Shows the view's cursor now.
    void SetCursor();
    // A position in the view (origin bottom left) in the client's terms.
    Point<int> ToClient(const Platform::Windowing::Point& p) const;
    // Releases the held mouse buttons, reporting each to the client.
    void ReleaseHeldButtons();
    Platform::Windowing::NativeWindow* GetNative() const
    {
        return m_nswindow ? &m_nswindow->GetNative() : nullptr;
    }

    Reference<Window::Global> m_global;
    // The plug-in object of a view inside a host's view; none in the standalone program.
    void* m_plugin = nullptr;
    Reference<System::Window::Client> m_client;
    std::unique_ptr<ApptsinV2_Window> m_nswindow;
    WindowDisplay m_displaymode = kWindowMinimised;
    bool m_ontop = false;
    bool m_fullscreen = false;
    Rect<int> m_xywh;
    s32 m_dpifactor = 1;
    bool m_trackingarea = false;
    Platform::Windowing::Cursor* m_mousecursor = nullptr;
    bool m_mousectrlclick = false;
    Platform::Windowing::Point m_mousepos{-1, -1};
    std::optional<Platform::Windowing::Event> m_mousedownevent;

private:
    void PointerAt(const Platform::Windowing::Point& p, u64 modifierFlags);
};
} // namespace Strova::System::OSX
