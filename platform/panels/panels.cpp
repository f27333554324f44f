#include "platform/panels/panels.h"

#include <atomic>
#include <cstdlib>

namespace Platform::Panels
{
namespace
{
std::atomic<Backend*> g_installed{nullptr};

bool HasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}
} // namespace

Backend& GetBackend()
{
    if (Backend* installed = g_installed.load()) return *installed;
    static Headless headless;
    static Desktop desktop;
    static Backend* const chosen = HasDisplay() ? static_cast<Backend*>(&desktop) : &headless;
    return *chosen;
}

void SetBackend(Backend* backend) { g_installed.store(backend); }

Answer Fake::Run(const Request& request)
{
    requests.push_back(request);
    if (answers.empty()) return {};
    Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

bool Fake::Open(const std::string& target, bool isWebAddress)
{
    opened.emplace_back(target, isWebAddress);
    return openResult;
}
} // namespace Platform::Panels
