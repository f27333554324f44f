#pragma once
// What the Drenn fuzz targets share: a reader of their input and a library whose cache files go
// to a scratch folder.
#include "drenn/start_drenn.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "testing/fuzz_set_up.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace DrennFuzz
{
// Reads little-endian values; past the end they read as zero.
struct Reader
{
    const unsigned char* data;
    std::size_t size, at = 0;
    bool More() const { return at < size; }
    template <class T> T Take()
    {
        T value{};
        if (at + sizeof(T) <= size) std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
};

// Points the caches folder at a new scratch folder, removed at exit, and starts the library.
inline void StartInScratchCaches()
{
    const std::string& caches = Testing::ScratchFolder("drenn-fuzz");
    Strova::System::Detail::SetPath(Strova::System::kPathCaches,
                                    Strova::ToWString(Strova::ArrayViewOfType<const char>(caches)).GetView());
    Tessaline::Engine::StartDrenn();
}
} // namespace DrennFuzz
