// The codec's round trip over the file browser's stored folder states: read from outside
// bytes, written again and read back twice to the same bytes.
#include "app/file_browser.h"
#include "testing/codec_round_trip.h"

namespace
{
const Testing::CodecForm kForms[] = {
    Testing::PassValue<Strova::Array<Tessaline::BrowserDirState>>,
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    return Testing::RoundTripForms(kForms, data, size);
}
