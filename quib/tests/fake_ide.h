#pragma once
#include "quib/hooks.h"
#include "strova/core/reference.h"

#include <map>
#include <string>
#include <vector>

namespace Testing
{
// Stands in for the development environment: switching it on records the log path and
// answers a client; the client's files are a map the test fills.
class FakeIde
{
public:
    FakeIde();
    ~FakeIde();
    FakeIde(const FakeIde&) = delete;
    FakeIde& operator=(const FakeIde&) = delete;

    std::vector<std::wstring> logPaths;
    std::map<std::wstring, Strova::Reference<Strova::Object>> files;
    // The open panels, by key; what is set on them stays in their property sets.
    std::vector<std::pair<Strova::Key, Strova::Reference<Strova::Data::Dynamic>>> panels;

    // The debug consoles handed out, and how many still live (a window holds its own).
    std::vector<const Strova::Object*> consoles;
    int liveConsoles = 0;

    static FakeIde* Current();

private:
    Quib::IdeHooks m_saved;
};
} // namespace Testing
