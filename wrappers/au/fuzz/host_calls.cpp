// A host whose every call comes from the input drives one fresh Audio Unit instance through its
// published methods: properties read with any identifier, scope, element and size into a buffer
// of exactly that size, rates, block sizes, stream formats and class information set, MIDI and
// parameter changes (from the main thread and from another one, more than a buffer holds), resets
// and render calls of any length, bus and time. The client checks what the wrapper promises it:
// never more frames than it was told a block holds nor than an event's offset reaches, events
// that are whole words, and, once the input ends, the host's last value of every parameter
// that only the render thread changed.
#include "platform/audiounit/audio_unit.h"
#include "platform/startup/startup.h"
#include "strova/system/osx/audio_plugin.h"
#include "testing/fuzz_set_up.h"
#include "wrappers/au/audio_unit.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

extern "C" AudioComponentPlugInInterface* AudioUnitFactory(const AudioComponentDescription* description);

using Strova::System::AudioPlugin;

namespace
{
constexpr std::uint32_t kInputs = 2, kOutputs = 4, kParameters = 12;

// What a finding breaks, as a crash the fuzzer keeps.
void Check(bool kept)
{
    if (!kept) std::abort();
}

class CheckingClient final : public Strova::System::Detail::PassiveClient
{
public:
    void OnSetBufferSize(Strova::u32 frames) override { m_room = frames; }
    float OnGetParameterValue(Strova::u32 index) const override { return index < kParameters ? m_values[index] : 0; }
    void OnSetParameterValue(Strova::u32 index, float value) override
    {
        Check(index < kParameters);
        m_values[index] = value;
    }
    void OnProcess(Strova::u32 frames, const AudioPlugin::EventBuffer& input, AudioPlugin::EventBuffer&,
                   const float** inputs, float** outputs) override
    {
        Check(frames <= m_room && frames <= AudioPlugin::Event::kMaxOffset + 1);
        Check(input.count <= Strova::System::AudioUnit::kEventCapacity + Strova::System::AudioUnit::kNoteRoom);
        for (Strova::u32 i = 0; i < input.count; ++i)
        {
            const AudioPlugin::Event e = input.events[i];
            Check(e.bits != 0);
            if (e.GetKind() != AudioPlugin::Event::kParameter) continue;
            Check(e.GetIndex() < kParameters);
            m_values[e.GetIndex()] = e.GetValue();
        }
        // Every sample of every channel is read and written: each must lie in the block's room.
        float sum = 0;
        for (std::uint32_t c = 0; c < kInputs; ++c)
            sum = std::accumulate(inputs[c], inputs[c] + frames, sum);
        for (std::uint32_t c = 0; c < kOutputs; ++c)
            std::fill_n(outputs[c], frames, sum);
    }

private:
    Strova::u32 m_room = 0;
    float m_values[kParameters] = {};
};

// The client of the instance made last.
CheckingClient* g_client = nullptr;

// What the host's transport procedures answer.
struct Transport
{
    std::uint32_t playing, cycling;
    double beat, tempo, loopStart, loopEnd;
} g_transport{};
OSStatus HostBeat(void*, Float64* beat, Float64* tempo)
{
    *beat = g_transport.beat;
    *tempo = g_transport.tempo;
    return 0;
}
OSStatus HostTransport(void*, Boolean* playing, Boolean*, Float64*, Boolean* cycling, Float64* start, Float64* end)
{
    *playing = g_transport.playing != 0;
    *cycling = g_transport.cycling != 0;
    *start = g_transport.loopStart;
    *end = g_transport.loopEnd;
    return 0;
}

// The input, read to its end and zeros after.
struct Reader
{
    FuzzedDataProvider bytes;
    bool More() { return bytes.remaining_bytes() > 0; }
    std::uint32_t Byte() { return bytes.ConsumeIntegral<std::uint8_t>(); }
    std::uint32_t Word() { return bytes.ConsumeIntegral<std::uint16_t>(); }
};

struct World
{
    World() { Platform::Startup::SelectFakes(); }
};

OSStatus Pull(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* list)
{
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
        if (list->mBuffers[b].mData)
            for (UInt32 i = 0; i < frames && i < list->mBuffers[b].mDataByteSize / 4; ++i)
                static_cast<float*>(list->mBuffers[b].mData)[i] = 0.25f;
    return 0;
}

// The objects a get hands the caller, given back.
void ReleaseWhatWasGot(UInt32 id, const std::vector<std::uint8_t>& data)
{
    auto at = [&](std::size_t offset)
    {
        CFTypeRef object = nullptr;
        std::memcpy(&object, data.data() + offset, sizeof object);
        if (object) CFRelease(object);
    };
    switch (id)
    {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ElementName: at(0); break;
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset: at(offsetof(AUPreset, presetName)); break;
    case kAudioUnitProperty_CocoaUI:
        at(0);
        at(sizeof(CFURLRef));
        break;
    default: break;
    }
}

struct Unit
{
    AudioComponentPlugInInterface* block;
    template <class F> F Method(SInt16 selector) const { return reinterpret_cast<F>(block->Lookup(selector)); }
    OSStatus Set(UInt32 id, UInt32 scope, UInt32 element, const void* data, UInt32 size) const
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, const void*, UInt32);
        return Method<F>(kAudioUnitSetPropertySelect)(block, id, scope, element, data, size);
    }
    OSStatus SetParameter(UInt32 id, float value, UInt32 offset) const
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, float, UInt32);
        return Method<F>(kAudioUnitSetParameterSelect)(block, id, 0, 0, value, offset);
    }
};
} // namespace

