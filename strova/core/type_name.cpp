#include "strova/core/type_name.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Strova::Detail
{
namespace
{
// Every name handed out, freed when the library goes (at its unload or at exit), after the
// last static destructor that could still read one.
struct Name
{
    Name* next;
    char text[1];
};
std::atomic<Name*> g_names{nullptr};

__attribute__((destructor(101))) void FreeNames()
{
    for (Name* name = g_names.exchange(nullptr); name;)
    {
        Name* next = name->next;
        std::free(name);
        name = next;
    }
}
} // namespace

const char* DemangleTypeName(const char* mangled)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const char* text = status == 0 && readable ? readable : mangled;
    const std::size_t length = std::strlen(text);
    auto* name = static_cast<Name*>(std::malloc(sizeof(Name) + length));
    if (!name)
    {
        std::free(readable);
        return mangled;
    }
    std::memcpy(name->text, text, length + 1);
    std::free(readable);
    name->next = g_names.load(std::memory_order_relaxed);
    while (!g_names.compare_exchange_weak(name->next, name, std::memory_order_release, std::memory_order_relaxed))
    {
    }
    return name->text;
}
} // namespace Strova::Detail
