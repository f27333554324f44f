#pragma once
#include "strova/core/array.h"
#include "strova/core/debug.h"
#include "strova/file/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace FileTesting
{
using Bytes = std::vector<unsigned char>;

inline Strova::Array<wchar_t> Wide(const std::string& text)
{
    std::wstring wide(text.begin(), text.end()); // test paths are ASCII
    return Strova::Array<wchar_t>(wide.c_str());
}

inline std::string Narrow(Strova::ArrayViewOfType<const wchar_t> text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

// A fresh folder for one test under /tmp, removed with its content afterwards.
class Folder
{
public:
    Folder()
    {
        std::string pattern = "/tmp/strova-file-XXXXXX";
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder";
        m_path = pattern + "/";
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The path of a name inside, as native text and as wide text.
    std::string operator()(const std::string& name = "") const { return m_path + name; }
    Strova::Array<wchar_t> W(const std::string& name = "") const { return Wide(m_path + name); }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(m_path + name).parent_path());
        std::ofstream(m_path + name, std::ios::binary) << bytes;
    }
    void Write(const std::string& name, const Bytes& bytes) const
    {
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
    Bytes Read(const std::string& name) const
    {
        std::ifstream in(m_path + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    bool Has(const std::string& name) const
    {
        return std::filesystem::exists(std::filesystem::symlink_status(m_path + name));
    }

private:
    std::string m_path;
};

// What a command prints, and its exit status.
inline std::string Run(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int result = pclose(pipe);
    if (status) *status = result;
    return output;
}

// A tool the test needs; the test fails, naming the package, when it is missing.
inline bool Need(const std::string& program, const std::string& package)
{
    int status = 0;
    Run("command -v " + program + " >/dev/null", &status);
    if (status != 0) ADD_FAILURE() << program << " is missing: install the Debian package " << package;
    return status == 0;
}

// Debian's python3, which has the distribution's modules; the pyenv one on the path may not.
inline std::string Python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs a script given as text with the arguments; returns what it prints.
inline std::string RunPython(const Folder& folder, const std::string& script, const std::string& arguments,
                             int* status = nullptr)
{
    folder.Write("script.py", script);
    return Run(Python() + " -W ignore " + folder("script.py") + " " + arguments, status);
}

// Collects the lines written to the "File" log channel while it lives.
class CapturedFileLog
{
public:
    CapturedFileLog() : m_previous(Strova::File::log.output)
    {
        Lines().clear();
        Strova::File::log.Bind(&Capture);
    }
    ~CapturedFileLog() { Strova::File::log.Bind(m_previous); }
    CapturedFileLog(const CapturedFileLog&) = delete;
    CapturedFileLog& operator=(const CapturedFileLog&) = delete;

    const std::vector<std::string>& Get() const { return Lines(); }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Capture(Strova::Key, Strova::Debug::LogType, const Strova::ArrayViewOfType<const char>& text)
    {
        Lines().emplace_back(text.data, text.size);
    }

    Strova::Debug::OutputRoutine m_previous;
};
} // namespace FileTesting
