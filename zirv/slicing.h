#pragma once
#include "strova/core/key.h"
#include "strova/data/dynamic.h"

// The application-wide "Preserve Settings" preference that re-slicing reads: one byte (0 or 1) in the
// product's settings store, on when nothing is stored. While it is on and slices exist, new slices take the
// settings of the old ones. Main thread, or the thread that owns the engine's network.
namespace Zirv
{
inline constexpr Strova::Key kPreserveSettings{"Zirv/PreserveSettings"};

bool GetPreserveSettings();
// Stores the opposite of the stored preference (off when nothing is stored); nothing without a store.
void TogglePreserveSettings();

namespace Detail
{
// Where the preference is read: the maker library's product settings by default (nothing stored, so on,
// while there is no library). Returns the source it replaces.
using SettingsSource = Strova::Data::Dynamic* (*)();
SettingsSource InstallSettingsSource(SettingsSource source);

// On a worker that slices (the batch import), the preference as it stood when the work began:
// the settings store is the main thread's, which may write it meanwhile.
class PreserveSettingsScope
{
public:
    explicit PreserveSettingsScope(bool preserve);
    ~PreserveSettingsScope();
    PreserveSettingsScope(const PreserveSettingsScope&) = delete;
    PreserveSettingsScope& operator=(const PreserveSettingsScope&) = delete;

private:
    int m_before;
};
} // namespace Detail
} // namespace Zirv
