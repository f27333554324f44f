#include "strova/vm/framework/object_bindings.h"

#include "strova/glx/message.h"
#include "strova/glx/rect.h"
#include "strova/glx/size.h"
#include "strova/vm/context.h"
#include "strova/vm/framework/iterable.h"
#include "strova/vm/framework/script_library.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/host_link.h"

#include <cstring>

namespace Strova::GLXVM
{
using VM::Context;
using VM::TBindings;
using VM::kGlobal;
using VM::MakeKey;
using namespace VM::Detail;

const ObjectClass Object::kObjectType{&RAZ::Object::kObjectType, &RunTimeTypeIndex<Object>::value, "GLXVM::Object",
                                      Key("GLXVM::Object")};
const ObjectClass GLXVM::Object::Callbacks::kObjectType{&Strova::Object::kObjectType, &RunTimeTypeIndex<GLXVM::Object::Callbacks>::value,
                                                 "GLXVM::Object::Callbacks", Key("GLXVM::Object::Callbacks")};

Object::Object(Context* creator)
    : WidgetOf(creator), context(creator), library(&Library::Aquire()), callbacks(library->defaultCallbacks.Get()),
      handlers(library->defaultHandlers.Get())
{
    m_class = &kObjectType;
}

Object::~Object() = default;

Strova::Object* Object::Create(Context* context, const Type&)
{
    return new (*Strova::Detail::kStandardAllocator) Object(context);
}

void PushObject(Context& context, const Strova::Object& object)
{
    Array<u8>& stack = context.GetStack();
    const u32 top = stack.GetSize();
    stack.SetSizeForOverwrite(top + 8);
    const Strova::Object* p = &object;
    std::memcpy(stack.GetData() + top, &p, 8);
    object.RetainAtomic();
}

namespace
{

template <class T> void PushValue(Context& context, const T& value)
{
    Array<u8>& stack = context.GetStack();
    const u32 top = stack.GetSize();
    stack.SetSizeForOverwrite(top + sizeof value);
    std::memcpy(stack.GetData() + top, &value, sizeof value);
}

// Runs a void script function whose arguments are pushed; whatever it left goes.
void CallVoid(Context& context, FnObject& function, u32 base)
{
    Reference<FnObject, false> running(&function);
    CallTellingStop(*running, context);
    if (context.GetStack().GetSize() > base) context.GetStack().SetSizeForOverwrite(base);
}

constexpr u8 kAlignOverrideBit = 0x40;
} // namespace

void Object::CallWithSelf(FnObject* function)
{
    if (!function || !context) return;
    const u32 base = context->GetStack().GetSize();
    Reference<Strova::Object> self(this);
    PushObject(*context, *this);
    CallVoid(*context, *function, base);
}

void Object::OnUpdate() { CallWithSelf(callbacks->update); }
void Object::OnAttachWindow() { CallWithSelf(callbacks->attach); }
void Object::OnDetachWindow() { CallWithSelf(callbacks->detach); }

void Object::OnClock(float seconds)
{
    FnObject* function = callbacks->clock;
    if (!function || !context) return;
    const u32 base = context->GetStack().GetSize();
    Reference<Strova::Object> self(this);
    PushObject(*context, *this);
    PushValue(*context, seconds);
    CallVoid(*context, *function, base);
}

Strova::Object& Object::operator()(Key key, Strova::Object& argument)
{
    const Reference<FnObject, false>* found = handlers->GetValue().SearchValue(key);
    if (!found || found->IsNull() || !context) return RAZ::Object::operator()(key, argument);
    Context& on = *context;
    Reference<FnObject, false> running(*found);
    Reference<Strova::Object> self(this);
    const u32 base = on.GetStack().GetSize();
    PushObject(on, *this);
    PushObject(on, argument);
    CallTellingStop(*running, on);
    if (on.GetStack().GetSize() < base + 8) return Strova::Detail::gNullObject;
    Strova::Object* result;
    std::memcpy(&result, on.GetStack().GetData() + base, 8);
    on.GetStack().SetSizeForOverwrite(base);
    // The stack's reference moves here: the caller may take its own before it goes.
    m_invoked = Reference<Strova::Object>(result);
    result->ReleaseAtomic();
    return *result;
}

bool Object::OnReleaseData(void* data)
{
    EnableOnAttachDetachWindow(false);
    EnableOnClock(false);
    m_invoked = Reference<Strova::Object>();
    const bool released = RAZ::Object::OnReleaseData(data);
    context = nullptr;
    return released;
}

void Object::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    if (address == Callbacks::GetAddress())
        callbacks = object.IsNull() ? library->defaultCallbacks.Get() : static_cast<Callbacks*>(object.Get());
    else if (address == InvokeHandlersAddress())
        handlers = object.IsNull() ? library->defaultHandlers.Get() : static_cast<HandlerMap*>(object.Get());
    WidgetOf::OnStoreObject(address, std::move(object));
}

