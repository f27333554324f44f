// Reads outside bytes as a host's notes, block by block, with changes of sample rate between
// blocks: the external input's note events must follow a model of the held keys. A second
// note-on of a held key is dropped, a release names the note that key started, all-notes-off
// releases its channel's notes, and the first block after a change of rate releases every held
// note before its own events.
// A block is a byte (bit 7: a rate first, of the four below by bits 5 and 6; bits 0 to 4: its
// number of events), then per event a byte (bits 0 and 1 the channel, 2 and 3 note-on, note-on,
// note-off or all-notes-off, 6 and 7 the frames since the event before), the note and the velocity.
#include "testing/fuzz_set_up.h"
#include "zove/fuzz/fuzz_library.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using HostEvent = Strova::System::AudioPlugin::Event;

using ZoveFuzz::Sink;

constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};

// What the model expects: a note-on of a key (its id learned when it comes) or a release of one.
struct Expected
{
    bool on;
    u16 note, time;
    u32 key;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<ZoveFuzz::Base>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Strova::Reference<Zove::Network, false> network(new (*Strova::Detail::kStandardAllocator)
                                                        Zove::Network(*Testing::Once<ZoveFuzz::Base>().pool));
    network->SetVariable(Zove::kSampleRate, kRates[0]);
    network->SetVariable(Zove::kBufferSize, 512u);
    Strova::Reference<Zove::ExtIn, false> in(new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(*network));
    Strova::Reference<Sink, false> sink(new (*Strova::Detail::kStandardAllocator) Sink(*network));
    in->GetEventPin(0).AddDestination(in->GetOwnAccess(), *sink->input);
    sink->ForceActive(true);
    network->Refresh();

    // The model's held keys (channel << 8 | note), and the id each one's note-on carried.
    std::set<u32> held;
    std::map<u32, u16> ids;
    float rate = kRates[0];
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : u8(0); };
    while (at < size)
    {
        const u8 op = byte();
        std::vector<Expected> expected;
        if (op & 0x80)
        {
            const float next = kRates[(op >> 5) & 3];
            network->SetVariable(Zove::kSampleRate, next);
            if (next != rate)
                for (auto it = held.rbegin(); it != held.rend(); ++it)
                    expected.push_back({false, u16(*it & 0xFF), 0, *it});
            if (next != rate) held.clear();
            rate = next;
        }
        const u32 count = op & 0x1F;
        std::vector<HostEvent> events;
        u16 time = 0;
        for (u32 i = 0; i < count && at < size; ++i)
        {
            const u8 kind = byte(), note = byte() & 0x7F, velocity = byte() & 0x7F;
            time = u16(time + (kind >> 6));
            const u8 channel = kind & 3;
            const u32 key = u32(channel) << 8 | note;
            u8 status = 0, d1 = note, d2 = velocity;
            switch ((kind >> 2) & 3)
            {
            case 0:
            case 1:
                status = u8(0x90 | channel);
                if (velocity != 0 && !held.count(key))
                {
                    expected.push_back({true, note, time, key});
                    held.insert(key);
                }
                else if (velocity == 0 && held.count(key))
                {
                    expected.push_back({false, note, time, key});
                    held.erase(key);
                }
                break;
            case 2:
                status = u8(0x80 | channel);
                if (held.count(key)) expected.push_back({false, note, time, key});
                held.erase(key);
                break;
            default:
                status = u8(0xB0 | channel);
                d1 = 123;
                for (auto it = held.rbegin(); it != held.rend();)
                {
                    if ((*it >> 8) != channel)
                    {
                        ++it;
                        continue;
                    }
                    expected.push_back({false, u16(*it & 0xFF), time, *it});
                    it = std::make_reverse_iterator(held.erase(std::next(it).base()));
                }
                break;
            }
            events.push_back(HostEvent::Midi(time, 0, status, d1, d2));
        }
        Strova::System::AudioPlugin::EventBuffer buffer;
        buffer.events = events.data();
        buffer.count = u32(events.size());
        in->SetHostEvents(buffer);
        network->Refresh();
        network->Process(512);

        const auto& out = static_cast<const Zove::EventStream&>(in->GetEventPin(0).GetStream());
        std::vector<Zove::ControlEvent> notes;
        for (u32 i = 0; i < out.GetCount(); ++i)
        {
            const u8 type = out.Get(i).type;
            if (type == Zove::kEventNoteOn || type == Zove::kEventNoteOff)
                notes.push_back(out.GetAs<Zove::ControlEvent>(i));
        }
        if (notes.size() != expected.size()) std::abort();
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const Zove::ControlEvent& e = notes[i];
            const Expected& x = expected[i];
            if ((e.type == Zove::kEventNoteOn) != x.on || e.number != x.note || e.time != x.time) std::abort();
            if (x.on)
            {
                for (const auto& [key, id] : ids)
                    if (id == e.noteId) std::abort();
                ids[x.key] = e.noteId;
            }
            else
            {
                const auto found = ids.find(x.key);
                if (found == ids.end() || found->second != e.noteId) std::abort();
                ids.erase(found);
            }
        }
        buffer.count = 0;
        in->SetHostEvents(buffer);
    }
    return 0;
}
