/*
 * Carries out the product's window commands on the native window, which it reaches through the
 * content view in m_view. Rectangle, display mode, cursor and client are kept in that view,
 * because native events change or need them too. ApptsinV2_Window owns the native window and hooks
 * its style changes, which is where entering and leaving full screen is noticed. Many commands do
 * nothing when there is no native window. Destruction depends on its order: reports off, client
 * released, views taken out, native window destroyed, and the view last.
 */
#include "strova/system/osx/osx_window.h"

#include "platform/windowing/input_map.h"
#include "strova/core/convert.h"
#include "strova/system/files/native_path.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace Strova::System
{
bool g_truefullscreen = true;

Window* Window::Create(u32 styleFlags, bool onTop)
{
    return new (*Strova::Detail::kStandardAllocator) OSX::Window(styleFlags, onTop);
}

namespace OSX
{
namespace
{
using Platform::Windowing::NativeWindow;

std::string Utf8Of(const Array<wchar_t>& text)
{
    Array<char> bytes;
    EncodeUTF8(text.GetView(), bytes);
    return std::string(bytes.GetData(), bytes.GetSize());
}
} // namespace

// ApptsinV2_View::OnResize and Window::SetRect both convert y with this height, so a rectangle
// survives the way there and back. Without a screen list it is 0.
double Detail::MainScreenHeight()
{
    const std::vector<Platform::Display::Screen>& screens = App::Acquire().GetScreens();
    return screens.empty() ? 0 : screens.front().height;
}

unsigned Window::ConvertStyleFlags(u32 flags)
{
    using namespace Platform::Windowing;
    unsigned mask = kStyleBorderless;
    // Any one of the three flags brings a title bar and a close button. Resizable alone gives
    // titled, closable and resizable; no flag at all leaves the window borderless.
    if (flags & (kWindowTitleBar | kWindowMinimiseButton | kWindowResizable))
        mask |= kStyleTitled | kStyleClosable;
    if (flags & kWindowMinimiseButton) mask |= kStyleMiniaturizable;
    if (flags & kWindowResizable) mask |= kStyleResizable;
    return mask;
}

// The view starts with the shared null client, so its event handlers can call m_client without
// testing it.
Window::Window(u32 styleFlags, bool onTop)
    : m_view(std::make_unique<ApptsinV2_View>(*Strova::Detail::NullInstance<Client>::instance, styleFlags,
                                              onTop))
{
}

Window::~Window()
{
    ApptsinV2_View& view = *m_view;
    // The release of a button held in this view will not arrive any more, and the shared state
    // would block presses in other windows. IsAwake comes first because the application object may
    // already be gone.
    if (App::IsAwake() && App::Acquire().m_mouseView == &view) App::Acquire().m_mouseButtons = 0;
    if (NativeWindow* native = view.GetNative())
    {
        // The observer goes first, so the steps below do not report moves and sizes to a client
        // that is about to be released.
        native->SetObserver(nullptr);
        native->SetTrackingRect({});
        view.m_trackingarea = false;
        // Done while m_nsview is still set, so the style hook can still turn the full-screen
        // presentation off.
        if (native->GetStyleMask() & Platform::Windowing::kStyleFullScreen) native->ToggleFullScreen();
    }
    // The client goes first: its drawing surface is a child of the native window, which
    // would take the surface with it.
    view.m_client = Strova::Detail::NullInstance<Client>::instance;
    // A copy, because removing a view from its parent changes the parent's list during the walk.
    std::vector<Platform::Windowing::View*> subviews = view.GetSubviews();
    for (Platform::Windowing::View* sub : subviews)
        sub->RemoveFromSuperview();
    view.RemoveFromSuperview();
    if (NativeWindow* native = view.GetNative())
    {
        // From here on the window's hooks find no view and leave it alone.
        view.m_nswindow->m_nsview = nullptr;
        native->SetContentView(nullptr);
        view.m_nswindow.reset();
    }
    // Last, since the native window used the view as its content until it was destroyed above.
    m_view.reset();
}

// Only the reference changes: the new client hears of the rectangle with the next OnResize.
void Window::SetClient(Client& client) { m_view->m_client = &client; }

Window::Client& Window::GetClient() { return *m_view->m_client; }

void Window::Attach(System::Window& parent)
{
    auto* window = dynamic_cast<OSX::Window*>(&parent);
    // A window of another implementation has no native window to attach to, and a window cannot be
    // its own child.
    if (!window || window == this) return;
    NativeWindow* mine = m_view->GetNative();
    NativeWindow* theirs = window->m_view->GetNative();
    if (mine && theirs) theirs->AddChildWindow(*mine);
}

void Window::Detach()
{
    NativeWindow* mine = m_view->GetNative();
    if (!mine) return;
    if (NativeWindow* parent = mine->GetParentWindow()) parent->RemoveChildWindow(*mine);
}

void Window::SetTitle(const Array<wchar_t>& title)
{
    if (NativeWindow* native = m_view->GetNative()) native->SetTitle(Utf8Of(title));
}

void Window::SetDisplayMode(WindowDisplay mode)
{
    ApptsinV2_View& view = *m_view;
    NativeWindow* native = view.GetNative();
    if (!native) return;
    // The native calls below may report back at once, and the client could be replaced meanwhile;
    // this keeps it alive until the end.
    Reference<Client> client(view.m_client);
    // Stored before the native calls, so that WindowDidMiniaturize and WindowDidDeminiaturize see
    // a mode already in force and return.
    view.m_displaymode = mode;
    switch (mode)
    {
    case kWindowFullScreen:
        if (view.m_fullscreen) break;
        // The client gets its button releases before the transition rather than keeping a button
        // held across it.
        view.ReleaseHeldButtons();
        native->Deminiaturize();
        native->ToggleFullScreen();
        native->MakeKeyAndOrderFront();
        break;
    case kWindowNormal:
        // m_fullscreen follows the native style, while m_displaymode was overwritten above and no
        // longer tells what the window was.
        if (view.m_fullscreen)
        {
            view.ReleaseHeldButtons();
            native->Deminiaturize();
            native->ToggleFullScreen();
            native->SetLevel(view.m_ontop ? kOnTopWindowLevel : Platform::Windowing::kNormalWindowLevel);
        }
        else
        {
            native->Deminiaturize();
            // Called directly, because the early return in WindowDidDeminiaturize leaves this
            // change unreported.
            view.OnResize();
            native->MakeKeyAndOrderFront();
        }
        break;
    case kWindowMinimised:
        native->Miniaturize();
        break;
    }
}

void Window::SetRect(s32 x, s32 y, s32 width, s32 height)
{
    ApptsinV2_View& view = *m_view;
    if (view.m_plugin)
    {
        // The host places the editor: only its size is the product's.
        if (NativeWindow* native = view.GetNative()) native->SetContentSize({double(width), double(height)});
        view.SetFrame({0, 0, double(width), double(height)});
        // After the frame's own report, which measures the native window.
        view.m_xywh = {0, 0, width, height};
        if (g_pluginMode.setSize) g_pluginMode.setSize(view.m_plugin, width, height);
        return;
    }
    view.m_xywh = {x, y, width, height};
    NativeWindow* native = view.GetNative();
    if (!native) return;
    // Size before origin, so the origin places the window at its final height. On a screen 1080
    // high, y 180 and height 600 give a native y of 300. The title bar lies above the content, so
    // frame and content share their bottom edge.
    native->SetContentSize({double(width), double(height)});
    // (x, y) is the top-left corner of the content, measured from the top of the main
    // screen; the native origin is the bottom-left corner from its bottom.
    native->SetFrameOrigin({double(x), Detail::MainScreenHeight() - (double(y) + double(height))});
    // The first rectangle also shows the window. A minimised window is left where it is instead of
    // being brought back.
    if (!native->IsVisible() && !native->IsMiniaturized()) native->OrderFront();
}

void Window::SendTop()
{
    if (NativeWindow* native = m_view->GetNative())
    {
        native->MakeKeyAndOrderFront();
        native->MakeFirstResponder(m_view.get());
    }
}

void Window::SetInputMode(WindowInput) {}

void Window::SetMouseCursor(MouseCursor cursor)
{
    if (cursor >= kMouseCursorCount) return;
    ApptsinV2_View& view = *m_view;
    view.m_mousecursor = &view.m_global->GetCursor(cursor);
    // The new cursor takes effect when the view's ResetCursorRects runs.
    if (NativeWindow* native = view.GetNative()) native->InvalidateCursorRects(view);
}

MouseCursor Window::GetMouseCursor() const { return m_view->m_global->IndexOf(m_view->m_mousecursor); }

void Window::SetMousePosition(const Point<int>& point)
{
    const Rect<int>& r = m_view->m_xywh;
    // The point and m_xywh are both measured from the top left, so they simply add: a window at
    // (100, 180) and the point (10, 20) give (110, 200).
    m_view->m_global->GetBackend().WarpPointer({double(r.x) + point.x, double(r.y) + point.y});
}

void Window::DragFiles(const Array<Array<wchar_t>>& paths)
{
    ApptsinV2_View& view = *m_view;
    NativeWindow* native = view.GetNative();
    // A native drag has to start from a mouse press, and the view holds one only between press and
    // release.
    if (!native || !view.m_mousedownevent || paths.Empty()) return;
    std::vector<std::string> native_paths;
    // The bytes the files are named by, which need not be UTF-8; a path with a NUL names none.
    for (const Array<wchar_t>& path : paths)
    {
        Array<char> bytes;
        // A path that cannot be converted is left out, and the drag goes on with the others.
        if (System::Detail::ToNativePath(path.GetView(), bytes))
            native_paths.push_back(std::string(bytes.CStr(), bytes.GetSize()));
    }
    if (native_paths.empty()) return;
    App& app = App::Acquire();
    app.StopTimer();
    app.StartTimer(App::kClockInterval);
    // A copy, since a release handled during the drag resets the view's stored event.
    Platform::Windowing::Event press = *view.m_mousedownevent;
    native->DragFiles(native_paths, native_paths.front(), view.m_mousepos, press, true);
}

BitmapBuffer* Window::CreateExportBitmapBuffer(u8) const
{
    // Described as what ExportBitmap fills it with, 8-bit RGB, so callers can tell a window
    // that exports pictures from the null window before the first export.
    BitmapBuffer* buffer = new (*Strova::Detail::kStandardAllocator) BitmapBuffer();
    Get<0>(buffer->GetValue()) = BitmapInfo{0, 0, 0, 1};
    return buffer;
}

void Window::ExportBitmap(BitmapBuffer& buffer) const
{
    BitmapInfo& info = Get<0>(buffer.GetValue());
    Array<u8>& bytes = Get<1>(buffer.GetValue());
    // Emptied first, so each early return below leaves an empty picture and not the previous one.
    info = BitmapInfo{0, 0, 0, 1};
    bytes = Array<u8>();
    NativeWindow* native = m_view->GetNative();
    if (!native) return;
    std::optional<Platform::Windowing::Image> image = native->CaptureContent();
    if (!image || image->width <= 0 || image->height <= 0) return;

    Platform::Windowing::Rect content = native->GetContentRect();
    s32 width = static_cast<s32>(content.width), height = static_cast<s32>(content.height);
    // A window without content has nothing to divide its capture by.
    if (width <= 0 || height <= 0) return;
    // Captured pixels per content unit: a capture 1600 wide of content 800 wide gives 2.
    s32 density = image->width / width;
    if (density < 1) density = 1;
    // Counted in 64 bits so the product cannot wrap before the test: 800 by 600 at density 2 makes
    // 5760000 bytes. The limit keeps the count within a signed 32-bit integer; a larger picture is
    // left empty.
    u64 count = u64(density) * u64(density) * u64(width) * u64(height) * 3;
    if (count > 0x7FFFFFFFu) return;
    info = BitmapInfo{width, height, 0, static_cast<u32>(density)};
    bytes = Array<u8>(static_cast<u32>(count));

    s32 rows = height * density, columns = width * density;
    // A capture taller than the content has its extra rows skipped at the top. With 1256 rows at
    // density 2 and content 600 high, 628 - 600 = 28 units, or 56 rows, are passed over.
    s32 skip = image->height / density > height ? (image->height / density - height) * density : 0;
    // The capture may be smaller than the window says, or its rows shorter: what it lacks
    // stays black rather than being read from past its end.
    std::size_t rowBytes = static_cast<std::size_t>(std::max(image->bytesPerRow, 0));
    // The narrowest of three widths: what the picture needs, what the capture has, and the whole
    // 4-byte pixels that fit in a row.
    s32 usable = std::min<s32>(columns, std::min<s32>(image->width, static_cast<s32>(rowBytes / 4)));
    for (s32 row = 0; row < rows; ++row)
    {
        std::size_t source = static_cast<std::size_t>(skip + row) * rowBytes;
        if (skip + row >= image->height ||
            source + static_cast<std::size_t>(usable) * 4 > image->bytes.size())
            break;
        const u8* in = image->bytes.data() + source;
        u8* out = bytes.GetData() + static_cast<std::size_t>(row) * columns * 3;
        for (s32 column = 0; column < usable; ++column)
        {
            // The capture holds blue, green, red and a fourth byte; the export wants red, green,
            // blue, so the order is turned round and the fourth byte dropped.
            out[column * 3] = in[column * 4 + 2];
            out[column * 3 + 1] = in[column * 4 + 1];
            out[column * 3 + 2] = in[column * 4];
        }
    }
}

// Converted to View first, because a void pointer must be turned back into the same type it was
// made from.
void* Window::GetSystemWindow() { return static_cast<Platform::Windowing::View*>(m_view.get()); }

void Window::OnSetProperty2(Address address, const void* value)
{
    // Setting this property posts a click whatever the bool says: the value must be present but is
    // not read.
    if (value &&
        address == Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<bool>::value), Key("MouseClick")))
    {
        // Blocks the calling thread for a tenth of a second before the click.
        usleep(100000);
        m_view->m_global->GetBackend().PostMouseClick();
        return;
    }
    System::Window::OnSetProperty2(address, value);
}

