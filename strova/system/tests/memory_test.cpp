#include "strova/system/memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

using Strova::System::PrepareForWriting;

namespace
{
const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Pages of fresh anonymous memory, none touched yet.
struct Fresh
{
    std::size_t size;
    unsigned char* bytes;
    explicit Fresh(std::size_t pages)
        : size(pages * kPage), bytes(static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~Fresh() { munmap(bytes, size); }
    std::vector<bool> Resident() const
    {
        std::vector<unsigned char> in(size / kPage);
        mincore(bytes, size, in.data());
        std::vector<bool> resident;
        for (unsigned char c : in)
            resident.push_back(c & 1);
        return resident;
    }
};
} // namespace

TEST(PrepareForWriting, MapsInTheWholePagesOfTheBlockAndNoOthers)
{
    Fresh memory(8);
    ASSERT_NE(memory.bytes, MAP_FAILED);
    // From the middle of page 1 to the middle of page 6: pages 2 to 5 lie wholly inside.
    PrepareForWriting(memory.bytes + kPage + kPage / 2, 5 * kPage);
    EXPECT_EQ(memory.Resident(), (std::vector<bool>{false, false, true, true, true, true, false, false}));
    // Less than a page, and nothing at all, map nothing.
    Fresh small(2);
    PrepareForWriting(small.bytes + 16, kPage);
    PrepareForWriting(small.bytes, 0);
    EXPECT_EQ(small.Resident(), (std::vector<bool>{false, false}));
}

TEST(PrepareForWriting, KeepsWhatTheBlockAndItsNeighboursHold)
{
    std::vector<unsigned char> bytes(64 * kPage + 123);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::vector<unsigned char> before = bytes;
    PrepareForWriting(bytes.data() + 5, bytes.size() - 10);
    EXPECT_EQ(bytes, before);
}
