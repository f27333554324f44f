// Reads outside bytes as a host's transport, block by block (playing, tempo, rate, position, frames):
// the external input following it must tick at most once a frame, in order, inside the block
// (besides the few ticks a drifting host has passed, which sound at once at frame 0); a block
// that goes on from where the last one ended goes on from the last tick, a start or jump begins
// on the first tick at or after the host's position, and a drift of a few ticks while the host
// plays keeps the count.
#include "testing/fuzz_set_up.h"
#include "zove/fuzz/fuzz_library.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Strova::u32;
using Strova::u8;

using ZoveFuzz::Base;
using ZoveFuzz::Sink;

struct Reader
{
    const uint8_t* data;
    size_t size;
    template <class T> bool Read(T& value)
    {
        if (size < sizeof(T)) return false;
        std::memcpy(&value, data, sizeof(T));
        data += sizeof(T);
        size -= sizeof(T);
        return true;
    }
};

constexpr double kTempos[] = {2.0, 0.5, 3.0, 1.2345, 8.0};
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 22050.0};
// Ticks a playing host may drift from the clock's count before a new position is a jump.
constexpr double kDriftTicks = 8.0;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Base>();
    Zove::Detail::g_applicationType = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Strova::Reference<Zove::Network, false> network(new (*Strova::Detail::kStandardAllocator)
                                                        Zove::Network(*Testing::Once<Base>().pool));
    double rate = kRates[0];
    network->SetVariable(Zove::kSampleRate, static_cast<float>(rate));
    network->SetVariable(Zove::kBufferSize, 4096u);
    Strova::Reference<Zove::ExtIn, false> in(new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(*network));
    Strova::Reference<Sink, false> sink(new (*Strova::Detail::kStandardAllocator) Sink(*network));
    in->GetEventPin(0).AddDestination(in->GetOwnAccess(), *sink->input);
    sink->ForceActive(true);
    in->EnableExternalSync(true);
    network->Refresh();

    Reader reader{data, size};
    double host = 0.0;     // beats: what the host says at the next block
    double expected = 0.0; // beats: where the clock expects the host
    double tempo = 2.0;    // beats a second
    bool wasPlaying = false;
    bool known = false; // whether the next tick is known
    bool unsure = false; // whether a position on the window's edge left the clock's expectation unknown
    u32 next = 0;       // the tick the clock sounds next
    u8 op = 0;
    while (reader.Read(op))
    {
        Strova::u16 frames = 0;
        if (!reader.Read(frames)) break;
        frames = static_cast<Strova::u16>(frames % 4096 + 1);
        const bool playing = (op & 1) != 0;
        if (op & 2) tempo = kTempos[(op >> 4) % 5];
        // A host switching its sample rate between blocks.
        if (op & 128)
        {
            rate = kRates[(op >> 4) % 4];
            network->SetVariable(Zove::kSampleRate, static_cast<float>(rate));
        }
        if (op & 4)
        {
            double raw = 0.0;
            if (!reader.Read(raw)) break;
            // Wild positions (NaN, infinite, negative, huge) as a host may send; mostly tame ones.
            host = (op & 8) ? raw : std::fmod(std::fabs(raw), 1e4);
        }
        Strova::System::AudioPlugin::EventBuffer buffer;
        buffer.playing = playing ? 1 : 0;
        buffer.tempo = tempo;
        buffer.position = host;
        in->SetHostEvents(buffer);
        network->Refresh();
        network->Process(frames);

        const auto& out = static_cast<const Zove::EventStream&>(in->GetEventPin(0).GetStream());
        std::vector<Zove::ClockEvent> clocks;
        for (u32 i = 0; i < out.GetCount(); ++i)
            if (out.Get(i).type == Zove::kEventClock) clocks.push_back(out.GetAs<Zove::ClockEvent>(i));
        if (!playing && !clocks.empty()) std::abort();
        if (clocks.size() > frames + kDriftTicks) std::abort();
        for (size_t i = 0; i < clocks.size(); ++i)
        {
            if (clocks[i].time >= frames) std::abort();
            if (i > 0 && (clocks[i].time < clocks[i - 1].time || clocks[i].tick != clocks[i - 1].tick + 1)) std::abort();
        }

        if (playing)
        {
            // A host position that is no number leaves the clock where it expects the host.
            const double position = std::isfinite(host) ? host : expected;
            const double d = expected - position;
            const bool resync = !wasPlaying || !(-1.0 / 384.0 <= d && d < 1.0 / 384.0);
            // Near the edge of the window either answer may come from rounding: learn, check nothing.
            if (!wasPlaying) unsure = false;
            bool edge = wasPlaying && (std::fabs(std::fabs(d) * 384.0 - 1.0) < 1e-6);
            if (unsure && !(std::fabs(d) * 384.0 > 2.0)) edge = true;
            else unsure = false;
            if (edge) unsure = true;
            if (resync)
            {
                expected = position;
                const bool knew = known;
                known = false;
                const double t = 384.0 * position;
                // Before beat 0 (a count-in) the first tick is tick 0, where beat 0 falls.
                const double first =
                    std::fmax(0.0, std::fabs(t - std::nearbyint(t)) < 1e-6 ? std::nearbyint(t) : std::ceil(t));
                const double samplesPerTick = rate / (384.0 * tempo);
                // While the host plays, a clock a few ticks off goes on with its count; one whose
                // count is not known here may have done either.
                const bool drift = wasPlaying && knew && first != next && std::fabs(first - next) <= kDriftTicks;
                const bool checked = !edge && !clocks.empty() && (!wasPlaying || knew);
                if (checked && drift && clocks[0].tick != next) std::abort();
                if (checked && !drift && position < 1e6 &&
                    (clocks[0].tick != static_cast<u32>(first) ||
                     std::fabs(clocks[0].time - (first - t) * samplesPerTick) > 1.0))
                    std::abort();
                // Waiting for a host that fell behind, the clock's next tick stays the one known.
                if (drift) known = true;
            }
            else if (!edge && known && !clocks.empty() && clocks[0].tick != next)
                std::abort();
            if (edge) known = false;
            if (!clocks.empty())
            {
                next = clocks.back().tick + 1;
                known = true;
            }
            expected += frames * tempo / rate;
        }
        wasPlaying = playing;
        if (std::isfinite(host)) host += frames * tempo / rate;
    }
    return 0;
}
