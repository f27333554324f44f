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
// how often it was told to forget its files, and the reload function (the test calls
// `onReload` where the environment would on a file change). The static `Create`, `SetGroup`,
// `ClearFiles` and `SetOnReload` fill an engine's environment table; the last three call the
// client's own operations. `Created` lists every client `Create` made.
class FakeIdeClient final : public Strova::IDE::Client
{
public:
    using View = Strova::ArrayViewOfType<const wchar_t>;

    void SetGroup(const View& group) override;
    const Strova::Array<wchar_t>& GetGroup() const override;
    void SetOnReload(Strova::FnOfType<void()>&& reload) override;
    void ClearFiles() override;
    void RemoveFile(const View& path) override;
    void AddFile(const View& path, const Strova::Object& file) override;
    // The files it holds now, in path order.
    void EnumerateFiles(const FileVisitor& visit) const override;
    const Strova::IDE::ErrorRecord* GetError(const View& path) const override;

    std::vector<std::wstring> added;
    std::map<std::wstring, Strova::Reference<Strova::Object>> files;
    std::wstring group;
    int clears = 0;
    std::function<void()> onReload;

    static Strova::Reference<Strova::IDE::Client> Create(View group);
    static void SetGroup(Strova::IDE::Client& client, View group);
    static void ClearFiles(Strova::IDE::Client& client);
    static void SetOnReload(Strova::IDE::Client& client, std::function<void()> reload);
    static std::vector<Strova::Reference<FakeIdeClient>>& Created();

private:
    mutable Strova::Array<wchar_t> m_group;
};
} // namespace Testing
