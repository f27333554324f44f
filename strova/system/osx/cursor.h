#pragma once
#include "platform/windowing/windowing.h"
#include "strova/core/the.h"
#include "strova/system/osx/osx_window.h"

#include <memory>

namespace Strova::Resources
{
struct Item;
} // namespace Strova::Resources

namespace Strova::System::OSX
{
// Shared by every window's view: the table of mouse cursors, indexed by MouseCursor, and
// the source of synthetic input. Made by the first view, gone with the last.
class Window::Global : public Singleton<Global>
{
public:
    Global();
    ~Global() override;

    Platform::Windowing::Cursor& GetCursor(MouseCursor cursor) const;
    // The first index whose cursor this is; 0 when none is.
    MouseCursor IndexOf(const Platform::Windowing::Cursor* cursor) const;
    // How long local input is held back after synthetic events.
    void SetLocalEventsSuppressionInterval(double seconds);
    Platform::Windowing::Backend& GetBackend() const { return *m_backend; }

    // One table entry from embedded PNG data, read in place; the second image is the same
    // picture at double resolution. A program without the item shows the arrow there.
    void InitCursor(u32 index, const Resources::Item* item, Platform::Windowing::Point hotSpot);
    void InitCursor(u32 index, const Resources::Item* item, const Resources::Item* second,
                    Platform::Windowing::Point hotSpot);

private:
    Platform::Windowing::Cursor& Own(std::unique_ptr<Platform::Windowing::Cursor> cursor);

    Platform::Windowing::Backend* m_backend;
    std::vector<std::unique_ptr<Platform::Windowing::Cursor>> m_owned;
    Platform::Windowing::Cursor* m_cursors[kMouseCursorCount] = {};
};
} // namespace Strova::System::OSX
