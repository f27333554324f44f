#pragma once
#include "engine/callback.h"

#include <map>
#include <string>

namespace Testing
{
// A stand-in for the online patch library while it exists: its domain is the given name and
// each record's content lives at the path set for its unique id (none: an empty path). The
// other answers are the module layer's own. Restores the previous table when it goes.
class FakePatchLibrary
{
public:
    explicit FakePatchLibrary(const char* domain);
    ~FakePatchLibrary();
    FakePatchLibrary(const FakePatchLibrary&) = delete;
    FakePatchLibrary& operator=(const FakePatchLibrary&) = delete;

    static inline std::map<Strova::u32, std::wstring> paths;
    // How often the path of each id was asked for.
    static inline std::map<Strova::u32, int> asked;

private:
    Tessaline::Engine::PatchLibrary m_previous;
};
} // namespace Testing
