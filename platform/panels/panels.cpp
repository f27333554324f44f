/*
 * Decides which backend answers dialogs, and implements the fake one. GetBackend prefers an
 * installed pointer, which stays the caller's and must outlive its use, and otherwise follows the
 * selected choice. The fake records each call before it looks for a queued answer.
 */
#include "platform/panels/panels.h"

#include <atomic>

namespace Platform::Panels
{
namespace
{
std::atomic<Backend*> g_installed{nullptr};
std::atomic<Choice> g_selected{Choice::kHeadless};
} // namespace

void SelectBackend(Choice choice) { g_selected.store(choice); }

Choice GetSelectedBackend() { return g_selected.load(); }

Backend& GetBackend()
{
    if (Backend* installed = g_installed.load()) return *installed;
    // Built on first need and kept until exit, so returned references stay valid.
    static Headless headless;
    static Desktop desktop;
    return g_selected.load() == Choice::kDesktop ? static_cast<Backend&>(desktop) : headless;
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

int Fake::Show(const Message& message)
{
    messages.push_back(message);
    // Two buttons give 1, one gives 0, none gives -1.
    if (choices.empty()) return static_cast<int>(message.buttons.size()) - 1;
    int choice = choices.front();
    choices.pop_front();
    return choice;
}

bool Fake::Open(const std::string& target, bool isWebAddress)
{
    opened.emplace_back(target, isWebAddress);
    return openResult;
}
} // namespace Platform::Panels
