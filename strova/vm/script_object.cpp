/*
 * Builds script object types and their instances. RegisterType packs default bytes and object
 * slots into a LayoutBlock, picks a container kind from the member types, and gives the type its
 * functions for creating, encoding and copying. An instance is one allocation: a header that
 * depends on the kind, then the data area. Member locations count from the start of the object,
 * slot offsets from the start of the data. Once filled, an object slot owns one count on a
 * non-null object, and the code that replaces or releases a slot's object relies on that.
 */
#include "strova/vm/unaligned.h"
#include "strova/vm/script_object.h"

#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/context.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/release_queue.h"
#include "strova/vm/names.h"

#include <cstring>
#include <new>

namespace Strova::VM::Detail
{
namespace
{

const ObjectClass kLayoutClass(&Object::kObjectType, &RunTimeTypeIndex<LayoutView>::value, "VM::Detail::Layout",
                               Key("VM::Detail::Layout"));

// A layout's bytes with the slot types they name, kept alive by every object made from it.
class LayoutBlock final : public Object
{
public:
    LayoutBlock() { m_class = &kLayoutClass; }

    Array<u8> bytes;
    Array<TypeReference> types;
};

// The destructors of the classes below read the layout to find their slots. C++ destroys this
// member only after their bodies have run, so the counts taken here keep layout and type valid for
// that walk.
struct Held
{
    TypeReference type;
    LayoutBlock* layout;

    Held(const Type& t, LayoutBlock* block) : type(const_cast<Type*>(&t)), layout(block) { layout->RetainAtomic(); }
    ~Held() { layout->ReleaseAtomic(); }
};

// Kinds 0 and 1: the data area follows the header.
class alignas(8) PlainObject final : public ScriptObject
{
};

// Kinds 2 and 3.
class alignas(8) HeldObject final : public ScriptObject
{
public:
    HeldObject(const Type& type, LayoutBlock* layout) : held(type, layout) {}
    ~HeldObject() override;

    Held held;
};

// Kind 4: tracked in its context for cycle breaking.
class alignas(8) TrackedObject final : public ScriptObject
{
public:
    TrackedObject(Context* context, const Type& type, LayoutBlock* layout)
        : circular(context, *this), held(type, layout)
    {
    }
    ~TrackedObject() override;
    bool OnReleaseData(void* data) override;

