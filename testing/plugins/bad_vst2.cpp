// VST2 libraries that misbehave, for the out-of-process scan: one crashes in its entry, one
// never returns from it, one answers an effect that is no effect; one hangs while it is
// loaded (in a static constructor), one hangs in effOpen deaf to SIGTERM, and one starts a
// child in its process group that sleeps deaf to SIGTERM and then answers a good effect.
// With $TESSALINE_BAD_PIDS naming a folder, the ones that hang or fork write there, in a
// file named after the variant, the pids of the processes they leave running, one a line,
// once they are where they stay.
#include "platform/vst/vst2.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace Platform::Vst2;

namespace
{
#if defined(BAD_CRASH)
const char kName[] = "Crash";
#elif defined(BAD_HANG)
const char kName[] = "Hang";
#elif defined(BAD_HANGCTOR)
const char kName[] = "HangCtor";
#elif defined(BAD_HANGOPEN)
const char kName[] = "HangOpen";
#elif defined(BAD_FORK)
const char kName[] = "Fork";
#else
const char kName[] = "Nonsense";
#endif

// Written whole in one call, so a reader that sees the file sees every line.
void WritePids(const std::string& lines)
{
    const char* folder = std::getenv("TESSALINE_BAD_PIDS");
    if (!folder) return;
    const std::string path = std::string(folder) + "/" + kName;
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const bool whole = write(fd, lines.data(), lines.size()) == ssize_t(lines.size());
    close(fd);
    if (whole) rename(part.c_str(), path.c_str());
}

[[noreturn, maybe_unused]] void HangHere(bool deaf)
{
    if (deaf) signal(SIGTERM, SIG_IGN);
    WritePids(std::to_string(getpid()) + "\n");
    for (;;)
        pause();
}

#if defined(BAD_HANGCTOR)
const bool g_loaded = []
{
    HangHere(false);
    return true;
}();
#endif

intptr_t Dispatch(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void* ptr, float)
{
    switch (opcode)
    {
    case effOpen:
#if defined(BAD_HANGOPEN)
        HangHere(true);
#endif
        return 0;
    case effGetEffectName:
    case effGetProductString:
        if (ptr) std::snprintf(static_cast<char*>(ptr), 32, "Bad %s", kName);
        return 1;
    case effGetVendorString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Bad Vendor");
        return 1;
    case effGetVstVersion:
        return 2400;
    default:
        return 0;
    }
}

void Process(AEffect*, float**, float**, std::int32_t) {}
void SetParameter(AEffect*, std::int32_t, float) {}
float GetParameter(AEffect*, std::int32_t) { return 0.0f; }

[[maybe_unused]] AEffect* GoodEffect()
{
    static AEffect effect = {};
    effect.magic = kEffectMagic;
    effect.dispatcher = &Dispatch;
    effect.process = &Process;
    effect.processReplacing = &Process;
    effect.setParameter = &SetParameter;
    effect.getParameter = &GetParameter;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = effFlagsCanReplacing;
    effect.uniqueID = 0x42616431;
    effect.version = 1;
    effect.ioRatio = 1.0f;
    return &effect;
}
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback)
{
#if defined(BAD_CRASH)
    std::abort();
#elif defined(BAD_HANG)
    HangHere(false);
#elif defined(BAD_FORK)
    // Once, however often the host asks for the effect.
    static bool forked = false;
    if (forked) return GoodEffect();
    forked = true;
    const pid_t child = fork();
    if (child == 0)
    {
        signal(SIGTERM, SIG_IGN);
        for (;;)
            pause();
    }
    WritePids(std::to_string(child) + "\n" + std::to_string(getpid()) + "\n");
    return GoodEffect();
#elif defined(BAD_NONSENSE)
    static AEffect effect = {};
    effect.magic = 0x12345678;
    return &effect;
#else
    return GoodEffect();
#endif
}
