/*
 * Tests the script type Allocation, a block of items whose count is fixed at creation, through the
 * functions a script would call and through the type's create, encode and decode hooks. Most tests
 * instantiate the type for one element, make a block with the fixture's Create, then run natives
 * on it and compare results and reference counts. Two encoding tests construct their block
 * directly, to reach sizes and item layouts that the script route does not give them.
 */
#include "strova/vm/library/allocation.h"

#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/library/tests/fixture.h"
#include "strova/vm/string.h"

#include <gtest/gtest.h>

using namespace VMLibraryTesting;

const ObjectClass VMLibraryTesting::Cell::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<VMLibraryTesting::Cell>::value, "VMTest::Cell",
                                                      Key("VMTest::Cell"));

namespace
{
class Allocations : public LibraryFixture
{
protected:
    // Runs the script's own "opCreate", so the size passes through the same conversion as in a
    // script. T must be the slot type that matches the element, because the result is cast without
    // a check. The caller owns one reference and has to release it.
    template <class T> Allocation<T>* Create(Type* a, s32 size)
    {
        Run(Native("opCreate", {b().int32Type}, kGlobal, a), size);
        return Made<Allocation<T>>();
    }
};
} // namespace

// An Int32 block is non-circular, threadsafe and can be encoded. A block of node objects may form
// cycles and has no encoder. The vec3 element is refused with null, while wide24 is accepted.
TEST_F(Allocations, TheKindFollowsTheElementType)
{
    Type* ints = Instantiate("Allocation", b().int32Type);
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(Str(ints->name), "Allocation@Int32");
    EXPECT_TRUE(ints->Has(kTypeDefaultCtr) && ints->Has(kTypeAssignable) && ints->Has(kTypeNullable));
    EXPECT_TRUE(ints->Has(kTypeNonCircular) && ints->Has(kTypeThreadsafe));
    ASSERT_EQ(ints->defaultValue.GetSize(), 2u);
    EXPECT_EQ(ints->defaultValue[0], 4);
    ASSERT_EQ(ints->members.GetSize(), 1u);
    EXPECT_EQ(ints->members[0].nameKey, Key("size").value);
    EXPECT_TRUE(ints->members[0].variable.IsReadOnly());
    EXPECT_NE(ints->encode, nullptr);

    EXPECT_EQ(Instantiate("Allocation", vec3), nullptr);
    Type* nodes = Instantiate("Allocation", node);
    ASSERT_NE(nodes, nullptr);
    EXPECT_FALSE(nodes->Has(kTypeNonCircular));
    EXPECT_EQ(nodes->encode, nullptr);
    EXPECT_NE(Instantiate("Allocation", wide24), nullptr);

    // The member reads the item count where the type says it lies.
    Object* null = ints->create(context.Get(), *ints);
    // Create hands back an object without a reference for the caller, so the test takes one before
    // using it and drops it at the end.
    null->RetainAtomic();
    u32 count;
    std::memcpy(&count, reinterpret_cast<u8*>(null) + ints->members[0].variable.GetOffset(), 4);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(&null->GetClass(), ints->objectClass);
    EXPECT_EQ(null->GetContextId(), 7);
    null->ReleaseAtomic();
}

// The count is the size modulo 65,536, at least 1: -1 asks for 65,535 items.
TEST_F(Allocations, CreateTakesTheSizeAsASixteenBitCount)
{
    Type* a = Instantiate("Allocation", b().uint8Type);
    const ExternalFunction& getSize = Native("GetSize", {a}, a->GetNamespaceKey());
    EXPECT_EQ(getSize.flags & 1, 1);
    const struct
    {
        // 70000 - 65536 leaves 4464. 65536 leaves 0, which is raised to 1, the same result as
        // asking for 0.
        s32 asked;
        s32 size;
    } kCases[] = {{0, 1}, {1, 1}, {3, 3}, {-1, 65535}, {65536, 1}, {65537, 1}, {70000, 4464}};
    for (const auto& c : kCases)
    {
        auto* block = Create<IntegralOfSize<1>>(a, c.asked);
        EXPECT_EQ(&block->GetClass(), a->objectClass);
        Run(getSize, block);
        EXPECT_EQ(Result<s32>(), c.size) << c.asked;
        block->ReleaseAtomic();
    }
}