namespace Strova::System
{
void AudioPlugin::OnConfigure(Configuration& configuration)
{
    configuration.parameters = kParameters;
    configuration.instrument = 1;
}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin&, const Configuration& configuration)
{
    auto& made = const_cast<Configuration&>(configuration);
    made.inputs = kInputs;
    made.outputs = kOutputs;
    g_client = new (*Strova::Detail::kStandardAllocator) CheckingClient();
    return g_client;
}
} // namespace Strova::System

// The one-time set-up, outside any input's time limit; this thread becomes the main one.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<World>();
    AudioComponentPlugInInterface* first = AudioUnitFactory(nullptr);
    first->Open(first, reinterpret_cast<AudioComponentInstance>(0x1000));
    first->Close(first);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Testing::Once<World>();
    Unit unit{AudioUnitFactory(nullptr)};
    Check(unit.block != nullptr);
    unit.block->Open(unit.block, reinterpret_cast<AudioComponentInstance>(0x1000));
    Reader in{FuzzedDataProvider(data, size)};
    // Parameters whose host value the main thread or a restore also changed: the client may
    // then hold another, as the wrapper's order of delivery allows.
    bool mainTouched[kParameters] = {};
    std::vector<float> channels;
    double time = 0;
    auto render = [&](UInt32 frames, UInt32 bus, bool own, bool again)
    {
        channels.assign(2 * std::size_t(frames) + 2, 0.5f);
        struct
        {
            UInt32 count = 2;
            AudioBuffer buffers[2];
        } list;
        list.buffers[0] = {1, frames * 4, own ? channels.data() : nullptr};
        list.buffers[1] = {1, frames * 4, own ? channels.data() + frames : nullptr};
        AudioTimeStamp stamp{};
        if (!again) time += frames;
        stamp.mSampleTime = time;
        AudioUnitRenderActionFlags flags = 0;
        using F = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*);
        unit.Method<F>(kAudioUnitRenderSelect)(unit.block, &flags, &stamp, bus, frames, reinterpret_cast<AudioBufferList*>(&list));
    };
    while (in.More())
    {
        switch (in.Byte() % 9)
        {
        case 0:
        {
            // Any property read, into exactly the room the host says it has.
            const UInt32 id = in.Byte() < 200 ? in.Byte() % 40 : 1000, scope = in.Byte() % 8, element = in.Byte();
            UInt32 room = in.Byte() % 128;
            std::vector<std::uint8_t> bytes(room);
            using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, void*, UInt32*);
            if (unit.Method<F>(kAudioUnitGetPropertySelect)(unit.block, id, scope, element, bytes.data(), &room) == 0)
                ReleaseWhatWasGot(id, bytes);
            break;
        }
        case 1:
        {
            const Float64 rate = double(in.Word()) * 3.0 - 100.0;
            unit.Set(kAudioUnitProperty_SampleRate, in.Byte() % 3, 0, &rate, 8);
            break;
        }
        case 2:
        {
            const UInt32 frames = in.Word() * 2, scope = in.Byte() % 3;
            unit.Set(kAudioUnitProperty_MaximumFramesPerSlice, scope, 0, &frames, 4);
            break;
        }
        case 3:
        {
            AudioStreamBasicDescription format{double(in.Word()) * 2.0, kAudioFormatLinearPCM, 0x29, 4, 1, 4,
                                               in.Byte() % 4, 32, 0};
            unit.Set(kAudioUnitProperty_StreamFormat, 1 + in.Byte() % 2, 0, &format, UInt32(sizeof format) - in.Byte() % 2);
            break;
        }
        case 4:
        {
            // A restore: class information holding a chunk of the input, or no data at all.
            std::vector<UInt8> chunk(in.Byte());
            for (UInt8& b : chunk)
                b = UInt8(in.Byte());
            CFMutableDictionaryRef info = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
            CFStringRef key = CFStringCreateWithCString(nullptr, chunk.size() % 5 ? "data" : "other", kCFStringEncodingUTF8);
            CFDataRef bytes = CFDataCreate(nullptr, chunk.data(), CFIndex(chunk.size()));
            CFDictionarySetValue(info, key, bytes);
            CFRelease(bytes);
            CFRelease(key);
            CFTypeRef given = info;
            unit.Set(kAudioUnitProperty_ClassInfo, 0, 0, &given, sizeof given);
            CFRelease(info);
            for (bool& touched : mainTouched)
                touched = true;
            break;
        }
        case 5:
        {
            // MIDI, many at once: notes, their ends and controllers at any offset.
            const std::uint32_t count = in.Byte() * 2;
            using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
            const auto midi = unit.Method<F>(kMusicDeviceMIDIEventSelect);
            const UInt32 status = in.Byte(), d1 = in.Byte(), offset = in.Word();
            for (std::uint32_t i = 0; i < count; ++i)
                midi(unit.block, (status + (i & 0x30)) | 0x80, d1 + i, i, offset + i);
            break;
        }
        case 6:
        {
            const UInt32 id = in.Byte() % (kParameters + 3);
            if (id < kParameters) mainTouched[id] = true;
            unit.SetParameter(id, float(in.Byte()) / 10.0f, in.Word());
            break;
        }
        case 7:
        {
            // Changes from the render thread, more than a block's events hold.
            const std::uint32_t count = in.Byte() * 2;
            const UInt32 first = in.Byte();
            std::thread([&] {
                for (std::uint32_t i = 0; i < count; ++i)
                    unit.SetParameter((first + i) % (kParameters + 2), float(i), i);
            }).join();
            break;
        }
        case 8:
        {
            const std::uint32_t how = in.Byte();
            if (how == 255)
            {
                using F = OSStatus (*)(void*, UInt32, UInt32);
                unit.Method<F>(kAudioUnitResetSelect)(unit.block, 0, 0);
                break;
            }
            if (how == 253)
            {
                // The host's transport from here on: playing or not, in a loop or not, anywhere.
                const std::uint32_t flags = in.Byte();
                g_transport = {flags & 1, (flags >> 1) & 1, double(in.Word()) / 7.0, double(in.Word()) / 3.0,
                               double(in.Word()) / 7.0, double(in.Word()) / 7.0};
                HostCallbackInfo host{nullptr, &HostBeat, nullptr, &HostTransport};
                unit.Set(kAudioUnitProperty_HostCallbacks, 0, 0, &host, sizeof host);
                break;
            }
            if (how == 254)
            {
                const UInt32 inPlace = in.Byte() & 1;
                unit.Set(kAudioUnitProperty_InPlaceProcessing, 0, 0, &inPlace, 4);
                AURenderCallbackStruct pull{in.Byte() & 1 ? &Pull : nullptr, nullptr};
                unit.Set(kAudioUnitProperty_SetRenderCallback, 1, 0, &pull, sizeof pull);
                break;
            }
            render(how & 16 ? in.Word() : in.Word() % 5000, (how >> 1) % 3, how & 1, (how >> 3) & 1);
            break;
        }
        }
    }
    // Two blocks more bring every change that waited for room.
    UInt32 frames = 0, room = 4;
    using Get = OSStatus (*)(void*, UInt32, UInt32, UInt32, void*, UInt32*);
    unit.Method<Get>(kAudioUnitGetPropertySelect)(unit.block, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &frames, &room);
    render(frames, 0, true, false);
    render(frames, 0, true, false);
    using GetParameter = OSStatus (*)(void*, UInt32, UInt32, UInt32, float*);
    for (UInt32 id = 0; id < kParameters; ++id)
    {
        float value = -1;
        Check(unit.Method<GetParameter>(kAudioUnitGetParameterSelect)(unit.block, id, 0, 0, &value) == 0);
        Check(mainTouched[id] || value == g_client->OnGetParameterValue(id));
    }
    unit.block->Close(unit.block);
    return 0;
}
