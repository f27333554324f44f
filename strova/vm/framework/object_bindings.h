#pragma once
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/glx/object.h"
#include "strova/vm/environment.h"
#include "strova/vm/function_object.h"

#include <initializer_list>

namespace Strova::VM
{
class Context;
}

namespace Strova::GLXVM
{
class Library;

// A RAZ object made by a script: tracked by its context, whose teardown empties it (its
// children, callbacks and handlers go), and holding the script library, whose defaults it
// reads, for as long as it lives.
class Object : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    class Callbacks;

    Object();
    ~Object() override;

    // The creator of the script type RAZ::Object.
    static Strova::Object* Create(VM::Context* context, const VM::Detail::Type& type);

    void* tracking = nullptr;
    Reference<Library> library;
};

// What a script set on an object to take over its hooks. The pointers do not own: the
// function objects are entries of the object's property bag.
class Object::Callbacks : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    explicit Callbacks(VM::Context* creator);

    // Where a record lives in an object's property bag.
    static Address GetAddress();
    // The object's record, or null.
    static Callbacks* Find(const RAZ::Object& object);
    // The object's record, made bound to the context when missing.
    static Callbacks& Aquire(RAZ::Object& object, VM::Context* context);

    VM::Context* context;
    RAZ::Core::LayoutFunction standardAlign = nullptr;
    VM::Detail::FnObject* attach = nullptr;
    VM::Detail::FnObject* detach = nullptr;
    VM::Detail::FnObject* update = nullptr;
    VM::Detail::FnObject* clock = nullptr;
    VM::Detail::FnObject* alignOverride = nullptr;
};

// The invoke handlers of an object, by invoke key; each entry owns its function.
using InvokeHandlers = ObjectOf<Sequence<Key, Reference<VM::Detail::FnObject, false>, StandardCompare, false>>;
// Where the map lives in an object's property bag.
Address InvokeHandlersAddress();
// The object's map, or null.
InvokeHandlers* FindInvokeHandlers(const RAZ::Object& object);

// The priority "SetState" gives a state key: the framework's named states, else 0.
int StatePriority(Key state);

// The instance of the template "Fn" for (result, parameters...), made when missing.
VM::Detail::Type* InstantiateFn(VM::TBindings& environment, std::initializer_list<VM::Detail::Type*> types);

// The RAZ::Object type of the namespace, its navigation, the callback setters, layout, style,
// state and focus functions and "Emit". Point, Size, Rect, Style and Dynamic must be bound.
const VM::Detail::Type* BindObject(VM::TBindings& environment, u32 space);
} // namespace Strova::GLXVM
