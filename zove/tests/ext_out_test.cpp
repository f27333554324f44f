/*
 * Runs a Zove::ExtOut node in a small network and checks what the host receives: audio copied to
 * its channels and control events turned into packed MIDI. The tests set up an OutRig, then call
 * Run to compile graph changes, attach the host event buffer and process one block. The host
 * buffer ends up pointing at ExtOut's own slots, with a count that says how many are valid.
 */
#include "module_support.h"
#include "support.h"
#include "zove/ext_out.h"

#include <gtest/gtest.h>

using namespace ZoveTest;
using Strova::u32;
using Strova::u8;
using HostEvent = Strova::System::AudioPlugin::Event;

namespace
{
// An external output fed by a source whose event stream the test fills.
struct OutRig
{
    explicit OutRig(bool connect = true)
    {
        Zove::Network& network = *patch.network;
        network.SetVariable(Zove::kBufferSize, 64u);
        out = new (*Strova::Detail::kStandardAllocator) Zove::ExtOut(network);
        source = MakeNode(network);
        Zove::Core::Pin& events = source->AddOutput(false);
        if (connect) events.AddDestination(source->GetOwnAccess(), out->GetEventPin());
        network.Refresh();
        // A connected output gets its stream when the network compiles.
        stream = static_cast<Zove::EventStream*>(&events.GetStream());
    }
    void Run(u32 frames = 64)
    {
        // Tests change pins and connections after the constructor has compiled the network, so it
        // is compiled again here. The host buffer must be attached before Process fills it.
        patch.network->Refresh();
        out->SetHostEvents(host);
        patch.network->Process(frames);
    }
    std::vector<Strova::u64> Sent() const
    {
        std::vector<Strova::u64> bits;
        for (u32 i = 0; i < host.count; ++i)
            bits.push_back(host.events[i].bits);
        return bits;
    }

    // Declared first so that it is destroyed last, after the references to its nodes.
    Patch patch;
    Strova::Reference<Zove::ExtOut, false> out;
    Strova::Reference<Node, false> source;
    Zove::EventStream* stream = nullptr;
    Strova::System::AudioPlugin::EventBuffer host;
};

// Packs an expected event: length is ORed into bits 56 to 63 of what Midi builds. A length of 3
// adds 0x03 as the top byte, while 0 leaves the bits unchanged.
Strova::u64 Message(u32 time, u8 status, u8 d1, u8 d2, u8 length)
{
    return HostEvent::Midi(time, 0, status, d1, d2).bits | Strova::u64(length) << 56;
}
} // namespace

TEST(ExtOut, AnUnconnectedInputStillHandsTheHostItsSlots)
{
    OutRig rig(false);
    rig.out->SetIO(rig.out->GetOwnAccess(), 3);
    EXPECT_EQ(rig.out->GetNumAudioPin(), 1u);
    EXPECT_EQ(rig.out->outputChannels.GetSize(), 2u);
    // A stale count, so the 0 expected below has to come from ExtOut resetting it.
    rig.host.count = 5;
    rig.Run();
    EXPECT_EQ(rig.host.events, rig.out->eventSlots);
    EXPECT_EQ(rig.host.count, 0u);
}

TEST(ExtOut, CopiesItsStereoInputsToTheHostChannels)
{
    OutRig rig;
    rig.out->SetIO(rig.out->GetOwnAccess(), 2);
    rig.source->AddOutput().AddDestination(rig.source->GetOwnAccess(), rig.out->GetAudioPin(0));
    float left[64] = {}, right[64] = {};
    rig.out->SetOutputChannel(0, left);
    rig.out->SetOutputChannel(1, right);
    // Half a buffer: frame 31 is the last one written and frame 32 must keep its 0.
    rig.Run(32);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(right[31], 0.5f);
    EXPECT_EQ(right[32], 0.0f);
}

