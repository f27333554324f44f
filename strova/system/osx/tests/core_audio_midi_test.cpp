#include "strova/system/osx/tests/core_audio_fixture.h"

#include "strova/core/convert.h"

#include <cstring>
#include <thread>

namespace CoreAudioTest
{
namespace
{
using Platform::Midi::EndpointRef;

struct Message
{
    u8 status, data1, data2;
    bool operator==(const Message&) const = default;
};

class CoreAudioMidi : public CoreAudioFixture
{
protected:
    // A started host on an output-only device; inputs are added before the first rescan.
    void Start()
    {
        m_device = hardware.AddDevice(Described("Device"));
        MakeHost();
        host->SetAudioDevice(Wide("Device"));
        host->OnStart();
    }
    std::vector<AudioPlugin::Event> RunBlock()
    {
        hardware.RunBlock(m_device);
        return client->lastEvents;
    }
    std::vector<std::string> PortNames(bool output) const
    {
        std::vector<std::string> names;
        for (const Array<wchar_t>& name : host->GetMidiPorts(output))
            names.emplace_back(Strova::ToCString(name).CStr());
        return names;
    }

    Platform::Audio::DeviceID m_device = 0;
};

TEST_F(CoreAudioMidi, PacketsAreSplitIntoMessagesEachByItsOwnStatus)
{
    struct Case
    {
        std::vector<u8> packet;
        std::vector<Message> messages;
    } cases[] = {
        {{0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}, {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}},
        // Running status: the second note has no status of its own.
        {{0x90, 0x3C, 0x64, 0x3E, 0x64}, {{0x90, 0x3C, 0x64}}},
        // Messages of different sizes in one packet each keep their own size.
        {{0xC0, 0x05, 0x90, 0x3C, 0x64}, {{0xC0, 0x05, 0x00}, {0x90, 0x3C, 0x64}}},
        {{0xC0, 0x05}, {{0xC0, 0x05, 0x00}}},
        {{0xD3, 0x40, 0xE1, 0x00, 0x40}, {{0xD3, 0x40, 0x00}, {0xE1, 0x00, 0x40}}},
        {{0xF8}, {{0xF8, 0, 0}}},
        {{0xFA, 0xFB, 0xFC}, {{0xFA, 0, 0}, {0xFB, 0, 0}, {0xFC, 0, 0}}},
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {}},
        {{0xFE}, {}},
        {{0xFF}, {}},
        {{0xF2, 0x10, 0x20, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {{0xF0, 0x01, 0x02, 0xF7, 0xB0, 0x07, 0x7F}, {{0xB0, 0x07, 0x7F}}},
        // Cut short by the end, or by a real-time byte inside it.
        {{0x90, 0x3C}, {}},
        {{0x90, 0x3C, 0xF8, 0x64}, {{0xF8, 0, 0}}},
        {{0x3C, 0x64}, {}},
        {{}, {}},
    };
    midi.AddSource({"Keys", "In"});
    Start();
    host->EnableMidiPort(false, 0, true);
    for (const Case& c : cases)
    {
        Platform::Midi::PacketListBuilder packets;
        packets.Add(0, c.packet.data(), c.packet.size());
        EXPECT_EQ(midi.Send(midi.GetSource(0), packets.Get()), 1u);
        std::vector<Message> messages;
        for (const AudioPlugin::Event& event : RunBlock())
        {
            EXPECT_EQ(event.GetKind(), AudioPlugin::Event::kMidi);
            EXPECT_EQ(event.GetOffset(), 0u);
            EXPECT_EQ(event.bits >> 56, 0u);
            messages.push_back({event.GetStatus(), event.GetData1(), event.GetData2()});
        }
        EXPECT_EQ(messages, c.messages) << "packet of " << c.packet.size() << " bytes starting "
                                        << (c.packet.empty() ? 0 : int(c.packet[0]));
    }
}

TEST_F(CoreAudioMidi, EventsCarryThePortIndexAsTheirBytesSay)
{
    midi.AddSource({"A", "1"});
    midi.AddSource({"B", "2"});
    EndpointRef third = midi.AddSource({"C", "3"});
    Start();
    host->EnableMidiPort(false, 2, true);
    midi.Send(third, {{0x90, 0x3C, 0x64}});
    std::vector<AudioPlugin::Event> events = RunBlock();
    ASSERT_EQ(events.size(), 1u);
    u8 bytes[8];
    std::memcpy(bytes, &events[0].bits, 8);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 8),
              (std::vector<u8>{0x00, 0x00, 0x02, 0x00, 0x90, 0x3C, 0x64, 0x00}));