void Object::OnRemoveObject(Address address)
{
    if (address == Callbacks::GetAddress())
        callbacks = library->defaultCallbacks.Get();
    else if (address == InvokeHandlersAddress())
        handlers = library->defaultHandlers.Get();
    WidgetOf::OnRemoveObject(address);
}

void Object::OnSetLayout(Strova::Object& layoutData, RAZ::Core::LayoutFunction& accommodateFunction,
                         RAZ::Core::LayoutFunction& alignFunction)
{
    RAZ::Object::OnSetLayout(layoutData, accommodateFunction, alignFunction);
    // The shared default record keeps no object's align step.
    if (callbacks == library->defaultCallbacks.Get()) return;
    callbacks->standardAlign = alignFunction;
    if (this->layoutData.alignFlags & kAlignOverrideBit) alignFunction = &OnAlignOverride;
}

void Object::OnAlignOverride(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& self = static_cast<Object&>(object);
    Callbacks& record = *self.callbacks;
    const RAZ::Core::LayoutFunction standard = record.standardAlign;
    if (record.alignOverride && record.context)
    {
        Context& on = *record.context;
        const u32 base = on.GetStack().GetSize();
        Reference<Strova::Object> keep(&self);
        PushObject(on, self);
        PushValue(on, self.size);
        CallVoid(on, *record.alignOverride, base);
    }
    if (standard) standard(object, layoutData);
}

Object::Callbacks::Callbacks(Context* creator) : context(creator)
{
    m_class = &kObjectType;
    tracking = GetContextLink().track(creator, *this);
}

Object::Callbacks::~Callbacks() { GetContextLink().untrack(tracking); }

// The functions may be of the ending context's program: none of them runs again.
bool Object::Callbacks::OnReleaseData(void*)
{
    context = nullptr;
    attach = detach = update = clock = alignOverride = nullptr;
    return true;
}

Address Object::Callbacks::GetAddress()
{
    return Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Callbacks>::value), Key("extension"));
}

Object::Callbacks* Object::Callbacks::Find(const RAZ::Object& object)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(GetAddress(), found);
    return static_cast<Callbacks*>(found);
}

Object::Callbacks& Object::Callbacks::Aquire(RAZ::Object& object, Context* context)
{
    if (Callbacks* found = Find(object)) return *found;
    auto* made = new (*Strova::Detail::kStandardAllocator) Callbacks(context);
    object.OnStoreObject(GetAddress(), Reference<Strova::Object>(made));
    return *made;
}

Address InvokeHandlersAddress() { return Address(InvokeHandlers::GetTypeIndex(), Key("extension")); }

InvokeHandlers* FindInvokeHandlers(const RAZ::Object& object)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(InvokeHandlersAddress(), found);
    return static_cast<InvokeHandlers*>(found);
}

int StatePriority(Key state)
{
    if (state == RAZ::Object::kDisabled) return -1;
    if (state == RAZ::Object::kHover) return 1000;
    if (state == RAZ::Object::kFocused) return 2000;
    if (state == RAZ::Object::kSelected) return 3000;
    return 0;
}

