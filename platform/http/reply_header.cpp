/*
 * Turns header lines into a status and a list of fields, one Feed call per line. A status line
 * throws away what came before, field lines then append, and a blank line ends the reply once the
 * status is 200 or more. After that, lines are ignored until another status line arrives.
 */
#include "platform/http/reply_header.h"

namespace Platform::Http::Detail
{
namespace
{
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "HTTP/1.1 206 Partial Content" gives 206; anything malformed gives 0.
unsigned ParseStatus(std::string_view line)
{
    std::size_t space = line.find(' ');
    // Three characters must follow the space, which keeps the loop below inside the line.
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    unsigned code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i)
    {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + static_cast<unsigned>(line[i] - '0');
    }
    // Refuses a longer number: in "2000" a '0' stands where the space belongs.
    if (line.size() > space + 4 && line[space + 4] != ' ') return 0;
    return code >= 100 ? code : 0;
}
} // namespace

void ReplyHeader::Feed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);

    if (line.starts_with("HTTP/"))
    {
        m_fields.clear();
        m_status = ParseStatus(line);
        m_complete = false;
        return;
    }
    if (m_complete) return;
    if (line.empty())
    {
        // A blank line after status 100, or after a malformed one stored as 0, leaves the reply
        // open.
        m_complete = m_status >= 200;
        return;
    }
    if (line.front() == ' ' || line.front() == '\t')
    {
        // A folded continuation of the previous field.
        if (!m_fields.empty())
        {
            m_fields.back().value += ' ';
            m_fields.back().value += Trim(line);
        }
        return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    m_fields.push_back({std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))});
}
} // namespace Platform::Http::Detail
