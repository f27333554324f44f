/*
 * Builds and tears down a running context: its value stack, the null object of each object type,
 * the globals frame and the list of objects that may form cycles. Construction creates the null
 * objects before the globals, because the object slots of a frame are filled from them. It reports
 * trouble by leaving a text in m_blockedText. Teardown breaks cycles first, then releases the
 * globals, and gives up the null objects near the end. A frame is preceded by 8 bytes that point
 * to its layout, through which its slots are found again for release.
 */
#include "strova/vm/unaligned.h"
#include "strova/vm/context.h"

#include "strova/core/convert.h"
#include "strova/vm/context_impl.h"
#include "strova/vm/library/context_link.h"

namespace Strova::VM
{
using Detail::Load;
using Detail::Store;
const ObjectClass Context::kObjectType(&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Context>::value,
                                       "VM::Context", Key("VM::Context"));

namespace
{
u32 g_contextCounter = 0;

// What the library's natives and containers reach of a running context.
Array<u8>& LinkedStack(Context& context) { return context.GetStack(); }
u16 LinkedId(const Context* context) { return context ? context->GetId() : 0; }
// Yields a usable reference even without a context or for a type that has no null object: the
// global null object stands in.
Object& LinkedNull(Context* context, const Detail::Type& type)
{
    Object* null = context ? context->GetNull(type) : nullptr;
    return null ? *null : Strova::Detail::gNullObject;
}
// The token is a Circular of its own, listed in the context until the owner goes.
void* LinkedTrack(Context* context, Object& owner) { return context ? new Detail::Circular(context, owner) : nullptr; }
// LinkedTrack returns null without a context, and deleting null does nothing, so the two can be
// paired blindly.
void LinkedUntrack(void* token) { delete static_cast<Detail::Circular*>(token); }

// The comma expression runs SetContextLink for its effect while statics are initialized; the value
// true only gives the constant something to hold.
const bool g_linked = (Detail::SetContextLink(Detail::ContextLink{&LinkedStack, &LinkedId, &LinkedNull, &LinkedTrack,
                                                                  &LinkedUntrack}),
                       true);
} // namespace

u32 GetContextCounter() { return System::AtomicLoad(g_contextCounter); }

namespace Detail
{
// The record keeps a plain pointer and takes no reference, so being listed does not keep the owner
// alive.
Circular::Circular(Context* where, Object& object) : owner(&object), context(where), token(*this)
{
    if (where) where->Append(token);
}
} // namespace Detail

// The id is the low 16 bits of the process-wide counter, so ids repeat after 65536 contexts.
Context::Context(Executable& executable)
    : Data::Dynamic(*Strova::Detail::kStandardAllocator), m_executable(&executable),
      m_id(static_cast<u16>(System::AtomicIncrement(g_contextCounter)))
{
    m_class = &kObjectType;
}

Context::~Context() = default;

Address Context::ErrorAddress() { return Address(Data::Detail::TypeIndexOf<Error>(), Key("error")); }

const Error* Context::GetError() const
{
    Object* found = nullptr;
    OnQueryObject(ErrorAddress(), found);
    // The stored property is cast only after its class is confirmed; a missing or different object
    // gives null.
    return found && found->IsKindOf(Error::kObjectType) ? static_cast<const Error*>(found) : nullptr;
}

ContextImpl::ContextImpl(ExecutableImpl& executable) : Context(executable)
{
    m_class = &kObjectType;
    m_stack.DoAllocate<false>(kStackSize);
    // The pattern marks stack words never written, which lets the destructor measure how much was
    // used.
    for (u32 at = 0; at < kStackSize; at += 8)
        Store(m_stack.GetData() + at, kFillPattern);
    m_returnBuffer.DoAllocate<false>(kReturnBufferSize);
    m_frameStack.DoAllocate<false>(kFrameCount);
    m_frameFunctions.SetSize(kFrameCount);
    m_nativeCalls.SetSize(kFrameCount);
    for (u32 i = 0; i < kFrameCount; ++i)
        m_frameStack.GetData()[i] = reinterpret_cast<u8*>(kFillPattern);

    // Null objects, in ordinal order, so that a create function finds those of earlier types.
    const Detail::Bindings& bindings = executable.GetBindings();
    Array<Detail::Type*> byOrdinal;
    for (const auto& item : bindings.GetTypeTable())
    {
        // The table grows to the highest ordinal: with ordinals 0, 1 and 3 it has four entries,
        // and the gap at 2 is skipped below.
        if (item.value->ordinal >= byOrdinal.GetSize()) byOrdinal.SetSize(item.value->ordinal + 1u);
        byOrdinal[item.value->ordinal] = item.value;
    }
    m_nullByOrdinal.SetSize(byOrdinal.GetSize());
    // Each entry starts with the global null object and a reference of its own, so that GetNull
    // has an answer for types not yet reached while create functions run.
    for (Object*& entry : m_nullByOrdinal)
    {
        entry = &Strova::Detail::gNullObject;
        entry->RetainAtomic();
    }
    for (Detail::Type* type : byOrdinal)
    {
        if (!type || !type->IsObjectType()) continue;
        Object* null = bindings.GetNullObject(*type);
        if (!null && type->create)
        {
            null = type->create(this, *type);
            if (null) null->SetContextId(m_id);
        }
        Object*& entry = m_nullByOrdinal[type->ordinal];
        if (!null)
        {
            Array<char> line = MakeView(type->objectClass->name);
            line.Push(ArrayViewOfType<const char>(" is non-nullable"));
            Debug::Detail::Print(log, Debug::kLogWarning, line.GetView());
            // No stand-in of another class: a slot of this type refuses to run instead.
            entry->ReleaseAtomic();
            entry = nullptr;
            continue;
        }
        // Retained before the old entry is released, which matters if both are the same object.
        null->RetainAtomic();
        entry->ReleaseAtomic();
        entry = null;
        // This map takes no reference; the entry in m_nullByOrdinal keeps the object alive.
        m_nullByNative.Retrieve(type->rttid) = null;
    }

    // The globals block: the first frame, its header at byte 0.
    Detail::FrameLayout layout = executable.GetGlobalsLayout();
    // Header, data and working room must fit together. With 100 bytes waiting the room is the 2048
    // reserve, leaving 14328 bytes for data; with 3000 waiting it is 3512.
    if (8u + layout.GetDataSize() + RoomFor(executable.globalWaiting) > kStackSize)
    {
        m_blockedText = "stack overflow";
        // The empty layout still gives a valid header, so the code below and the destructor need
        // no special case.
        layout = Detail::FrameLayout{Detail::kEmptyFrameLayout};
    }
    u8* header = m_stack.GetData();
    Store(header, layout.bytes);
    m_globals = header + 8;
    // Defaults go in first, because FillSlots then overwrites the object slots among them.
    std::memcpy(m_globals, layout.GetDefaults(), layout.GetDataSize());
    m_stack.SetSizeForOverwrite(8u + layout.GetDataSize());
    m_frameStack.GetData()[0] = m_globals;
    m_frameCount = 1;
    m_frameStack.SetSizeForOverwrite(1);
    m_frame = m_globals;
    // FillSlots stands first in the condition so that it runs in every case; an earlier reason for
    // refusing is kept.
    if (!FillSlots(m_globals, layout) && m_blockedText.Empty()) m_blockedText = NonNullableText();
}

ContextImpl::~ContextImpl()
{
    ReleaseDeferred(0);
    // Cycles: every tracked object is offered OnReleaseData once, oldest first.
    if (!Empty())
    {
        const u32 count = GetCount();
        Debug::Detail::Print(log, Debug::kLogMessage, "");
        u32 steps = 0;
        // Each round detaches the first token, so the loop advances. Objects that get tracked
        // during it are handled too, which is why steps can exceed count.
        while (Detail::TrackingToken* token = GetFirst())
        {
            Object& owner = *token->circular->owner;
            // Holds the owner through OnReleaseData, which may drop the last other reference to
            // it.
            owner.RetainAtomic();
            Detach(*token);
            // Unlinked before the owner lets go of its data: a record the owner keeps among its
            // properties goes with them.
            token->circular->context = nullptr;
            u8& released = owner.ReleaseState();
            // The state is already 1 during the call, so a nested release that checks it does not
            // start again. A false result sets it back to 0.
            if (released++ == 0) released = owner.OnReleaseData(nullptr) ? 1 : 0;
            owner.ReleaseAtomic();
            ++steps;
        }
        Array<char> line("Cleaned up ");
        line.Push(ToCString(count).GetView());
        line.Push(ArrayViewOfType<const char>(" remaining objects in "));
        line.Push(ToCString(steps).GetView());
        line.Push(ArrayViewOfType<const char>(" steps"));
        Debug::Detail::Print(log, Debug::kLogWarning, line.GetView());
    }

    ReleaseSlots(m_globals);
    m_frameCount = 0;
    m_stack.SetSizeForOverwrite(0);

    u32 word = 0;
    // Looks for the first untouched word in the first 8192 bytes: if it is word 40, 320 is
    // printed.
    while (word < 1024 && Load<u64>(m_stack.GetData() + 8 * word) != kFillPattern)
        ++word;
    if (word < 1024) Debug::Detail::Print(log, Debug::kLogMessage, "max stack", 8 * word);
    u32 frames = 0;
    while (frames < kFrameCount && reinterpret_cast<u64>(m_frameStack.GetData()[frames]) != kFillPattern)
        ++frames;
    Debug::Detail::Print(log, Debug::kLogMessage, "max stackframes", frames < kFrameCount ? frames : 4294967295u);

    Clear();
    m_executable = nullptr;
    // Released in reverse ordinal order, since a later null object may have been created with the
    // help of an earlier one.
    for (u32 i = m_nullByOrdinal.GetSize(); i-- > 0;)
        if (m_nullByOrdinal[i]) m_nullByOrdinal[i]->ReleaseAtomic();
    m_nullByOrdinal.Clear();
    // Tokens still listed (objects made during the teardown) leave with the list.
    while (Detail::TrackingToken* token = GetFirst())
    {
        token->circular->context = nullptr;
        Detach(*token);
    }
}

Object* ContextImpl::GetNull(const Detail::Type& type) const
{
    return type.ordinal < m_nullByOrdinal.GetSize() ? m_nullByOrdinal[type.ordinal] : &Strova::Detail::gNullObject;
}

Object* ContextImpl::GetNull(u32 nativeTypeIndex, Object* fallback) const
{
    Object* const* found = m_nullByNative.SearchValue(nativeTypeIndex);
    return found ? *found : fallback;
}

void ContextImpl::AdoptCirculars(Context& other)
{
    // Moving tokens within one list would never empty it, and the loop would not end.
    if (&other == this) return;
    while (Detail::TrackingToken* token = other.GetFirst())
    {
        Append(*token);
        token->circular->context = this;
    }
}

ArrayViewOfType<const wchar_t> ContextImpl::GetCurrentSource() const
{
    const Array<Array<wchar_t>>& files = m_executable->files;
    if (!m_instruction || m_instruction->file >= files.GetSize()) return {};
    return files[m_instruction->file].GetView();
}

// Every slot gets a value, even after a missing null object is found, because ReleaseSlots later
// walks all of them. Each slot holds its own reference.
bool ContextImpl::FillSlots(u8* frame, Detail::FrameLayout layout)
{
    bool missing = false;
    const u32 count = layout.GetSlotCount();
    for (u32 i = 0; i < count; ++i)
    {
        const u16 ordinal = layout.GetSlotOrdinal(i);
        Object* null = ordinal < m_nullByOrdinal.GetSize() ? m_nullByOrdinal[ordinal] : &Strova::Detail::gNullObject;
        if (null)
            null->RetainAtomic();
        else
            missing = true;
        Store(frame + layout.GetSlotOffset(i), null);
    }
    return !missing;
}

Array<char> ContextImpl::NonNullableText() const
{
    Array<char> text;
    for (const auto& item : m_executable->GetBindings().GetTypeTable())
        if (item.value->IsObjectType() && item.value->ordinal < m_nullByOrdinal.GetSize() &&
            !m_nullByOrdinal[item.value->ordinal])
        {
            text = MakeView(item.value->objectClass->name);
            break;
        }
    text.Push(ArrayViewOfType<const char>(" is non-nullable"));
    return text;
}

void ContextImpl::ReleaseSlots(u8* frame)
{
    const Detail::FrameLayout layout{Load<const u8*>(frame - 8)};
    const u32 count = layout.GetSlotCount();
    for (u32 i = 0; i < count; ++i)
    {
        u8* slot = frame + layout.GetSlotOffset(i);
        if (Object* object = Load<Object*>(slot))
        {
            // A released slot holds nothing, so that no later walk releases it again.
            Store<Object*>(slot, nullptr);
            object->ReleaseAtomic();
        }
    }
}

// Releases from the newest entry down until downTo remain: with five entries and downTo 3, the
// fifth goes, then the fourth. Each is removed from the list before its release can run other
// code.
void ContextImpl::ReleaseDeferred(u32 downTo)
{
    while (m_deferred.GetSize() > downTo)
    {
        Object* object = m_deferred.GetLast();
        m_deferred.SetSize(m_deferred.GetSize() - 1);
        object->ReleaseAtomic();
    }
}
} // namespace Strova::VM