namespace
{
using Links = BindIterable<RAZ::Object>;

constexpr u32 kFnVoidObject = Djb2("Fn@(void,RAZ::Object)");
constexpr u32 kFnClock = Djb2("Fn@(void,RAZ::Object,Float32)");
constexpr u32 kFnAlign = Djb2("Fn@(void,RAZ::Object,RAZ::Size)");
constexpr u32 kFnInvoke = Djb2("Fn@(Object,RAZ::Object,Object)");

using FnVoidObject = TemplateOf<FnObject, kGlobal, kFnVoidObject>;
using FnClock = TemplateOf<FnObject, kGlobal, kFnClock>;
using FnAlign = TemplateOf<FnObject, kGlobal, kFnAlign>;
using FnInvoke = TemplateOf<FnObject, kGlobal, kFnInvoke>;

// The type parts of the callback entries; the instances' indices are taken at bind time.
u32 g_attachIndex = 0;
u32 g_alignIndex = 0;
u32 FnObjectIndex() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<FnObject>::value); }

bool IsNull(const RAZ::Object& object) { return &object == Strova::Detail::NullInstance<RAZ::Object>::instance; }

void StoreFn(RAZ::Object& object, u32 typeIndex, Key name, FnObject& fn)
{
    object.OnStoreObject(Address(typeIndex, name), Reference<Strova::Object>(&fn));
}
void RemoveFn(RAZ::Object& object, u32 typeIndex, Key name) { object.OnRemoveObject(Address(typeIndex, name)); }

// The shared null object stands for every missing one: scripts must not hang state on it.
Object::Callbacks* RecordFor(RAZ::Object& object, Context& context)
{
    return IsNull(object) ? nullptr : &Object::Callbacks::Aquire(object, &context);
}

void SetID(RAZ::Object& o, Key id) { o.SetID(id); }
Key GetID(RAZ::Object& o) { return o.GetID(); }
void SetParent(RAZ::Object& child, RAZ::Object& parent) { child.SetParent(parent); }
void Detach(RAZ::Object& o) { o.Detach(); }
void Clear(RAZ::Object& o) { o.Clear(); }

void SetOnAttachDetach(const ExternalFunction&, Context& context, RAZ::Object& o, FnVoidObject& attach, FnVoidObject& detach)
{
    Object::Callbacks* record = RecordFor(o, context);
    if (!record) return;
    StoreFn(o, g_attachIndex, Key("OnAttach"), attach);
    StoreFn(o, g_attachIndex, Key("OnDetach"), detach);
    record->attach = &attach;
    record->detach = &detach;
    o.EnableOnAttachDetachWindow(true);
}

void ClearOnAttachDetach(RAZ::Object& o)
{
    if (Object::Callbacks* record = Object::Callbacks::Find(o)) record->attach = record->detach = nullptr;
    RemoveFn(o, g_attachIndex, Key("OnAttach"));
    RemoveFn(o, g_attachIndex, Key("OnDetach"));
    o.EnableOnAttachDetachWindow(false);
}

void SetOnUpdate(const ExternalFunction&, Context& context, RAZ::Object& o, FnVoidObject& fn)
{
    Object::Callbacks* record = RecordFor(o, context);
    if (!record) return;
    StoreFn(o, FnObjectIndex(), Key("OnUpdate"), fn);
    record->update = &fn;
}

void ClearOnUpdate(RAZ::Object& o)
{
    if (Object::Callbacks* record = Object::Callbacks::Find(o)) record->update = nullptr;
    RemoveFn(o, FnObjectIndex(), Key("OnUpdate"));
}

void Update(RAZ::Object& o) { o.Update(); }

void SetOnClock(const ExternalFunction&, Context& context, RAZ::Object& o, FnClock& fn)
{
    Object::Callbacks* record = RecordFor(o, context);
    if (!record) return;
    StoreFn(o, FnObjectIndex(), Key("OnClock"), fn);
    record->clock = &fn;
    o.EnableOnClock(true);
}

void ClearOnClock(RAZ::Object& o)
{
    if (Object::Callbacks* record = Object::Callbacks::Find(o)) record->clock = nullptr;
    RemoveFn(o, FnObjectIndex(), Key("OnClock"));
    if (!IsNull(o)) o.EnableOnClock(false);
}

constexpr u8 kAlignOverride = 0x40;

void RebuildLayout(RAZ::Object& o) { o.RebuildLayout(o.layoutData.affectsParent != 0); }