TEST(ExtOut, EventsBecomeMidiBytes)
{
    OutRig rig;
    // Values are scaled by 127 and truncated: 0.5 gives 63.5 and goes out as 63. For controllers
    // the fourth field picks the message: 0 is the bend, 7 a control change, 128 channel pressure
    // with its value in the first data byte.
    struct Case
    {
        Zove::ControlEvent event;
        Strova::u64 bits;
        bool sent;
    } cases[] = {
        {{Zove::kEventNoteOn, 100, 0x8001, 60, 1.0f}, Message(100, 0x90, 60, 127, 3), true},
        {{Zove::kEventNoteOn, 0, 0x8001, 60, 0.5f}, Message(0, 0x90, 60, 63, 3), true},
        // Velocities past 1 stay a 7-bit data byte.
        {{Zove::kEventNoteOn, 0, 0x8001, 60, 2.0f}, Message(0, 0x90, 60, 127, 3), true},
        // A note-on of velocity 0 would be read as a note-off: the softest note goes out as 1.
        {{Zove::kEventNoteOn, 0, 0x8001, 60, 0.004f}, Message(0, 0x90, 60, 1, 3), true},
        {{Zove::kEventNoteOn, 0, 0x8001, 60, 0.0f}, Message(0, 0x90, 60, 0, 3), true},
        {{Zove::kEventNoteOff, 1, 0x8001, 60, 0.3f}, Message(1, 0x80, 60, 0, 3), true},
        {{Zove::kEventChoke, 2, 0x8001, 61, 0.0f}, Message(2, 0x80, 61, 0, 3), true},
        // The bend centre goes out as 00 40, the extremes as 00 00 and 7F 7F.
        {{Zove::kEventController, 3, 0, 0, 0.0f}, Message(3, 0xE0, 0x00, 0x40, 0), true},
        {{Zove::kEventController, 3, 0, 0, -1.0f}, Message(3, 0xE0, 0x00, 0x00, 0), true},
        {{Zove::kEventController, 3, 0, 0, 1.0f}, Message(3, 0xE0, 0x7F, 0x7F, 0), true},
        {{Zove::kEventController, 4, 0, 7, 1.0f}, Message(4, 0xB0, 7, 127, 0), true},
        {{Zove::kEventController, 5, 0, 128, 0.5f}, Message(5, 0xD0, 63, 0, 0), true},
        {{Zove::kEventNoteAftertouch, 6, 0x8001, 60, 1.0f}, 0, false},
        {{Zove::kEventProgramChange, 6, 0, 3, 0.0f}, 0, false},
        {{8, 6, 0, 3, 0.0f}, 0, false},
        {{200, 6, 0, 3, 0.0f}, 0, false},
    };
    for (const Case& c : cases)
    {
        rig.stream->OnClear();
        rig.stream->Insert(c.event);
        // The clock event rides along in every case and must add nothing to the host's events.
        rig.stream->Insert(Zove::ClockEvent(0, 2.0f, 1));
        rig.Run();
        if (c.sent)
            EXPECT_EQ(rig.Sent(), std::vector<Strova::u64>{c.bits}) << std::hex << c.bits;
        else
            EXPECT_TRUE(rig.Sent().empty()) << int(c.event.type);
    }
}

TEST(ExtOut, AFullBlockKeepsItsFirstSixtyFourEvents)
{
    OutRig rig;
    rig.stream->OnClear();
    // Offsets run from 0 to 69, inside the 128 frames, so it is the slot limit that drops the last
    // six.
    for (u32 i = 0; i < 70; ++i)
        rig.stream->Insert(Zove::ControlEvent(Zove::kEventNoteOn, static_cast<Strova::u16>(i), 0x8001, static_cast<Strova::u16>(i), 1.0f));
    rig.Run(128);
    ASSERT_EQ(rig.host.count, Zove::ExtOut::kEventSlots);
    EXPECT_EQ(rig.host.events[0].GetOffset(), 0u);
    EXPECT_EQ(rig.host.events[63].GetOffset(), 63u);
}
