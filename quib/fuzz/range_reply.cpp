// A ranged GET's reply fields and body as a peer may send them: the first eight bytes are the
// offset and length asked for, then "name:value" lines up to an empty line, then the body.
// The progress is read from the fields, and every body byte lands in the stream.
#include "platform/http/fake.h"
#include "quib/web_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    u32 offset, length;
    std::memcpy(&offset, data, 4);
    std::memcpy(&length, data + 4, 4);
    std::string_view input(reinterpret_cast<const char*>(data + 8), size - 8);
    Platform::Http::Fake::Reply reply;
    reply.status = 206;
    while (!input.empty())
    {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        reply.headers.push_back({std::string(line.substr(0, colon)),
                                 colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1))});
    }
    const std::string body(input);
    if (!body.empty()) reply.chunks.push_back(body);
    Platform::Http::Fake fake;
    fake.Queue(reply);
    Platform::Http::SetBackend(&fake);
    {
        velmo::Detail::Http http(true, "host.test", "file.bin");
        Reference<File::ByteArray> bytes(new (*Strova::Detail::kStandardAllocator) File::ByteArray());
        File::OutStream out = File::WriteMemory(*bytes);
        velmo::Detail::RunFlag run;
        velmo::Detail::Progress progress;
        http.Get(out, offset, length, progress, run);
        if (bytes->GetValue().GetSize() != body.size()) std::abort();
    }
    Platform::Http::SetBackend(nullptr);
    return 0;
}
