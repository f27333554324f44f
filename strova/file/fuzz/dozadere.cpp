// Archive files from outside: opening, reading every partition, and writing into what opened
// for writing must keep every region apart.
#include "strova/file/dozadere.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace Strova;

namespace
{
Array<wchar_t> PathOfThisProcess()
{
    std::string path = "/tmp/strova-fuzz-dozadere-" + std::to_string(getpid()) + ".dat";
    return Array<wchar_t>(std::wstring(path.begin(), path.end()).c_str());
}

void WriteFile(const Array<wchar_t>& path, const uint8_t* data, size_t size)
{
    Reference<System::File> file = System::File::CreateWrite(path.GetView(), false);
    file->SetPosition(0);
    file->Truncate();
    file->Write(data, static_cast<u32>(size));
}

void ReadAll(const File::Dozadere& archive)
{
    for (const auto& item : archive.GetPartitions())
    {
        File::InStream in = archive.Read(&item.value);
        Array<u8> bytes = in.ReadAll();
        if (bytes.GetSize() > item.value.size) __builtin_trap();
    }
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
    {
        File::Dozadere writer(path.GetView(), client, true);
        wrote = writer.IsWritable();
        if (wrote)
        {
            const u8 bytes[64] = {1, 2, 3};
            for (u64 key = 1; key < 4; ++key)
                if (const auto* p = writer.Retrieve(key * 77, static_cast<u32>(key * 20)))
                    writer.Write(p).Write(bytes, p->size);
            if (!writer.GetPartitions().Empty()) writer.Remove(writer.GetPartitions().GetKey(0));
        }
    }
    // What this process wrote must open again as a sound archive.
    File::Dozadere again(path.GetView(), client, true);
    if (wrote && !again.IsWritable()) __builtin_trap();
    ReadAll(again);
    std::remove(std::string(path.begin(), path.end()).c_str());
    return 0;
}
