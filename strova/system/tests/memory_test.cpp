#include "strova/system/memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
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

namespace
{
// The flags the kernel shows for the mapping that holds the address ("hg": huge pages asked for).
std::string FlagsAt(const void* address)
{
    std::ifstream maps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(maps, line);)
    {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (line.find("VmFlags:") == 0)
        {
            if (inside) return line.substr(8) + " ";
        }
        else if (range >> std::hex >> from >> dash >> to && dash == '-')
            inside = at >= from && at < to;
    }
    return "";
}
} // namespace

// A block of several huge pages' size takes huge pages for the whole ones inside it, and its pages
// are mapped in as a small block's are; the memory around it keeps its small pages.
TEST(PrepareForWriting, AsksForHugePagesOnlyInsideALargeBlock)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages here";
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    Fresh memory(4 * kHuge / kPage);
    ASSERT_NE(memory.bytes, MAP_FAILED);
    unsigned char* const block = memory.bytes + kPage / 2 + 3 * kPage;
    const std::size_t size = 2 * kHuge + 5 * kPage;
    PrepareForWriting(block, size);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    unsigned char* const hugeFirst = reinterpret_cast<unsigned char*>((start + kHuge - 1) & ~(kHuge - 1));
    unsigned char* const hugeEnd = reinterpret_cast<unsigned char*>((start + size) & ~(kHuge - 1));
    ASSERT_LT(hugeFirst, hugeEnd);
    EXPECT_NE(FlagsAt(hugeFirst).find(" hg "), std::string::npos);
    EXPECT_NE(FlagsAt(hugeEnd - 1).find(" hg "), std::string::npos);
    EXPECT_EQ(FlagsAt(hugeFirst - 1).find(" hg "), std::string::npos);
    EXPECT_EQ(FlagsAt(hugeEnd).find(" hg "), std::string::npos);
    EXPECT_EQ(FlagsAt(memory.bytes).find(" hg "), std::string::npos);
    const std::vector<bool> resident = memory.Resident();
    const std::size_t firstPage =
        (start - reinterpret_cast<std::uintptr_t>(memory.bytes) + kPage - 1) / kPage;
    const std::size_t endPage = (start + size - reinterpret_cast<std::uintptr_t>(memory.bytes)) / kPage;
    for (std::size_t p = 0; p < resident.size(); ++p)
        ASSERT_EQ(resident[p], p >= firstPage && p < endPage) << "page " << p;
}
