// Web-API replies from the network: every chunk handed out must lie inside the reply.
#include "quib/account.h"
#include "quib/web_client.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArrayViewOfType<const u8> reply(data, static_cast<u32>(size));
    u64 sum = 0;
    velmo::Detail::DeliverReply(
        reply,
        [&sum](Key key, Data::Decoder& chunk)
        {
            // The account's readers: text lists and the token.
            velmo::Detail::ParseMsg(key, chunk, key, [&sum](const velmo::MessageList& list)
                                    {
                                        for (const Array<char>& text : list)
                                            for (char c : text)
                                                sum += static_cast<u8>(c);
                                    });
            while (!chunk.IsAtEnd())
                sum += chunk.Read<u8>();
        },
        FnOfType<void()>(), FnOfType<void()>());
    return sum == 1 ? 1 : 0;
}