void SetOnRefresh(const ExternalFunction&, Context& context, RAZ::Object& o, FnAlign& fn)
{
    Object::Callbacks* record = RecordFor(o, context);
    if (!record) return;
    StoreFn(o, g_alignIndex, Key("OnAlign"), fn);
    record->alignOverride = &fn;
    o.layoutData.alignFlags |= kAlignOverride;
    RebuildLayout(o);
}

void ClearOnRefresh(const ExternalFunction&, Context&, RAZ::Object& o)
{
    if (IsNull(o)) return;
    if (Object::Callbacks* record = Object::Callbacks::Find(o)) record->alignOverride = nullptr;
    RemoveFn(o, g_alignIndex, Key("OnAlign"));
    o.layoutData.alignFlags = static_cast<u8>(o.layoutData.alignFlags & ~kAlignOverride);
    RebuildLayout(o);
}

void SetOnInvoke(RAZ::Object& o, Key key, FnInvoke& fn)
{
    if (IsNull(o)) return;
    InvokeHandlers* map = FindInvokeHandlers(o);
    if (!map)
    {
        map = new (*Strova::Detail::kStandardAllocator) InvokeHandlers();
        o.OnStoreObject(InvokeHandlersAddress(), Reference<Strova::Object>(map));
    }
    map->GetValue().Retrieve(key) = Reference<FnObject, false>(static_cast<FnObject*>(&fn));
}

void ClearOnInvoke(Key key, RAZ::Object& o)
{
    InvokeHandlers* map = FindInvokeHandlers(o);
    if (!map) return;
    const s32 at = map->GetValue().Search(key);
    if (at >= 0) map->GetValue().Remove(static_cast<u32>(at));
}

void Refresh(RAZ::Object& o) { o.Realign(); }
void Accommodate(RAZ::Object& o) { o.Accommodate(); }
void EnableMouse(RAZ::Object& o, u8 first, u8 second) { o.EnableMouse(first != 0, second != 0); }
void SetFlow(RAZ::Object& o, u8 flow) { o.SetFlow(flow); }
void SetAlignment(RAZ::Object& o, u8 positioning, u8 first, u8 second) { o.SetAlignment(positioning, first, second); }
void EnableAutoFit(RAZ::Object& o, u8 width, u8 height) { o.EnableAutoFit(width != 0, height != 0, true); }
void EnableClip(RAZ::Object& o, u8 first, u8 second) { o.EnableClip(first != 0, second != 0); }
// 13 pointer shapes, none to zoom.
void SetMouseCursor(RAZ::Object& o, u8 cursor) { o.SetMouseCursor(static_cast<u8>(cursor % 13)); }
void SetPosition(RAZ::Object& o, const RAZ::Point& point) { o.SetPosition(point); }
RAZ::Rect GetRect(RAZ::Object& o) { return o.GetRect(); }
void SetStyle(RAZ::Object& o, const RAZ::Style& style)
{
    if (!IsNull(o)) o.SetStyle(style);
}
const RAZ::Style& GetStyle(RAZ::Object& o) { return o.GetStyle(); }
const RAZ::Style& GetAppliedStyle(RAZ::Object& o) { return o.GetAppliedStyle(); }
void SetState(RAZ::Object& o, Key state)
{
    if (!IsNull(o)) o.SetState(state, StatePriority(state));
}
void ClearState(RAZ::Object& o, Key state) { o.ClearState(state); }
u8 CheckState(RAZ::Object& o, Key state) { return o.CheckState(state) ? 1 : 0; }
void Focus(RAZ::Object& o) { o.Focus(); }

// A script's own message: a key and the entries it was given.
class MsgVM final : public RAZ::Msg
{
public:
    explicit MsgVM(Key key) : RAZ::Msg(key) {}
    MsgVM(const MsgVM& other) : RAZ::Msg(other) {}
    RAZ::Msg* Clone() const override { return new (*Strova::Detail::kStandardAllocator) MsgVM(*this); }
};

