/*
 * Lets a test hand the file system texts it holds in a map instead of files on disk. Serve
 * attaches a locator, and OnOpen then answers each path asked for from the map. The map is pointed
 * to and not copied, so it must outlive the locator, and a text added after Serve is still found.
 */
#pragma once
#include "strova/file/file_system.h"
#include "strova/file/stream.h"

#include <map>
#include <string>

namespace RazTest
{
// Files served from memory by path, each read with file time 1.
class MemoryLocator final : public Strova::File::FileSystem::Locator
{
public:
    using Files = std::map<std::wstring, std::string>;

    explicit MemoryLocator(Files& texts) : Locator(Strova::Key("memory")), files(&texts) {}
    bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream,
                Strova::u64& fileTime) const override
    {
        const auto found = files->find(std::wstring(path.GetData(), path.GetSize()));
        // A path not in the map is refused with stream and fileTime left as they were.
        if (found == files->end()) return false;
        Strova::Reference<Strova::File::ByteArray> bytes(
            new (*Strova::Detail::kStandardAllocator)
                Strova::File::ByteArray(Strova::ArrayViewOfType<const Strova::u8>(
                    reinterpret_cast<const Strova::u8*>(found->second.data()),
                    static_cast<Strova::u32>(found->second.size()))));
        stream = Strova::File::ReadMemory(*bytes);
        // The time is the same for changed text, so it cannot tell a new version from the old.
        fileTime = 1;
        return true;
    }

    // Attaches a new locator over the files to the file system.
    static void Serve(Strova::File::FileSystem& fileSystem, Files& files)
    {
        // Declared before the locator, so it is held through Attach and until the local reference
        // is gone.
        Strova::File::FileSystem::Lock lock(fileSystem);
        Strova::Reference<MemoryLocator> locator(new (*Strova::Detail::kStandardAllocator)
                                                     MemoryLocator(files));
        locator->Attach(lock, false);
    }

    Files* files;
};
} // namespace RazTest
