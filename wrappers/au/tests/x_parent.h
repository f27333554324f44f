#pragma once
// Where the server has a window: the host tests and the view tests embed views in windows of
// their own and check the tree.
#include <X11/Xlib.h>

namespace AuTest
{
inline ::Window ParentOf(::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

inline unsigned ChildCount(::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return count;
}
} // namespace AuTest
