#pragma once
#include "strova/core/reference.h"
#include "strova/vm/compiler/ide_client.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Testing
{
// A development-environment client that records what a compile hands it: every path in the
// order it was added, and the file object each path holds now; also the group it was given,
// how often it was told to forget its files, and the reload callback (the test calls
// `onReload` where the environment would on a file change). `Create`, `SetGroup`,
// `ClearFiles` and `SetOnReload` are the environment's calls; `Created` lists every client
// `Create` made.
class FakeIdeClient final : public Strova::IDE::Client
{
public:
    void AddFile(Strova::ArrayViewOfType<const wchar_t> path, Strova::Object& file) override;
    Strova::Reference<Strova::Object> GetError(Strova::ArrayViewOfType<const wchar_t> path) override;
    // The files it holds now, in path order.
    void EnumerateFiles(const FileVisitor& visit) const override;

    std::vector<std::wstring> added;
    std::map<std::wstring, Strova::Reference<Strova::Object>> files;
    std::wstring group;
    int clears = 0;
    std::function<void()> onReload;

    static Strova::Reference<Strova::IDE::Client> Create(Strova::ArrayViewOfType<const wchar_t> group);
    static void SetGroup(Strova::IDE::Client& client, Strova::ArrayViewOfType<const wchar_t> group);
    static void ClearFiles(Strova::IDE::Client& client);
    static void SetOnReload(Strova::IDE::Client& client, std::function<void()> reload);
    static std::vector<Strova::Reference<FakeIdeClient>>& Created();
};
} // namespace Testing
