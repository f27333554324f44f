/* Preloaded after the address sanitizer's runtime into hosts that were not built with it.
   There the runtime starts on the first allocation, which a library's constructor may make
   while it holds the locale lock; the runtime's start then looks this symbol up, and a failed
   look-up formats its error under that same lock and breaks it. Found, nothing is formatted.
   It demangles nothing, so every name goes on to the C++ demangler. */
#include <stddef.h>
#include <stdint.h>

__attribute__((visibility("default"))) char* swift_demangle(const char* name, size_t length, char* out,
                                                             size_t* outLength, uint32_t flags)
{
    (void)name;
    (void)length;
    (void)out;
    (void)outLength;
    (void)flags;
    return NULL;
}
