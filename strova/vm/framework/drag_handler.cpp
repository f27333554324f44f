#include "strova/vm/framework/drag_handler.h"

namespace Strova::GLXVM
{
namespace
{
// Static entries register before main runs: the list is a function-local head, built on first use.
DragHandler*& Head()
{
    static DragHandler* head = nullptr;
    return head;
}
} // namespace

DragHandler::DragHandler(Key handledClass, u32 format, Convert converter, AddEntries adder)
    : classKey(handledClass), formatKey(format), convert(converter), add(adder)
{
    DragHandler** at = &Head();
    while (*at)
        at = &(*at)->next;
    *at = this;
}

DragHandler::~DragHandler()
{
    for (DragHandler** at = &Head(); *at; at = &(*at)->next)
        if (*at == this)
        {
            *at = next;
            break;
        }
}

DragHandler* DragHandler::GetFirst() { return Head(); }

DragHandler* DragHandler::Find(Key handledClass)
{
    for (DragHandler* h = Head(); h; h = h->next)
        if (h->classKey == handledClass) return h;
    return nullptr;
}
} // namespace Strova::GLXVM
