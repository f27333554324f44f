// Reply header lines as a peer may send them, one per input line.
#include "platform/http/reply_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Splits the input after each line feed and checks the parser's end state: a complete reply has a
// status from 200 to 999, an incomplete one reports 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Platform::Http::Detail::ReplyHeader reply;
    while (!input.empty())
    {
        std::size_t end = input.find('\n');
        // At least one byte is taken each time, so the loop ends even without a final line feed.
        std::size_t take = end == std::string_view::npos ? input.size() : end + 1;
        reply.Feed(input.substr(0, take));
        input.remove_prefix(take);
    }
    unsigned status = reply.GetStatus();
    if (reply.IsComplete() ? (status < 200 || status > 999) : status != 0) std::abort();
    return 0;
}
