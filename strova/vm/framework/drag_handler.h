#pragma once
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/data/dynamic.h"

namespace Strova::VM
{
class Context;
}

namespace Strova::GLXVM
{
// A statically registered converter of drag payloads of one framework class: joins the global
// list, in construction order, when it is built, and leaves it when it goes.
class DragHandler
{
public:
    // A script's payload object into what the drag carries.
    using Convert = Strova::Object& (*)(Strova::Object& payload);
    // Adds the script-visible entries of a payload to a message's property map.
    using AddEntries = void (*)(VM::Context& context, Key key, Strova::Object& payload, Data::Dynamic& message);

    DragHandler(Key classKey, u32 formatKey, Convert convert, AddEntries add);
    ~DragHandler();
    DragHandler(const DragHandler&) = delete;
    DragHandler& operator=(const DragHandler&) = delete;

    // The first handler of the list, oldest first; walk on with next.
    static DragHandler* GetFirst();
    // The first handler for a class key, or null.
    static DragHandler* Find(Key classKey);

    Key classKey;
    u32 formatKey;
    Convert convert;
    AddEntries add;
    DragHandler* next = nullptr;
};
} // namespace Strova::GLXVM
