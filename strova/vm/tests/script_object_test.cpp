/*
 * Exercises objects whose layout comes from a declared member list: how the members decide the
 * container kind and flags, and how such objects are created, encoded, decoded and declared again.
 * A Declaration registers a Type in the program's bindings, and the function pointers on that Type
 * then do the work on objects made in a started context. The tests look at members as raw bytes at
 * the offsets stored in the type, so they depend on the exact layout. When they write an object
 * member by hand they must also keep its reference count right.
 */
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/script_object.h"
#include "strova/vm/string.h"
#include "strova/vm/tests/assembler.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

using namespace VMTesting;

namespace
{
// Goes through u16 so that only the low 16 bits count and no sign is carried into the wider
// result.
u32 OffsetOf(const Type& type, u32 member) { return static_cast<u16>(type.members[member].variable.GetOffset()); }

// Copies bytes, which avoids any demand on alignment or aliasing; T must be trivially copyable.
// The offset counts from the start of the object. Reading an Object* takes no reference, so the
// pointer is good only while the owner keeps it.
template <class T> T Read(const Object& object, u32 offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const u8*>(&object) + offset, sizeof(T));
    return value;
}

u32 OpCreateCount(const Bindings& bindings, const Type& type)
{
    u32 count = 0;
    // The opCreate functions of a namespace share one key, so the type is told apart by its only
    // template argument. The size is tested first, so index 0 is not read from an empty list.
    for (const ExternalFunction& function : bindings.GetExternalFunctions(MakeKey(type.GetNamespaceKey(), "opCreate")))
        count += function.templateArguments.GetSize() == 1 && function.templateArguments[0].type.Get() == &type ? 1 : 0;
    return count;
}
} // namespace

TEST(ScriptObject, TheMembersChooseTheContainerKindHooksAndFlags)
{
    Program program;
    Bindings& b = program.bindings;
    Type* empty = Declaration().Register(b, "Empty");
    Type* values = Declaration().Add("i", b.int32Type, Bytes<s32>(7)).Add("f", b.float32Type, Bytes(0.5f)).Register(b, "Values");
    Type* shared = Declaration().Add("s", b.stringType).Register(b, "Shared");
    Type* tracked = Declaration().Add("it", b.int32IteratorType).Register(b, "Tracked");
    // One circular member is enough: the string alone would allow the shared kind, but the tracked
    // member makes the whole type circular, not thread-safe and not serialisable.
    Type* copied = Declaration().Add("s", b.stringType).Add("t", tracked).Register(b, "Copied");
    struct Expected
    {
        Type* type;
        ContainerType kind;
        bool nonCircular, threadSafe, serialisable;
    };
    for (const Expected& e : {Expected{empty, kContainerEmpty, true, true, false},
                              Expected{values, kContainerValues, true, true, true},
                              Expected{shared, kContainerSharedObjects, true, true, true},
                              Expected{tracked, kContainerCircular, false, false, false},
                              Expected{copied, kContainerCircular, false, false, false}})
    {
        SCOPED_TRACE(e.type->name.data);
        EXPECT_EQ(ScriptObject::KindOf(*e.type), e.kind);
        EXPECT_EQ(e.type->Has(kTypeNonCircular), e.nonCircular);
        EXPECT_EQ(e.type->Has(kTypeThreadsafe), e.threadSafe);
        EXPECT_TRUE(e.type->Has(kTypeScriptObject));
        EXPECT_EQ(e.type->encode != nullptr, e.serialisable);
        // A type without members gets no opCreate, and one with members gets exactly one.
        EXPECT_EQ(OpCreateCount(b, *e.type), e.type->members.Empty() ? 0u : 1u);
        // On the stack an object is one 8-byte pointer, however many members it has.
        EXPECT_EQ(e.type->stackSize, 8u);
    }
    // A member that is non-circular but not thread-safe makes the copied kind.
    Type* unsafe = Declaration().Add("s", b.stringType).Register(b, "Unsafe");
    // Has to be done before Kind3 is registered, since that type gets its flags from its members.
    // The cast is needed because ~ widens its operand to int.
    unsafe->flags &= static_cast<u8>(~kTypeThreadsafe);
    Type* kind3 = Declaration().Add("u", unsafe).Register(b, "Kind3");
    EXPECT_EQ(ScriptObject::KindOf(*kind3), kContainerCopiedObjects);
    EXPECT_TRUE(kind3->Has(kTypeNonCircular));
    EXPECT_FALSE(kind3->Has(kTypeThreadsafe));

    Reference<Context> context = program.Start();
    Reference<Object> nothing(empty->create(context.Get(), *empty));
    // Without members there is nothing to keep apart between threads, so the copy is the object
    // itself.
    EXPECT_EQ(empty->threadSafeCopy(context.Get(), *nothing, *empty), nothing.Get());
    EXPECT_EQ(&nothing->GetClass(), empty->objectClass);

    Reference<Object> pair(values->create(context.Get(), *values));
    EXPECT_EQ(Read<s32>(*pair, OffsetOf(*values, 0)), 7);
    EXPECT_EQ(Read<float>(*pair, OffsetOf(*values, 1)), 0.5f);
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    values->encode(*values, *pair, encoder);
    // The values are written little-endian with nothing around them: 7 as 7, 0, 0, 0, and 0.5f,
    // whose bits are 0x3F000000, as 0, 0, 0, 0x3F.
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), (std::vector<u8>{7, 0, 0, 0, 0, 0, 0, 0x3F}));
    // Member offsets count from the object's start, the slots' from the data area.
    EXPECT_EQ(OffsetOf(*shared, 0), ScriptObject::GetFixedSize(kContainerSharedObjects));
}

