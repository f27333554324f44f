#pragma once
// The footer's audition bar as the file browser sees it: a mode the test sets and every call
// written down as "open <path>" or "audition <path>". Installed in place of the real bar while
// it lives, for the browser's tests of its own side.
#include "app/ui/shell_hooks.h"

#include <string>
#include <vector>

namespace ShellTest
{
class FakeAuditionBar final : public Tessaline::iAuditionBar
{
public:
    Strova::u32 GetMode() const override { return mode; }
    bool Open(const Strova::Array<wchar_t>& path) override { return Log("open ", path); }
    bool StartAudition(const Strova::Array<wchar_t>& path) override { return Log("audition ", path); }

    Strova::u32 mode = 0;
    std::vector<std::string> calls;

private:
    bool Log(const char* what, const Strova::Array<wchar_t>& path)
    {
        std::string line(what);
        for (wchar_t c : path)
            line.push_back(static_cast<char>(c));
        calls.push_back(line);
        return true;
    }
};

// Makes the bar every new browser gets and keeps the last one for the test.
struct FakeAuditionBars
{
    FakeAuditionBars() : previous(Tessaline::g_createauditionbar)
    {
        st_current = this;
        Tessaline::g_createauditionbar =
            [](Tessaline::Instance&, Tessaline::HintFile&) -> Strova::Reference<Tessaline::iAuditionBar>
        {
            Strova::Reference<FakeAuditionBar> bar(new (*Strova::Detail::kStandardAllocator) FakeAuditionBar());
            st_current->last = bar.Get();
            return Strova::Reference<Tessaline::iAuditionBar>(bar.Get());
        };
    }
    ~FakeAuditionBars()
    {
        Tessaline::g_createauditionbar = previous;
        st_current = nullptr;
    }
    FakeAuditionBar* last = nullptr;
    Tessaline::CreateAuditionBarFunction previous;
    static inline FakeAuditionBars* st_current = nullptr;
};
} // namespace ShellTest
