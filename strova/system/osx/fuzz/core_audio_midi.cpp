// MIDI bytes from a device, as packets in one list, through the host's read procedure and
// into one audio block: every event the client gets must be a well-formed message.
#include "platform/startup/startup.h"
#include "strova/core/convert.h"
#include "strova/system/osx/core_audio.h"
#include "strova/system/osx/osx_app.h"
#include "testing/fuzz_set_up.h"

#include <cstdlib>

namespace
{
using namespace Strova;
using namespace Strova::System;

class CheckingClient final : public Strova::System::Detail::PassiveClient
{
public:
    void OnProcess(u32, const AudioPlugin::EventBuffer& input, AudioPlugin::EventBuffer&, const float**,
                   float**) override
    {
        if (input.count > OSX::CoreAudio::kMidiBufferSize) std::abort();
        for (u32 i = 0; i < input.count; ++i)
        {
            const AudioPlugin::Event& event = input.events[i];
            const u8 status = event.GetStatus();
            const bool realTime = status >= 0xF8 && status <= 0xFC;
            if (event.GetKind() != 0 || event.GetOffset() != 0 || (event.bits >> 56) != 0) std::abort();
            if (!realTime && (status < 0x80 || status >= 0xF0)) std::abort();
            if (event.GetData1() >= 0x80 || event.GetData2() >= 0x80) std::abort();
            if (realTime && (event.GetData1() || event.GetData2())) std::abort();
            if (OSX::CoreAudio::kMidiTypeToSize[status >> 4] == 2 && event.GetData2()) std::abort();
        }
    }
};

struct Setup
{
    Setup()
    {
        Platform::Audio::Fake::Description description;
        description.name = "Device";
        device = hardware.AddDevice(description);
        host = new (*Strova::Detail::kStandardAllocator) OSX::CoreAudio(OSX::App::Acquire(), hosts);
        host->SetClient(&client);
        host->SetAudioDevice(ToWString(ArrayViewOfType<const char>("Device")));
        host->OnStart();
        port.index = 3;
    }
    Platform::Startup::Fakes& fakes = Platform::Startup::SelectFakes();
    Platform::Audio::Fake& hardware = fakes.audio;
    Instance::InstanceList hosts;
    CheckingClient client;
    OSX::CoreAudio* host = nullptr;
    OSX::CoreAudio::MidiPort port;
    Platform::Audio::DeviceID device = 0;
};
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup* setup = &Testing::Kept<Setup>();
    // Each packet is a length byte and then up to that many bytes.
    Platform::Midi::PacketListBuilder packets;
    for (size_t at = 0; at < size;)
    {
        const size_t length = std::min<size_t>(data[at] % 40, size - at - 1);
        packets.Add(0, data + at + 1, length);
        at += 1 + length;
    }
    OSX::CoreAudio::ProcessMidiInCallback(packets.Get(), &setup->port, nullptr);
    setup->hardware.RunBlock(setup->device);
    return 0;
}
