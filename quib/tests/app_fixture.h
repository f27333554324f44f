#pragma once
#include "testing/app_fixture.h"

#include <string>

namespace QuibTest
{
using AppFixture = Testing::AppFixture;

// A fresh folder under the temporary folder, deleted with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with its trailing "/".
    const std::string& Path() const { return m_path; }
    std::wstring WPath() const { return std::wstring(m_path.begin(), m_path.end()); }
    std::string Native(const std::string& name) const { return m_path + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};
} // namespace QuibTest
