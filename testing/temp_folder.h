#pragma once
#include "strova/core/array.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Testing
{
// A fresh folder for one test, under base (the temporary folder: $TMPDIR, else /tmp), removed
// with everything in it afterwards, read-only content included. Test names are ASCII.
class TempFolder
{
public:
    explicit TempFolder(const std::string& prefix = "tessaline", const std::string& base = "")
    {
        std::string pattern = (base.empty() ? TemporaryFolder() : base) + "/" + prefix + "-XXXXXX";
        // Nothing a test does is sound without its folder; benchmarks use this too, so no gtest.
        if (!mkdtemp(pattern.data()))
        {
            std::fprintf(stderr, "cannot make a folder as %s\n", pattern.c_str());
            std::abort();
        }
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        for (auto entry = std::filesystem::recursive_directory_iterator(m_path, ignored);
             entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored))
            if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
                std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing "/".
    const std::string& Path() const { return m_path; }
    // A name inside; Native() is the folder itself.
    std::string Native(const std::string& name = "") const { return name.empty() ? m_path : m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // The folder with its trailing "/" and then name: folder() is the folder as the file
    // functions spell one.
    std::string operator()(const std::string& name = "") const { return m_path + "/" + name; }
    Strova::Array<wchar_t> Wide(const std::string& name = "") const { return ToWide(Native(name)); }
    Strova::Array<wchar_t> W(const std::string& name = "") const { return ToWide((*this)(name)); }

    // Writes a file inside, making the folders on its way.
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(Native(name)).parent_path(), ignored);
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    void Write(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<unsigned char> ReadBytes(const std::string& name) const
    {
        const std::string bytes = Read(name);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }
    // Whether the name exists, a dangling link included.
    bool Has(const std::string& name) const
    {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(Native(name), ignored));
    }

private:
    static std::string TemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        return base && *base ? base : "/tmp";
    }
    static Strova::Array<wchar_t> ToWide(const std::string& native)
    {
        std::wstring wide(native.begin(), native.end());
        return Strova::Array<wchar_t>(wide.c_str());
    }

    std::string m_path;
};

} // namespace Testing
