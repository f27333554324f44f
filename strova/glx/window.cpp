#include "strova/glx/window.h"

#include "strova/glx/desktop.h"
#include "strova/glx/log.h"
#include "strova/system/gl/renderer.h"

#include <cmath>

namespace Strova::RAZ
{
namespace
{
RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
RAZ::Window& NullWindow() { return *Strova::Detail::NullInstance<RAZ::Window>::instance; }
System::Canvas& NullCanvas() { return *Strova::Detail::NullInstance<System::Canvas>::instance; }
System::Colour ToSystem(const Colour& c) { return System::Colour{c.r, c.g, c.b, c.a}; }
} // namespace

namespace Core
{
Window* Window::st_current = nullptr;
Window::Processor Window::Processor::self;
Window::UpdateMouseFunction Window::st_updatemouse[8] = {};

Matrix::Matrix() : canvas(&NullCanvas()) { Strova::Detail::Retain<Strova::Object>(canvas); }
Matrix::~Matrix() { Strova::Detail::Release<Strova::Object>(canvas); }

void Matrix::SetCanvas(System::Canvas& newCanvas)
{
    Strova::Detail::Retain<Strova::Object>(&newCanvas);
    Strova::Detail::Release<Strova::Object>(canvas);
    canvas = &newCanvas;
}

void Matrix::Reset()
{
    offset = kOrigin;
    scale = kNormal;
    word = 0;
    opacity = 1.0f;
    const System::Size<int>& s = canvas->GetSize();
    clip = Clip{0, 0, s.width, s.height};
}

void Window::Processor::SetMouseOver(RAZ::Object& object)
{
    if (desktop->mouseOver.Get() == &object) return;
    Strova::Detail::WeakReference<RAZ::Object> previous(*desktop->mouseOver.Get());
    desktop->mouseOver = object;
    previous.Get()->options &= static_cast<u8>(~kOptionMouseOver);
    previous.Get()->OnMouseLeave();
    object.options |= kOptionMouseOver;
    object.OnMouseEnter();
    desktop->mouseOverSignal.Notify(object);
}

void Window::Processor::RefreshCursor()
{
    RAZ::Object& over = *desktop->mouseOver.Get();
    const u8 shape = self.mouseMode > 2 ? 0 : over.cursor;
    Core::Window& w = over.GetWindow();
    if (shape == w.cursor) return;
    w.cursor = shape;
    w.system.SetMouseCursor(static_cast<System::MouseCursor>(shape));
}

void Window::Processor::EndCapture()
{
    if (self.state != 1) return;
    RAZ::Object& over = *desktop->mouseOver.Get();
    over.OnMouseRelease();
    if (self.mouseMode == 3)
    {
        Core::Window& w = over.GetWindow();
        w.system.SetMousePosition(
            System::Point<int>{static_cast<int>(self.anchor.x), static_cast<int>(self.anchor.y)});
        if (!(self.anchor == w.mousePosition)) desktop->pointerMoved = 1;
        w.mousePosition = self.anchor;
    }
    self.state = 0;
    self.mouseMode = 0;
}

Window::Window()
    : system(*Strova::Detail::NullInstance<System::Window>::instance), canvas(&NullCanvas()), content(NullObject()),
      mousePosition(-1024.0f, -1024.0f), refreshProfiler(log, ArrayViewOfType<const char>("Refresh"), 2)
{
    Strova::Detail::Retain<Strova::Object>(canvas);
    st_current = this;
}

Window::Window(System::Window& platformWindow, Strova::Object& ownerObject)
    : system(platformWindow), owner(&ownerObject), canvas(nullptr), content(NullObject()),
      refreshProfiler(log, ArrayViewOfType<const char>("Refresh"), 2)
{
    Link();
    canvas = desktop->renderer->CreateCanvas(system.GetSystemWindow());
    Strova::Detail::Retain<Strova::Object>(canvas);
    matrix.SetCanvas(*canvas);
    matrix.Reset();
    system.SetClient(*this);
    canvasSize = System::Size<int>{0, 0};
    pixelDensity = 0;
}

Window::~Window()
{
    if (st_current == this) st_current = &NullWindow();
    Unlink();
    RAZ::Object& old = *content.Get();
    if (&old != &NullObject()) old.Detach();
    content = NullObject();
    contentRef = nullptr;
    Strova::Detail::Release<Strova::Object>(canvas);
}

void Window::OnDelete() const
{
    Context access;
    desktop->IncrementState();
    Window* self = const_cast<Window*>(this);
    st_current = self;
    Strova::Object::OnDelete();
}

void Window::Link()
{
    listed = true;
    listNext = Desktop::st_windows.first;
    if (listNext)
        listNext->listPrevious = this;
    else
        Desktop::st_windows.last = this;
    Desktop::st_windows.first = this;
    ++Desktop::st_windows.count;
}

void Window::Unlink()
{
    if (!listed) return;
    if (listPrevious)
        listPrevious->listNext = listNext;
    else
        Desktop::st_windows.first = listNext;
    if (listNext)
        listNext->listPrevious = listPrevious;
    else
        Desktop::st_windows.last = listPrevious;
    listNext = listPrevious = nullptr;
    listed = false;
    --Desktop::st_windows.count;
}

void Window::SetContent(RAZ::Object& object)
{
    RAZ::Object& old = *content.Get();
    if (&old != &NullObject()) old.Detach();
    content = object;
    contentRef = &object;
    object.SetSize(rect.size);
    // The null object stands for no content: it never joins a window.
    if (&object == &NullObject()) return;
    RAZ::Window& self = static_cast<RAZ::Window&>(*this);
    const u8 index = static_cast<u8>((object.options & 0x0F) | (&self != &NullWindow() ? kAttachToWindow : 0));
    Strova::Detail::TBinder<Internal::AttachRecursiveBinder, 5>::kFunctions[index](self, object);
}

void Window::RefreshBody()
{
    const double start = Debug::Detail::GetHighResTime();
    Desktop::st_onupdatecount = Desktop::st_onsetlayoutcount = 0;
    Desktop::st_onaccommodatecount = Desktop::st_onaligncount = 0;
    OnRefresh();
    RAZ::Object& root = *content.Get();
    Core::Object::BringUpToDate(root);
    canvas->SetCurrent();
    matrix.Reset();
    desktop->renderer->Clear(ToSystem(backgroundColour));
    root.renderer->Draw(matrix, root, (root.renderFlags & kRenderChanged) != 0);
    root.renderFlags &= static_cast<u8>(~kRenderChanged);
    canvas->Flush();
    lastUpdates = Desktop::st_onupdatecount;
    lastSetLayouts = Desktop::st_onsetlayoutcount;
    lastAccommodates = Desktop::st_onaccommodatecount;
    lastAligns = Desktop::st_onaligncount;
    refreshProfiler.AddSample(static_cast<float>(Debug::Detail::GetHighResTime() - start));
}

void Window::Refresh()
{
    Context access;
    // Every entry point of the window moves the change counter.
    desktop->IncrementState();
    st_current = this;
    RefreshBody();
}
} // namespace Core

RAZ::Window::Window() : container(new (*Strova::Detail::kStandardAllocator) Container())
{
    SetContent(*container);
}

RAZ::Window::Window(System::Window& platformWindow, Strova::Object& ownerObject)
    : Core::Window(platformWindow, ownerObject), container(new (*Strova::Detail::kStandardAllocator) Container())
{
    SetContent(*container);
}

RAZ::Window::~Window()
{
    // Content set on the host itself replaced, and so released, the container.
    if (&GetContent() == container) container->Clear();
    SetContent(NullObject());
}

RAZ::Window::Container::Container() : content(&NullObject()), highlighted(NullObject())
{
    foreground.SetParent(*this);
}

RAZ::Window::Container::~Container() = default;
} // namespace Strova::RAZ
