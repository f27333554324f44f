#pragma once
// For the tests that draw on Mesa: its driver stays mapped after the last display closes, so
// that LeakSanitizer's report at exit can name it for testing/lsan_mesa.supp.
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace Testing
{
inline void KeepMesaDriverLoaded()
{
    // As scripts/test has it, for a run of a test program by hand.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
}
} // namespace Testing
