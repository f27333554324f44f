/*
 * Serves a test's resource pool from a map of texts, looking up each opened path and returning its
 * bytes as a memory stream; the caller attaches the locator and keeps the map alive.
 */
#pragma once
#include "strova/file/file_system.h"
#include "strova/file/stream.h"

#include <map>
#include <string>

namespace RazTest
{
using namespace Strova;

// Files served from a map of texts by path, for the resource pool of a test.
class MemoryLocator final : public File::FileSystem::Locator
{
public:
    explicit MemoryLocator(std::map<std::wstring, std::string>& texts) : Locator(Key("memory")), files(&texts) {}
    bool OnOpen(Array<wchar_t>& path, File::InStream& stream, u64& fileTime) const override
    {
        // The path is taken by its size, and must equal a key exactly, case included.
        const auto found = files->find(std::wstring(path.GetData(), path.GetSize()));
        if (found == files->end()) return false;
        Reference<File::ByteArray> bytes(new (*Strova::Detail::kStandardAllocator) File::ByteArray(
            ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(found->second.data()),
                                      static_cast<u32>(found->second.size()))));
        stream = File::ReadMemory(*bytes);
        // One fixed time for each text, even after the map's text has changed.
        fileTime = 1;
        return true;
    }
    std::map<std::wstring, std::string>* files;
};
} // namespace RazTest