    Circular circular;
    Held held;
};

// The data area starts right behind the class, so sizeof(C) has to agree with GetFixedSize, which
// RegisterType adds to member offsets. Offsets inside the area need not be aligned, hence Load and
// Store.
template <class C> u8* DataOf(const C* object) { return reinterpret_cast<u8*>(const_cast<C*>(object)) + sizeof(C); }

void ReleaseMembers(u8* data, LayoutView layout)
{
    for (u32 i = 0; i < layout.GetSlotCount(); ++i)
        ReleaseHeld(*Load<Object*>(data + layout.GetSlotOffset(i)));
}

HeldObject::~HeldObject() { ReleaseMembers(DataOf(this), LayoutView{held.layout->bytes.GetData()}); }

TrackedObject::~TrackedObject() { ReleaseMembers(DataOf(this), LayoutView{held.layout->bytes.GetData()}); }

// Empties the slots that could be part of a cycle, so that counts can fall to zero. Slots of
// non-circular types are left for the destructor.
bool TrackedObject::OnReleaseData(void*)
{
    const LayoutView layout{held.layout->bytes.GetData()};
    u8* data = DataOf(this);
    for (u32 i = 0; i < layout.GetSlotCount(); ++i)
    {
        const Type& type = *layout.GetSlotType(i);
        if (type.Has(kTypeNonCircular)) continue;
        u8* slot = data + layout.GetSlotOffset(i);
        Object* member = Load<Object*>(slot);
        u8& released = member->ReleaseState();
        // The byte is raised before the call, so a cycle leading back to this member finds it
        // nonzero and goes no deeper. Afterwards it stays 1 if the member reports that it let go,
        // else it returns to 0.
        if (released++ == 0) released = member->OnReleaseData(nullptr) ? 1 : 0;
        // The member may close a cycle: it is let go here, and the slot takes the null object.
        Object* null = circular.context ? circular.context->GetNull(type) : nullptr;
        if (!null) null = &Strova::Detail::gNullObject;
        // The slot owns its null before the member is released, since that release can run
        // destructors while this object is still in use.
        null->RetainAtomic();
        Store(slot, null);
        member->ReleaseAtomic();
    }
    return true;
}

void* AllocateObject(u32 fixed, u32 dataSize)
{
    return Object::operator new(fixed + dataSize, *Strova::Detail::kStandardAllocator);
}

// Builds the header for the kind and hands back where its data starts. Data outside the slots is
// left unset and no count is taken: the caller must fill the data and retain the object.
template <ContainerType kKind> ScriptObject* Make(Context* context, const Type& type, u8*& data)
{
    LayoutBlock* layout = static_cast<LayoutBlock*>(type.scriptLayout);
    const u32 dataSize = LayoutView{layout->bytes.GetData()}.GetDataSize();
    ScriptObject* object;
    if constexpr (kKind <= kContainerValues)
    {
        PlainObject* made = ::new (AllocateObject(sizeof(PlainObject), dataSize)) PlainObject();
        data = DataOf(made);
        object = made;
    }
    else if constexpr (kKind <= kContainerCopiedObjects)
    {
        HeldObject* made = ::new (AllocateObject(sizeof(HeldObject), dataSize)) HeldObject(type, layout);
        data = DataOf(made);
        object = made;
    }
    else
    {
        TrackedObject* made = ::new (AllocateObject(sizeof(TrackedObject), dataSize)) TrackedObject(context, type, layout);
        data = DataOf(made);
        object = made;
    }
    // The slots hold nothing until filled; the caller fills every one.
    const LayoutView view{layout->bytes.GetData()};
    for (u32 i = 0; i < view.GetSlotCount(); ++i)
        Store<Object*>(data + view.GetSlotOffset(i), &Strova::Detail::gNullObject);
    object->SetClass(*type.objectClass);
    object->SetContextId(ContextIdOf(context));
    return object;
}

template <ContainerType kKind> Object* Create(Context* context, const Type& type)
{
    u8* data = nullptr;
    ScriptObject* object = Make<kKind>(context, type, data);
    const LayoutView layout{static_cast<LayoutBlock*>(type.scriptLayout)->bytes.GetData()};
    // The image goes first because it also covers the slots; the loop then replaces those bytes
    // with counted objects.
    if (layout.GetDataSize()) std::memcpy(data, layout.GetImage(), layout.GetDataSize());
    for (u32 i = 0; i < layout.GetSlotCount(); ++i)
    {
        const Type& slotType = *layout.GetSlotType(i);
        // An initialiser may itself be a Create, so nested members are built depth first. A null
        // result becomes the static null object to keep the slot non-null.
        Object* member = layout.GetSlotInitialiser(i)(context, slotType);
        if (!member) member = &Strova::Detail::gNullObject;
        member->RetainAtomic();
        Store(data + layout.GetSlotOffset(i), member);
    }
    return object;
}

// Replaces the arguments on the stack with one reference to a new object. Example: members of 4
// and 8 bytes make total 12; on a stack of 40 bytes top is 28, the 12 bytes become the object's
// data, the reference goes to 28 and the stack ends at 36. Copying in one run requires the members
// to lie packed in argument order.
template <ContainerType kKind> void CreateFromInitaliserList(const ExternalFunction& function, Context& context)
{
    const Type* type = Load<const Type*>(function.userData.GetData());
    const u64 total = Load<u64>(function.userData.GetData() + 8);
    u8* data = nullptr;
    ScriptObject* object = Make<kKind>(&context, *type, data);
    Array<u8>& stack = context.GetStack();
    const u32 top = stack.GetSize() - static_cast<u32>(total);
    // The arguments move in: their references keep their counts.
    std::memcpy(data, stack.GetData() + top, total);
    object->RetainAtomic();
    Store(stack.GetData() + top, static_cast<Object*>(object));
    stack.SetSizeForOverwrite(top + 8);
}

// Member form: each member in order, objects through their type's own form.
void EncodeMembers(const Type& type, const Object& object, Data::Encoder& encoder)
{
    const u8* base = reinterpret_cast<const u8*>(&object);
    for (const Member& member : type.members)
    {
        const Type& memberType = *member.variable.type;
        // MakeLocation takes offsets as s16; the u16 cast restores those above 32767, for example
        // 40000, which is held as -25536.
        const u8* at = base + static_cast<u16>(member.variable.GetOffset());
        if (memberType.IsObjectType())
            memberType.encode(memberType, *Load<Object*>(at), encoder);
        else
            encoder.Append(at, memberType.stackSize);
    }
}

Object* DecodeMembers(Context* context, const Type& type, Object& object, Data::Decoder& decoder)
{
    u8* base = reinterpret_cast<u8*>(&object);
    for (const Member& member : type.members)
    {
        const Type& memberType = *member.variable.type;
        u8* at = base + static_cast<u16>(member.variable.GetOffset());
        if (memberType.IsObjectType())
        {
            Object* current = Load<Object*>(at);
            Object* decoded = memberType.decode(context, memberType, *current, decoder);
            if (!decoded) decoded = current;
            // Retained before the old one is released: decode may return the current object
            // itself, whose count must not reach zero in between.
            decoded->RetainAtomic();
            Store(at, decoded);
            current->ReleaseAtomic();
        }
        else
        {
            // Too few bytes end the loop, leaving this member and the later ones with the values
            // they had.
            if (decoder.GetRemaining() < memberType.stackSize) break;
            decoder.Read(at, memberType.stackSize);
        }
    }
    return &object;
}

// Block form: the members' whole extent as one run.
void BlockExtent(const Type& type, u32& first, u32& length)
{
    // Requires at least one member, and the last one to lie highest. Example: members of 4 and 1
    // bytes behind a header of H bytes give first = H and length = H + 4 + 1 - H = 5; bytes beyond
    // the last member are left out.
    const Member& a = type.members.GetFirst();
    const Member& b = type.members.GetLast();
    first = static_cast<u16>(a.variable.GetOffset());
    length = static_cast<u16>(b.variable.GetOffset()) + b.variable.type->stackSize - first;
}

void EncodeBlock(const Type& type, const Object& object, Data::Encoder& encoder)
{
    u32 first, length;
    BlockExtent(type, first, length);
    encoder.Append(reinterpret_cast<const u8*>(&object) + first, length);
}

Object* DecodeBlock(Context*, const Type& type, Object& object, Data::Decoder& decoder)
{
    u32 first, length;
    BlockExtent(type, first, length);
    // All or nothing: with fewer bytes than the extent the object stays unchanged, unlike
    // DecodeMembers, which keeps what it has read.
    if (decoder.GetRemaining() >= length) decoder.Read(reinterpret_cast<u8*>(&object) + first, length);
    return &object;
}

// Starts from a new default object in the target context, then replaces member after member,
// objects through their own type's copy function. Where that returns null, the default stays.
// Source and copy share the type, so one offset serves both.
template <ContainerType kKind> Object* ThreadSafeCopy(Context* context, Object& source, const Type& type)
{
    Object* copy = Create<kKind>(context, type);
    const u8* from = reinterpret_cast<const u8*>(&source);
    u8* to = reinterpret_cast<u8*>(copy);
    for (const Member& member : type.members)
    {
        const Type& memberType = *member.variable.type;
        const u32 at = static_cast<u16>(member.variable.GetOffset());
        if (memberType.IsObjectType())
        {
            Object* copied = memberType.threadSafeCopy(context, *Load<Object*>(from + at), memberType);
            if (!copied) continue;
            copied->RetainAtomic();
            Object* current = Load<Object*>(to + at);
            Store(to + at, copied);
            current->ReleaseAtomic();
        }
        else
        {
            std::memcpy(to + at, from + at, memberType.stackSize);
        }
    }
    return copy;
}

// Indexed by four bits: 1 for having members, 2 for an object among them, 4 for all thread-safe, 8
// for all non-circular. An object member with all non-circular but not all thread-safe gives 1 + 2
// + 8 = 11, kContainerCopiedObjects; adding 4 gives 15, kContainerSharedObjects. Without the 8, an
// object member makes the type circular.
constexpr ContainerType kContainerTable[16] = {
    kContainerEmpty,  kContainerValues, kContainerCircular,      kContainerCircular,
    kContainerEmpty,  kContainerValues, kContainerCircular,      kContainerCircular,
    kContainerEmpty,  kContainerValues, kContainerCopiedObjects, kContainerCopiedObjects,
    kContainerEmpty,  kContainerValues, kContainerSharedObjects, kContainerSharedObjects,
};

// Indexed by ContainerType, so this table and the next must keep its order.
constexpr CreateFunction kCreate[5] = {&Create<kContainerValues>, &Create<kContainerValues>,
                                       &Create<kContainerSharedObjects>, &Create<kContainerCopiedObjects>,
                                       &Create<kContainerCircular>};
constexpr BinderEntry kInitaliserList[5] = {
    &CreateFromInitaliserList<kContainerValues>, &CreateFromInitaliserList<kContainerValues>,
    &CreateFromInitaliserList<kContainerSharedObjects>, &CreateFromInitaliserList<kContainerCopiedObjects>,
    &CreateFromInitaliserList<kContainerCircular>};
} // namespace

// The byte format RegisterType writes: u16 data size, u16 slot count, the image, then per slot a
// u16 offset, the type pointer and the initialiser. With 8 data bytes, slot 0 has its offset at
// byte 12, its type at 14 and its initialiser at 22.
u16 LayoutView::GetDataSize() const { return Load<u16>(bytes); }
u16 LayoutView::GetSlotCount() const { return Load<u16>(bytes + 2); }
u16 LayoutView::GetSlotOffset(u32 i) const { return Load<u16>(bytes + 4 + GetDataSize() + kSlotBytes * i); }
const Type* LayoutView::GetSlotType(u32 i) const
{
    return Load<const Type*>(bytes + 6 + GetDataSize() + kSlotBytes * i);
}
Initialiser LayoutView::GetSlotInitialiser(u32 i) const
{
    return Load<Initialiser>(bytes + 14 + GetDataSize() + kSlotBytes * i);
}

Object* NullInit::Call(Context* context, const Type& type)
{
    Object* null = context ? context->GetNull(type) : nullptr;
    return null ? null : &Strova::Detail::gNullObject;
}

bool ScriptObject::OnReleaseData(void*) { return false; }

u32 ScriptObject::GetFixedSize(ContainerType kind)
{
    if (kind <= kContainerValues) return sizeof(PlainObject);
    if (kind <= kContainerCopiedObjects) return sizeof(HeldObject);
    return sizeof(TrackedObject);
}

// Recognises the kind by the create function. The match at 0 covers two kinds, told apart by
// whether there are members; a create function from elsewhere gives kContainerEmpty.
ContainerType ScriptObject::KindOf(const Type& type)
{
    for (u32 k = 0; k < 5; ++k)
        if (type.create == kCreate[k]) return k == 0 ? (type.members.Empty() ? kContainerEmpty : kContainerValues)
                                                     : static_cast<ContainerType>(k);
    return kContainerEmpty;
}

// Takes member and slot offsets relative to the data area, and returns null when the bindings
// return no type. The block starts with the count that the type record will own.
Type* ScriptObject::RegisterType(Bindings& bindings, u32 namespaceKey, ArrayViewOfType<const char> name,
                                 Array<Member>&& members, const ObjectLayoutTemplate& layout)
{
    LayoutBlock* block = new (*Strova::Detail::kStandardAllocator) LayoutBlock();
    block->RetainAtomic();
    const u16 dataSize = static_cast<u16>(layout.image.GetSize());
    const u16 slotCount = static_cast<u16>(layout.slots.GetSize());
    Array<u8>& bytes = block->bytes;
    bytes.SetSize(4u + dataSize + LayoutView::kSlotBytes * slotCount);
    Store(bytes.GetData(), dataSize);
    Store(bytes.GetData() + 2, slotCount);
    if (dataSize) std::memcpy(bytes.GetData() + 4, layout.image.GetData(), dataSize);
    for (u32 i = 0; i < slotCount; ++i)
    {
        const ObjectLayoutTemplate::Slot& slot = layout.slots[i];
        u8* at = bytes.GetData() + 4 + dataSize + LayoutView::kSlotBytes * i;
        Store(at, slot.offset);
        Store(at + 2, slot.type.Get());
        Store(at + 10, slot.initialiser);
        block->types.Push(slot.type);
    }

    const bool hasMembers = !members.Empty();
    bool anyObject = false, allNonCircular = true, allThreadSafe = true;
    for (const Member& member : members)
    {
        const Type& type = *member.variable.type;
        anyObject = anyObject || type.IsObjectType();
        allNonCircular = allNonCircular && type.Has(kTypeNonCircular);
        allThreadSafe = allThreadSafe && type.Has(kTypeThreadsafe);
    }
    const ContainerType kind =
        kContainerTable[(hasMembers ? 1 : 0) + 2 * (anyObject ? 1 : 0) + 4 * (allThreadSafe ? 1 : 0) +
                        8 * (allNonCircular ? 1 : 0)];

    const u32 identity = GenerateRTTID(namespaceKey, Djb2(std::string_view(name.data, name.size)), members.GetView());
    const ObjectClass& record = bindings.AquireObjectRTTI(Object::kObjectType, identity, namespaceKey, name);

    const u32 fixed = GetFixedSize(kind);
    // Moves each member behind the header: data offset 4 becomes fixed + 4. The slot offsets in
    // the block stay as they are, since their users add them to the start of the data.
    for (Member& member : members)
        member.variable.location = Variable::MakeLocation(
            member.variable.GetStorage(), static_cast<s16>(member.variable.GetOffset() + static_cast<s32>(fixed)),
            member.variable.IsReadOnly());

    const bool nonCircular = kind != kContainerCircular;
    const bool threadSafe = kind <= kContainerSharedObjects;
    Type* type = bindings.RegisterObjectType(record, namespaceKey, name, nonCircular, threadSafe, kCreate[kind],
                                             bytes.GetView(), members);
    if (!type)
    {
        block->ReleaseAtomic();
        return nullptr;
    }
    // A layout the type already carries gives up the type's count first; objects with slots hold
    // counts of their own through Held.
    if (type->scriptLayout) type->scriptLayout->ReleaseAtomic();
    type->scriptLayout = block;

    if (hasMembers)
    {
        Array<Argument> arguments;
        u64 total = 0;
        bool serialisable = true, copyable = true;
        for (const Member& member : type->members)
        {
            Type* memberType = member.variable.type.Get();
            arguments.Push(ByValue(memberType));
            total += memberType->stackSize;
            if (memberType->IsObjectType())
            {
                serialisable = serialisable && memberType->encode && memberType->decode;
                copyable = copyable && memberType->threadSafeCopy != &NonThreadSafeCopy;
            }
        }
        // CreateFromInitaliserList reads these back: the type at byte 0, the argument total at 8.
        u8 userData[16];
        Store(userData, type);
        Store(userData + 8, total);
        const Argument self[1] = {ByValue(type)};
        bindings.RegisterFunction(false, reinterpret_cast<NativeEntry>(kInitaliserList[kind]), namespaceKey, "opCreate",
                                  ExternalFunction::kFixed, ByValue(type), arguments.GetView(), self, userData);
        if (serialisable)
        {
            type->encode = kind == kContainerValues ? &EncodeBlock : &EncodeMembers;
            type->decode = kind == kContainerValues ? &DecodeBlock : &DecodeMembers;
        }
        // Draws the same line as threadSafe above. Beyond it each object member has to be copied,
        // so a single one with NonThreadSafeCopy rules out copying the whole.
        if (kind <= kContainerSharedObjects)
            type->threadSafeCopy = &TrivialThreadSafeCopy;
        else if (!copyable)
            type->threadSafeCopy = &NonThreadSafeCopy;
        else
            type->threadSafeCopy = kind == kContainerCopiedObjects ? &ThreadSafeCopy<kContainerCopiedObjects>
                                                                   : &ThreadSafeCopy<kContainerCircular>;
    }
    else
    {
        type->threadSafeCopy = &TrivialThreadSafeCopy;
    }
    type->flags |= kTypeScriptObject;
    return type;
}
} // namespace Strova::VM::Detail
