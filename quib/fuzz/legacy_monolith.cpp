// Legacy containers (sound packs) as read from disk: header, partition table, free list.
#include "quib/legacy_monolith.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = Testing::ScratchFolder("legacy-monolith-fuzz") + "monolith";
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::wstring wide(path.begin(), path.end());
    Quib::LegacyMonolith box(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())), false);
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
    return 0;
}
