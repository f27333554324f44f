/*
 * Hands a network's results to the host: stereo streams are copied into the host's channel
 * pointers and events are packed into 64-bit MIDI slots. `SetIO` and `OnSetVariable` prepare the
 * channel table and the `silence` buffer, and `OnConnect` picks the block routine. Before a block,
 * the host supplies its event buffer and channel pointers. The routine then copies audio first and
 * converts events through a table indexed by event type.
 */
#include "zove/ext_out.h"

#include "zove/host_channels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zove
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using HostEvent = Strova::System::AudioPlugin::Event;
using EventBuffer = Strova::System::AudioPlugin::EventBuffer;

const Strova::ObjectClass ExtOut::kObjectType(&Module::kObjectType, &Strova::RunTimeTypeIndex<ExtOut>::value,
                                              "Zove::ExtOut", Strova::Key("Zove::ExtOut"));

class ExtOut::Private
{
public:
    using Converter = void (*)(const Event& event, EventBuffer& buffer);

    // A full block keeps its first 64 events: the count never wraps back over them.
    static HostEvent* Next(EventBuffer& buffer)
    {
        if (buffer.count >= kEventSlots) return nullptr;
        return &buffer.events[buffer.count++];
    }

    static u64 Header(const HostEvent& slot, const Event& event)
    {
        // Bit 15 of the slot survives and the other old bits are dropped. The frame offset sits
        // from bit 1 upward, so time 5 adds 10.
        return (slot.bits & 0x8000u) | (u64(event.time) & HostEvent::kMaxOffset) << 1;
    }

    static u64 Message(u8 status, u8 data1, u8 data2, u8 length)
    {
        // Key 60 at velocity 100 with length 3 gives 0x03643C9000000000: length, second data byte,
        // first data byte, status, then 32 bits left for `Header`.
        return u64(status) << 32 | u64(data1) << 40 | u64(data2) << 48 | u64(length) << 56;
    }

    // A value from 0 to 1 as a 7-bit data byte.
    static u8 SevenBits(float value)
    {
        const float scaled = std::trunc(value * 127.0f);
        // Written as a negation so that NaN also yields 0 and never reaches the cast.
        if (!(scaled > 0.0f)) return 0;
        return scaled >= 127.0f ? u8(127) : static_cast<u8>(scaled);
    }

    friend u8 NoteOnVelocity(float value);

    static void ProcessNull(const Event&, EventBuffer&) {}

    static void ProcessTrigger(const Event& event, EventBuffer& buffer)
    {
        HostEvent* slot = Next(buffer);
        if (!slot) return;
        const auto& e = static_cast<const ControlEvent&>(event);
        slot->bits = Header(*slot, e) | Message(0x90, static_cast<u8>(e.number), NoteOnVelocity(e.value), 3);
    }

    static void ProcessRelease(const Event& event, EventBuffer& buffer)
    {
        HostEvent* slot = Next(buffer);
        if (!slot) return;
        const auto& e = static_cast<const ControlEvent&>(event);
        slot->bits = Header(*slot, e) | Message(0x80, static_cast<u8>(e.number), 0, 3);
    }

    static void ProcessController(const Event& event, EventBuffer& buffer)
    {
        const auto& e = static_cast<const ControlEvent&>(event);
        // Tested before `Next`, so a rejected controller uses up no slot.
        if (e.number > 128) return;
        HostEvent* slot = Next(buffer);
        if (!slot) return;
        u64 message;
        if (e.number == 0)
        {
            // Two 7-bit halves around the centre 0x2000, which goes out as 00 40.
            const float clamped = std::fmin(std::fmax(e.value, -1.0f), 1.0f);
            // The minimum matters only at the top: 1.0 gives 16384, one more than 14 bits hold.
            // 0.5 gives 12288, sent as 00 60. `fmax` turns NaN into -1, which gives 0.
            const u32 v = std::min(static_cast<u32>(clamped * 8192.0f + 8192.0f), 16383u);
            message = Message(0xE0, static_cast<u8>(v & 0x7F), static_cast<u8>(v >> 7), 0);
        }
        else if (e.number == 128)
            message = Message(0xD0, SevenBits(e.value), 0, 0);
        else
            message = Message(0xB0, static_cast<u8>(e.number & 0x7F), SevenBits(e.value), 0);
        slot->bits = Header(*slot, e) | message;
    }

