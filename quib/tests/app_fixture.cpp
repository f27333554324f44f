/*
 * Gives a test a folder of its own, made under TMPDIR or /tmp and removed with its contents at the
 * end; when it cannot be made, the path stays empty and nothing is removed.
 */
#include "quib/tests/app_fixture.h"

#include <fstream>
#include <sstream>

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace QuibTest
{
TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quib-test-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern + "/";
}

TempFolder::~TempFolder()
{
    if (m_path.empty()) return;
    // FTW_DEPTH visits contents before their folder, and FTW_PHYS removes links without following
    // them.
    nftw(
        m_path.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(m_path + name, std::ios::binary) << bytes;
}

std::string TempFolder::Read(const std::string& name) const
{
    std::ifstream in(m_path + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace QuibTest
