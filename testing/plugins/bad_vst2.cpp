// VST2 libraries that misbehave in their entry, for the out-of-process scan: one crashes, one
// never returns, one answers an effect that is no effect.
#include "platform/vst/vst2.h"

#include <cstdlib>
#include <unistd.h>

using namespace Platform::Vst2;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback)
{
#if defined(BAD_CRASH)
    std::abort();
#elif defined(BAD_HANG)
    for (;;)
        pause();
#else
    static AEffect effect = {};
    effect.magic = 0x12345678;
    return &effect;
#endif
}
