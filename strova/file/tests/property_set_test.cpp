/*
 * Checks the binary codec reached through File::ibinary and the PropertySet built on it. The
 * helpers store and look up byte arrays and nested tables by type and key, while Pack and Unpack
 * run the codec over plain byte vectors, so a test can compare exact blocks or hand it damaged
 * ones. The first tests cover the block layout, what decoding replaces, the older form and
 * refusals. The later ones attach a Heard to a set's signal and compare the codes it collects: 0
 * for a store or removal, 1 for a reset, 2 for new contents, 3 before encoding or copying.
 */
#include "strova/file/property_set.h"

#include "strova/file/stream.h"
#include "strova/file/tests/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Strova;
using File::ByteArray;
using File::PropertySet;
using FileTesting::Bytes;

namespace
{
u32 SubType() { return Data::Detail::TypeIndexOf<Data::Dynamic>(); }

// Callers pass temporary vectors, so the stored array has to hold its own bytes by the time this
// returns. The object goes in under the ByteArray type, which is half of its address; FindBytes
// must ask with the same type and key.
void StoreBytes(Data::Dynamic& table, u32 key, const Bytes& bytes)
{
    auto* array = new (*Detail::kStandardAllocator) ByteArray();
    array->GetValue() = ArrayViewOfType<const u8>(bytes.data(), static_cast<u32>(bytes.size()));
    Reference<Object> reference(array);
    table.OnStoreObject(Address(ByteArray::GetTypeIndex(), Key(key)), std::move(reference));
}

// Ownership passes to the table through the moved reference. The returned reference is borrowed
// and stays good only while the table keeps the entry, which lets calls nest, as in
// StoreBytes(StoreSub(sub, 2), 4, {4}).
Data::Dynamic& StoreSub(Data::Dynamic& table, u32 key)
{
    auto* sub = new (*Detail::kStandardAllocator) Data::Dynamic();
    Reference<Object> reference(sub);
    table.OnStoreObject(Address(SubType(), Key(key)), std::move(reference));
    return *sub;
}

// Gives null when the key holds no byte array. Otherwise the pointer leads into the stored object
// itself, so it must not outlive the entry.
const Array<u8>* FindBytes(const Data::Dynamic& table, u32 key)
{
    Object* found = nullptr;
    table.OnQueryObject(Address(ByteArray::GetTypeIndex(), Key(key)), found);
    return found ? &static_cast<ByteArray*>(found)->GetValue() : nullptr;
}

Data::Dynamic* FindSub(const Data::Dynamic& table, u32 key)
{
    Object* found = nullptr;
    table.OnQueryObject(Address(SubType(), Key(key)), found);
    return static_cast<Data::Dynamic*>(found);
}

// A failed pack is recorded as a test failure but does not stop the test, so use this only where
// packing must succeed.
Bytes Pack(const Data::Dynamic& source)
{
    Array<u8> bytes;
    EXPECT_TRUE(File::ibinary->OnPack(source, bytes));
    return Bytes(bytes.begin(), bytes.end());
}

// Returns the codec's verdict instead of asserting it, because the tests need refusals as well as
// successes.
bool Unpack(const Bytes& bytes, Data::Dynamic& target)
{
    return File::ibinary->OnUnpack(ArrayViewOfType<const u8>(bytes.data(), static_cast<u32>(bytes.size())),
                                   target, File::ErrorHandler());
}

Reference<Data::Dynamic> NewTable()
{
    return Reference<Data::Dynamic>(new (*Detail::kStandardAllocator) Data::Dynamic());
}

// The smallest block: a four-byte marker, then two 16-bit counts, of sub-objects and of byte
// arrays, both zero.
const Bytes kEmpty = {0xEC, 0x08, 0x90, 0x2B, 0, 0, 0, 0};

TEST(BinaryPropertySet, WritesSubObjectsThenByteArraysInKeyOrder)
{
    Reference<Data::Dynamic> table = NewTable();
    EXPECT_EQ(Pack(*table), kEmpty);
    // An int is neither a sub-object nor a byte array, so it adds nothing to the block.
    Data::Detail::Setter<const int>::Store(*table, Key(1u), 42);
    EXPECT_EQ(Pack(*table), kEmpty);

    // Keys go in as 7, 3, 5, so output in insertion order would not match the expected block.
    StoreBytes(*table, 7, {7});
    StoreBytes(*table, 3, {});
    StoreBytes(*table, 5, {5, 5});
    Data::Dynamic& sub = StoreSub(*table, 9);
    StoreBytes(StoreSub(sub, 2), 4, {4});
    // Numbers are little-endian. Each sub-object is a 32-bit key followed by a complete block of
    // its own; each byte array is a 32-bit key, a 32-bit length and the bytes. Key 5 is therefore
    // 5,0,0,0, then 2,0,0,0, then 5,5. A parent's array count comes after its nested blocks.
    Bytes expected = {0xEC, 0x08, 0x90, 0x2B, 1, 0, 9, 0, 0, 0, // one sub-object, key 9
                      0xEC, 0x08, 0x90, 0x2B, 1, 0, 2, 0, 0, 0, //   one sub-object, key 2
                      0xEC, 0x08, 0x90, 0x2B, 0, 0, 1, 0, 4, 0, 0, 0, 1, 0, 0, 0, 4, //     key 4: {4}
                      0,    0,                                                       //   no byte arrays
                      3,    0,    3,    0,    0, 0, 0, 0, 0, 0, // three arrays; key 3: empty
                      5,    0,    0,    0,    2, 0, 0, 0, 5, 5, // key 5
                      7,    0,    0,    0,    1, 0, 0, 0, 7};   // key 7
    EXPECT_EQ(Pack(*table), expected);

    Reference<Data::Dynamic> copy = NewTable();
    ASSERT_TRUE(Unpack(expected, *copy));
    EXPECT_EQ(*FindBytes(*copy, 3), Array<u8>().GetView());
    EXPECT_EQ(*FindBytes(*copy, 5), Array<u8>({5, 5}).GetView());
    Data::Dynamic* inner = FindSub(*FindSub(*copy, 9), 2);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(*FindBytes(*inner, 4), Array<u8>({4}).GetView());
    EXPECT_EQ(Pack(*copy), expected);
}

TEST(BinaryPropertySet, DecodingReplacesOnlyItsOwnKinds)
{
    Reference<Data::Dynamic> table = NewTable();
    Data::Detail::Setter<const int>::Store(*table, Key(1u), 42);
    StoreBytes(*table, 3, {1});
    StoreSub(*table, 4);
    ASSERT_TRUE(Unpack(kEmpty, *table));
    // Three entries went in. The empty block clears the byte array and the sub-object, and the
    // int, which the format does not carry, stays.
    EXPECT_EQ(table->GetSize(), 1u);

    // Four bytes are too few, even when they are the marker; a block that repeats a key keeps
    // the last entry.
    StoreBytes(*table, 3, {1});
    EXPECT_FALSE(Unpack({0xEC, 0x08, 0x90, 0x2B}, *table));
    // Eight bytes are long enough for an empty block, so here the wrong marker is the reason for
    // refusal.
    EXPECT_FALSE(Unpack({1, 2, 3, 4, 5, 6, 7, 8}, *table));
    EXPECT_EQ(table->GetSize(), 2u);
    // Two arrays, both with key 1 and length 1: the first holds 8, the second 9. Key 3, stored
    // earlier, must be gone afterwards because a block that is accepted replaces the whole set of
    // byte arrays.
    Bytes repeated = {0xEC, 0x08, 0x90, 0x2B, 0, 0, 2, 0, 1, 0, 0, 0, 1,
                      0,    0,    0,    8,    1, 0, 0, 0, 1, 0, 0, 0, 9};
    ASSERT_TRUE(Unpack(repeated, *table));
    EXPECT_EQ(*FindBytes(*table, 1), Array<u8>({9}).GetView());
    EXPECT_EQ(FindBytes(*table, 3), nullptr);
}

TEST(BinaryPropertySet, ReadsTheOlderForm)
{
    // Builds a block of the older form with one array, key 6, holding "hi". Version 0 has two more
    // header bytes, and flag 2 puts four extra bytes between key and length. Those are 0xAA, so a
    // reader that failed to skip them would take a huge length instead of 2.
    auto legacy = [](u16 version, u16 flags)
    {
        Bytes b = {0x7F, 0x73, 0xE4, 0x1E, 0, 0, 0, 0, u8(version), 0, u8(flags), 0, 0, 0, 0, 0};
        if (version == 0) b.insert(b.end(), {0, 0});
        b.insert(b.end(), {1, 0, 6, 0, 0, 0});
        if (flags & 2) b.insert(b.end(), {0xAA, 0xAA, 0xAA, 0xAA});
        b.insert(b.end(), {2, 0, 0, 0, 'h', 'i'});
        return b;
    };
    Testing::CapturedChannel log(Strova::File::log);
    for (auto [version, flags] : {std::pair<u16, u16>{1, 2}, {1, 0}, {0, 0}, {0, 2}})
    {
        Reference<Data::Dynamic> table = NewTable();
        StoreSub(*table, 1);
        StoreBytes(*table, 2, {2});
        ASSERT_TRUE(Unpack(legacy(version, flags), *table)) << version << " " << flags;
        EXPECT_EQ(*FindBytes(*table, 6), Array<u8>({'h', 'i'}).GetView());
        // Unlike the current form, the older one adds to the target: entries 1 and 2 are still
        // there after key 6 arrives.
        EXPECT_NE(FindSub(*table, 1), nullptr);
        EXPECT_NE(FindBytes(*table, 2), nullptr);
    }
    EXPECT_EQ(log.Count("LEGACY DECODING #V2"), 4);
    Reference<Data::Dynamic> table = NewTable();
    // Version 2 is not accepted, and the target stays empty.
    EXPECT_FALSE(Unpack(legacy(2, 0), *table));
    EXPECT_EQ(table->GetSize(), 0u);
}

// Outside bytes: nothing past the end is read, nothing is half applied, and nesting is bounded.
TEST(BinaryPropertySet, RefusesDamagedBlocksAndLeavesTheTargetAlone)
{
    Reference<Data::Dynamic> source = NewTable();
    StoreBytes(*source, 1, Bytes(40, 1));
    StoreBytes(StoreSub(*source, 2), 3, {3});
    const Bytes good = Pack(*source);
    std::vector<Bytes> bad;
    // The good block is 77 bytes long, and each cut from 5 to 76 bytes must fail, since a count or
    // length then promises more than is left.
    for (std::size_t n = 5; n < good.size(); ++n)
        bad.emplace_back(good.begin(), good.begin() + n);
    Bytes wrongSchema = good;
    wrongSchema[10] ^= 1; // the nested block's schema key
    bad.push_back(wrongSchema);
    // Claims 65535 sub-objects with only two bytes after the count.
    Bytes hugeCount = kEmpty;
    hugeCount[4] = hugeCount[5] = 0xFF;
    bad.push_back(hugeCount);
    // One array with key 1 and length 0x7FFFFFFF, followed by just two bytes.
    Bytes hugeLength = {0xEC, 0x08, 0x90, 0x2B, 0, 0, 1, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    bad.push_back(hugeLength);
    // A hundred thousand levels, each announcing one sub-object with key 0. Recursing once per
    // level could exhaust the stack, so the depth limit has to stop it.
    Bytes deep;
    for (int i = 0; i < 100000; ++i)
        deep.insert(deep.end(), {0xEC, 0x08, 0x90, 0x2B, 1, 0, 0, 0, 0, 0});
    bad.push_back(deep);
    for (const Bytes& b : bad)
    {
        Reference<Data::Dynamic> target = NewTable();
        // This entry shows whether the target was touched: after a refusal it must still be there,
        // alone.
        StoreBytes(*target, 9, {9});
        EXPECT_FALSE(Unpack(b, *target)) << b.size();
        EXPECT_EQ(target->GetSize(), 1u) << b.size();
        EXPECT_NE(FindBytes(*target, 9), nullptr);
    }
}

TEST(BinaryPropertySet, AnObjectThatHoldsItselfIsNotWritten)
{
    Reference<Data::Dynamic> table = NewTable();
    // A second counted reference to the table, stored in the table itself, makes a cycle.
    Reference<Object> self(table.Get());
    table->OnStoreObject(Address(SubType(), Key(1u)), std::move(self));
    Array<u8> bytes({1, 2});
    EXPECT_FALSE(File::ibinary->OnPack(*table, bytes));
    // On failure OnPack empties its output, dropping the earlier 1 and 2. OnStream below appends
    // to bytes that belong to the caller, so it must leave those two in place.
    EXPECT_EQ(bytes.GetSize(), 0u);
    Array<u8> prefix({1, 2});
    Data::Encoder encoder(prefix);
    EXPECT_FALSE(File::ibinary->OnStream(encoder, *table));
    EXPECT_EQ(prefix.GetSize(), 2u);
    // Breaks the cycle. Without this the table would hold its own last reference and never be
    // freed.
    table->Clear();

    // Inside a record, such a set is written empty, and the record's next value still reads.
    Reference<PropertySet> set(new (*Detail::kStandardAllocator) PropertySet());
    Reference<Object> itself(set.Get());
    set->OnStoreObject(Address(SubType(), Key(1u)), std::move(itself));
    Array<u8> record;
    Data::Encoder writer(record);
    set->Encode(writer);
    writer.Append(u32(0x11223344));
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 8), kEmpty);
    PropertySet read;
    Data::Decoder reader(record.GetView());
    read.Decode(reader);
    // The value follows the eight bytes of the empty block directly, so reading it back proves
    // that Decode consumed exactly that block.
    EXPECT_EQ(reader.Read<u32>(), 0x11223344u);
    EXPECT_FALSE(reader.HasFailed());
    set->Clear();
}

