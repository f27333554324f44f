/*
 * Lets scripts walk toolkit objects and styles, by method calls and by foreach, from one set of
 * templates. TreeLinks gives both trees the same static functions, so the iterator and the
 * navigation methods are written once. BindIterable::Bind registers the methods in the node type's
 * scope, then an iterator type whose opBegin and opNext work directly on the script's value stack.
 * Inside the templates a missing neighbour is a null pointer; what reaches the script in its place
 * is the type's shared null instance.
 */
#pragma once
#include "strova/core/reference.h"
#include "strova/glx/object.h"
#include "strova/glx/style.h"
#include "strova/vm/environment.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/names.h"

#include <initializer_list>

namespace Strova::VM::Detail
{
// The tree links of the two kinds of script-visible trees: RAZ objects and styles.
template <class T> struct TreeLinks;

template <> struct TreeLinks<RAZ::Object>
{
    static RAZ::Object& Null() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
    // The core tree links are plain Core::Object pointers and this cast is unchecked, so the walk
    // relies on the children being RAZ objects. Null stays null.
    static RAZ::Object* Of(RAZ::Core::Object* o) { return static_cast<RAZ::Object*>(o); }
    static RAZ::Object* First(const RAZ::Object& o) { return Of(o.GetFirstChild()); }
    static RAZ::Object* Last(const RAZ::Object& o) { return Of(o.GetLastChild()); }
    static RAZ::Object* Next(const RAZ::Object& o) { return Of(o.GetNextSibling()); }
    static RAZ::Object* Prev(const RAZ::Object& o) { return Of(o.GetPreviousSibling()); }
    static u32 Count(const RAZ::Object& o) { return o.GetNumChildren(); }
    // The parent, or null at a root.
    static const RAZ::Object* Parent(const RAZ::Object& o)
    {
        // A root may carry a null parent or the shared null instance. Both become null here, so
        // that an upward walk has one end condition and does not continue from the null instance.
        const RAZ::Object* p = o.parent;
        return p && p != &Null() ? p : nullptr;
    }
};

template <> struct TreeLinks<RAZ::Style>
{
    static RAZ::Style& Null() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
    static RAZ::Style* First(const RAZ::Style& s) { return s.firstChild; }
    static RAZ::Style* Last(const RAZ::Style& s) { return s.lastChild; }
    static RAZ::Style* Next(const RAZ::Style& s) { return s.next; }
    static RAZ::Style* Prev(const RAZ::Style& s) { return s.previous; }
    static u32 Count(const RAZ::Style& s) { return s.childCount; }
    static const RAZ::Style* Parent(const RAZ::Style& s) { return s.owner; }
};

// The child iterator of a script foreach over a tree node.
template <class T> class ItemIterator : public Object
{
public:
    using Links = TreeLinks<T>;

    // Starting at the null instance with the flag at 0 makes the iterator of a childless parent
    // finished from the beginning.
    ItemIterator() : current(&Links::Null()) {}

    static Object* Create(Context*, const Type& type)
    {
        auto* made = new (*Strova::Detail::kStandardAllocator) ItemIterator();
        // The class comes from the registered script type, so the object is known to the runtime
        // as that type. No reference is taken here; Begin takes the first one.
        made->m_class = type.objectClass;
        return made;
    }

    // (parent) -> iterator
    static void Begin(const ExternalFunction& function, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        // The only argument is the 8-byte pointer on top of the stack. The result overwrites the
        // same 8 bytes, so the stack keeps its size.
        const u32 base = stack.GetSize() - 8;
        T* parent;
        std::memcpy(&parent, stack.GetData() + base, 8);
        auto* iterator = static_cast<ItemIterator*>(Create(&context, *function.result.type));
        iterator->SetContextId(ContextIdOf(&context));
        if (T* first = Links::First(*parent))
        {
            iterator->current = Reference<T>(first);
            iterator->flag = 1;
        }
        Strova::Detail::Retain<Object>(static_cast<Object*>(iterator));
        std::memcpy(stack.GetData() + base, &iterator, 8);
        // The argument's reference is given up last: the iterator holds the first child by then,
        // so the child survives even if this was the parent's last reference.
        Strova::Detail::Release<T>(parent);
    }

    // (iterator, &variable) -> UInt8: hands over the current child, then steps.
    static void Next(const ExternalFunction&, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        // The two arguments take 16 bytes, the iterator at base and the address of the loop
        // variable at base + 8. One result byte replaces them, so the stack ends 15 bytes shorter.
        const u32 base = stack.GetSize() - 16;
        u8* at = stack.GetData() + base;
        ItemIterator* iterator;
        T** slot;
        std::memcpy(&iterator, at, 8);
        std::memcpy(&slot, at + 8, 8);
        T* value = iterator->current.Get();
        // Retained before the old value is released, because the variable may already hold this
        // same object and could otherwise destroy it.
        Strova::Detail::Retain<T>(value);
        Strova::Detail::Release<T>(*slot);
        *slot = value;
        // The flag tells whether the value just handed over is a real child. With children A and B
        // the calls store A and return 1, store B and return 1, then store the null instance and
        // return 0.
        const u8 result = iterator->flag;
        // The successor is fetched before the loop body runs and is held by reference, so
        // detaching the current child in the body does not cut the walk short.
        T* next = Links::Next(*value);
        iterator->flag = next ? 1 : 0;
        iterator->current = Reference<T>(next ? next : &Links::Null());
        // This may destroy the iterator, which is why the result was copied to a local before.
        Strova::Detail::Release<Object>(static_cast<Object*>(iterator));
        stack.SetSizeForOverwrite(base + 1);
        stack.GetData()[base] = result;
    }

    Reference<T> current;
    u8 flag = 0;
};

// The instance of a global template ("Fn", "Array") for the argument types.
inline Type* InstantiateTemplate(TBindings& environment, u32 name, std::initializer_list<Type*> types)
{
    Array<Type*> list;
    for (Type* t : types)
        list.Push(t);
    return environment.InstantiateTemplateType(MakeKey(kGlobal, name), list.GetView());
}
inline Type* InstantiateFn(TBindings& environment, std::initializer_list<Type*> types)
{
    return InstantiateTemplate(environment, Djb2("Fn"), types);
}

// A fast free function registered as a method of its first argument's type.
template <auto Fn> void BindFastMethod(Bindings& b, ArrayViewOfType<const char> name, u32 space)
{
    // The flag bit is what makes the record a method. Without a record there is nothing to mark.
    if (ExternalFunction* record = BindFast<Fn>(b, name, space)) record->flags |= 1;
}

// Navigation of a tree type for scripts: the methods "GetFirstChild", "GetLastChild",
// "GetPrev", "GetNext", "GetNumChild", "GetChild", the iterator type and "opBegin"/"opNext".
template <class T> struct BindIterable
{
    using Links = TreeLinks<T>;
    static T& Or(T* found) { return found ? *found : Links::Null(); }
    static T& GetFirst(T& node) { return Or(Links::First(node)); }
    static T& GetLast(T& node) { return Or(Links::Last(node)); }
    static T& GetPrev(T& node) { return Or(Links::Prev(node)); }
    static T& GetNext(T& node) { return Or(Links::Next(node)); }
    static s32 GetNumChild(T& node) { return static_cast<s32>(Links::Count(node)); }
    static T& GetChild(T& node, s32 index)
    {
        // Negative indexes read as large unsigned ones, past every count.
        if (static_cast<u32>(index) >= Links::Count(node)) return Links::Null();
        // The check above guarantees enough siblings for the steps below. The cost grows with the
        // index, so visiting all children this way is quadratic, while the iterator takes one step
        // per child.
        T* child = Links::First(node);
        for (s32 i = 0; i < index; ++i)
            child = Links::Next(*child);
        return *child;
    }
    // 1 when item is root or lies below it.
    static u8 BranchContains(T& root, T& item)
    {
        for (const T* at = &item; at; at = Links::Parent(*at))
            if (at == &root) return 1;
        return 0;
    }

    // Registers the navigation methods in the type's scope and the iterator; returns the iterator type.
    static Type* Bind(TBindings& environment, Type& type)
    {
        Bindings& b = environment;
        const u32 scope = NamespaceKeyOf(type.key);
        BindFastMethod<&GetFirst>(b, "GetFirstChild", scope);
        BindFastMethod<&GetLast>(b, "GetLastChild", scope);
        BindFastMethod<&GetPrev>(b, "GetPrev", scope);
        BindFastMethod<&GetNext>(b, "GetNext", scope);
        BindFastMethod<&GetNumChild>(b, "GetNumChild", scope);
        BindFastMethod<&GetChild>(b, "GetChild", scope);

        // The node type is part of the iterator's name, which gives objects and styles an iterator
        // type each.
        Type* const element[1] = {&type};
        const Array<char> name = MakeTemplateName(environment, "ItemIterator", ArrayViewOfType<Type* const>(element, 1));
        // Both registrations below receive views of the name, and the local array ends with this
        // call, so they get the interned text instead.
        const ArrayViewOfType<const char> interned = b.AquireStaticString(Array<char>(name));
        const ObjectClass& record = b.AquireObjectRTTI(Object::kObjectType, MakeKey(kGlobal, Djb2(std::string_view(interned.data, interned.size))),
                                                       kGlobal, interned);
        Array<Member> none;
        Type* iterator = b.RegisterObjectType(record, kGlobal, interned, false, false, &ItemIterator<T>::Create, {}, none);
        // On this path the navigation methods are already registered, but foreach is not available
        // for the type.
        if (!iterator) return nullptr;
        const Argument begin[1] = {ByValue(&type)};
        // Passing the loop variable by reference is what puts its address on the stack for Next to
        // write through.
        const Argument next[2] = {ByValue(iterator), ByReference(&type)};
        b.RegisterFunction(false, EntryOf(&ItemIterator<T>::Begin), kGlobal, "opBegin", ExternalFunction::kFixed,
                           ByValue(iterator), begin);
        b.RegisterFunction(false, EntryOf(&ItemIterator<T>::Next), kGlobal, "opNext", ExternalFunction::kFixed,
                           ByValue(b.uint8Type), next);
        return iterator;
    }

    // The editing methods "SetID", "GetID", "SetParent", "Detach", "Clear", then the free
    // function "BranchContains" of the namespace.
    template <auto SetID, auto GetID, auto SetParent, auto Detach, auto Clear> static void BindEditing(Bindings& b, u32 space)
    {
        BindFastMethod<SetID>(b, "SetID", space);
        BindFastMethod<GetID>(b, "GetID", space);
        BindFastMethod<SetParent>(b, "SetParent", space);
        BindFastMethod<Detach>(b, "Detach", space);
        BindFastMethod<Clear>(b, "Clear", space);
        BindFast<&BranchContains>(b, "BranchContains", space);
    }
};
} // namespace Strova::VM::Detail
