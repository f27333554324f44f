#pragma once
#include "strova/core/debug.h"

#include <string>
#include <vector>

namespace Testing
{
// Collects the lines written to one debug channel while it exists, then gives the channel its
// routine back. One at a time per process.
class CapturedChannel
{
public:
    explicit CapturedChannel(Strova::Debug::Namespace& channel) : m_channel(channel), m_previous(channel.output)
    {
        Lines().clear();
        m_channel.Bind(&Capture);
    }
    ~CapturedChannel() { m_channel.Bind(m_previous); }
    CapturedChannel(const CapturedChannel&) = delete;
    CapturedChannel& operator=(const CapturedChannel&) = delete;

    const std::vector<std::string>& Get() const { return Lines(); }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Capture(Strova::Key, Strova::Debug::LogType, const Strova::ArrayViewOfType<const char>& text)
    {
        Lines().emplace_back(text.data, text.size);
    }

    Strova::Debug::Namespace& m_channel;
    Strova::Debug::OutputRoutine m_previous;
};
} // namespace Testing