// Records each code a set sends, in order. The callback captures this, so an instance must stay
// where it was built. The codes are declared before the listener, so they exist before the first
// call and outlive the last one.
struct Heard
{
    explicit Heard(PropertySet& set) : listener(set.GetSignal(), [this](u32 code) { codes.push_back(code); })
    {
    }
    std::vector<u32> codes;
    PropertySet::Listener listener;
};

TEST(PropertySet, TellsListenersOncePerChange)
{
    PropertySet set;
    Heard heard(set);
    Data::Detail::Setter<const int>::Store(set, Key(1u), 5);
    // Storing an int sends nothing, since it is not part of what the set encodes.
    EXPECT_TRUE(heard.codes.empty());
    StoreBytes(set, 2, {2});
    EXPECT_EQ(heard.codes, std::vector<u32>({0}));
    StoreSub(set, 3);
    set.OnRemoveObject(Address(ByteArray::GetTypeIndex(), Key(2u)));
    EXPECT_EQ(heard.codes, std::vector<u32>({0, 0, 0}));

    heard.codes.clear();
    StoreBytes(set, 4, {4});
    StoreBytes(set, 5, {5});
    heard.codes.clear();
    set.Reset();
    // Reset drops two arrays and a sub-object yet sends a single code 1. The int survives it.
    EXPECT_EQ(heard.codes, std::vector<u32>({1}));
    EXPECT_EQ(set.GetSize(), 1u);

    Reference<Data::Dynamic> source = NewTable();
    for (u32 k = 0; k < 10; ++k)
        StoreBytes(*source, k, {u8(k)});
    Bytes block = Pack(*source);
    Data::Decoder decoder(block.data(), static_cast<u32>(block.size()));
    heard.codes.clear();
    set.Decode(decoder);
    // Ten arrays arrive, but listeners hear one code 2 and no 0 for each store. With the int left
    // from before, the set then holds 11 entries.
    EXPECT_EQ(heard.codes, std::vector<u32>({2}));
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(set.GetSize(), 11u);
}

