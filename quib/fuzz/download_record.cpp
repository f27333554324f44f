// Download record files from the downloads folder: outside bytes, read bounded.
#include "quib/download_manager.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Quib::DownloadManager::Item item;
    Quib::DownloadManager::RestoreRecord(item, ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    u64 sum = item.action.value + item.status.load();
    for (char c : item.url)
        sum += static_cast<u8>(c);
    for (u8 b : item.clientData)
        sum += b;
    return sum == 1 ? 1 : 0;
}
