// A sound-pack download's client data, as read back from a stored download: any bytes either
// fail or give an absolute folder with no "." or ".." part and no NUL, read the same again,
// and survive being written and read once more.
#include "lirrow/views/sound_pack.h"
#include "strova/data/codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

namespace
{
bool Same(const Array<wchar_t>& a, const Array<wchar_t>& b)
{
    if (a.GetSize() != b.GetSize()) return false;
    for (u32 i = 0; i < a.GetSize(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    Array<wchar_t> name, folder;
    const bool read = Tessaline::Lirrow::SoundPack::DecodeClientData(bytes, name, folder);
    Array<wchar_t> name2, folder2;
    if (Tessaline::Lirrow::SoundPack::DecodeClientData(bytes, name2, folder2) != read) std::abort();
    if (!read) return 0;
    if (!Same(name, name2) || !Same(folder, folder2)) std::abort();
    const u32 n = folder.GetSize();
    if (n == 0 || folder[0] != L'/' || folder[n - 1] != L'/') std::abort();
    for (u32 i = 0; i < n; ++i)
    {
        if (folder[i] == L'\0') std::abort();
        if (folder[i] == L'.' && folder[i - 1] == L'/' &&
            (folder[i + 1] == L'/' || (folder[i + 1] == L'.' && i + 2 < n && folder[i + 2] == L'/')))
            std::abort();
    }
    // Written back, it reads as itself.
    Array<u8> again;
    Data::Encoder encoder(again);
    Data::Encode(encoder, name);
    Data::Encode(encoder, folder);
    Array<wchar_t> name3, folder3;
    if (!Tessaline::Lirrow::SoundPack::DecodeClientData(again.GetView(), name3, folder3)) std::abort();
    if (!Same(name, name3) || !Same(folder, folder3)) std::abort();
    return 0;
}