// The index is taken as unsigned before the modulo. With 3 items, 5 reads item 2, which holds 12.
// -1 becomes 4294967295, a multiple of 3, and so reads item 0 with 10, not the last item.
TEST_F(Allocations, IndicesWrapModuloTheCount)
{
    Type* a = Instantiate("Allocation", b().int32Type);
    auto* block = Create<IntegralOfSize<4>>(a, 3);
    const ExternalFunction& set = Native("opSet", {a, b().int32Type, b().int32Type}, a->GetNamespaceKey());
    const ExternalFunction& get = Native("opGet", {a, b().int32Type}, a->GetNamespaceKey());
    for (s32 i = 0; i < 3; ++i)
        Run(set, block, i, 10 + i);
    const struct
    {
        s32 index, value;
    } kReads[] = {{3, 10}, {-1, 10}, {5, 12}, {1, 11}};
    for (const auto& r : kReads)
    {
        Run(get, block, r.index);
        EXPECT_EQ(Result<s32>(), r.value) << r.index;
    }
    // Wipe zeroes the items but keeps the block and its reference count.
    Run(Native("Wipe", {a}, a->GetNamespaceKey()), block);
    Run(get, block, 2);
    EXPECT_EQ(Result<s32>(), 0);
    EXPECT_EQ(block->GetRetainCount(), 1u);
    block->ReleaseAtomic();
}

// Follows one string's count: 1 held by the test, 2 once stored. The reference that "opGet"
// returns is released at once, and Wipe drops the block's own, leaving 1. An empty slot holds the
// element type's null object rather than a null pointer.
TEST_F(Allocations, ObjectSlotsHoldTheNullElementUntilStoredAndAfterWipe)
{
    Type* a = Instantiate("Allocation", b().stringType);
    auto* block = Create<NonCircularObject>(a, 2);
    Object& null = NullOf(context.Get(), *b().stringType);
    EXPECT_EQ(block->items[0], &null);
    EXPECT_EQ(block->items[1], &null);
    String* text = new (*Strova::Detail::kStandardAllocator) String();
    text->RetainAtomic();
    Run(Native("opSet", {a, b().int32Type, b().stringType}, a->GetNamespaceKey()), block, 1, text);
    EXPECT_EQ(text->GetRetainCount(), 2u);
    Run(Native("opGet", {a, b().int32Type}, a->GetNamespaceKey()), block, 1);
    Object* got = Result<Object*>();
    EXPECT_EQ(got, text);
    got->ReleaseAtomic();
    Run(Native("Wipe", {a}, a->GetNamespaceKey()), block);
    EXPECT_EQ(block->items[1], &null);
    EXPECT_EQ(text->GetRetainCount(), 1u);
    text->ReleaseAtomic();
    block->ReleaseAtomic();
}

TEST_F(Allocations, ValueBlocksWriteACountAndTheirValueBytes)
{
    Type* a = Instantiate("Allocation", b().uint8Type);
    auto* block = Create<IntegralOfSize<1>>(a, 3);
    for (u8 i = 0; i < 3; ++i)
        block->items[i].bytes[0] = static_cast<u8>(i + 1);
    Array<u8> out;
    Data::Encoder encoder(out);
    a->encode(*a, *block, encoder);
    // The count comes first as two bytes, low byte first, then one byte for each item.
    EXPECT_EQ(Bytes(out), (std::vector<u8>{3, 0, 1, 2, 3}));

    Data::Decoder decoder(out.GetView());
    Object* back = a->decode(context.Get(), *a, *block, decoder);
    // Decoding builds a new block and leaves the one passed in alone, since the count of a block
    // does not change.
    ASSERT_NE(back, block);
    back->RetainAtomic();
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(static_cast<Allocation<IntegralOfSize<1>>*>(back)->items[2].bytes[0], 3);
    back->ReleaseAtomic();
    block->ReleaseAtomic();
}

