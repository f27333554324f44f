#pragma once
#include "platform/http/http.h"

#include <string_view>
#include <vector>

namespace Platform::Http::Detail
{
// Collects a reply's status and header fields from its header lines, fed one at a time
// as they arrive (line ends included or not). An interim 1xx reply is dropped when the
// next status line starts.
class ReplyHeader
{
public:
    void Feed(std::string_view line);

    // The blank line after a final (200 or above) status line has been seen.
    bool IsComplete() const { return m_complete; }
    unsigned GetStatus() const { return m_complete ? m_status : 0; }
    const std::vector<Header>& GetFields() const { return m_fields; }

private:
    std::vector<Header> m_fields;
    unsigned m_status = 0;
    bool m_complete = false;
};
} // namespace Platform::Http::Detail
