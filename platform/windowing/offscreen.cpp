#include "platform/windowing/offscreen.h"

#include "platform/display/display.h"
#include "platform/windowing/cursor_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Platform::Windowing
{
std::string FormatNumber(double value)
{
    char text[32];
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%g", value);
    return text;
}

namespace
{
std::string Pair(double a, double b) { return FormatNumber(a) + " " + FormatNumber(b); }

const char* KindName(CursorSpec::Kind kind)
{
    switch (kind)
    {
    case CursorSpec::Kind::kEmpty:
        return "empty";
    case CursorSpec::Kind::kImage:
        return "image";
    case CursorSpec::Kind::kArrow:
        return "arrow";
    case CursorSpec::Kind::kOpenHand:
        return "open-hand";
    case CursorSpec::Kind::kIBeam:
        return "i-beam";
    }
    return "?";
}

class OffscreenCursor final : public Cursor
{
public:
    explicit OffscreenCursor(const CursorSpec& spec) : Cursor(spec)
    {
        if (spec.kind == CursorSpec::Kind::kEmpty) m_size = {1, 1};
        if (spec.kind != CursorSpec::Kind::kImage) return;
        if (std::optional<RgbaImage> image = DecodePng(spec.png, spec.pngSize))
            m_size = {static_cast<double>(image->width), static_cast<double>(image->height)};
    }
};
} // namespace

Offscreen::~Offscreen() = default;

std::unique_ptr<NativeWindow> Offscreen::CreateWindow(const Rect& content, unsigned styleMask)
{
    int number = m_nextNumber++;
    Record("#" + std::to_string(number) + " Create " + Pair(content.x, content.y) + " " +
           Pair(content.width, content.height) + " style " + std::to_string(styleMask));
    auto window = std::make_unique<OffscreenWindow>(*this, content, styleMask, number);
    m_windows.push_back(window.get());
    return window;
}

std::unique_ptr<Cursor> Offscreen::CreateCursor(const CursorSpec& spec)
{
    auto cursor = std::make_unique<OffscreenCursor>(spec);
    Record(std::string("CreateCursor ") + KindName(spec.kind) + " " +
           Pair(cursor->GetSize().width, cursor->GetSize().height) + " hot " +
           Pair(spec.hotSpot.x, spec.hotSpot.y) + (spec.png2x ? " 2x" : ""));
    return cursor;
}

Rect Offscreen::GetMainScreen() const
{
    std::vector<Display::Screen> screens = Display::GetBackend().GetScreens();
    if (screens.empty()) return {};
    const Display::Screen& main = screens.front();
    return {main.x, main.y, main.width, main.height};
}

void Offscreen::WarpPointer(const Point& global)
{
    Record("WarpPointer " + Pair(global.x, global.y));
    mouseLocation = {global.x, GetMainScreen().height - global.y};
}

void Offscreen::PostMouseClick()
{
    Record("PostMouseClick " + Pair(mouseLocation.x, mouseLocation.y));
    ++clicksPosted;
}

void Offscreen::SetLocalEventsSuppressionInterval(double seconds)
{
    Record("SetLocalEventsSuppressionInterval " + FormatNumber(seconds));
    suppressionInterval = seconds;
}

void Offscreen::SetPresentationOptions(bool hidePanels)
{
    Record(std::string("SetPresentationOptions ") + (hidePanels ? "hide" : "default"));
    panelsHidden = hidePanels;
}

OffscreenWindow::OffscreenWindow(Offscreen& backend, const Rect& content, unsigned styleMask, int number)
    : m_backend(backend), m_number(number), m_rect(content)
{
    m_styleMask = styleMask;
}

OffscreenWindow::~OffscreenWindow()
{
    Record("Close");
    if (m_parent) m_parent->RemoveChildWindow(*this);
    for (NativeWindow* child : m_children)
        static_cast<OffscreenWindow*>(child)->m_parent = nullptr;
    if (m_backend.m_key == this) m_backend.m_key = nullptr;
    std::erase(m_backend.m_windows, this);
}

void OffscreenWindow::Record(const std::string& line) const
{
    m_backend.Record("#" + std::to_string(m_number) + " " + line);
}

void OffscreenWindow::SetContentSize(const Size& size)
{
    Record("SetContentSize " + Pair(size.width, size.height));
    if (size.width == m_rect.width && size.height == m_rect.height) return;
    m_rect.width = size.width;
    m_rect.height = size.height;
    ContentSizeChanged(size);
}

void OffscreenWindow::SetFrameOrigin(const Point& origin)
{
    Record("SetFrameOrigin " + Pair(origin.x, origin.y));
    if (origin.x == m_rect.x && origin.y == m_rect.y) return;
    m_rect.x = origin.x;
    m_rect.y = origin.y;
    Notify(&View::WindowDidMove);
}

void OffscreenWindow::SetMinContentSize(const Size& size)
{
    Record("SetMinContentSize " + Pair(size.width, size.height));
    m_minSize = size;
}

void OffscreenWindow::SetTitle(const std::string& utf8)
{
    Record("SetTitle " + utf8);
    m_title = utf8;
}

void OffscreenWindow::SetLevel(int level)
{
    Record("SetLevel " + std::to_string(level));
    m_level = level;
}

void OffscreenWindow::SetFullScreenPrimary(bool primary)
{
    Record(std::string("SetFullScreenPrimary ") + (primary ? "yes" : "no"));
    m_fullScreenPrimary = primary;
}

void OffscreenWindow::ToggleFullScreen()
{
    Record("ToggleFullScreen");
    bool entering = !(m_styleMask & kStyleFullScreen);
    if (entering) m_savedRect = m_rect;
    ChangeStyleMask(entering ? m_styleMask | kStyleFullScreen : m_styleMask & ~kStyleFullScreen);
    Rect target = entering ? m_backend.GetMainScreen() : m_savedRect;
    bool resized = target.width != m_rect.width || target.height != m_rect.height;
    m_rect = target;
    if (resized) ContentSizeChanged({target.width, target.height});
}

void OffscreenWindow::Miniaturize()
{
    Record("Miniaturize");
    if (m_miniaturized) return;
    m_miniaturized = true;
    Notify(&View::WindowDidMiniaturize);
}

void OffscreenWindow::Deminiaturize()
{
    Record("Deminiaturize");
    if (!m_miniaturized) return;
    m_miniaturized = false;
    Notify(&View::WindowDidDeminiaturize);
}

void OffscreenWindow::OrderFront()
{
    Record("OrderFront");
    m_visible = true;
}

void OffscreenWindow::EmbedIn(std::uintptr_t host)
{
    Record("EmbedIn " + std::to_string(host));
    m_embedder = host;
    m_visible = host != 0;
}

void OffscreenWindow::MakeKeyAndOrderFront()
{
    Record("MakeKeyAndOrderFront");
    m_visible = true;
    if (m_backend.m_key == this || (GetHooks() && !GetHooks()->CanBecomeKeyWindow())) return;
    if (OffscreenWindow* old = m_backend.m_key) old->ResignKey();
    m_backend.m_key = this;
    Notify(&View::WindowDidBecomeKey);
}

void OffscreenWindow::ResignKey()
{
    if (m_backend.m_key != this) return;
    m_backend.m_key = nullptr;
    Notify(&View::WindowDidResignKey);
}

bool OffscreenWindow::IsKeyWindow() const { return m_backend.m_key == this; }

void OffscreenWindow::AddChildWindow(NativeWindow& child)
{
    auto& window = static_cast<OffscreenWindow&>(child);
    Record("AddChildWindow #" + std::to_string(window.m_number));
    if (window.m_parent) window.m_parent->RemoveChildWindow(window);
    window.m_parent = this;
    m_children.push_back(&window);
}

void OffscreenWindow::RemoveChildWindow(NativeWindow& child)
{
    auto& window = static_cast<OffscreenWindow&>(child);
    Record("RemoveChildWindow #" + std::to_string(window.m_number));
    if (window.m_parent != this) return;
    window.m_parent = nullptr;
    std::erase(m_children, &child);
}

void OffscreenWindow::RegisterForDraggedTypes(unsigned types)
{
    Record("RegisterForDraggedTypes " + std::to_string(types));
    m_draggedTypes = types;
}

void OffscreenWindow::InvalidateCursorRects(View& view)
{
    Record("InvalidateCursorRects");
    view.ResetCursorRects();
}

void OffscreenWindow::AddCursorRect(const Rect& rect, Cursor& cursor)
{
    Record("AddCursorRect " + Pair(rect.x, rect.y) + " " + Pair(rect.width, rect.height) + " " +
           KindName(cursor.GetSpec().kind));
    m_rectCursor = &cursor;
}

void OffscreenWindow::SetCursor(Cursor& cursor)
{
    Record(std::string("SetCursor ") + KindName(cursor.GetSpec().kind));
    m_cursor = &cursor;
}

void OffscreenWindow::SetTrackingRect(const Rect& rect)
{
    Record("SetTrackingRect " + Pair(rect.x, rect.y) + " " + Pair(rect.width, rect.height));
    m_trackingRect = rect;
}

std::optional<Image> OffscreenWindow::CaptureContent() const
{
    Record("CaptureContent");
    if (captureFails) return std::nullopt;
    if (capture) return capture;
    double scale = m_backend.backingScaleFactor;
    Image image;
    image.width = static_cast<int>(m_rect.width * scale);
    image.height = static_cast<int>(m_rect.height * scale);
    image.bytesPerRow = image.width * 4;
    image.bytes.assign(static_cast<std::size_t>(image.bytesPerRow) * image.height, 0);
    return image;
}

void OffscreenWindow::DragFiles(const std::vector<std::string>& paths, const std::string& icon,
                                const Point& at, const Event&, bool slideBack)
{
    std::string line = "DragFiles";
    for (const std::string& p : paths)
        line += " " + p;
    Record(line + " icon " + icon + " at " + Pair(at.x, at.y) + (slideBack ? " slide-back" : ""));
}

bool OffscreenWindow::Drop(const DragInfo& drag)
{
    View* view = GetContentView();
    if (!view || !view->DraggingEntered(drag)) return false;
    if (!view->PerformDragOperation(drag)) return false;
    view->ConcludeDragOperation(drag);
    return true;
}

bool OffscreenWindow::RequestClose() { return !GetHooks() || GetHooks()->WindowShouldClose(); }

void OffscreenWindow::ResizeByUser(const Size& size)
{
    if (View* view = GetContentView()) view->ViewWillStartLiveResize();
    Size allowed{std::max(size.width, m_minSize.width), std::max(size.height, m_minSize.height)};
    if (allowed.width == m_rect.width && allowed.height == m_rect.height) return;
    m_rect.width = allowed.width;
    m_rect.height = allowed.height;
    ContentSizeChanged(allowed);
}

std::vector<std::string> Fake::TakeCalls()
{
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

bool Fake::HasCall(const std::string& line) const
{
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}
} // namespace Platform::Windowing