TEST(ScriptObject, OpCreateMovesTheMemberListFromTheStackIntoANewObject)
{
    Program program;
    Bindings& b = program.bindings;
    Type* record = Declaration().Add("i", b.int32Type).Add("s", b.stringType).Add("f", b.float32Type).Register(b, "Record");
    ASSERT_EQ(OpCreateCount(b, *record), 1u);
    const ExternalFunction& create = b.GetExternalFunctions(MakeKey(kGlobal, "opCreate"))[0];
    ASSERT_EQ(create.arguments.GetSize(), 3u);
    EXPECT_EQ(create.arguments[1].type.Get(), b.stringType);
    ASSERT_EQ(create.templateArguments.GetSize(), 1u);
    EXPECT_EQ(create.templateArguments[0].type.Get(), record);
    u64 total;
    // Bytes 8 to 15 of the user data hold the size of the arguments on the stack, 4 + 8 + 4 = 16
    // with no padding. They are copied out because a byte array need not be aligned for a u64.
    std::memcpy(&total, create.userData.GetData() + 8, 8);
    EXPECT_EQ(total, 16u);

    Reference<Context> context = program.Start();
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"t"));
    Array<u8>& stack = context->GetStack();
    const u32 before = stack.GetSize();
    // Members are pushed in declaration order, so the last one ends up on top.
    PushValue<s32>(stack, 3);
    // The stack needs a reference of its own, because opCreate moves it into the new object
    // without retaining again. The count is 2 from here until the object is released.
    text->RetainAtomic();
    PushValue<Object*>(stack, text.Get());
    PushValue<float>(stack, 2.0f);
    create.GetBinderEntry()(create, *context);
    // The 16 bytes of arguments are gone and one 8-byte pointer has taken their place.
    ASSERT_EQ(stack.GetSize(), before + 8);
    Object* made = PopValue<Object*>(stack);
    EXPECT_EQ(Read<s32>(*made, OffsetOf(*record, 0)), 3);
    EXPECT_EQ(Read<Object*>(*made, OffsetOf(*record, 1)), text.Get());
    EXPECT_EQ(Read<float>(*made, OffsetOf(*record, 2)), 2.0f);
    EXPECT_EQ(text->GetRetainCount(), 2u);
    // The popped pointer is raw and carries the object's reference, so it has to be released by
    // hand; that in turn drops the string's count from 2 to 1.
    made->ReleaseAtomic();
    EXPECT_EQ(text->GetRetainCount(), 1u);
}

