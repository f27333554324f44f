#pragma once
#include "strova/system/base/atomic.h"
#include "strova/core/debug.h"
#include "strova/system/files/file.h"

#include <string>
#include <vector>

namespace Testing
{
// Keeps the debug library up (ring only) and reads back what the "System" channel wrote
// since it was made.
class SystemLogLines
{
public:
    SystemLogLines()
        : m_library(
              &Strova::Debug::Enable(Strova::Detail::gNullObject, Strova::System::Detail::GetNullFile())),
          m_first(Strova::Debug::Detail::queue->count)
    {
    }

    std::vector<std::string> Get() const
    {
        std::vector<std::string> lines;
        const Strova::u32 end = Strova::System::AtomicLoad(Strova::Debug::Detail::queue->count, Strova::System::kAcquire);
        for (Strova::u32 line = m_first; line != end; ++line)
        {
            Strova::Debug::Detail::Item item;
            if (Strova::Debug::Detail::CopyLine(line, item) && item.key == Strova::Key("System").value)
                lines.emplace_back(item.text, item.length);
        }
        return lines;
    }

private:
    Strova::Reference<Strova::Debug::Library> m_library;
    Strova::u32 m_first;
};
} // namespace Testing
