// The codec's round trip over the event player's stored events (a sequence keyed by time):
// read from outside bytes, written again and read back twice to the same bytes.
#include "engine/players/event_player.h"
#include "testing/codec_round_trip.h"

namespace
{
const Testing::CodecForm kForms[] = {
    Testing::PassValue<Strova::Sequence<Strova::u32, Tessaline::Engine::EventPlayer::Event>>,
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    return Testing::RoundTripForms(kForms, data, size);
}
