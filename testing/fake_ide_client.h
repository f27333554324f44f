#pragma once
#include "strova/core/reference.h"
#include "strova/vm/compiler/ide_client.h"

#include <map>
#include <string>
#include <vector>

namespace Testing
{
// A development-environment client that records what a compile hands it: every path in the
// order it was added, and the file object each path holds now.
class FakeIdeClient final : public Strova::IDE::Client
{
public:
    void AddFile(Strova::ArrayViewOfType<const wchar_t> path, Strova::Object& file) override;
    Strova::Reference<Strova::Object> GetError(Strova::ArrayViewOfType<const wchar_t> path) override;

    std::vector<std::wstring> added;
    std::map<std::wstring, Strova::Reference<Strova::Object>> files;
};
} // namespace Testing
