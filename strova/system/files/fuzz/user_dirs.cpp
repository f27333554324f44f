// The user's user-dirs.dirs as any program may have written it: a folder found is absolute
// and stands in the text as the key's value, as it is or from "$HOME".
#include "strova/system/files/system_info.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string home = "/home/user";
    for (const char* key : {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_MUSIC_DIR"})
    {
        const std::string folder = Strova::System::Detail::UserFolderFromDirs(text, key, home);
        if (folder.empty()) continue;
        if (folder[0] != '/' || folder.find('\n') != std::string::npos) __builtin_trap();
        const std::string line = std::string(key) + "=\"";
        const bool asWritten = text.find(line + folder + "\"") != std::string_view::npos;
        const bool fromHome = folder.compare(0, home.size(), home) == 0 &&
                              text.find(line + "$HOME" + folder.substr(home.size()) + "\"") != std::string_view::npos;
        if (!asWritten && !fromHome) __builtin_trap();
    }
    return 0;
}
