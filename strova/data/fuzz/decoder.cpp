// Reads a stream of tagged values of every form from outside bytes. Each tag picks the form
// of the next value. What was read is written again and read back twice: the decoder must
// never read outside the input, and a stream it wrote must read back to the same bytes.
#include "strova/data/codec.h"
#include "strova/data/history.h"

#include "app/file_browser.h"
#include "engine/event_player.h"
#include "strova/glx/point.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;

namespace
{
class Log : public Data::History
{
public:
    void OnUndo(Data::Decoder&) override {}
    void OnRedo(Data::Decoder&) override {}
};

template <class T> void Pass(Data::Decoder& decoder, Data::Encoder& encoder)
{
    T value{};
    Data::Decode(decoder, value);
    if (!decoder.HasFailed()) Data::Encode(encoder, value);
}

using Forms = void (*)(Data::Decoder&, Data::Encoder&);
const Forms kForms[] = {
    Pass<u32>,
    Pass<bool>,
    Pass<Array<char>>,
    Pass<Array<wchar_t>>,
    Pass<Data::Legacy<Array<char>>>,
    Pass<Data::Legacy<Array<wchar_t>>>,
    Pass<Array<u16>>,
    Pass<Array<Key>>,
    Pass<Array<Array<wchar_t>>>,
    Pass<Array<Tessaline::FileBrowser::DirState>>,
    Pass<Array<Tuple<Key, Array<u8>>>>,
    Pass<Sequence<Key, bool>>,
    Pass<Sequence<u32, Array<char>>>,
    Pass<Sequence<Data::Legacy<Array<wchar_t>>, Array<u8>>>,
    Pass<Sequence<u64, ArrayViewOfType<const u8>>>,
    Pass<Sequence<Array<wchar_t>>>,
    Pass<Sequence<u32, Tessaline::Engine::EventPlayer::Event>>,
    Pass<RAZ::Point>,
    Pass<Tuple<Array<char>, Array<char>, bool, bool>>,
    Pass<Reference<ObjectOf<Array<u8>>>>,
    Pass<Log>,
};
constexpr u8 kFormCount = sizeof(kForms) / sizeof(kForms[0]);

// Returns false when the decoder failed.
bool Run(ArrayViewOfType<const u8> input, Array<u8>& output)
{
    Data::Decoder decoder(input);
    Data::Encoder encoder(output);
    while (!decoder.IsAtEnd() && !decoder.HasFailed())
    {
        u8 tag = static_cast<u8>(decoder.Read<u8>() % kFormCount);
        u32 before = output.GetSize();
        encoder.Append(tag);
        kForms[tag](decoder, encoder);
        if (decoder.HasFailed()) output.SetSize(before);
    }
    return !decoder.HasFailed();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    Array<u8> first, second, third;
    Run(ArrayViewOfType<const u8>(data, static_cast<u32>(size)), first);
    // Equal keys come back in reverse order, so two more passes restore the first.
    if (!Run(first, second) || !Run(second, third)) std::abort();
    if (third.GetSize() != first.GetSize() ||
        (first.GetSize() && std::memcmp(third.GetData(), first.GetData(), first.GetSize()) != 0))
        std::abort();
    return 0;
}
