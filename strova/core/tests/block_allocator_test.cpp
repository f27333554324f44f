/*
 * Checks the allocators that CreateAllocator picks by key, through the addresses they return and
 * the lines they log. The block allocator hands out memory front to back and ignores frees, and
 * the recycling one returns a freed block to the next request of the same size. The order of calls
 * within a test matters, since each expected address follows from the requests and frees before
 * it.
 */
#include "strova/core/block_allocator.h"
#include "strova/core/core.h"
#include "testing/captured_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using namespace Strova;

namespace
{
u8* Take(Detail::Allocator& allocator, u64 size)
{
    return static_cast<u8*>(allocator.Allocate(size, Detail::AllocInfo{}));
}

std::size_t NewBlocks(const Testing::CapturedLog& log)
{
    std::size_t n = 0;
    for (const std::string& line : log.GetLines())
        n += line == "BlockAlloc";
    return n;
}
} // namespace

TEST(BlockAllocator, BumpsThroughOneMegabyteBlocks)
{
    // The log has to be capturing before the allocator is created, because creation already takes
    // the first block.
    Testing::CapturedLog log;
    Reference<Detail::Allocator> allocator(Detail::CreateAllocator(Key("Block")));
    EXPECT_EQ(allocator->GetRetainCount(), 1u);
    EXPECT_EQ(NewBlocks(log), 1u);
    u8* a = Take(*allocator, 16);
    u8* b = Take(*allocator, 16);
    EXPECT_EQ(b - a, 16);
    // Freeing changes nothing: the memory stays and the next result follows on.
    std::memset(a, 0x5A, 16);
    allocator->OnFree(a);
    EXPECT_EQ(a[15], 0x5A);
    EXPECT_EQ(Take(*allocator, 16), b + 16);

    // A request of exactly the block size still fits one block, but not what is left of the
    // current one. It fills the second block completely, so the single byte after it needs a
    // third.
    u8* whole = Take(*allocator, Detail::kAllocatorBlockSize);
    EXPECT_EQ(NewBlocks(log), 2u);
    std::memset(whole, 1, Detail::kAllocatorBlockSize);
    Take(*allocator, 1);
    EXPECT_EQ(NewBlocks(log), 3u);
    EXPECT_EQ(allocator->GetAllocationCount(), 0u);
}

TEST(BlockAllocator, ResultsAreAlignedAndNeverOverlap)
{
    Reference<Detail::Allocator> allocator(Detail::CreateAllocator(Key("Block")));
    std::mt19937 random(1);
    struct Piece
    {
        u8* data;
        u32 size;
        u8 fill;
    };
    std::vector<Piece> pieces;
    for (int i = 0; i < 5000; ++i)
    {
        u32 size = 1 + random() % 700;
        u8* data = Take(*allocator, size);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u) << size;
        u8 fill = static_cast<u8>(i);
        std::memset(data, fill, size);
        pieces.push_back({data, size, fill});
    }
    // The fills are checked only after the last allocation, so that a later piece written over an
    // earlier one is caught.
    for (const Piece& p : pieces)
        for (u32 k = 0; k < p.size; ++k)
            ASSERT_EQ(p.data[k], p.fill);
}

TEST(BlockAllocator, LargerRequestGetsABlockOfItsOwn)
{
    Testing::CapturedLog log;
    Reference<Detail::Allocator> allocator(Detail::CreateAllocator(Key("Block")));
    u8* before = Take(*allocator, 32);
    const u64 big = 3 * Detail::kAllocatorBlockSize + 5;
    u8* large = Take(*allocator, big);
    // Every byte is the caller's (the sanitizer checks the ends).
    std::memset(large, 7, big);
    EXPECT_EQ(large[big - 1], 7);
    // The current block goes on serving small requests.
    EXPECT_EQ(Take(*allocator, 32), before + 32);
    EXPECT_EQ(NewBlocks(log), 2u);
}

TEST(RecycleAllocator, ReusesFreedBlocksOfTheExactSizeLastFreedFirst)
{
    Reference<Detail::Allocator> allocator(Detail::CreateAllocator(Key("Recycle")));
    u8* a = Take(*allocator, 40);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    // The eight bytes before a result hold the size as requested, and the result still lies on a
    // 16-byte boundary.
    EXPECT_EQ(*reinterpret_cast<u64*>(a - 8), 40u);
    allocator->OnFree(a);
    EXPECT_EQ(Take(*allocator, 40), a);
    u8* other = Take(*allocator, 48);
    EXPECT_NE(other, a);

    u8* b = Take(*allocator, 40);
    allocator->OnFree(a);
    // b is freed last and so comes back first, then a.
    allocator->OnFree(b);
    EXPECT_EQ(Take(*allocator, 40), b);
    EXPECT_EQ(Take(*allocator, 40), a);

    // The limit is exclusive: one byte less is still kept for reuse, while a block of exactly
    // kRecycleLimit is released on free.
    u8* below = Take(*allocator, Detail::kRecycleLimit - 1);
    allocator->OnFree(below);
    EXPECT_EQ(Take(*allocator, Detail::kRecycleLimit - 1), below);
    u8* large = Take(*allocator, Detail::kRecycleLimit);
    allocator->OnFree(large);
#if defined(__SANITIZE_ADDRESS__)
    // Given straight back to the C library.
    EXPECT_TRUE(__asan_address_is_poisoned(large));
#endif
    allocator->OnFree(nullptr);
    EXPECT_EQ(allocator->GetAllocationCount(), 0u);
    // Returns the blocks still in use; large is left out because it was freed above.
    for (u8* p : {a, b, other, below})
        allocator->OnFree(p);
}

TEST(RecycleAllocator, OtherKeysGiveTheSystemAllocator)
{
    // A key that names neither of the other two allocators is no error: it gives a working one
    // that reports itself as on the heap.
    Reference<Detail::Allocator> allocator(Detail::CreateAllocator(Key(0u)));
    void* block = allocator->Allocate(100, Detail::AllocInfo{});
    std::memset(block, 0, 100);
    allocator->OnFree(block);
    EXPECT_EQ(allocator->GetAllocationCount(), 0u);
    EXPECT_TRUE(allocator->IsOnHeap());
}
