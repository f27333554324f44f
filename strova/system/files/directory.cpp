/*
 * Lists a folder by reading it completely while the object is constructed, then handing the stored
 * entries out one at a time. No descriptor stays open between calls, and later changes on disk do
 * not reach a listing already taken. Failures while opening are not reported by the listing, so
 * CanList repeats the open on its own to answer that question.
 */
#include "strova/system/files/directory.h"

#include "strova/system/files/native_path.h"
#include "strova/system/null_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace Strova::System
{
namespace
{
struct Entry
{
    std::string name;
    bool isFolder;
};

// Names listed one per line in the folder's .hidden file, as desktop file managers keep them.
std::vector<std::string> ReadHiddenNames(const char* folder)
{
    return Detail::ParseHiddenNames(Detail::ReadSmallFile(std::string(folder) + "/.hidden"));
}

class OsxDirectory final : public Directory
{
public:
    // Each early return leaves m_entries empty, so the first GetNext already answers false.
    OsxDirectory(ArrayViewOfType<const wchar_t> folder, bool includeHidden)
    {
        Array<char> native;
        if (!Detail::ToNativePath(folder, native)) return;
        int handle = open(native.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (handle < 0) return;
        // On success the stream owns the handle and closedir closes it; on failure it is still
        // ours to close.
        DIR* listing = fdopendir(handle);
        if (!listing)
        {
            close(handle);
            return;
        }
        std::vector<std::string> hidden;
        if (!includeHidden) hidden = ReadHiddenNames(native.CStr());
        while (dirent* entry = readdir(listing))
        {
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            if (!includeHidden &&
                (name.front() == '.' || std::find(hidden.begin(), hidden.end(), name) != hidden.end()))
                continue;
            // The type from readdir spares a stat for each entry. Some file systems report
            // DT_UNKNOWN, and only then is the entry looked up, without following links, so that a
            // link to a folder counts as no folder either way.
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN)
            {
                struct stat info;
                isFolder =
                    fstatat(handle, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
            m_entries.push_back({std::string(name), isFolder});
        }
        closedir(listing);
    }

    bool GetNext(bool& isFolder, Array<wchar_t>& name) override
    {
        if (m_position >= m_entries.size()) return false;
        const Entry& entry = m_entries[m_position++];
        isFolder = entry.isFolder;
        name = Detail::FromNativePath(entry.name);
        return true;
    }

private:
    std::vector<Entry> m_entries;
    std::size_t m_position = 0;
};

class NullDirectory final : public Directory
{
public:
    bool GetNext(bool&, Array<wchar_t>&) override { return false; }
    void OnDelete() const override {}
};

STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullDirectory, Directory> g_nullDirectory;
} // namespace

Reference<Directory> Directory::Create(ArrayViewOfType<const wchar_t> folder, bool includeHidden)
{
    return Reference<Directory>(new (*Strova::Detail::kStandardAllocator)
                                    OsxDirectory(folder, includeHidden));
}
// Opens with the same flags as the listing does, so both agree on what can be read; O_DIRECTORY
// makes a plain file fail.
bool CanList(ArrayViewOfType<const wchar_t> folder)
{
    Array<char> native;
    if (!Detail::ToNativePath(folder, native)) return false;
    const int handle = open(native.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return false;
    close(handle);
    return true;
}

namespace Detail
{
// The last line needs no newline: "a\n\nb" gives "a", skips the empty line where start and end are
// both 2, then takes "b" up to the end of the text.
std::vector<std::string> ParseHiddenNames(std::string_view text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) names.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}
} // namespace Detail
} // namespace Strova::System
