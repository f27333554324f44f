/*
 * Keeps the backend-independent half of the window layer: it picks the backend that makes the
 * windows, links views to their superviews and windows, and routes events. A backend's window
 * calls Dispatch with translated input, which reaches the content view's responder methods; size
 * changes go through ContentSizeChanged and then to the observer. Views and windows point at each
 * other without owning, so the destructors and setters here clear the back pointers on the other
 * side. Style mask changes pass through the hooks when there are some.
 */
#include "platform/windowing/windowing.h"

#include "platform/runloop/application.h"
#include "platform/runloop/backend_choice.h"
#include "platform/windowing/offscreen.h"

#include <algorithm>

namespace Platform::Windowing
{
std::unique_ptr<Backend> CreateX11Backend(Runloop::XConnection& x);

namespace
{
std::unique_ptr<Backend> CreateOffscreenBackend() { return std::make_unique<Offscreen>(); }

Runloop::BackendChoice<Backend>& GetChoice()
{
    // Allocated once and never deleted, so windows or views destroyed during program exit can
    // still reach the choice.
    static auto* choice = new Runloop::BackendChoice<Backend>(CreateX11Backend, CreateOffscreenBackend);
    return *choice;
}
} // namespace

Backend& GetBackend() { return GetChoice().Get(); }

void SetBackend(Backend* backend) { GetChoice().Install(backend); }

View::~View()
{
    RemoveFromSuperview();
    for (View* sub : m_subviews)
        sub->m_superview = nullptr;
}

void View::SetFrame(const Rect& frame) { m_frame = frame; }

void View::AddSubview(View& view)
{
    // Leaving the old superview first keeps a view in one list at a time; adding it again to the
    // same superview moves it to the end.
    view.RemoveFromSuperview();
    view.m_superview = this;
    m_subviews.push_back(&view);
}

void View::RemoveFromSuperview()
{
    if (!m_superview) return;
    std::erase(m_superview->m_subviews, this);
    m_superview = nullptr;
}

NativeWindow* View::GetWindow() const
{
    const View* top = this;
    while (top->m_superview)
        top = top->m_superview;
    return top->m_window;
}

void WindowHooks::SetStyleMask(NativeWindow& window, unsigned mask) { window.ApplyStyleMask(mask); }

NativeWindow::~NativeWindow()
{
    if (m_contentView) m_contentView->m_window = nullptr;
}

void NativeWindow::SetContentView(View* view)
{
    if (m_contentView == view) return;
    if (m_contentView) m_contentView->m_window = nullptr;
    m_contentView = view;
    if (!view) return;
    view->RemoveFromSuperview();
    // m_window is set on the content view alone; GetWindow finds it from a subview by climbing to
    // the top.
    view->m_window = this;
    Rect content = GetContentRect();
    view->SetFrame({0, 0, content.width, content.height});
    // The frame and the window are set before these calls, so overrides can rely on GetFrame and
    // GetWindow.
    view->ViewDidMoveToWindow();
    view->UpdateTrackingAreas();
    InvalidateCursorRects(*view);
}

void NativeWindow::Notify(void (View::*notification)())
{
    if (m_observer) (m_observer->*notification)();
}

void NativeWindow::ContentSizeChanged(const Size& size)
{
    if (m_contentView)
    {
        m_contentView->SetFrame({0, 0, size.width, size.height});
        m_contentView->UpdateTrackingAreas();
    }
    Notify(&View::FrameDidChange);
}

void NativeWindow::ChangeStyleMask(unsigned mask)
{
    if (m_hooks)
        m_hooks->SetStyleMask(*this, mask);
    else
        ApplyStyleMask(mask);
}

void NativeWindow::Dispatch(const Event& event)
{
    View* view = m_contentView;
    if (!view) return;
    switch (event.type)
    {
    case EventType::kLeftMouseDown:
        view->MouseDown(event);
        break;
    case EventType::kLeftMouseUp:
        view->MouseUp(event);
        break;
    case EventType::kRightMouseDown:
        view->RightMouseDown(event);
        break;
    case EventType::kRightMouseUp:
        view->RightMouseUp(event);
        break;
    case EventType::kMouseMoved:
        if (IsTracking()) view->MouseMoved(event);
        break;
    case EventType::kLeftMouseDragged:
        view->MouseDragged(event);
        break;
    case EventType::kRightMouseDragged:
        view->RightMouseDragged(event);
        break;
    case EventType::kMouseEntered:
        if (IsTracking()) view->MouseEntered(event);
        break;
    case EventType::kMouseExited:
        if (IsTracking()) view->MouseExited(event);
        break;
    case EventType::kScrollWheel:
        view->ScrollWheel(event);
        break;
    case EventType::kKeyDown:
        if (event.modifierFlags & kFlagCommand)
        {
            if (view->PerformKeyEquivalent(event)) break;
            char32_t key =
                event.charactersIgnoringModifiers.empty() ? 0 : event.charactersIgnoringModifiers[0];
            // Bits 17 to 20 move down to 0 to 3: Shift gives 1, Control 2, Option 4 and Command 8,
            // so Command with Shift arrives as 9.
            unsigned modifiers = static_cast<unsigned>((event.modifierFlags >> 17) & 15);
            if (Runloop::Application::Shared().PerformKeyEquivalent(key, modifiers)) break;
        }
        view->KeyDown(event);
        break;
    case EventType::kKeyUp:
        view->KeyUp(event);
        break;
    case EventType::kFlagsChanged:
        view->FlagsChanged(event);
        break;
    }
}
} // namespace Platform::Windowing
