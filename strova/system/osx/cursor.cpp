/*
 * Fills a table that maps cursor indexes to platform cursors and answers lookups in both
 * directions. The constructor takes the empty, arrow, open-hand and text cursors from the
 * windowing backend and builds the others from PNG items. The table holds plain pointers; the
 * cursors belong to a separate list, so several indexes can share one cursor.
 */
#include "strova/system/osx/cursor.h"

#include "strova/file/platform_items.h"

namespace Strova::System::OSX
{
// The images live in the file library. Programs built without it still link, and show the
// arrow in their place.
extern Resources::Item Hand_png __attribute__((weak));
extern Resources::Item HandX2_png __attribute__((weak));
extern Resources::Item move_png __attribute__((weak));
extern Resources::Item topdown_png __attribute__((weak));
extern Resources::Item leftright_png __attribute__((weak));
extern Resources::Item northeast_png __attribute__((weak));
extern Resources::Item northwest_png __attribute__((weak));
extern Resources::Item zoom_png __attribute__((weak));
extern Resources::Item ZoomX2_png __attribute__((weak));

namespace
{
using Platform::Windowing::CursorSpec;

CursorSpec SpecOf(CursorSpec::Kind kind)
{
    CursorSpec spec;
    spec.kind = kind;
    return spec;
}
} // namespace

Window::Global::Global() : m_backend(&Platform::Windowing::GetBackend())
{
    m_cursors[kCursorNone] = &Own(m_backend->CreateCursor(SpecOf(CursorSpec::Kind::kEmpty)));
    // Has to come before the InitCursor calls: an index whose image is absent copies the arrow's
    // entry, which would still be null.
    Platform::Windowing::Cursor& arrow = Own(m_backend->CreateCursor(SpecOf(CursorSpec::Kind::kArrow)));
    m_cursors[kCursorArrow] = &arrow;
    m_cursors[kCursorSecondArrow] = &arrow;
    InitCursor(kCursorMove, &move_png, {9, 9});
    InitCursor(kCursorResizeLeftRight, &leftright_png, {8, 4});
    InitCursor(kCursorResizeUpDown, &topdown_png, {4, 8});
    InitCursor(kCursorResizeNorthWest, &northwest_png, {6, 6});
    InitCursor(kCursorResizeNorthEast, &northeast_png, {6, 6});
    InitCursor(kCursorHand, &Hand_png, &HandX2_png, {4, 4});
    InitCursor(kCursorZoom, &zoom_png, &ZoomX2_png, {4, 4});
    m_cursors[kCursorOpenHand] = &Own(m_backend->CreateCursor(SpecOf(CursorSpec::Kind::kOpenHand)));
    m_cursors[kCursorText] = &Own(m_backend->CreateCursor(SpecOf(CursorSpec::Kind::kIBeam)));
    m_cursors[kCursorThirdArrow] = &arrow;
}

Window::Global::~Global() = default;

// The reference stays valid as the list grows, because growth moves the unique pointers and not
// the cursors they point to.
Platform::Windowing::Cursor& Window::Global::Own(std::unique_ptr<Platform::Windowing::Cursor> cursor)
{
    m_owned.push_back(std::move(cursor));
    return *m_owned.back();
}

void Window::Global::InitCursor(u32 index, const Resources::Item* item, Platform::Windowing::Point hotSpot)
{
    InitCursor(index, item, nullptr, hotSpot);
}

void Window::Global::InitCursor(u32 index, const Resources::Item* item, const Resources::Item* second,
                                Platform::Windowing::Point hotSpot)
{
    if (index >= kMouseCursorCount) return;
    // The address of a weak symbol is null when nothing defines it, so this tests whether the
    // image was linked in.
    if (!item)
    {
        m_cursors[index] = m_cursors[kCursorArrow];
        return;
    }
    CursorSpec spec = SpecOf(CursorSpec::Kind::kImage);
    spec.png = item->data;
    spec.pngSize = item->size;
    // Without a double-resolution image the cursor is still made, from the first image alone.
    if (second)
    {
        spec.png2x = second->data;
        spec.png2xSize = second->size;
    }
    spec.hotSpot = hotSpot;
    m_cursors[index] = &Own(m_backend->CreateCursor(spec));
}

Platform::Windowing::Cursor& Window::Global::GetCursor(MouseCursor cursor) const
{
    // An index past the table gives the arrow instead of reading beyond the array.
    return *m_cursors[cursor < kMouseCursorCount ? cursor : kCursorArrow];
}

MouseCursor Window::Global::IndexOf(const Platform::Windowing::Cursor* cursor) const
{
    // Indexes that share the arrow cannot be told apart here: looking it up gives the lowest of
    // them.
    for (u32 i = 0; i < kMouseCursorCount; ++i)
        if (m_cursors[i] == cursor) return static_cast<MouseCursor>(i);
    return kCursorNone;
}

void Window::Global::SetLocalEventsSuppressionInterval(double seconds)
{
    m_backend->SetLocalEventsSuppressionInterval(seconds);
}
} // namespace Strova::System::OSX
