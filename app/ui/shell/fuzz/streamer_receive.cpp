// Reply headers and body bytes through the preview streamer's callbacks, with the sample
// published part-way as the clock would: no write past the sample, every byte reaches the file.
//
// Input: byte 0 picks the header name (bits 0-1) and the status (bit 2: 404); bytes 1-5 are
// the header's value; byte 6 sets the piece size; byte 7 the piece from which the clock steps
// run; the rest is the body.
#include "app/ui/shell/lirrow_streamer.h"
#include "app/ui/shell/tests/fake_audition_target.h"
#include "testing/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
using namespace Strova;
using Tessaline::Lirrow::Streamer;

class StatusClient final : public System::HTTP
{
public:
    explicit StatusClient(u32 status) : m_status(status) {}
    void SetTimeout(u32) override {}
    u32 Request(ArrayViewOfType<const char>, ArrayViewOfType<const Header>, ArrayViewOfType<const u8>, void*,
                HeaderCallback, DataCallback, StopCallback) override
    {
        return 0;
    }
    u32 GetStatus() const override { return m_status; }
    void OnDelete() const override {}

private:
    u32 m_status;
};

constexpr const char* kNames[] = {"Content-Length", "content-length", "", "X-Other"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8 || size > (1u << 20)) return 0;
    Testing::FakeAuditionTarget bar(1);
    Reference<Streamer> streamer(new (*Strova::Detail::kStandardAllocator)
                                     Streamer(bar, "127.0.0.1", "lirrow/00000000/1/2", L"/nowhere/chunk"));
    StatusClient client(data[0] & 4 ? 404 : 200);
    Testing::MemoryFile file;
    Streamer::Context context{*streamer, file, client};

    // At most five digits: the sample stays a few megabytes.
    Streamer::ReceiveHeader(&context, MakeView(kNames[data[0] & 3]),
                            ArrayViewOfType<const char>(reinterpret_cast<const char*>(data + 1), 5));
    const std::size_t piece = (std::size_t(data[6]) + 1) * 16;
    const unsigned publishAt = data[7];
    const std::uint8_t* body = data + 8;
    const std::size_t length = size - 8;
    unsigned pieces = 0;
    for (std::size_t at = 0; at < length; at += piece, ++pieces)
    {
        const std::size_t n = length - at < piece ? length - at : piece;
        const bool more = Streamer::ReceiveData(&context, ArrayViewOfType<const u8>(body + at, u32(n)));
        // Clock steps from that piece on, until the bar was called (the clock then stops).
        for (int step = 0; step < 2 && pieces >= publishAt && bar.calls.empty() && !streamer->HasFailed();
             ++step)
            Streamer::OnClock(&*streamer);
        if (!more) break;
    }
    if (client.GetStatus() != 200 && !file.m_bytes.empty()) std::abort();
    if (client.GetStatus() == 200 && context.written != file.m_bytes.size()) std::abort();
    return 0;
}