// With nothing after the two count bytes, the current block is returned and the cursor stays put.
// Once a further byte follows, a new block is made. If the bytes left cannot fill the promised
// items, they stay unread and the items are zero.
TEST_F(Allocations, DecodingShortInput)
{
    Type* a = Instantiate("Allocation", b().int32Type);
    Object* current = a->create(context.Get(), *a);
    current->RetainAtomic();
    struct Case
    {
        std::vector<u8> bytes;
        bool keepsCurrent;
        u32 items;
        u32 consumed;
    };
    const Case kCases[] = {
        {{2, 0}, true, 0, 0},
        {{2}, true, 0, 0},
        {{2, 0, 9}, false, 2, 2},     // promises 8 bytes: two zero items
        {{0, 0, 9}, false, 1, 2},     // count 0: one zero item
        {{1, 0, 5, 0, 0, 0}, false, 1, 6},
    };
    for (const Case& c : kCases)
    {
        Data::Decoder decoder(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        Object* got = a->decode(context.Get(), *a, *current, decoder);
        EXPECT_EQ(static_cast<u32>(decoder.GetCursor() - c.bytes.data()), c.consumed);
        if (c.keepsCurrent)
        {
            EXPECT_EQ(got, current);
            // The current block came back without an extra reference, so there is nothing to
            // release here.
            continue;
        }
        got->RetainAtomic();
        auto* block = static_cast<Allocation<IntegralOfSize<4>>*>(got);
        EXPECT_EQ(block->GetSize(), c.items);
        s32 first;
        std::memcpy(&first, block->items[0].bytes, 4);
        // Just the last case has all its value bytes: 2 for the count and 4 for the item make 6,
        // and the item reads 5.
        EXPECT_EQ(first, c.consumed == 6 ? 5 : 0);
        got->ReleaseAtomic();
    }
    current->ReleaseAtomic();
}

// The count says at most 65,535: a larger block writes its first 65,535 items, so what is
// written reads back as a block.
TEST_F(Allocations, ABlockBeyondTheCountWritesWhatTheCountCanSay)
{
    Type* a = Instantiate("Allocation", b().uint8Type);
    ItemTraits<IntegralOfSize<1>> traits;
    // Constructed directly because "opCreate" would cut 70000 down to 4464. The class then has to
    // be set by hand.
    auto* block = new (*Strova::Detail::kStandardAllocator) Allocation<IntegralOfSize<1>>(context.Get(), traits, 70000u);
    block->SetClass(*a->objectClass);
    block->RetainAtomic();
    // Item 65534 is the last one written and item 65535 the first left out, so a final byte of 9
    // shows that the cut falls exactly there.
    block->items[65534].bytes[0] = 9;
    block->items[65535].bytes[0] = 8;
    Array<u8> out;
    Data::Encoder encoder(out);
    a->encode(*a, *block, encoder);
    EXPECT_EQ(out.GetSize(), 2u + 65535u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out.GetLast(), 9);
    Data::Decoder decoder(out.GetView());
    Object* back = a->decode(context.Get(), *a, *block, decoder);
    back->RetainAtomic();
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(static_cast<Allocation<IntegralOfSize<1>>*>(back)->GetSize(), 65535u);
    back->ReleaseAtomic();
    block->ReleaseAtomic();
}

TEST_F(Allocations, AValueShorterThanItsSlotWritesOnlyItsBytes)
{
    Type* a = Instantiate("Allocation", b().int32Type);
    // A slot takes 4 bytes, of which 3 are the value. The loop fills both slots with 1 to 8, and
    // the output lacks 4 and 8, the last byte of each slot.
    ItemTraits<IntegralOfSize<4>> traits{4, 3};
    auto* block = new (*Strova::Detail::kStandardAllocator) Allocation<IntegralOfSize<4>>(context.Get(), traits, 2u);
    block->RetainAtomic();
    for (u8 i = 0; i < 8; ++i)
        block->items[i / 4].bytes[i % 4] = static_cast<u8>(i + 1);
    Array<u8> out;
    Data::Encoder encoder(out);
    a->encode(*a, *block, encoder);
    EXPECT_EQ(Bytes(out), (std::vector<u8>{2, 0, 1, 2, 3, 5, 6, 7}));
    block->ReleaseAtomic();
}

// The block's reference to itself would keep its count above zero for good. Tearing down the
// context puts the null object back in the slot, which leaves the test's single reference, and the
// last release can free the block.
TEST_F(Allocations, ABlockThatHoldsItselfIsEmptiedWhenItsContextGoes)
{
    Type* a = Instantiate("Allocation", node);
    auto* block = Create<Object>(a, 2);
    // A block of node objects is tracked from creation, before it holds any cycle.
    ASSERT_EQ(context.tracked.size(), 1u);
    Run(Native("opSet", {a, b().int32Type, node}, a->GetNamespaceKey()), block, 0, static_cast<Object*>(block));
    EXPECT_EQ(block->GetRetainCount(), 2u);
    // Fetched while the context still stands, as the lookup needs it.
    Object& null = NullOf(context.Get(), *node);
    context.TearDown();
    EXPECT_EQ(block->items[0], &null);
    EXPECT_EQ(block->GetRetainCount(), 1u);
    block->ReleaseAtomic();
}
