#pragma once
// An audition target that records what the preview streamer asks of it, and runs what
// a test wants to check while the bar is called. Header only.
#include "app/ui/shell_hooks.h"
#include "strova/core/function.h"

#include <string>
#include <vector>

namespace Testing
{
class FakeAuditionTarget final : public Tessaline::AuditionTarget
{
public:
    explicit FakeAuditionTarget(Strova::u32 mode = 1) : mode(mode) {}

    Strova::u32 GetMode() const override { return mode; }
    bool StartAudition(const Strova::Array<wchar_t>& path) override { return Record(L"audition ", path); }
    bool Open(const Strova::Array<wchar_t>& path) override { return Record(L"open ", path); }

    Strova::u32 mode;
    // "audition <path>" or "open <path>", in order.
    std::vector<std::wstring> calls;
    // Runs inside each call, e.g. to open the path through the file system as the bar would.
    Strova::FnOfType<void(const Strova::Array<wchar_t>&)> onCall;

private:
    bool Record(const wchar_t* what, const Strova::Array<wchar_t>& path)
    {
        calls.push_back(std::wstring(what) + std::wstring(path.GetData(), path.GetSize()));
        onCall(path);
        return true;
    }
};
} // namespace Testing
