// The pending-report entry of the settings file.
#include "quib/analytics.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

// The input goes in whole and may be empty. No particular result is expected, so a run passes
// whenever the records are collected without crashing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Array<u8> records = Quib::Analytics::Detail::CollectRecords(ArrayViewOfType<const u8>(data, static_cast<u32>(size)),
                                                                Quib::Analytics::kDefaultReportKey);
    return records.GetSize() == 1 ? 1 : 0;
}
