#pragma once
#include "strova/system/base/atomic.h"
#include "testing/system_log_lines.h"

#include <string>
#include <utility>
#include <vector>

namespace GlTest
{
// The "System" channel's lines since it was made, with their log types.
class LogLines
{
public:
    LogLines() : m_first(Strova::Debug::Detail::queue->count) {}

    std::vector<std::pair<int, std::string>> Get() const
    {
        std::vector<std::pair<int, std::string>> lines;
        const Strova::u32 end = Strova::System::AtomicLoad(Strova::Debug::Detail::queue->count, Strova::System::kAcquire);
        for (Strova::u32 line = m_first; line != end; ++line)
        {
            Strova::Debug::Detail::Item item;
            if (Strova::Debug::Detail::CopyLine(line, item) && item.key == Strova::Key("System").value)
                lines.emplace_back(item.type, std::string(item.text, item.length));
        }
        return lines;
    }
    // The lines that start with `prefix`.
    std::vector<std::pair<int, std::string>> Starting(const std::string& prefix) const
    {
        std::vector<std::pair<int, std::string>> found;
        for (auto& line : Get())
            if (line.second.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        return found;
    }

private:
    // Keeps the debug library up, as the system's own lines need.
    Testing::SystemLogLines m_library;
    Strova::u32 m_first;
};
} // namespace GlTest
