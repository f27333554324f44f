// Mailbox folders and files another process left: folder names, and descriptions and inbox
// files as read. The first byte splits the input into a name and a file body.
#include "app/ipc.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using Tessaline::IPC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    std::wstring name;
    for (size_t i = 1; i <= split; ++i) name.push_back(static_cast<wchar_t>(data[i]));
    Strova::u32 value = 0;
    IPC::Private::ToBytes(Strova::ArrayViewOfType<const wchar_t>(name.data(), static_cast<Strova::u32>(name.size())), value);

    static const std::string path = Testing::ScratchFolder("mailbox-fuzz") + "mailbox";
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data + 1 + split, 1, size - 1 - split, f);
        std::fclose(f);
    }
    // Descriptions and inbox files are read whole, under a shared lock.
    const std::wstring wide(path.begin(), path.end());
    Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(
        Strova::ArrayViewOfType<const wchar_t>(wide.data(), static_cast<Strova::u32>(wide.size())), true);
    IPC::Bytes bytes;
    IPC::Private::Load(*file, bytes);
    if (bytes.size() != size - 1 - split) std::abort();
    return 0;
}
