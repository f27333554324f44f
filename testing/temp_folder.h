#pragma once
#include "strova/core/array.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace Testing
{
// A fresh folder under /tmp for one test, removed with everything in it afterwards.
class TempFolder
{
public:
    explicit TempFolder(const char* base = "/tmp")
    {
        std::string pattern = std::string(base) + "/strova-XXXXXX";
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a folder in " << base;
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Native(const std::string& name = "") const
    {
        return name.empty() ? m_path : m_path + "/" + name;
    }
    Strova::Array<wchar_t> Wide(const std::string& name = "") const
    {
        std::string native = Native(name);
        std::wstring wide(native.begin(), native.end()); // test names are ASCII
        return Strova::Array<wchar_t>(wide.c_str());
    }
    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path;
};

} // namespace Testing
