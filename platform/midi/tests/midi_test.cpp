/*
 * Checks the byte layout of packet lists, takes the fake through a client's life from creation to
 * disposal, and asks the ALSA sequencer what it lists. Walk turns a packet list into plain byte
 * vectors, which the first two tests compare. The fake's read procedure runs Walk too, so the
 * delivery test relies on the layout that the first test pins down.
 */
#include "platform/midi/alsa_sequencer.h"
#include "platform/midi/fake.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Platform::Midi
{
namespace
{
// Steps with NextPacket because a packet takes only 10 bytes plus its data, while indexing
// packet[i] would step by the full 266.
std::vector<std::vector<std::uint8_t>> Walk(const PacketList* list)
{
    std::vector<std::vector<std::uint8_t>> packets;
    const Packet* packet = &list->packet[0];
    for (std::uint32_t i = 0; i < list->numPackets; ++i, packet = NextPacket(packet))
        packets.emplace_back(packet->data, packet->data + packet->length);
    return packets;
}
} // namespace

TEST(PacketListBuilder, PacketsFollowEachOtherAndLongDataIsSplit)
{
    PacketListBuilder builder;
    EXPECT_EQ(builder.GetCount(), 0u);
    builder.Add(7, {0x90, 0x3C, 0x64});
    // Longer than the 256 bytes one packet holds, so this Add yields two packets and the three
    // calls give four.
    std::vector<std::uint8_t> sysex(300, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    builder.Add(8, sysex.data(), sysex.size());
    builder.Add(9, {0xF8});

    auto packets = Walk(builder.Get());
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0], (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(packets[1].size(), 256u);
    EXPECT_EQ(packets[2].size(), 44u);
    EXPECT_EQ(packets[2].back(), 0xF7);
    EXPECT_EQ(packets[3], (std::vector<std::uint8_t>{0xF8}));
    // Four bytes of count, then ten bytes of time stamp and length before each packet's data.
    EXPECT_EQ(builder.GetSize(), 4u + 10 * 4 + 3 + 300 + 1);
    // Copied first: the field sits at offset 4 of a packed struct, and EXPECT_EQ would bind a
    // reference to it.
    const std::uint64_t stamp = builder.Get()->packet[0].timeStamp;
    EXPECT_EQ(stamp, 7u);

    builder.Clear();
    EXPECT_EQ(builder.GetCount(), 0u);
}

TEST(MidiFake, DeliversOnlyToConnectedInputPortsAndForgetsUnpluggedSources)
{
    Fake fake;
    EndpointRef keys = fake.AddSource({"Keys", "Port A"});
    EndpointRef pads = fake.AddSource({std::nullopt, "Pads"});
    struct Received
    {
        std::vector<std::vector<std::uint8_t>> packets;
        void* connection = nullptr;
    } received;
    // Captures nothing, so it converts to the plain function pointer ReadProc; the results travel
    // through refCon instead.
    ReadProc read = [](const PacketList* list, void* refCon, void* connRefCon)
    {
        auto* into = static_cast<Received*>(refCon);
        for (auto& packet : Walk(list))
            into->packets.push_back(packet);
        into->connection = connRefCon;
    };

    ClientRef client = 0;
    PortRef port = 0;
    ASSERT_EQ(fake.ClientCreate("MIDI_IN_CLIENT", nullptr, nullptr, client), kNoError);
    ASSERT_EQ(fake.InputPortCreate(client, "MIDI_IN", read, &received, port), kNoError);
    int tag = 0;
    ASSERT_EQ(fake.PortConnectSource(port, keys, &tag), kNoError);

    // Two messages give a result of 1, so it does not count messages. The source that was never
    // connected gives 0 and leaves the two received packets alone.
    EXPECT_EQ(fake.Send(keys, {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}), 1u);
    EXPECT_EQ(fake.Send(pads, {{0x99, 0x24, 0x7F}}), 0u);
    ASSERT_EQ(received.packets.size(), 2u);
    EXPECT_EQ(received.packets[1], (std::vector<std::uint8_t>{0x80, 0x3C, 0x00}));
    EXPECT_EQ(received.connection, &tag);

    std::string text;
    EXPECT_EQ(fake.GetStringProperty(pads, Property::kModel, text), kNoProperty);
    EXPECT_EQ(fake.GetStringProperty(pads, Property::kName, text), kNoError);
    EXPECT_EQ(text, "Pads");

    // The other source moves down to index 0 but keeps its reference. The count is asked for first
    // because GetSource answers from the listing it makes.
    fake.RemoveSource(0);
    EXPECT_EQ(fake.GetNumberOfSources(), 1u);
    EXPECT_EQ(fake.GetSource(0), pads);
    EXPECT_FALSE(fake.IsConnected(keys));
    EXPECT_EQ(fake.ClientDispose(client), kNoError);
    EXPECT_EQ(fake.GetPortCount(), 0u);
    // Queries, sends and the removal leave no entry, and the port that went with its client adds
    // no PortDispose.
    EXPECT_EQ(fake.TakeCalls(),
              (std::vector<std::string>{"ClientCreate MIDI_IN_CLIENT", "InputPortCreate MIDI_IN",
                                        "PortConnectSource", "ClientDispose MIDI_IN_CLIENT"}));
}

TEST(AlsaSequencer, ListsNoEndpointsWithoutASequencer)
{
    Services& sequencer = GetAlsaSequencer();
    if (std::filesystem::exists("/dev/snd/seq"))
    {
        // With a sequencer every endpoint it lists has a name.
        for (std::uint32_t i = 0; i < sequencer.GetNumberOfSources(); ++i)
        {
            std::string name;
            EXPECT_EQ(sequencer.GetStringProperty(sequencer.GetSource(i), Property::kName, name), kNoError);
        }
        return;
    }
    EXPECT_EQ(sequencer.GetNumberOfSources(), 0u);
    EXPECT_EQ(sequencer.GetNumberOfDestinations(), 0u);
    EXPECT_EQ(sequencer.GetSource(0), 0u);
    // Starts at a nonzero value to show that a failed create writes 0 over it.
    ClientRef client = 99;
    EXPECT_NE(sequencer.ClientCreate("MIDI_IN_CLIENT", nullptr, nullptr, client), kNoError);
    EXPECT_EQ(client, 0u);
    std::string text;
    EXPECT_EQ(sequencer.GetStringProperty(0x80010000u, Property::kName, text), kInvalidEndpoint);
}
} // namespace Platform::Midi
