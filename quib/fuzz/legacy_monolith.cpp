// Legacy containers (sound packs) as read from disk: header, partition table, free list. Then
// the same bytes saved into as a preset is: what was written must read back after the commit,
// whatever the damaged table claimed free.
#include "quib/legacy_monolith.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <unistd.h>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch file serves the whole process; opening it with "wb" drops the previous input's
    // bytes.
    static const std::string path = Testing::ScratchFolder("legacy-monolith-fuzz") + "monolith";
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::wstring wide(path.begin(), path.end());
    {
        // The reader has its own block so that it is gone before the writer opens the same file.
        Quib::LegacyMonolith box(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())), false);
        // The partition count comes from the input, so the cap of 64 bounds the time a run takes.
        for (u32 i = 0; i < box.GetNumPartition() && i < 64; ++i)
        {
            Array<wchar_t> name = box.GetPartitionID(i);
            File::InStream stream;
            u64 time = 0;
            if (box.OnOpen(name, stream, time))
            {
                u8 block[256];
                stream.Read(block, sizeof block);
            }
        }
    }

    {
        Quib::LegacyMonolith writer(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())), true);
        // A container refused here ends the run as a pass; the read-back is checked only after a
        // successful commit.
        if (writer.Status() != 1) return 0;
        if (writer.GetNumPartition() > 0) writer.RemovePartition(writer.GetPartitionID(0).GetView());
        u8 bytes[300];
        // The pattern wraps at a byte: index 36 gives 253, index 37 gives 260 - 256 = 4.
        for (u32 i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<u8>(i * 7 + 1);
        // "<fuzz>" is written with 40 bytes and again with 120 after another partition, so the
        // check below expects the later write to win.
        if (!writer.WritePartition(L"<fuzz>", ArrayViewOfType<const u8>(bytes, 40), true) ||
            !writer.WritePartition(L"<fuzz-2>", ArrayViewOfType<const u8>(bytes, 300), true) ||
            !writer.WritePartition(L"<fuzz>", ArrayViewOfType<const u8>(bytes, 120), true) || !writer.Commit())
            return 0;
    }
    Quib::LegacyMonolith saved(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())), false);
    if (saved.Status() != 1) std::abort();
    for (const auto& [name, size] : {std::pair<const wchar_t*, u32>{L"<fuzz>", 120}, {L"<fuzz-2>", 300}})
    {
        File::InStream stream = saved.OpenPartition(ArrayViewOfType<const wchar_t>(name, static_cast<u32>(std::wcslen(name))));
        u8 back[300] = {};
        // The stored size must match exactly: a partition that is too long fails just as a short
        // one does.
        if (stream.remaining != size || stream.Read(back, size) != size) std::abort();
        for (u32 i = 0; i < size; ++i)
            if (back[i] != static_cast<u8>(i * 7 + 1)) std::abort();
    }
    return 0;
}
