/*
 * Routes the platform's debug output into one process-wide list of lines behind a mutex; each
 * CapturedLog reads and clears that same list, so making a second one empties what the first had
 * gathered.
 */
#include "testing/captured_log.h"

#include "strova/system/base/debug_log.h"

#include <mutex>

namespace Testing
{
namespace
{
std::mutex g_guard;
std::vector<std::string> g_lines;
void Sink(const char* text)
{
    std::lock_guard<std::mutex> lock(g_guard);
    g_lines.emplace_back(text);
}
} // namespace

CapturedLog::CapturedLog()
{
    Clear();
    Strova::System::Detail::SetDebugLogSink(&Sink);
}

CapturedLog::~CapturedLog() { Strova::System::Detail::SetDebugLogSink(nullptr); }

std::vector<std::string> CapturedLog::GetLines() const
{
    std::lock_guard<std::mutex> lock(g_guard);
    return g_lines;
}

void CapturedLog::Clear()
{
    std::lock_guard<std::mutex> lock(g_guard);
    g_lines.clear();
}
} // namespace Testing
