// A host whose every call comes from the input drives one fresh instance of the wrapper: block
// sizes and rates, event lists (any offsets, any bytes, more than fit), parameter changes from
// the main thread and from another one, transport, and blocks of any length. The client checks
// what the wrapper promises it: never more frames than it was told a block holds, nor more
// than an event's offset reaches, nor more than 128 events and a change of each parameter that
// found them full; and it writes and reads every channel sample of each block, so that a
// piece's channels must be where the host's are.
#include "platform/startup/startup.h"
#include "platform/vst/vst2.h"
#include "strova/system/osx/audio_plugin.h"
#include "testing/fuzz_set_up.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Platform::Vst2;
using Strova::System::AudioPlugin;

extern "C" AEffect* VSTPluginMain(HostCallback host);

namespace
{
constexpr std::uint32_t kInputs = 2, kOutputs = 4, kParameters = 16;

// What a finding breaks, as a crash the fuzzer keeps.
void Check(bool kept)
{
    if (!kept) std::abort();
}

class CheckingClient final : public Strova::System::Detail::PassiveClient
{
public:
    void OnSetBufferSize(Strova::u32 frames) override { m_room = frames; }
    void OnProcess(Strova::u32 frames, const AudioPlugin::EventBuffer& input, AudioPlugin::EventBuffer& output,
                   const float** inputs, float** outputs) override
    {
        Check(frames <= m_room && frames <= AudioPlugin::Event::kMaxOffset + 1);
        Check(input.count <= 128 + kParameters && (input.count == 0 || input.events));
        // Always arrays; a channel without memory is silence in, nowhere out.
        Check(inputs && outputs);
        float sum = 0;
        for (std::uint32_t c = 0; c < kInputs; ++c)
            for (Strova::u32 i = 0; inputs[c] && i < frames; ++i)
                sum += inputs[c][i];
        for (std::uint32_t c = 0; c < kOutputs; ++c)
            for (Strova::u32 i = 0; outputs[c] && i < frames; ++i)
                outputs[c][i] = sum;
        // Now and then events back to the host, more than its list holds.
        if (input.count > 0 && (input.events[0].bits & 0x100))
        {
            for (std::uint32_t i = 0; i < 80; ++i)
                m_sent[i] = AudioPlugin::Event::Midi(i * 7, 0, 0x90, std::uint8_t(i), 1);
            output.events = m_sent;
            output.count = 80;
        }
    }

private:
    Strova::u32 m_room = 0;
    AudioPlugin::Event m_sent[80];
};

VstTimeInfo g_time{};
bool g_giveTime = false;

intptr_t Host(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return g_giveTime ? reinterpret_cast<intptr_t>(&g_time) : 0;
    case audioMasterProcessEvents:
    {
        const auto* events = static_cast<const VstEvents*>(ptr);
        Check(events && events->numEvents > 0 && events->numEvents <= 64);
        return 1;
    }
    default: return 0;
    }
}

// The input, read to its end and zeros after.
struct Reader
{
    const std::uint8_t* data;
    std::size_t size, at = 0;
    bool More() const { return at < size; }
    std::uint32_t Byte() { return at < size ? data[at++] : 0; }
    std::uint32_t Word() { return Byte() | (Byte() << 8); }
};

struct World
{
    World() { Platform::Startup::SelectFakes(); }
};
} // namespace

void AudioPlugin::OnConfigure(Configuration& configuration)
{
    configuration.productName = Strova::Array<char>(Strova::ArrayViewOfType<const char>("Fuzz"));
    configuration.parameters = kParameters;
    configuration.inputs = kInputs;
    configuration.outputs = kOutputs;
}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin&, const Configuration&)
{
    return new (*Strova::Detail::kStandardAllocator) CheckingClient();
}

// The one-time set-up, outside any input's time limit: the fakes, then a first instance on this
// thread, which becomes the main one.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<World>();
    AEffect* first = VSTPluginMain(&Host);
    first->dispatcher(first, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Testing::Once<World>();
    AEffect* e = VSTPluginMain(&Host);
    Check(e != nullptr);
    g_giveTime = false;
    Reader in{data, size};
    std::vector<float> channels;
    while (in.More())
    {
        switch (in.Byte() % 7)
        {
        case 0: e->dispatcher(e, effSetBlockSize, 0, intptr_t(in.Word() % 40000), nullptr, 0.0f); break;
        case 1: e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, float(in.Word()) * 2.0f); break;
        case 2:
        {
            const std::uint32_t count = in.Byte() % 160;
            std::vector<VstMidiEvent> events(count);
            std::vector<unsigned char> storage(offsetof(VstEvents, events) + (count + 1) * sizeof(VstEvent*));
            auto* list = reinterpret_cast<VstEvents*>(storage.data());
            list->numEvents = std::int32_t(count);
            VstEvent** slots = list->events;
            for (std::uint32_t i = 0; i < count; ++i)
            {
                VstMidiEvent& m = events[i];
                m.type = in.Byte() == 7 ? 6 : kVstMidiType;
                m.byteSize = 32;
                m.deltaFrames = std::int32_t(in.Word() * 2) - 1000;
                for (int b = 0; b < 4; ++b)
                    m.midiData[b] = char(in.Byte());
                slots[i] = reinterpret_cast<VstEvent*>(&m);
            }
            e->dispatcher(e, effProcessEvents, 0, 0, list, 0.0f);
            break;
        }
        case 3:
        {
            // From 50000 up the same counts again, from a host that leaves out its input
            // array, its output array or both.
            const std::uint32_t word = in.Word(), frames = word % 50000;
            const std::uint32_t missing = word >= 50000 ? 1 + word % 3 : 0;
            channels.assign(std::size_t(frames) * (kInputs + kOutputs), 0.5f);
            float* pointers[kInputs + kOutputs];
            for (std::uint32_t c = 0; c < kInputs + kOutputs; ++c)
                pointers[c] = channels.data() + std::size_t(frames) * c;
            e->processReplacing(e, missing & 1 ? nullptr : pointers, missing & 2 ? nullptr : pointers + kInputs,
                                std::int32_t(frames));
            break;
        }
        case 4:
        {
            const std::int32_t index = std::int32_t(in.Byte()) - 8;
            e->setParameter(e, index, float(in.Byte()) / 100.0f);
            break;
        }
        case 5:
        {
            // Changes from the audio thread, queued for the next block.
            const std::uint32_t count = in.Byte();
            const std::int32_t index = std::int32_t(in.Byte() % 20);
            std::thread([&] {
                for (std::uint32_t i = 0; i < count; ++i)
                    e->setParameter(e, index, float(i));
            }).join();
            break;
        }
        case 6:
            g_giveTime = true;
            g_time.flags = std::int32_t(in.Word() << 1);
            g_time.tempo = double(in.Word());
            g_time.ppqPos = double(in.Word()) / 7.0;
            // A loop's range (the published cycle flag) comes with its two ends.
            if (g_time.flags & 0x1000)
            {
                g_time.cycleStartPos = double(in.Word()) / 7.0;
                g_time.cycleEndPos = double(in.Word()) / 7.0;
            }
            break;
        }
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