TEST(PropertySet, ListenersStoreTheirStateWhenEncoding)
{
    PropertySet set;
    Heard heard(set);
    // Stores its state from inside the callback. The signal has to go out before the entries are
    // gathered, or key 8 would be absent from the block.
    PropertySet::Listener saver(set.GetSignal(),
                                [&set](u32 code)
                                {
                                    if (code == PropertySet::kEncoding) StoreBytes(set, 8, {8, 8});
                                });
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    set.Encode(encoder);
    Reference<Data::Dynamic> check = NewTable();
    ASSERT_TRUE(File::ibinary->OnUnpack(bytes.GetView(), *check, File::ErrorHandler()));
    EXPECT_EQ(*FindBytes(*check, 8), Array<u8>({8, 8}).GetView());
    // Only the first code is checked, because the store made by the other listener may send codes
    // of its own.
    EXPECT_EQ(heard.codes.front(), 3u);
}

TEST(PropertySet, CopiesAreDeepAndNotified)
{
    PropertySet original;
    StoreBytes(original, 1, {1});
    StoreBytes(StoreSub(original, 2), 3, {3});
    Heard source(original);
    PropertySet copy(original);
    // Copying announces itself to the source as encoding does, so its listeners can store their
    // state first.
    EXPECT_EQ(source.codes, std::vector<u32>({3}));
    FindBytes(copy, 1);
    // Changes the copy in place, past the const that FindBytes returns, to show that the
    // original's array is a separate one.
    const_cast<Array<u8>*>(FindBytes(copy, 1))->Push(9);
    EXPECT_EQ(*FindBytes(original, 1), Array<u8>({1}).GetView());
    EXPECT_NE(FindSub(copy, 2), FindSub(original, 2));
    EXPECT_EQ(*FindBytes(*FindSub(copy, 2), 3), Array<u8>({3}).GetView());

    PropertySet target;
    Heard heard(target);
    source.codes.clear();
    target = original;
    // Assignment tells both sides: the source hears 3 before it is read, the target hears a single
    // 2 for its new contents.
    EXPECT_EQ(source.codes, std::vector<u32>({3}));
    EXPECT_EQ(heard.codes, std::vector<u32>({2}));
    EXPECT_EQ(Pack(target), Pack(original));

    PropertySet moved(std::move(target));
    EXPECT_EQ(Pack(moved), Pack(original));
    // The shared null instance must still be empty once a set has been moved from.
    EXPECT_EQ(Detail::NullInstance<PropertySet>::instance->GetSize(), 0u);

    Reference<Data::Dynamic> other = NewTable();
    Data::Detail::Setter<const int>::Store(*other, Key(1u), 1);
    EXPECT_TRUE(File::Copy(*File::ibinary, original, *other));
    // The int already in the target stays, and array 1 and sub-object 2 join it, making three.
    EXPECT_EQ(other->GetSize(), 3u);
}
} // namespace
