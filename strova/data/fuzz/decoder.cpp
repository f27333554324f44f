// Reads a stream of tagged values of every form from outside bytes. Each tag picks the form
// of the next value. What was read is written again and read back twice: the decoder must
// never read outside the input, and a stream it wrote must read back to the same bytes.
// The forms of the engine's and the product's own types have targets in those folders.
#include "strova/data/codec.h"
#include "strova/data/history.h"

#include "strova/glx/point.h"
#include "testing/codec_round_trip.h"

using namespace Strova;
using Testing::PassValue;

namespace
{
class Log : public Data::History
{
public:
    void OnUndo(Data::Decoder&) override {}
    void OnRedo(Data::Decoder&) override {}
};

const Testing::CodecForm kForms[] = {
    PassValue<u32>,
    PassValue<bool>,
    PassValue<Array<char>>,
    PassValue<Array<wchar_t>>,
    PassValue<Data::Legacy<Array<char>>>,
    PassValue<Data::Legacy<Array<wchar_t>>>,
    PassValue<Array<u16>>,
    PassValue<Array<Key>>,
    PassValue<Array<Array<wchar_t>>>,
    PassValue<Array<Tuple<Key, Array<u8>>>>,
    PassValue<Sequence<Key, bool>>,
    PassValue<Sequence<u32, Array<char>>>,
    PassValue<Sequence<Data::Legacy<Array<wchar_t>>, Array<u8>>>,
    PassValue<Sequence<u64, ArrayViewOfType<const u8>>>,
    PassValue<Sequence<Array<wchar_t>>>,
    PassValue<RAZ::Point>,
    PassValue<Tuple<Array<char>, Array<char>, bool, bool>>,
    PassValue<Reference<ObjectOf<Array<u8>>>>,
    PassValue<Log>,
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    return Testing::RoundTripForms(kForms, data, size);
}
