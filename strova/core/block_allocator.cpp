/*
 * Implements two allocators and the function that picks one by key. BlockAlloc hands out
 * consecutive pieces of large blocks and releases them all in its destructor. RecycleAlloc puts a
 * header before each piece and moves it between an in-use and a free list for its exact size.
 * Neither takes a lock, and both keep their state in the allocator object itself.
 */
#include "strova/core/block_allocator.h"

#include "strova/system/base/debug_log.h"

#include <cstdlib>
#include <map>

namespace Strova::Detail
{
namespace
{
// Vector types need 16; the default allocator's blocks start at least that aligned.
constexpr u64 kAlignment = 16;
static_assert(alignof(std::max_align_t) >= kAlignment);

u64 RoundUp(u64 size)
{
    // Rounds up to a multiple of 16: 1 gives 16, 16 stays, 17 gives 32. Sizes above 2^64 - 16
    // would wrap round to 0 in the sum below, so they are turned away first.
    if (size > ~0ull - (kAlignment - 1)) FatalOutOfMemory(static_cast<std::size_t>(size));
    return (size + kAlignment - 1) & ~(kAlignment - 1);
}

// The blocks form a list whose head is the one being filled; m_cursor and m_end always refer to
// that head. Single pieces cannot be given back.
class BlockAlloc final : public Allocator
{
public:
    BlockAlloc()
        : m_head(NewBlock(kAllocatorBlockSize)), m_cursor(m_head->Data()),
          m_end(m_cursor + kAllocatorBlockSize)
    {
    }
    ~BlockAlloc() override
    {
        while (Block* block = m_head)
        {
            // The link has to be read before the block that holds it is freed.
            m_head = block->next;
            kStandardAllocator->OnFree(block);
        }
    }

    void* Allocate(u64 size, AllocInfo) override
    {
        // What is left is a multiple of the alignment, so a size that fits still fits rounded.
        if (size <= static_cast<u64>(m_end - m_cursor))
        {
            // A request for 20 bytes moves the cursor by 32. A request for 0 bytes leaves it in
            // place, so the next piece can have the same address.
            u8* result = m_cursor;
            m_cursor += RoundUp(size);
            return result;
        }
        size = RoundUp(size);
        if (size > kAllocatorBlockSize)
        {
            // A block of its own, kept behind the current one, which goes on serving.
            Block* block = NewBlock(size);
            // Going in behind the head leaves m_cursor and m_end valid. The constructor made a
            // first block, so m_head is never null here.
            block->next = m_head->next;
            m_head->next = block;
            return block->Data();
        }
        // The rest of the old block is never used again.
        Block* block = NewBlock(kAllocatorBlockSize);
        block->next = m_head;
        m_head = block;
        m_cursor = block->Data() + size;
        m_end = block->Data() + kAllocatorBlockSize;
        return block->Data();
    }
    void OnFree(const void*) override {}
    u32 GetAllocationCount() const override { return 0; }

private:
    // The alignment pads the header to 16 bytes, so the data right after it is 16-byte aligned
    // too.
    struct alignas(kAlignment) Block
    {
        Block* next;

        u8* Data() { return reinterpret_cast<u8*>(this + 1); }
    };

    static Block* NewBlock(u64 capacity)
    {
        auto* block = static_cast<Block*>(AllocateOrDie(*kStandardAllocator, sizeof(Block) + capacity));
        block->next = nullptr;
        System::DebugLog("BlockAlloc");
        return block;
    }

    // Declaration order matters: the constructor derives m_cursor from m_head, and m_end from
    // m_cursor.
    Block* m_head;
    // The free part of the newest block.
    u8* m_cursor;
    u8* m_end;
};

// Each piece in circulation sits in exactly one list, named by its owner field. That lets OnFree
// move it without searching.
class RecycleAlloc final : public Allocator
{
public:
    ~RecycleAlloc() override
    {
        for (auto& [size, bucket] : m_buckets)
        {
            while (Memory* block = bucket.free.last)
            {
                Unlink(block);
                std::free(block);
            }
            // Blocks still in use stay allocated, cut loose from this allocator.
            while (Memory* block = bucket.inUse.last)
                Unlink(block);
        }
    }

    void* Allocate(u64 size, AllocInfo) override
    {
        // Looks up the exact size, creating the bucket on first use; a free piece of 32 bytes
        // never serves a request for 24.
        Bucket& bucket = m_buckets[size];
        Memory* block = bucket.free.first;
        if (block)
        {
            Unlink(block);
        }
        else
        {
            // Keeps the sum of header, size and 8 further bytes from wrapping to a small
            // allocation.
            if (size > ~0ull - sizeof(Memory) - 8) FatalOutOfMemory(static_cast<std::size_t>(size));
            block = static_cast<Memory*>(std::malloc(sizeof(Memory) + size + 8));
            if (!block) FatalOutOfMemory(static_cast<std::size_t>(size));
            *block = Memory{nullptr, nullptr, nullptr, kMarker, {}, size};
        }
        // New and reused blocks meet here, and neither is in a list at this point, as LinkFirst
        // requires.
        LinkFirst(bucket.inUse, block);
        return block + 1;
    }

    void OnFree(const void* pointer) override
    {
        if (!pointer) return;
        // Steps back to the header, so the pointer must be exactly one that Allocate returned.
        Memory* block = const_cast<Memory*>(static_cast<const Memory*>(pointer) - 1);
        if (block->size >= kRecycleLimit)
        {
            // Unlinking comes before freeing, as the neighbours still point at this block. A size
            // of 65536 takes this path, 65535 is kept for reuse.
            Unlink(block);
            std::free(block);
            return;
        }
        Bucket& bucket = m_buckets[block->size];
        Unlink(block);
        LinkFirst(bucket.free, block);
    }

    u32 GetAllocationCount() const override { return 0; }

private:
    static constexpr u32 kMarker = 1234;
    struct Memory;
    struct List
    {
        Memory* first = nullptr;
        Memory* last = nullptr;
        u32 count = 0;
    };
    struct Bucket
    {
        List inUse;
        List free;
    };
    // The caller's bytes follow the header; the size sits in the 8 bytes just before them.
    struct alignas(kAlignment) Memory
    {
        // Null while the block is in no list.
        List* owner;
        Memory* next;
        Memory* previous;
        u32 marker;
        u8 padding[12];
        u64 size;
    };
    static_assert(sizeof(Memory) % kAlignment == 0 && offsetof(Memory, size) == sizeof(Memory) - 8);

    static void LinkFirst(List& list, Memory* block)
    {
        block->owner = &list;
        block->previous = nullptr;
        block->next = list.first;
        if (list.first)
            list.first->previous = block;
        else
            list.last = block;
        list.first = block;
        ++list.count;
    }
    static void Unlink(Memory* block)
    {
        List* list = block->owner;
        // Makes unlinking a block without a list harmless. Otherwise a missing neighbour means
        // that the list's own first or last pointer has to change instead.
        if (!list) return;
        (block->previous ? block->previous->next : list->first) = block->next;
        (block->next ? block->next->previous : list->last) = block->previous;
        --list->count;
        block->owner = nullptr;
        block->next = block->previous = nullptr;
    }

    // Node addresses stay put, so the blocks' owner pointers stay valid.
    std::map<u64, Bucket> m_buckets;
};
} // namespace

Allocator& CreateAllocator(Key key)
{
    if (key == Key("Block")) return *new (*kStandardAllocator) BlockAlloc();
    if (key == Key("Recycle")) return *new (*kStandardAllocator) RecycleAlloc();
    return *new (*kStandardAllocator) Allocator();
}
} // namespace Strova::Detail
