#include "quib/kit/window.h"

#include "quib/instance.h"
#include "quib/kit/graphics.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/glx/animation.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/screen.h"

#include <cmath>
#include <cstring>

namespace Quib
{
Window::Window(System::Window& platformWindow, Strova::Object& owner, Instance& editorOf)
    : RAZ::Window(platformWindow, owner), instance(&editorOf), animations(RAZ::AnimationScope::st_enabled),
      console(&Strova::Detail::gNullObject)
{
    const bool allowed = Detail::GetFlag(editorOf.GetLibrary().GetSettings(), kAnimations, true);
    RAZ::AnimationScope::st_enabled = (animations && allowed) ? 1 : 0;
    ++st_windows;
}

Window::~Window()
{
    u8 record[kRecordSize];
    record[0] = displayMode;
    std::memcpy(record + 1, position, 8);
    float stored[2] = {size[0], size[1]};
    if (!resizable)
    {
        // A fixed window's size is its content's, never the user's: the record keeps the size
        // a resizable window last had, or none, so that window does not open at this one's.
        u8 mode;
        float at[2];
        stored[0] = stored[1] = 0.0f;
        ReadWindowRecord(Detail::GetSetting(instance->GetState(), Instance::kWindowRecord), mode, at, stored);
    }
    std::memcpy(record + 9, stored, 8);
    Detail::StoreSetting(instance->GetState(), Instance::kWindowRecord, ArrayViewOfType<const u8>(record, kRecordSize));
    console = Reference<Strova::Object>();
    RAZ::AnimationScope::st_enabled = animations;
    // The toolkit library this window holds may go with it (a UI restart makes a new one).
    if (--st_windows == 0) Graphics::Release();
}

void Window::OnSetRect(System::WindowDisplay display, const System::Rect<int>& rect, int density)
{
    RAZ::Window::OnSetRect(display, rect, density);
    if (display == System::kWindowNormal)
    {
        displayMode = System::kWindowNormal;
        position[0] = static_cast<float>(rect.x);
        position[1] = static_cast<float>(rect.y);
        size[0] = static_cast<float>(rect.width);
        size[1] = static_cast<float>(rect.height);
    }
    else if (display == System::kWindowFullScreen)
    {
        // Keeps the last normal placement for the next opening.
        displayMode = System::kWindowFullScreen;
    }
}

void Window::OnClose()
{
    // Plug-in windows belong to their host, which closes them.
    if constexpr (System::kApplicationType == 0) System::Quit();
}

void Window::SetConsole(Strova::Object& debugConsole) { console = Reference<Strova::Object>(&debugConsole); }

bool ReadWindowRecord(ArrayViewOfType<const u8> record, u8& mode, float (&position)[2], float (&size)[2])
{
    if (record.size != Window::kRecordSize) return false;
    const u8 stored = record.data[0];
    float values[4];
    std::memcpy(values, record.data + 1, 16);
    if (stored != System::kWindowNormal && stored != System::kWindowFullScreen) return false;
    for (float v : values)
        if (!std::isfinite(v)) return false;
    mode = stored;
    position[0] = values[0], position[1] = values[1];
    size[0] = values[2], size[1] = values[3];
    return true;
}

void Window::RestoreFrame(File::PropertySet& state, bool resizable)
{
    const RAZ::Size measured = GetContent().layoutData.measured;
    displayMode = System::kWindowNormal;
    position[0] = kDefaultX, position[1] = kDefaultY;
    size[0] = measured.width, size[1] = measured.height;
    ReadWindowRecord(Detail::GetSetting(state, Instance::kWindowRecord), displayMode, position, size);
    // A record left by a fixed window may hold no size.
    if (!resizable || size[0] <= 0.0f || size[1] <= 0.0f) size[0] = measured.width, size[1] = measured.height;
    this->resizable = resizable;
    // A record from a larger screen, or the defaults on a small one, would leave controls
    // out of reach.
    if constexpr (System::kApplicationType == 0)
    {
        const System::Rect<float> fitted = System::FitToScreens({position[0], position[1], size[0], size[1]}, resizable,
                                                                System::GetScreensFromTop());
        position[0] = fitted.x, position[1] = fitted.y;
        size[0] = fitted.width, size[1] = fitted.height;
    }
    const u8 mode = displayMode;
    SetRect(RAZ::Rect(position[0], position[1], size[0], size[1]));
    SetDisplayMode(static_cast<System::WindowDisplay>(mode));
    // The content learns that its window has its frame.
    GetContent().Update();
}
} // namespace Quib
