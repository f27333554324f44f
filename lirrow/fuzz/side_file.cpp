// Folder side files (".metadata"): any bytes read as entries within the file, and an entry
// written beside them leaves a file that reads back with that entry and every other one.
#include "lirrow/file_metadata.h"
#include "lirrow/sample_metadata.h"
#include "strova/core/convert.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = Testing::ScratchFolder("lirrow-fuzz");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // read below. Truncating removes what the previous input left, including its Kick.wav entry.
    // The name is appended without a separator, so the folder has to end in one.
    std::ofstream(folder + ".metadata", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>(folder.data(), u32(folder.size())));
    Tessaline::Lirrow::SideFileEntries entries;
    Tessaline::Lirrow::ReadFolderMetaData(wide.GetView(), entries);
    u64 total = 0;
    for (const auto& entry : entries)
        total += entry.value.GetSize();
    // Entry values are pieces of the file, so together they can't exceed it: a 10-byte input that
    // yields 11 bytes of values aborts.
    if (total > size) std::abort();

    Array<wchar_t> file(wide);
    file.Push(ArrayViewOfType<const wchar_t>(L"Kick.wav"));
    const u8 packed[] = {1, 2, 3};
    if (!Tessaline::Lirrow::WriteSideFileEntry(file.GetView(), ArrayViewOfType<const u8>(packed, 3))) return 0;
    Tessaline::Lirrow::SideFileEntries after;
    Tessaline::Lirrow::ReadFolderMetaData(wide.GetView(), after);
    const u32 key = Tessaline::Lirrow::GetSideFileKey(ArrayViewOfType<const wchar_t>(L"Kick.wav"));
    const Array<u8>* written = after.SearchValue(key);
    if (!written || written->GetSize() != 3) std::abort();
    // The write may replace just its own key. For the others the check is that the key survives;
    // their values aren't compared.
    for (const auto& entry : entries)
        if (entry.key != key && !after.SearchValue(entry.key)) std::abort();
    return 0;
}
