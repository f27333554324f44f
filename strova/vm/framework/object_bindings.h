#pragma once
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/glx/object.h"
#include "strova/glx/widget_of.h"
#include "strova/vm/environment.h"
#include "strova/vm/function_object.h"
#include "strova/vm/library/context_link.h"

#include <initializer_list>
#include <utility>

namespace Strova::VM
{
class Context;
}

namespace Strova::GLXVM
{
class Library;

// A RAZ object made by a script: it runs the callbacks and invoke handlers scripts set on it,
// on the context that made it (the align override on the context that set it). When that
// context ends it is emptied (children, callbacks and handlers go) and stays inert. It holds
// the script library, whose defaults it reads, for as long as it lives.
class Object : public WidgetOf<RAZ::Object>
{
public:
    static const ObjectClass kObjectType;
    class Callbacks;
    using HandlerMap = ObjectOf<Sequence<Key, Reference<VM::Detail::FnObject, false>, StandardCompare, false>>;

    explicit Object(VM::Context* context);
    ~Object() override;

    // The creator of the script type RAZ::Object.
    static Strova::Object* Create(VM::Context* context, const VM::Detail::Type& type);

    Strova::Object& operator()(Key key, Strova::Object& argument) override;
    bool OnReleaseData(void* data) override;
    void OnRemoveObject(Address address) override;
    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override;
    void OnSetLayout(Strova::Object& layoutData, RAZ::Core::LayoutFunction& accommodateFunction,
                     RAZ::Core::LayoutFunction& alignFunction) override;
    void OnClock(float seconds) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;

    // The align step while the override is on: the script sees the size, then the children
    // are placed as usual.
    static void OnAlignOverride(RAZ::Object& object, Strova::Object& layoutData);

    // Null once the context ended.
    VM::Context* context;
    Reference<Library> library;
    // The object's own entries, else the library's defaults.
    Callbacks* callbacks;
    HandlerMap* handlers;

private:
    void CallWithSelf(VM::Detail::FnObject* function);
    // What the last script invoke handed back, kept until the next one or the object's end.
    Reference<Strova::Object> m_invoked;
};

// What a script set on an object to take over its hooks. The pointers do not own: the
// function objects are entries of the object's property bag.
class Object::Callbacks : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    // Tracked by the creator: its end silences the record.
    explicit Callbacks(VM::Context* creator);
    ~Callbacks() override;
    bool OnReleaseData(void* data) override;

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
    void* tracking = nullptr;
};

// The invoke handlers of an object, by invoke key; each entry owns its function.
using InvokeHandlers = Object::HandlerMap;
// Where the map lives in an object's property bag.
Address InvokeHandlersAddress();
// The object's map, or null.
InvokeHandlers* FindInvokeHandlers(const RAZ::Object& object);

// The priority "SetState" gives a state key: the framework's named states, else 0.
int StatePriority(Key state);

// Pushes an object argument for a script call, with its own reference.
void PushObject(VM::Context& context, const Strova::Object& object);

// The RAZ::Object type of the namespace, its navigation, the callback setters, layout, style,
// state and focus functions and "Emit". Point, Size, Rect, Style and Dynamic must be bound.
const VM::Detail::Type* BindObject(VM::TBindings& environment, u32 space);
} // namespace Strova::GLXVM