    // Several packets in one list arrive in order.
    midi.Send(third, {{0xB0, 1, 2}, {0xF8}, {0xB0, 3, 4}});
    events = RunBlock();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].GetStatus(), 0xF8);
    EXPECT_EQ(events[2].GetData2(), 4);
}

// A block's buffer filled by a dense stream still takes what ends a note behind it, so the
// note does not hang; note starts keep room for their ends in turn.
TEST_F(CoreAudioMidi, AFullBlockStillTakesWhatEndsNotes)
{
    struct Case
    {
        Message filler;
        std::vector<Message> enders;
    } cases[] = {
        {{0xB0, 0x01, 0x40}, {{0x80, 0x3C, 0x00}, {0x90, 0x3E, 0x00}, {0xB0, 0x40, 0x00}, {0xB0, 0x7B, 0x00}}},
        {{0xE0, 0x00, 0x40}, {{0x81, 0x3C, 0x40}}},
        {{0x90, 0x3C, 0x64}, {{0x80, 0x3C, 0x00}, {0x80, 0x3D, 0x00}}},
    };
    EndpointRef keys = midi.AddSource({"Keys", "In"});
    Start();
    host->EnableMidiPort(false, 0, true);
    for (const Case& c : cases)
    {
        const u32 dropped = host->GetDroppedMidiEvents();
        for (u32 i = 0; i < 300; ++i)
            midi.Send(keys, {{c.filler.status, c.filler.data1, c.filler.data2}});
        for (const Message& m : c.enders)
            midi.Send(keys, {{m.status, m.data1, m.data2}});
        std::vector<Message> messages;
        for (const AudioPlugin::Event& event : RunBlock())
            messages.push_back({event.GetStatus(), event.GetData1(), event.GetData2()});
        ASSERT_GE(messages.size(), c.enders.size());
        EXPECT_GE(messages.size(), 96u) << "the stream keeps most of the buffer";
        EXPECT_EQ(std::vector<Message>(messages.end() - c.enders.size(), messages.end()), c.enders)
            << "filler status " << int(c.filler.status);
        EXPECT_EQ(messages.size() + host->GetDroppedMidiEvents() - dropped, 300 + c.enders.size());
        EXPECT_TRUE(RunBlock().empty());
    }
}

TEST_F(CoreAudioMidi, PortsAreNamedByModelAndNameOrByTheirIndex)
{
    midi.AddSource({"M", "N"});
    midi.AddSource({"Keys", std::nullopt});
    midi.AddSource({std::nullopt, "N"});
    midi.AddSource({std::nullopt, std::nullopt});
    // Names longer than the name buffer are cut before a character that would not fit.
    midi.AddDestination({std::string(126, 'x') + "\xC3\xA9" + "tail", "Out"});
    midi.AddDestination({"Synth \xC3\xA9", "Out"});
    Start();
    EXPECT_EQ(PortNames(false), (std::vector<std::string>{"M N", "Keys ", "Port 2 N", "Port 3 "}));
    Array<Array<wchar_t>> outputs = host->GetMidiPorts(true);
    ASSERT_EQ(outputs.GetSize(), 2u);
    EXPECT_EQ(outputs[0], Wide((std::string(126, 'x') + " Out").c_str()));
    Array<wchar_t> synth = Wide("Synth ? Out");
    synth[6] = 0xE9;
    EXPECT_EQ(outputs[1], synth);
}

TEST_F(CoreAudioMidi, OpeningGivesEachPortAClientOfItsOwnAndClosingTakesItDown)
{
    EndpointRef source = midi.AddSource({"Keys", "In"});
    midi.AddDestination({"Synth", "Out"});
    Start();
    midi.TakeCalls();
    host->EnableMidiPort(false, 0, true);
    host->EnableMidiPort(true, 0, true);
    EXPECT_TRUE(host->MidiPortEnabled(false, 0));
    EXPECT_TRUE(host->MidiPortEnabled(true, 0));
    EXPECT_TRUE(midi.IsConnected(source));
    EXPECT_EQ(midi.GetClientCount(), 2u);
    EXPECT_EQ(midi.TakeCalls(),
              (std::vector<std::string>{"ClientCreate MIDI_IN_CLIENT", "InputPortCreate MIDI_IN",
                                        "PortConnectSource", "ClientCreate MIDI_OUT_CLIENT",
                                        "OutputPortCreate MIDI_OUT"}));

    // Enabling an open port opens it afresh; an index past the end does nothing.
    host->EnableMidiPort(false, 0, true);
    EXPECT_EQ(midi.GetClientCount(), 2u);
    midi.TakeCalls();
    host->EnableMidiPort(false, 1, true);
    EXPECT_TRUE(midi.TakeCalls().empty());
    EXPECT_FALSE(host->MidiPortEnabled(false, 1));

    host->EnableMidiPort(false, 0, false);
    host->EnableMidiPort(true, 0, false);
    EXPECT_FALSE(host->MidiPortEnabled(false, 0));
    EXPECT_FALSE(midi.IsConnected(source));
    EXPECT_EQ(midi.GetClientCount(), 0u);
    EXPECT_EQ(midi.GetPortCount(), 0u);
}