ApptsinV2_Window::ApptsinV2_Window(std::unique_ptr<NativeWindow> native) : m_native(std::move(native))
{
    // The native window keeps a plain pointer to this object, so the destructor takes it back
    // before the member m_native is destroyed.
    m_native->SetHooks(this);
}

ApptsinV2_Window::~ApptsinV2_Window() { m_native->SetHooks(nullptr); }

void ApptsinV2_Window::SetStyleMask(NativeWindow& window, unsigned mask)
{
    bool full = (mask & Platform::Windowing::kStyleFullScreen) != 0;
    if (m_nsview)
    {
        // Other style bits can change without full screen changing, and then the presentation
        // options stay untouched.
        if (full != m_nsview->m_fullscreen)
        {
            m_nsview->m_fullscreen = full;
            m_nsview->m_global->GetBackend().SetPresentationOptions(full && g_truefullscreen);
        }
        m_nsview->m_displaymode = full ? kWindowFullScreen : kWindowNormal;
    }
    // Passed on last, so a resize that follows from the new style is reported with the new display
    // mode.
    WindowHooks::SetStyleMask(window, mask);
}

// The temporary reference keeps the client alive through OnRequestClose, even if that call
// replaces it. The native window does not close by itself; it goes when the Window is destroyed.
bool ApptsinV2_Window::WindowShouldClose()
{
    // Closing is the client's decision.
    if (m_nsview) Reference<System::Window::Client>(m_nsview->m_client)->OnRequestClose();
    return false;
}
} // namespace OSX
} // namespace Strova::System