    // Indexed by `Event::type`; its size must match the bound tested in `OnProcess`. Types 4 and 5
    // both end a note.
    static constexpr Converter kEventToMidi[8] = {&ProcessNull,    &ProcessNull, &ProcessTrigger,    &ProcessNull,
                                                  &ProcessRelease, &ProcessRelease, &ProcessController, &ProcessNull};

    template <bool kEvents> static void OnProcess(unsigned int frames, Core::Module::TProcessInfo<false>& info)
    {
        ExtOut& m = static_cast<ExtOut&>(*info.module);
        // Input 0 carries events, so input k + 1 feeds channels 2k and 2k + 1: input 2 goes to
        // channels 2 and 3. An odd last channel gets no copy.
        for (u32 k = 0; k + 1 < info.numInputs && 2 * k + 1 < m.outputChannels.GetSize(); ++k)
        {
            const auto& stereo = static_cast<const StereoStream&>(*info.inputs[k + 1]);
            const u32 n = frames < stereo.frames ? frames : stereo.frames;
            float* left = m.outputChannels[2 * k];
            float* right = m.outputChannels[2 * k + 1];
            if (n == 0 || !left || !right) continue;
            std::memcpy(left, stereo.left, n * sizeof(float));
            std::memcpy(right, stereo.right, n * sizeof(float));
        }
        EventBuffer* buffer = m.hostEvents;
        if (!buffer) return;
        buffer->events = m.eventSlots;
        // Cleared even when no event source is connected, so the host doesn't see the previous
        // block's events again.
        buffer->count = 0;
        if constexpr (kEvents)
        {
            const auto& stream = static_cast<const EventStream&>(*info.inputs[0]);
            for (u32 i = 0; i < stream.GetCount(); ++i)
            {
                const Event& event = stream.Get(i);
                // Types the table does not know are not events of this network.
                if (event.type < 8) kEventToMidi[event.type](event, *buffer);
            }
        }
    }
};

// 0.005 truncates to 0 and is raised to 1; zero, negative and NaN values stay 0.
u8 NoteOnVelocity(float value) { return value > 0.0f ? std::max<u8>(ExtOut::Private::SevenBits(value), 1) : 0; }

ExtOut::ExtOut(Core::Network& network) : Module(network, Strova::Key("ExtOut"))
{
    m_class = &kObjectType;
    eventPin = new (*Strova::Detail::kStandardAllocator) PinOf<EventStream>(GetOwnAccess(), true);
    ForceActive(true);
}

ExtOut::~ExtOut() = default;

void ExtOut::SetIO(Core::Access&, u32 channels)
{
    m_channels = channels;
    Detail::SetHostChannels(*this, audioPins, true, channels, outputChannels, silence.GetData());
}

void ExtOut::SetOutputChannel(u32 index, float* samples)
{
    // For a null channel, `silence` is where the block's output is discarded, so it doesn't stay
    // zero.
    if (index < outputChannels.GetSize()) outputChannels[index] = samples ? samples : silence.GetData();
}

void ExtOut::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    if (key != kBufferSize) return;
    silence.SetSize(0);
    silence.SetSize(value.AsUnsigned());
    // Resizing can move `silence`, so the channel table is rebuilt from the remembered count to
    // drop pointers into the old storage.
    SetIO(GetOwnAccess(), m_channels);
}

void ExtOut::OnConnect(Strova::Flags<u8>, TProcessInfo<true>& info)
{
    info.processFunction = eventPin->GetSource() ? &Private::OnProcess<true> : &Private::OnProcess<false>;
}
} // namespace Zove