TEST_F(CoreAudioMidi, APortCountChangeReopensPortsByNameAndTellsTheListenersOnce)
{
    midi.AddSource({"A", "In"});
    midi.AddSource({"B", "In"});
    Start();
    host->EnableMidiPort(false, 0, true);
    host->EnableMidiPort(false, 1, true);
    u32 told = 0;
    Reference<Common::Callback> listener =
        CreateListener(kNotificationDevices, &told, [](void* count) { ++*static_cast<u32*>(count); });

    // The new device comes first in the system's list, so A and B move.
    midi.RemoveSource(0);
    midi.RemoveSource(0);
    midi.AddSource({"New", "In"});
    midi.AddSource({"A", "In"});
    midi.AddSource({"B", "In"});
    // The ports are rescanned on every 32nd tick of the clock, not before.
    Tick(31);
    EXPECT_EQ(told, 0u);
    EXPECT_EQ(PortNames(false), (std::vector<std::string>{"A In", "B In"}));
    Tick(1);
    EXPECT_EQ(told, 1u);
    EXPECT_EQ(PortNames(false), (std::vector<std::string>{"New In", "A In", "B In"}));
    EXPECT_FALSE(host->MidiPortEnabled(false, 0));
    EXPECT_TRUE(host->MidiPortEnabled(false, 1));
    EXPECT_TRUE(host->MidiPortEnabled(false, 2));
    EXPECT_TRUE(midi.IsConnected(midi.GetSource(1)));
    EXPECT_EQ(midi.GetClientCount(), 2u);

    // Events from the reopened port carry its new index.
    midi.Send(midi.GetSource(2), {{0x90, 1, 1}});
    std::vector<AudioPlugin::Event> events = RunBlock();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetIndex(), 2u);

    // Nothing changed: no rescan and nobody is told.
    Tick(32);
    EXPECT_EQ(told, 1u);
}

class CoreAudioMidiConcurrent : public CoreAudioMidi
{
};

TEST_F(CoreAudioMidiConcurrent, EveryEventWrittenDuringBlocksIsDeliveredOnce)
{
    EndpointRef keys = midi.AddSource({"Keys", "In"});
    Start();
    host->EnableMidiPort(false, 0, true);
    // Each event names itself: its number in the note and velocity bytes.
    constexpr u32 kEvents = 16384;
    std::atomic<bool> sent{false};
    std::thread sender(
        [&]
        {
            for (u32 i = 0; i < kEvents; ++i)
            {
                midi.Send(keys, {{0x90, static_cast<u8>(i & 0x7F), static_cast<u8>(i >> 7)}});
                // Stay below a block's room for note starts so nothing is dropped.
                if (i % 32 == 31) std::this_thread::yield();
            }
            sent = true;
        });
    std::atomic<u32> blocks{0};
    std::thread audio(
        [&]
        {
            while (!sent.load() || blocks.load() < 2)
            {
                hardware.RunBlock(m_device);
                blocks.fetch_add(1);
            }
        });
    sender.join();
    audio.join();
    hardware.RunBlock(m_device);
    // Each one at most once and in the order sent; what is missing was counted as dropped.
    u32 delivered = 0;
    long last = -1;
    for (const AudioPlugin::Event& event : client->allEvents)
    {
        const long number =
            static_cast<long>((event.bits >> 40) & 0x7F) | static_cast<long>((event.bits >> 48) & 0x7F) << 7;
        ASSERT_GT(number, last) << "event " << number << " after " << last;
        last = number;
        ++delivered;
    }
    EXPECT_EQ(delivered + host->GetDroppedMidiEvents(), kEvents);
}
} // namespace
} // namespace CoreAudioTest
