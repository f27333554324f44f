// A host that loads a VST 2.4 plug-in again and again, as scanners and sessions do: each cycle
// loads the library, opens an instance, restores a state when given one, plays a note through
// a few blocks, closes the instance and unloads the library. It links none of the plug-in's
// libraries, so everything the plug-in brought goes with it. After each cycle it prints the
// resident memory, the threads and, under AddressSanitizer, the bytes the heap holds; under
// LeakSanitizer it checks for leaks once the last unload is done.
//
// cycle_host PLUGIN CYCLES [STATE]
#include "platform/vst/vst2.h"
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

// One cycle; false with a message when a step failed.
bool Cycle(const char* path, const std::vector<std::uint8_t>& state)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return false;
    }
    auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
    AEffect* effect = entry ? entry(Host) : nullptr;
    if (!effect)
    {
        std::fprintf(stderr, "no instance\n");
        dlclose(library);
        return false;
    }
    auto call = [effect](std::int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    { return effect->dispatcher(effect, opcode, 0, value, ptr, opt); };
    constexpr int kFrames = 512;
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
    for (int block = 0; block < 6; ++block)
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
    if (dlclose(library) != 0)
    {
        std::fprintf(stderr, "dlclose: %s\n", dlerror());
        return false;
    }
    return true;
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
