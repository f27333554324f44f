#include "strova/glx/widget_makers.h"

#include <cassert>

namespace Strova::RAZ
{
namespace
{
// Plain values only: an entry type with a constructor could be initialised after the units
// that install into it.
struct Entry
{
    u32 name;
    WidgetMaker make;
};
// Filled by static initialisers of other units: zeroed before any of them runs, and nothing to
// destroy at exit. A handful of product widgets use it.
constexpr u32 kCapacity = 16;
Entry g_entries[kCapacity];
u32 g_count = 0;

Entry* Slot(Key name)
{
    for (u32 i = 0; i < g_count; ++i)
        if (g_entries[i].name == name.value) return &g_entries[i];
    return nullptr;
}
} // namespace

WidgetMaker InstallWidgetMaker(Key name, WidgetMaker make)
{
    Entry* entry = Slot(name);
    const WidgetMaker previous = entry ? entry->make : nullptr;
    if (entry && !make)
        *entry = g_entries[--g_count];
    else if (entry)
        entry->make = make;
    else if (make)
    {
        assert(g_count < kCapacity);
        if (g_count < kCapacity) g_entries[g_count++] = Entry{name.value, make};
    }
    return previous;
}

WidgetMaker FindWidgetMaker(Key name)
{
    const Entry* entry = Slot(name);
    return entry ? entry->make : nullptr;
}
} // namespace Strova::RAZ
