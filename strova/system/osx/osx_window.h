#pragma once
#include "platform/windowing/windowing.h"
#include "strova/system/osx/window.h"

#include <memory>

namespace Strova::System
{
// Full screen hides the desktop's panels; the renderer turns this off when its
// configuration asks for a windowed full screen.
extern bool g_truefullscreen;

namespace OSX
{
class ApptsinV2_View;

// Windows float above normal ones at this level when made "on top".
inline constexpr int kOnTopWindowLevel = 101;

// The platform window of the standalone program: one native window whose content view
// (ApptsinV2_View) holds the client, the native window and the window's state.
class Window final : public System::Window
{
public:
    class Global;

    Window(u32 styleFlags, bool onTop);
    ~Window() override;

    // The native style mask of Create's style flags.
    static unsigned ConvertStyleFlags(u32 flags);

    void SetClient(Client& client) override;
    Client& GetClient() override;
    void Attach(System::Window& parent) override;
    void Detach() override;
    void SetTitle(const Array<wchar_t>& title) override;
    void SetDisplayMode(WindowDisplay mode) override;
    void SetRect(s32 x, s32 y, s32 width, s32 height) override;
    void SendTop() override;
    void SetInputMode(WindowInput mode) override;
    void SetMouseCursor(MouseCursor cursor) override;
    MouseCursor GetMouseCursor() const override;
    void SetMousePosition(const Point<int>& point) override;
    void DragFiles(const Array<Array<wchar_t>>& paths) override;
    BitmapBuffer* CreateExportBitmapBuffer(u8 format) const override;
    void ExportBitmap(BitmapBuffer& buffer) const override;
    // The content view, a Platform::Windowing::View.
    void* GetSystemWindow() override;

    // "MouseClick" (bool): after 100 ms, a left click where the pointer is.
    void OnSetProperty2(Address address, const void* value) override;

    ApptsinV2_View& GetView() const { return *m_view; }

private:
    std::unique_ptr<ApptsinV2_View> m_view;
};

// The native window class: it can always become key, tells the view when full screen
// comes or goes, and leaves closing to the client.
class ApptsinV2_Window final : public Platform::Windowing::WindowHooks
{
public:
    explicit ApptsinV2_Window(std::unique_ptr<Platform::Windowing::NativeWindow> native);
    ~ApptsinV2_Window() override;

    Platform::Windowing::NativeWindow& GetNative() const { return *m_native; }

    bool CanBecomeKeyWindow() override { return true; }
    bool CanBecomeMainWindow() override { return true; }
    void SetStyleMask(Platform::Windowing::NativeWindow& window, unsigned mask) override;
    bool WindowShouldClose() override;

    ApptsinV2_View* m_nsview = nullptr;

private:
    std::unique_ptr<Platform::Windowing::NativeWindow> m_native;
};

namespace Detail
{
// The main screen's height in points: top-left window rectangles are measured from its top.
double MainScreenHeight();
} // namespace Detail
} // namespace OSX
} // namespace Strova::System
