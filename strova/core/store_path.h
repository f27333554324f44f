#pragma once
#include "strova/core/array.h"
#include "strova/core/list.h"

namespace Strova
{
// The child positions from node up to root, node's own first: how a place in a tree of
// Strova::Node objects is written down. A node missing from its parent's list gives 0xFFFF.
template <class T> Array<u16> StorePath(const T& root, const T& node)
{
    using ChildList = typename T::ChildList;
    auto parentOf = [](const T& child) -> const T*
    {
        const ChildList* list = child.GetList();
        return list ? static_cast<const T*>(list) : nullptr;
    };

    Array<u16> path;
    const T* current = &node;
    if (current == &root || !parentOf(*current)) return path;
    while (true)
    {
        const T* parent = parentOf(*current);
        u16 position = 0;
        const T* child = static_cast<const ChildList&>(*parent).GetFirst();
        while (child && child != current)
        {
            child = child->GetNext();
            ++position;
        }
        path.Push(child ? position : u16(0xFFFF));
        if (parent == &root || !parentOf(*parent)) break;
        current = parent;
    }
    return path;
}
} // namespace Strova
