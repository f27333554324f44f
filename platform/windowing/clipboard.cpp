/*
 * Routes reading and replacing the process-wide clipboard through one shared BackendChoice, built
 * on first use.
 */
#include "platform/windowing/clipboard.h"

#include "platform/runloop/backend_choice.h"

namespace Platform::Windowing
{
std::unique_ptr<Clipboard> CreateX11Clipboard(Runloop::XConnection& x);

namespace
{
std::unique_ptr<Clipboard> CreateMemoryClipboard() { return std::make_unique<MemoryClipboard>(); }

Runloop::BackendChoice<Clipboard>& GetChoice()
{
    // Never deleted, so code that runs during static destruction can still use the clipboard.
    static auto* choice = new Runloop::BackendChoice<Clipboard>(CreateX11Clipboard, CreateMemoryClipboard);
    return *choice;
}
} // namespace

Clipboard& GetClipboard() { return GetChoice().Get(); }

void SetClipboard(Clipboard* clipboard) { GetChoice().Install(clipboard); }
} // namespace Platform::Windowing
