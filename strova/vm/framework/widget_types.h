#pragma once
#include "strova/core/key.h"
#include "strova/vm/framework/object_bindings.h"

namespace Strova::RAZ
{
class Object;
}

namespace Strova::GLXVM
{
// A widget kind scripts and layout files create by name. The kinds register in construction
// order; "CreateObject" and the layout reader take the first whose key matches and make a
// plain script-backed object for a name that has none.
class Type
{
public:
    // A new object for the context, with one reference for the caller.
    using Creator = RAZ::Object& (*)(VM::Context& context);

    Type(Key kind, Creator creator);
    ~Type();
    Type(const Type&) = delete;
    Type& operator=(const Type&) = delete;

    static const Type* GetFirst();
    // The first kind with the key, or null.
    static const Type* Find(Key kind);

    Type* next = nullptr;
    Key key;
    Creator create;
};

extern const Type kPoti, kButton, kPopup, kSplit, kSnapshot, kZone, kScroller, kViewPort, kList, kTextEdit, kSelector;

// The creators: a widget class tracked by the context, or (for the script-backed kinds) made
// with it.
template <class T> RAZ::Object& CreateWidget(VM::Context& context)
{
    RAZ::Object* made = new (*Strova::Detail::kStandardAllocator) WidgetOf<T>(&context);
    made->RetainAtomic();
    return *made;
}
template <class T> RAZ::Object& CreateWidgetWithContext(VM::Context& context)
{
    RAZ::Object* made = new (*Strova::Detail::kStandardAllocator) T(&context);
    made->RetainAtomic();
    return *made;
}
RAZ::Object& CreatePoti(VM::Context& context);
// Not tracked: a snapshot outlives the context.
RAZ::Object& CreateSnapShot(VM::Context& context);

// The kind's object, or a plain script-backed one for a name without a kind.
RAZ::Object& CreateByKind(VM::Context& context, Key kind);
// Whether the kind list holds the key.
bool IsWidgetKind(Key kind);
} // namespace Strova::GLXVM
