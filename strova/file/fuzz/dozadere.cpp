// Archive files from outside: opening, reading every partition, and writing into what opened
// for writing must keep every region apart. What a commit leaves must reopen with the same
// partitions holding the same bytes.
#include "strova/file/dozadere.h"
#include "testing/fuzz_set_up.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
Array<wchar_t> PathOfThisProcess()
{
    const std::string path = Testing::ScratchFolder("strova-fuzz-dozadere") + "input.dat";
    return Array<wchar_t>(std::wstring(path.begin(), path.end()).c_str());
}

void WriteFile(const Array<wchar_t>& path, const uint8_t* data, size_t size)
{
    Reference<System::File> file = System::File::CreateWrite(path.GetView(), false);
    file->SetPosition(0);
    file->Truncate();
    file->Write(data, static_cast<u32>(size));
}

// Every partition's bytes by key; a partition that cannot be read whole has none.
using Contents = std::map<u64, std::vector<u8>>;

Contents ReadAll(const File::Dozadere& archive)
{
    Contents contents;
    for (const auto& item : archive.GetPartitions())
    {
        File::InStream in = archive.Read(&item.value);
        Array<u8> bytes = in.ReadAll();
        if (bytes.GetSize() > item.value.size) __builtin_trap();
        std::vector<u8>& kept = contents[item.key];
        if (bytes.GetSize() == item.value.size) kept.assign(bytes.begin(), bytes.end());
    }
    return contents;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 16) return 0;
    static const Array<wchar_t> path = PathOfThisProcess();
    WriteFile(path, data, size);
    const u64 client = size > 16 ? data[8] : 0;
    {
        File::Dozadere reader(path.GetView(), client, false);
        ReadAll(reader);
    }
    bool wrote = false;
    Contents expected;
    {
        File::Dozadere writer(path.GetView(), client, true);
        wrote = writer.IsWritable();
        if (wrote)
        {
            expected = ReadAll(writer);
            const u8 bytes[64] = {1, 2, 3};
            for (u64 key = 1; key < 4; ++key)
                if (const auto* p = writer.Retrieve(key * 77, static_cast<u32>(key * 20)))
                {
                    writer.Write(p).Write(bytes, p->size);
                    expected[key * 77].assign(bytes, bytes + p->size);
                }
            if (!writer.GetPartitions().Empty())
            {
                const u64 first = writer.GetPartitions().GetKey(0);
                if (writer.Remove(first)) expected.erase(first);
            }
            if (!writer.Commit()) __builtin_trap();
        }
    }
    // What this process wrote must open again as a sound archive, with what it held.
    File::Dozadere again(path.GetView(), client, true);
    if (wrote && !again.IsWritable()) __builtin_trap();
    Contents found = ReadAll(again);
    if (wrote)
    {
        if (found.size() != expected.size()) __builtin_trap();
        for (const auto& [key, bytes] : expected)
            if (!found.count(key) || (!bytes.empty() && found[key] != bytes)) __builtin_trap();
    }
    std::remove(std::string(path.begin(), path.end()).c_str());
    return 0;
}
