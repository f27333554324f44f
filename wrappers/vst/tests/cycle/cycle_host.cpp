// A host that loads a plug-in again and again, as scanners and sessions do: each cycle loads
// the library (a VST 2.4 plug-in, or an Audio Unit library with its factory), opens an
// instance, restores a state when given one, plays a note through a few blocks, closes the
// instance and unloads the library. It links none of the plug-in's
// libraries, so everything the plug-in brought goes with it. After each cycle it prints the
// resident memory, the threads and, under AddressSanitizer, the bytes the heap holds; under
// LeakSanitizer it checks for leaks once the last unload is done.
//
// cycle_host PLUGIN CYCLES [STATE]
#include "platform/audiounit/audio_unit.h"
#include "platform/vst/vst2.h"
#include "wrappers/au/tests/host/stereo_list.h"
#include "wrappers/vst/tests/least_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{
using namespace Platform::Vst2;

constexpr auto Host = &VstTest::LeastHost;

// A figure of /proc/self/status ("VmRSS:", "Threads:"), or -1.
long Status(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, length, name) == 0) return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

constexpr int kFrames = 512;
constexpr int kBlocks = 6;

// One instance of the VST plug-in, from its opening to its closing; false when it made none.
bool PlayVst(EntryProc entry, const std::vector<std::uint8_t>& state)
{
    AEffect* effect = entry(Host);
    if (!effect) return false;
    auto call = [effect](std::int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    { return effect->dispatcher(effect, opcode, 0, value, ptr, opt); };
    call(effOpen);
    call(effSetSampleRate, 0, nullptr, 44100.0f);
    call(effSetBlockSize, kFrames);
    call(effMainsChanged, 1);
    if (!state.empty()) call(effSetChunk, intptr_t(state.size()), const_cast<std::uint8_t*>(state.data()));
    std::vector<std::vector<float>> ins(std::size_t(std::max(effect->numInputs, 0)), std::vector<float>(kFrames, 0.25f));
    std::vector<std::vector<float>> outs(std::size_t(std::max(effect->numOutputs, 0)), std::vector<float>(kFrames));
    std::vector<float*> in, out;
    for (auto& channel : ins)
        in.push_back(channel.data());
    for (auto& channel : outs)
        out.push_back(channel.data());
    for (int block = 0; block < kBlocks; ++block)
    {
        if (block == 1)
        {
            VstTest::NoteA4 note;
            call(effProcessEvents, 0, &note.events);
        }
        effect->processReplacing(effect, in.data(), out.data(), kFrames);
    }
    call(effMainsChanged, 0);
    call(effClose);
    return true;
}

// One instance of the Audio Unit library, from its opening to its closing; false when it made
// none. Core Foundation is the one the library brings, found through it.
bool PlayAu(void* library, AudioComponentFactoryFunction factory, const std::vector<std::uint8_t>& state)
{
    AudioComponentPlugInInterface* block = factory(nullptr);
    if (!block) return false;
    if (block->Open(block, reinterpret_cast<AudioComponentInstance>(0x1000)) != 0)
    {
        block->Close(block);
        return false;
    }
    if (!state.empty())
    {
        auto string = reinterpret_cast<decltype(&CFStringCreateWithCString)>(dlsym(library, "CFStringCreateWithCString"));
        auto data = reinterpret_cast<decltype(&CFDataCreate)>(dlsym(library, "CFDataCreate"));
        auto dictionary = reinterpret_cast<decltype(&CFDictionaryCreateMutable)>(dlsym(library, "CFDictionaryCreateMutable"));
        auto set = reinterpret_cast<decltype(&CFDictionarySetValue)>(dlsym(library, "CFDictionarySetValue"));
        auto release = reinterpret_cast<decltype(&CFRelease)>(dlsym(library, "CFRelease"));
        if (!string || !data || !dictionary || !set || !release)
        {
            std::fprintf(stderr, "no Core Foundation in the library\n");
            block->Close(block);
            return false;
        }
        // The host's preset: class information holding the state as its data.
        CFMutableDictionaryRef info = dictionary(nullptr, 0, nullptr, nullptr);
        CFStringRef key = string(nullptr, "data", kCFStringEncodingUTF8);
        CFDataRef bytes = data(nullptr, state.data(), CFIndex(state.size()));
        set(info, key, bytes);
        release(bytes);
        release(key);
        using SetProperty = OSStatus (*)(void*, UInt32, UInt32, UInt32, const void*, UInt32);
        CFDictionaryRef value = info;
        reinterpret_cast<SetProperty>(block->Lookup(kAudioUnitSetPropertySelect))(block, kAudioUnitProperty_ClassInfo,
                                                                                   kAudioUnitScope_Global, 0, &value,
                                                                                   sizeof value);
        release(info);
    }
    using Render = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*);
    using Midi = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
    std::vector<float> left(kFrames), right(kFrames);
    for (int index = 0; index < kBlocks; ++index)
    {
        if (index == 1) reinterpret_cast<Midi>(block->Lookup(kMusicDeviceMIDIEventSelect))(block, 0x90, 69, 100, 0);
        AuHostTest::StereoList list(left.data(), right.data(), kFrames);
        AudioTimeStamp time{};
        time.mSampleTime = double(kFrames * index);
        AudioUnitRenderActionFlags flags = 0;
        reinterpret_cast<Render>(block->Lookup(kAudioUnitRenderSelect))(block, &flags, &time, 0, kFrames,
                                                                      list.List());
    }
    block->Close(block);
    return true;
}

// One cycle; false with a message when a step failed.
bool Cycle(const char* path, const std::vector<std::uint8_t>& state)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return false;
    }
    bool played = false;
    if (auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain")))
        played = PlayVst(entry, state);
    else if (auto factory = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(library, "AudioUnitFactory")))
        played = PlayAu(library, factory, state);
    if (!played) std::fprintf(stderr, "no instance\n");
    if (dlclose(library) != 0)
    {
        std::fprintf(stderr, "dlclose: %s\n", dlerror());
        return false;
    }
    return played;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s PLUGIN CYCLES [STATE]\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> state;
    if (argc > 3)
    {
        std::ifstream file(argv[3], std::ios::binary);
        state.assign(std::istreambuf_iterator<char>(file), {});
        if (state.empty())
        {
            std::fprintf(stderr, "no state in %s\n", argv[3]);
            return 2;
        }
    }
    const int cycles = std::atoi(argv[2]);
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        if (!Cycle(argv[1], state)) return 1;
        // The sanitizer keeps records of every load's globals: there the heap tells what is lost.
        const long heap = __sanitizer_get_current_allocated_bytes ? long(__sanitizer_get_current_allocated_bytes()) : -1;
        std::printf("cycle %d resident %ld threads %ld heap %ld\n", cycle, Status("VmRSS:"), Status("Threads:"), heap);
        std::fflush(stdout);
    }
    // Everything the plug-in made is unreachable now unless it is still held.
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
    {
        std::printf("leaks\n");
        return 1;
    }
    std::printf("done\n");
    return 0;
}
