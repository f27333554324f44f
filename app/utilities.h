#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"

#include <utility>
#include <vector>

namespace Zove
{
class Module;
namespace Param
{
class Component;
}
} // namespace Zove

namespace Tessaline
{
// The optional features that are switched on: feature key to flag, sorted by key.
class Features : public Strova::Object
{
public:
    std::vector<std::pair<Strova::u32, bool>> entries;
};

// The setting (and library store key) of the feature set.
inline constexpr Strova::u32 kFeaturesKey = 0xE95FD9A8u;

// The cached set, read from the settings while it is empty; owned by the maker library.
// Writers store the whole set in the setting, drop the cache (DropFeatures) and restart the
// UI. Main thread.
Features& GetFeatures();
bool CheckFeature(Strova::Key feature);
// Whether the system's MIDI service (the ALSA sequencer) answers: without it no port exists.
bool IsMidiServiceRunning();
void DropFeatures();

// Tessaline::PostGlobalNotification (engine/global_notification.h): linking app makes every
// live instance's network receive its own copy of the text; with none, nothing happens.
void PostToEveryInstance(Strova::ArrayViewOfType<const wchar_t> text);

// The module's parameter sets in component order with their menu names: the stored name, or
// the two-digit number of the unnamed ones ("01", "02", ...). Main thread.
std::vector<std::pair<Zove::Param::Component*, Strova::Array<wchar_t>>> GetParameterSets(Zove::Module& module);
} // namespace Tessaline