// The map's entries travel with the message; the map is left empty.
u8 Emit(RAZ::Object& o, Key key, Data::Dynamic& data)
{
    Reference<MsgVM> message(new (*Strova::Detail::kStandardAllocator) MsgVM(key));
    while (!data.GetEntries().Empty())
    {
        const u32 last = data.GetEntries().GetSize() - 1;
        const Address at = data.GetEntries().GetKey(last);
        Reference<Strova::Object> moved(data.GetEntries().GetValue(last));
        data.OnRemoveObject(at);
        message->OnStoreObject(at, std::move(moved));
    }
    const bool handled = &o.Emit(*message) != Strova::Detail::NullInstance<RAZ::Object>::instance;
    return handled ? 1 : 0;
}


template <auto Fn> void Method(Bindings& b, ArrayViewOfType<const char> name, u32 space) { BindFastMethod<Fn>(b, name, space); }
template <auto Fn> void ContextMethod(Bindings& b, ArrayViewOfType<const char> name, u32 space)
{
    if (ExternalFunction* record = BindGeneral<Fn>(b, name, space)) record->flags |= 1;
}

} // namespace

const Type* BindObject(VM::TBindings& environment, u32 space)
{
    Bindings& b = environment;
    Array<Member> none;
    Type* object = b.RegisterObjectType(RAZ::Object::kObjectType, space, "Object", false, false, nullptr, {}, none);
    if (!object) return nullptr;
    b.SetNullObject(*object, *Strova::Detail::NullInstance<RAZ::Object>::instance);

    Links::Bind(environment, *object);
    Links::BindEditing<&SetID, &GetID, &SetParent, &Detach, &Clear>(b, space);

    object->create = &Object::Create;

    Type* size = b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<RAZ::Size>::value));
    Type* attach = InstantiateFn(environment, {b.voidType, object});
    InstantiateFn(environment, {b.voidType, object, b.float32Type});
    Type* align = size ? InstantiateFn(environment, {b.voidType, object, size}) : nullptr;
    InstantiateFn(environment, {b.objectType, object, b.objectType});
    if (attach) g_attachIndex = attach->rttid;
    if (align) g_alignIndex = align->rttid;

    ContextMethod<&SetOnAttachDetach>(b, "SetOnAttachDetach", space);
    Method<&ClearOnAttachDetach>(b, "ClearOnAttachDetach", space);
    ContextMethod<&SetOnUpdate>(b, "SetOnUpdate", space);
    Method<&ClearOnUpdate>(b, "ClearOnUpdate", space);
    Method<&Update>(b, "Update", space);
    ContextMethod<&SetOnClock>(b, "SetOnClock", space);
    Method<&ClearOnClock>(b, "ClearOnClock", space);
    ContextMethod<&SetOnRefresh>(b, "SetOnRefresh", space);
    ContextMethod<&ClearOnRefresh>(b, "ClearOnRefresh", space);
    Method<&SetOnInvoke>(b, "SetOnInvoke", space);
    // Called as key.ClearOnInvoke(object): a method of Key32.
    Method<&ClearOnInvoke>(b, "ClearOnInvoke", kGlobal);
    Method<&Refresh>(b, "Refresh", space);
    Method<&Accommodate>(b, "Accommodate", space);
    Method<&EnableMouse>(b, "EnableMouse", space);
    Method<&SetFlow>(b, "SetFlow", space);
    Method<&SetAlignment>(b, "SetAlignment", space);
    Method<&EnableAutoFit>(b, "EnableAutoFit", space);
    Method<&EnableClip>(b, "EnableClip", space);
    Method<&SetMouseCursor>(b, "SetMouseCursor", space);
    Method<&SetPosition>(b, "SetPosition", space);
    Method<&GetRect>(b, "GetRect", space);
    Method<&SetStyle>(b, "SetStyle", space);
    Method<&GetStyle>(b, "GetStyle", space);
    Method<&GetAppliedStyle>(b, "GetAppliedStyle", space);
    Method<&SetState>(b, "SetState", space);
    Method<&ClearState>(b, "ClearState", space);
    Method<&CheckState>(b, "CheckState", space);
    Method<&Focus>(b, "Focus", space);
    Method<&Emit>(b, "Emit", space);
    return object;
}
} // namespace Strova::GLXVM
