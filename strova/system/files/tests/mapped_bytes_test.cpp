#include "strova/system/crash_handler.h"
#include "strova/system/files/file.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace Strova;
using System::File;
using System::MappedBytes;

namespace
{
// Bytes that differ at every position of a few pages, so that a view of the wrong offset shows.
std::vector<u8> Pattern(std::size_t size)
{
    std::vector<u8> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(i * 131 + (i >> 8));
    return bytes;
}

// Sums every byte of a view, as a reader of the whole would.
struct Sum
{
    const MappedBytes* bytes;
    u64 total = 0;
    static void Run(void* context)
    {
        Sum& sum = *static_cast<Sum*>(context);
        for (u64 i = 0; i < sum.bytes->GetSize(); ++i)
            sum.total += sum.bytes->GetData()[i];
    }
};

bool ReadAll(const MappedBytes& bytes, u64* total = nullptr)
{
    Sum sum{&bytes};
    const bool read = System::ReadMapped(bytes, &Sum::Run, &sum);
    if (total) *total = sum.total;
    return read;
}

struct Fixture
{
    Testing::TempFolder dir;
    std::string path = dir / "mapped";
    std::vector<u8> bytes = Pattern(5 * 4096 + 123);
    Fixture() { Write(); }
    void Write() const { Testing::WriteWholeFile(path, bytes.data(), bytes.size()); }
    Reference<File> Open() const { return File::CreateRead(dir.Wide("mapped").GetView(), false); }
};
} // namespace

// Any offset and length inside the file maps to exactly its bytes; a range past the end, an empty
// one and a stream that is no native file give nothing, and the read position stays.
TEST(MappedBytes, MapsExactlyTheRangeAsked)
{
    Fixture f;
    Reference<File> file = f.Open();
    file->SetPosition(77);
    const u64 size = f.bytes.size();
    struct Case
    {
        u64 offset, count;
        bool maps;
    } cases[] = {
        {0, size, true},     {1, 10, true}, {4095, 2, true},  {4096, 4096, true}, {5000, size - 5000, true},
        {size - 1, 1, true}, {0, 0, false}, {size, 1, false}, {1, size, false},   {~0ull - 1, 4, false},
    };
    for (const Case& c : cases)
    {
        const MappedBytes mapped = file->Map(c.offset, c.count);
        ASSERT_EQ(!mapped.Empty(), c.maps) << c.offset << "+" << c.count;
        if (!c.maps) continue;
        ASSERT_EQ(mapped.GetSize(), c.count);
        EXPECT_EQ(std::vector<u8>(mapped.GetData(), mapped.GetData() + c.count),
                  std::vector<u8>(f.bytes.begin() + c.offset, f.bytes.begin() + c.offset + c.count))
            << c.offset << "+" << c.count;
    }
    EXPECT_EQ(file->GetPosition(), 77u);
    EXPECT_TRUE(System::Detail::GetNullFile().Map(0, 1).Empty());
    EXPECT_FALSE(ReadAll(MappedBytes()));

    // A view outlives moves and its file.
    MappedBytes kept = file->Map(4096, 100);
    file = Reference<File>();
    MappedBytes moved(std::move(kept));
    EXPECT_TRUE(kept.Empty());
    u64 total = 0;
    ASSERT_TRUE(ReadAll(moved, &total));
    u64 expected = 0;
    for (std::size_t i = 4096; i < 4196; ++i)
        expected += f.bytes[i];
    EXPECT_EQ(total, expected);
}

// A file cut short after it was mapped fails the read of its lost pages instead of ending the
// process; a read of pages still there, before and after, succeeds.
TEST(MappedBytes, AFileCutShortFailsTheReadAndTheProcessGoesOn)
{
    Fixture f;
    Reference<File> file = f.Open();
    const MappedBytes whole = file->Map(0, f.bytes.size());
    const MappedBytes head = file->Map(0, 4096);
    ASSERT_FALSE(whole.Empty());
    u64 total = 0;
    ASSERT_TRUE(ReadAll(whole, &total));
    ASSERT_EQ(truncate(f.path.c_str(), 4096), 0);
    EXPECT_FALSE(ReadAll(whole));
    EXPECT_FALSE(ReadAll(whole)) << "a second fault fails as the first";
    EXPECT_TRUE(ReadAll(head, &total));
    u64 expected = 0;
    for (std::size_t i = 0; i < 4096; ++i)
        expected += f.bytes[i];
    EXPECT_EQ(total, expected);
    // Past the new end nothing maps.
    EXPECT_TRUE(file->Map(0, f.bytes.size()).Empty());
}

// Bus errors outside a guarded read keep what they did before: the default action, or the crash
// handler installed after the first read. Each case runs in a child that reads the whole file
// once, cuts it to nothing, then does what the case says.
TEST(MappedBytes, OtherBusErrorsKeepTheirHandling)
{
    Fixture f;
    enum Then
    {
        kRaise,
        kCrashHandlerThenRaise,
        kTouchTheLostPage
    };
    const auto child = [&](Then then)
    {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &fallback, nullptr);
        f.Write();
        Reference<File> file = f.Open();
        const MappedBytes mapped = file->Map(0, f.bytes.size());
        if (!ReadAll(mapped)) _exit(3);
        if (then == kCrashHandlerThenRaise) System::DisableCrashReporter();
        if (truncate(f.path.c_str(), 0) != 0) _exit(4);
        if (then == kTouchTheLostPage)
        {
            volatile u8 last = mapped.GetData()[mapped.GetSize() - 1];
            (void)last;
            _exit(6);
        }
        if (ReadAll(mapped)) _exit(5);
        raise(SIGBUS);
        _exit(6);
    };
    EXPECT_EXIT(child(kRaise), testing::KilledBySignal(SIGBUS), "");
    EXPECT_EXIT(child(kCrashHandlerThenRaise), testing::ExitedWithCode(128 + SIGBUS), "fatal signal");
    // A lost page read outside ReadMapped is a fault like any other.
    EXPECT_EXIT(child(kTouchTheLostPage), testing::KilledBySignal(SIGBUS), "");
}
