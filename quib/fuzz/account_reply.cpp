// Web-API replies to the account's requests: whatever comes back, each ends in the caller's
// success or failure, never in neither, and no message lies outside the reply.
#include "quib/account.h"
#include "quib/web_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArrayViewOfType<const u8> reply(data, static_cast<u32>(size));
    u32 answers = 0;
    u64 sum = 0;
    auto messages = [&](const velmo::MessageList& list)
    {
        ++answers;
        for (const Array<char>& text : list)
            for (char c : text)
                sum += static_cast<u8>(c);
    };
    for (bool account : {false, true})
    {
        answers = 0;
        const velmo::Detail::ReplyHandlers handlers =
            account ? velmo::Detail::CreateAccountHandlers(messages, messages)
                    : velmo::Detail::LoginHandlers([&] { ++answers; }, messages);
        velmo::Detail::DeliverReply(reply, handlers.onResponse, handlers.onComplete, handlers.onFail);
        if (answers == 0) std::abort();
    }
    return sum == 1 ? 1 : 0;
}