TEST(ScriptObject, DecodingStopsAtAMemberTheInputDoesNotHold)
{
    Program program;
    Bindings& b = program.bindings;
    Type* members = Declaration().Add("a", b.int32Type).Add("b", b.int32Type).Add("s", b.stringType).Register(b, "Members");
    Type* block = Declaration().Add("a", b.int32Type).Add("b", b.int32Type).Register(b, "Block");
    Reference<Context> context = program.Start();
    // Holds one whole Int32 and half of another, which makes the two ways of decoding give
    // different results.
    const u8 input[6] = {1, 0, 0, 0, 2, 0};
    {
        Reference<Object> object(members->create(context.Get(), *members));
        Data::Decoder decoder(input, 6);
        // The string member makes this type decode one member at a time. The first takes 4 bytes,
        // the second finds only 2 of the 4 it needs, so it keeps its 0 and the 2 bytes stay
        // unread.
        members->decode(context.Get(), *members, *object, decoder);
        EXPECT_EQ(Read<s32>(*object, OffsetOf(*members, 0)), 1);
        EXPECT_EQ(Read<s32>(*object, OffsetOf(*members, 1)), 0);
        EXPECT_EQ(decoder.GetRemaining(), 2u);
    }
    {
        Reference<Object> object(block->create(context.Get(), *block));
        Data::Decoder decoder(input, 6);
        // With plain values only, the members are read as one block of 8 bytes. Six are too few,
        // so nothing is taken and even the first member stays 0.
        block->decode(context.Get(), *block, *object, decoder);
        EXPECT_EQ(Read<s32>(*object, OffsetOf(*block, 0)), 0);
        EXPECT_EQ(decoder.GetRemaining(), 6u);
    }
    // Round trip of the member form with a string.
    Reference<Object> object(members->create(context.Get(), *members));
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"hi"));
    const u32 s = OffsetOf(*members, 2);
    // A new object's string member already points to an object, whose reference the slot owns.
    // Replacing it means retaining the new string, overwriting the pointer and only then releasing
    // the old one.
    Object* old = Read<Object*>(*object, s);
    text->RetainAtomic();
    std::memcpy(reinterpret_cast<u8*>(object.Get()) + s, &text, 8);
    old->ReleaseAtomic();
    members->encode(*members, *object, encoder);
    // The two integers take 8 bytes and the string "hi" takes 6, so 14 in all.
    EXPECT_EQ(bytes.GetSize(), 8u + 2u + 4u);
    Reference<Object> back(members->create(context.Get(), *members));
    Data::Decoder decoder(bytes.GetView());
    members->decode(context.Get(), *members, *back, decoder);
    EXPECT_EQ(static_cast<String*>(Read<Object*>(*back, s))->GetText(), L"hi");
}

TEST(ScriptObject, RegisteringADeclarationAgainUpdatesTheSameTypeAndKeepsLiveObjectsLayouts)
{
    Program program;
    Bindings& b = program.bindings;
    Type* first = Declaration().Add("s", b.stringType).Register(b, "Again");
    const ObjectClass* record = first->objectClass;
    Reference<Context> context = program.Start();
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"kept"));
    Object* old;
    {
        Reference<Object> made(first->create(context.Get(), *first));
        // The slot has to be worked out now, because the changed declaration below rewrites the
        // offsets in this same type.
        u8* slot = reinterpret_cast<u8*>(made.Get()) + OffsetOf(*first, 0);
        std::memcpy(&old, slot, 8);
        text->RetainAtomic();
        std::memcpy(slot, &text, 8);
        old->ReleaseAtomic();
        EXPECT_EQ(text->GetRetainCount(), 2u);

        Type* same = Declaration().Add("s", b.stringType).Register(b, "Again");
        EXPECT_EQ(same, first);
        EXPECT_EQ(same->objectClass, record);
        EXPECT_EQ(OpCreateCount(b, *same), 1u);
        // A changed declaration moves its object member; the live object keeps its own layout.
        Type* changed = Declaration().Add("i", b.int32Type).Add("s", b.stringType).Register(b, "Again");
        EXPECT_EQ(changed, first);
        EXPECT_NE(changed->objectClass, record);
    }
    // Leaving the block destroyed the object after its type had changed. A count back at 1 shows
    // that the string was found and released at its old offset; using the new layout would have
    // missed it.
    EXPECT_EQ(text->GetRetainCount(), 1u);
}
