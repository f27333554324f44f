/*
 * Fills the script namespace "RAZ": small adapters take script arguments such as keys, texts and
 * bytes, call the toolkit with them, and Bind registers each under its script name. Objects arrive
 * as references, and "no object" is one shared null instance recognised by its address, which
 * lookups return on failure and setters test before they write. The tree builders all end in
 * Attach, which refuses cycles. Bind works in dependency order: the script library and the
 * namespace first, then value types, styles and objects, and only then the functions whose
 * signatures use those types.
 */
#include "strova/vm/framework/raz_namespace.h"

#include "strova/glx/drag_payload.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/vm/context.h"
#include "strova/vm/framework/animation_bindings.h"
#include "strova/vm/framework/drag_handler.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/graphic_data.h"
#include "strova/vm/framework/iterable.h"
#include "strova/vm/framework/layout.h"
#include "strova/vm/framework/message_bindings.h"
#include "strova/vm/framework/object_bindings.h"
#include "strova/vm/framework/script_library.h"
#include "strova/vm/framework/style_bindings.h"
#include "strova/vm/framework/value_types.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/string.h"

#include <algorithm>

namespace Strova::GLXVM
{
// From the widget kinds (widget_types.h, whose Type would shadow the VM's here).
RAZ::Object& CreateByKind(VM::Context& context, Key kind);
bool IsWidgetKind(Key kind);

namespace
{
using VM::Context;
using VM::TBindings;
using VM::kGlobal;
using VM::MakeKey;
using namespace VM::Detail;
using RAZ::Point;
using RAZ::Size;

// One shared instance stands for "no object", so comparing addresses is the whole null test. A
// setter that wrote to it would change what later failed lookups hand out.
RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
bool IsNull(const RAZ::Object& o) { return &o == &NullObject(); }

// These have the same numbers as the script constants kPositioningInline, kPositioningFloat and
// kPositioningAbsolute, and the two below match kOrientationNear and kOrientationFit. A change
// here has to be made in kConstants too.
constexpr u8 kInline = 0, kFloat = 1, kAbsolute = 2;
constexpr u8 kNear = 0, kFit = 3;

// Orientations have two bits in the alignment byte: larger ones read as fit.
u8 Orientation(u8 o) { return std::min<u8>(o, 3); }

// A parent inside the child's own branch would close a cycle: refused before anything changes.
bool Refused(RAZ::Object& parent, RAZ::Object& child)
{
    // The argument order matters: the branch to search comes first, the object looked for second.
    // Swapped, it would refuse harmless moves and let cycles through.
    return BindIterable<RAZ::Object>::BranchContains(child, parent) != 0;
}

// Common end of the Add functions. The alignment is set before the child joins, so it enters the
// parent with its final placement. The child comes back even when refused, so the result alone
// does not tell a script whether the attach happened.
RAZ::Object& Attach(RAZ::Object& parent, RAZ::Object& child, u8 positioning, u8 first, u8 second)
{
    if (Refused(parent, child)) return child;
    child.SetAlignment(positioning, Orientation(first), Orientation(second));
    child.SetParent(parent);
    return child;
}

RAZ::Object& AddInline(RAZ::Object& p, RAZ::Object& c) { return Attach(p, c, kInline, kNear, kFit); }
RAZ::Object& AddInlineFlex(RAZ::Object& p, RAZ::Object& c) { return Attach(p, c, kInline, kFit, kFit); }
// The script's byte is the second orientation here; the first stays near, or fit in the flex form.
// A value of 7 is cut to 3 in Attach and so acts as fit.
RAZ::Object& AddInlineWithOrientation(RAZ::Object& p, RAZ::Object& c, u8 o) { return Attach(p, c, kInline, kNear, o); }
RAZ::Object& AddInlineFlexWithOrientation(RAZ::Object& p, RAZ::Object& c, u8 o) { return Attach(p, c, kInline, kFit, o); }
// Alignments above 8 read as 8, so the table is never read past.
RAZ::Object& AddFloat(RAZ::Object& p, RAZ::Object& c, u8 alignment)
{
    // Each row holds the first and second orientation for one of the kAlignment constants. An
    // alignment of 12 uses row 8, the one for kAlignmentBottomRight.
    const u8* pair = RAZ::Detail::kAlignmentToOrientation[std::min<u8>(alignment, 8)];
    return Attach(p, c, kFloat, pair[0], pair[1]);
}
RAZ::Object& AddFloatWithOrientation(RAZ::Object& p, RAZ::Object& c, u8 first, u8 second)
{
    return Attach(p, c, kFloat, first, second);
}
RAZ::Object& AddStretch(RAZ::Object& p, RAZ::Object& c) { return Attach(p, c, kFloat, kFit, kFit); }
RAZ::Object& AddAbsolute(RAZ::Object& p, RAZ::Object& c, const Point& position)
{
    // Tested here as well as in Attach because the position is written first: without this line a
    // refused child would stay where it was in the tree but still be moved.
    if (Refused(p, c)) return c;
    c.SetPosition(position);
    return Attach(p, c, kAbsolute, kFit, kFit);
}

void EnableFlex(RAZ::Object& o, u8 on)
{
    if (IsNull(o)) return;
    // SetAlignment takes all three parts at once, so the second orientation is read back from bits
    // 4 and 5 and passed on unchanged: flags of 0x20 give 2, far. The positioning is not kept; a
    // floating or absolute object becomes inline, whether flex is turned on or off.
    o.SetAlignment(kInline, on ? kFit : kNear, static_cast<u8>((o.layoutData.alignFlags >> 4) & 3));
}

// Depth-first pre-order below the root; the root itself is never compared.
RAZ::Object& GetElementByID(RAZ::Object& root, Key id)
{
    using Links = TreeLinks<RAZ::Object>;
    // Each slot holds the next object to visit at one depth, or null when that row of siblings is
    // done. With children A and B, and A1 below A, the stack goes [A], [B, A1], [B, null], [B], so
    // the order is A, A1, B. Memory grows with depth and not with the number of objects, and no
    // recursion is needed.
    Array<RAZ::Object*> stack;
    if (RAZ::Object* first = Links::First(root)) stack.Push(first);
    while (stack.GetSize())
    {
        RAZ::Object* top = stack[stack.GetSize() - 1];
        if (!top)
        {
            stack.SetSize(stack.GetSize() - 1);
            continue;
        }
        if (top->GetID() == id) return *top;
        // The sibling has to replace the current object before the child is pushed; afterwards the
        // last slot would belong to the child, and the siblings would be lost.
        stack[stack.GetSize() - 1] = Links::Next(*top);
        if (RAZ::Object* child = Links::First(*top)) stack.Push(child);
    }
    // Callers get a reference in any case, so a miss is the null object. With duplicate IDs the
    // first in pre-order wins.
    return NullObject();
}

// Looks at direct children only and stops at the first match; deeper objects need GetElementByID.
RAZ::Object& GetChildByID(RAZ::Object& parent, Key id)
{
    using Links = TreeLinks<RAZ::Object>;
    for (RAZ::Object* c = Links::First(parent); c; c = Links::Next(*c))
        if (c->GetID() == id) return *c;
    return NullObject();
}

Point GetMousePosition(RAZ::Object& o) { return RAZ::GetMousePosition(o); }

void SetText(RAZ::Object& o, VM::String& text)
{
    if (!IsNull(o)) RAZ::SetText(o, text.GetText());
}
void Enter(RAZ::Object& o, u8 flags) { RAZ::Enter(o, flags); }
void SkipEnter(RAZ::Object& o, u8 flags) { RAZ::SkipEnter(o, flags); }
// Scripts pass the flag as a byte, and any nonzero value counts as true, not just 1.
void Exit(RAZ::Object& o, u8 detach) { RAZ::Exit(o, detach != 0); }
void SkipExit(RAZ::Object& o, u8 detach) { RAZ::SkipExit(o, detach != 0); }

void ClearBounds(RAZ::Object& o, Key id) { RAZ::ClearBounds(o, id); }
void SetBounds(RAZ::Object& o, Key id, const Size& min, const Size& max)
{
    if (!IsNull(o)) RAZ::SetBounds(o, id, min, max);
}
void ClearOpacity(RAZ::Object& o, Key id) { RAZ::ClearOpacity(o, id); }
void SetOpacity(RAZ::Object& o, Key id, float opacity)
{
    // The render mode is fixed here and is no script argument; SetScale does the same.
    if (!IsNull(o)) RAZ::SetOpacity(o, id, opacity, RAZ::Detail::CStyle::kRenderAuto);
}
// What scripts call scale is the toolkit's magnification; ClearScale and SetScale must keep
// addressing the same modifier, or a script could not remove by ID what it had set.
void ClearScale(RAZ::Object& o, Key id) { RAZ::ClearMagnification(o, id); }
void SetScale(RAZ::Object& o, Key id, float scale)
{
    if (!IsNull(o)) RAZ::SetMagnification(o, id, scale, RAZ::Detail::CStyle::kRenderAuto);
}

// The payload travels as (format key, object): a listed handler converts it, else it goes as
// it is under its class's index.
void StartDrag(RAZ::Object& source, Strova::Object& payload, u8 over, u8 elsewhere)
{
    if (IsNull(source)) return;
    const ObjectClass& of = payload.GetClass();
    Key format(Strova::Detail::TakeTypeIndex(*of.typeIndex));
    Strova::Object* carried = &payload;
    // Arrays of texts carry their native view's record, whose key is not their script name.
    const Key classKey = VM::DynamicArray<VM::String>::Of(payload) ? Key("Array@String") : of.key;
    if (const DragHandler* handler = DragHandler::Find(classKey))
    {
        // Format and object change together: the converted object must travel under the handler's
        // key, since a receiver picks its reading of the payload by the format.
        format = Key(handler->formatKey);
        carried = &handler->convert(payload);
    }
    // The slot is filled before the drag starts, so code that runs during StartDrag already finds
    // the payload. The reference put in the slot keeps the object held after this call returns.
    RAZ::Detail::DragPayload& slot = RAZ::Detail::AquireDragPayload(source);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(carried);
    Get<0>(slot.GetValue()) = format;
    source.StartDrag(over, elsewhere);
}

void ComputeLayout(RAZ::Object& o)
{
    if (!IsNull(o)) RAZ::Detail::UpdateNow(o);
}

// (Key32 type) -> Object: a registered widget kind of that key, else a plain script object.
Reference<RAZ::Object> CreateWidgetImpl(const ExternalFunction& function, Context& context, Key type)
{
    // A listed widget kind first; any other key makes an object of the call's result type.
    if (IsWidgetKind(type))
    {
        // The kind's creator hands over a reference of its own: the holder takes it.
        Reference<RAZ::Object> made(&CreateByKind(context, type));
        // The holder has added its own reference to the one the creator handed over, so one must
        // go: a count of 2 falls to 1. Done in the other order, the object could be destroyed
        // before the holder had it.
        made->ReleaseAtomic();
        return made;
    }
    // The result type is the one declared for "CreateObject" in Bind, RAZ::Object, which is what
    // makes the downcast valid.
    return Reference<RAZ::Object>(static_cast<RAZ::Object*>(Object::Create(&context, *function.result.type)));
}

// (String path) -> Object: the root of the layout file beside the running script; the context
// holds what it makes, so the root outlives this call.
// The tree's only holder until the result on the stack takes its own reference.
Reference<RAZ::Object> CreateLayoutImpl(const ExternalFunction&, Context& context, VM::String& path)
{
    return CreateLayout(context, path.GetText());
}

// Hands its argument back so that a script can nest the call, for example as the child given to
// AddInline.
RAZ::Object& Init(RAZ::Object& o, const RAZ::Style& style)
{
    if (!IsNull(o)) o.SetStyle(style);
    return o;
}
RAZ::Object& InitWithLabel(RAZ::Object& o, const RAZ::Style& style, VM::String& label)
{
    // One test covers the three writes below, and the null object is still returned, so nested
    // calls keep working.
    if (IsNull(o)) return o;
    o.SetStyle(style);
    RAZ::SetTextClip(o, 0);
    RAZ::SetText(o, label.GetText());
    return o;
}

// The signature is the one a type's create hook needs. Both arguments are unused, so the viewport
// itself records nothing about the context that asked for it.
Strova::Object* CreateViewPort(Context*, const Type&)
{
    return new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(false, false, true);
}

// One byte-sized script constant. The tables below have static storage, so the pointers to name
// and value given out at registration stay valid for the whole run.
struct Constant
{
    const char* name;
    u8 value;
};
// Values repeat between groups, as only the names must differ. The flow and enter values are bits
// to be combined: kFlowY with kFlowWrap is 1 + 8 = 9. The alignments count row by row, three to a
// row, so kAlignmentRight is 1 * 3 + 2 = 5, and this order must fit the rows of the table AddFloat
// reads.
constexpr Constant kConstants[] = {
    {"kMouseCaptureNone", 0}, {"kMouseCaptureClick", 1}, {"kMouseCaptureDrag", 2}, {"kMouseCaptureIncremental", 3},
    {"kMouseCursorNone", 0}, {"kMouseCursorArrow", 1}, {"kMouseCursorWait", 2}, {"kMouseCursorMove", 3},
    {"kMouseCursorResizeTopBottom", 5}, {"kMouseCursorResizeLeftRight", 4},
    {"kMouseCursorResizeTopLeftBottomRight", 6}, {"kMouseCursorResizeBottomLeftTopRight", 7},
    {"kMouseCursorPointer", 8}, {"kMouseCursorDrag", 9}, {"kMouseCursorText", 10}, {"kMouseCursorDeny", 11},
    {"kMouseCursorZoom", 12}, {"kFlowX", 0}, {"kFlowY", 1}, {"kFlowInvert", 2}, {"kFlowCenter", 4}, {"kFlowWrap", 8},
    {"kAlignmentTopLeft", 0}, {"kAlignmentTop", 1}, {"kAlignmentTopRight", 2}, {"kAlignmentLeft", 3},
    {"kAlignmentCenter", 4}, {"kAlignmentRight", 5}, {"kAlignmentBottomLeft", 6}, {"kAlignmentBottom", 7},
    {"kAlignmentBottomRight", 8}, {"kPositioningInline", 0}, {"kPositioningFloat", 1}, {"kPositioningAbsolute", 2},
    {"kOrientationNear", 0}, {"kOrientationCenter", 1}, {"kOrientationFar", 2}, {"kOrientationFit", 3},
    {"kEnterFade", 1}, {"kEnterSize", 2}, {"kEnterZoom", 4},
};
// Kept apart from kConstants because Bind registers it later, after the object type exists.
constexpr Constant kTransactions[] = {
    {"kTransactionBegin", 0}, {"kTransactionPerform", 1}, {"kTransactionEnd", 2}, {"kTransactionCancel", 3}};

// The length comes from the array's type, so a new row in a table is registered without any other
// change.
template <std::size_t N> void RegisterConstants(TBindings& environment, u32 space, const Constant (&list)[N])
{
    Bindings& b = environment;
    for (const Constant& c : list)
        environment.RegisterConstValue(*b.uint8Type, space, MakeView(c.name), &c.value);
}

} // namespace

void Bind(VM::TBindings& environment)
{
    Bindings& b = environment;
    // Comes first so that the shared library is alive, and held by this environment, before any
    // later binding step needs it.
    Library::Bind(environment);
    const u32 space = environment.RegisterNamespace(Array<char>("RAZ"));
    RegisterConstants(environment, space, kConstants);
    BindValueTypes(environment);
    BindValueObjectForms(environment);
    BindStyle(environment, space);
    const Type* object = BindObject(environment, space);
    // The functions below take or return objects, so without that type nothing more is bound. The
    // constants, value types and styles registered so far remain.
    if (!object) return;

    BindFast<&AddInline>(b, "AddInline", space);
    BindFast<&AddInlineFlex>(b, "AddInlineFlex", space);
    BindFast<&EnableFlex>(b, "EnableFlex", space);
    // A second function under a name already used is an overload, told apart by its parameters:
    // "AddInline" takes two objects, or two objects and a byte.
    BindFast<&AddInlineWithOrientation>(b, "AddInline", space);
    BindFast<&AddInlineFlexWithOrientation>(b, "AddInlineFlex", space);
    BindFast<&AddFloat>(b, "AddFloat", space);
    BindFast<&AddFloatWithOrientation>(b, "AddFloat", space);
    BindFast<&AddStretch>(b, "AddStretch", space);
    BindFast<&AddAbsolute>(b, "AddAbsolute", space);
    BindFast<&GetElementByID>(b, "GetElementByID", space);
    BindFast<&GetChildByID>(b, "GetChildByID", space);
    BindFastMethod<&GetMousePosition>(b, "GetMousePosition", space);
    BindFast<&SetText>(b, "SetText", space);
    BindFast<&Enter>(b, "Enter", space);
    BindFast<&SkipEnter>(b, "SkipEnter", space);
    BindFast<&Exit>(b, "Exit", space);
    BindFast<&SkipExit>(b, "SkipExit", space);
    BindFastMethod<&ClearBounds>(b, "ClearBounds", space);
    BindFastMethod<&SetBounds>(b, "SetBounds", space);
    BindFastMethod<&ClearOpacity>(b, "ClearOpacity", space);
    BindFastMethod<&SetOpacity>(b, "SetOpacity", space);
    BindFastMethod<&ClearScale>(b, "ClearScale", space);
    BindFastMethod<&SetScale>(b, "SetScale", space);
    BindFast<&StartDrag>(b, "StartDrag", space);
    BindFastMethod<&ComputeLayout>(b, "ComputeLayout", space);

    Type* dynamic = b.SearchType(MakeKey(kGlobal, Djb2("Dynamic")));
    RegisterConstants(environment, space, kTransactions);
    // Without Dynamic just this function type is left out. The cast is needed because the list
    // takes mutable types while BindObject returns a const one.
    if (dynamic) InstantiateFn(environment, {b.uint8Type, const_cast<Type*>(object), dynamic});
    InstantiateFn(environment, {b.voidType});
    BindMessages(environment, space);

    BindGeometry(environment, space);
    // Finds the type by its run-time index and not by name, so Size must already be registered by
    // the value types above.
    BindData(environment, space, b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<RAZ::Size>::value)));

    Array<Member> none;
    // The creator and the null object are installed only when the registration gave a type;
    // otherwise viewports are skipped and binding goes on.
    if (Type* viewport = b.RegisterObjectType(RAZ::ViewPort::kObjectType, space, "ViewPort", false, false, nullptr, {}, none))
    {
        viewport->create = &CreateViewPort;
        b.SetNullObject(*viewport, RAZ::Detail::GetNullViewPort());
    }
    BindAnimation(environment, space);

    BindRetrieveStyleSheet(environment, space);
    // Registered by hand because the C++ function and the script signature differ: the function
    // also takes the call's description and the context and returns a counted reference, while
    // scripts see a plain function from a String to an Object.
    RegisterBound<RAZ::Object&, TypeList<VM::String&>>(b, false, EntryOf(&Binder<&CreateLayoutImpl>::Call), space, "CreateLayout",
                                                       ExternalFunction::kFixed, false);
    RegisterBound<RAZ::Object&, TypeList<Key>>(b, false, EntryOf(&Binder<&CreateWidgetImpl>::Call), space, "CreateObject",
                                               ExternalFunction::kFixed, false);
    BindFast<&Init>(b, "Init", space);
    BindFast<&InitWithLabel>(b, "Init", space);
}
} // namespace Strova::GLXVM
