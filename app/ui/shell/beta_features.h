#pragma once
// The web service's answer to the beta-feature check: the features' display names, the ones
// offered with their default states, and the set that is to be active now.
#include "strova/core/key.h"
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"
#include "strova/data/decoder.h"

namespace Tessaline
{
// The settings of the display names (key to text) and of the enabled set (key to flag).
inline constexpr Strova::u32 kFeatureNamesKey = 0xC0B6CF8Cu;
// The chunk of offered features with their defaults, and the key of that table in the
// library object's store (held in memory only).
inline constexpr Strova::u32 kOfferedFeaturesKey = 0x90F54A1Du;

using OfferedFeatures = Strova::ObjectOf<Strova::Sequence<Strova::Key, bool>>;

// The reply handler of the beta-feature request, called once per chunk of a successful
// reply: "Info" stores the names, 0x90F54A1D refills the offered table, the zero key stores
// the new enabled set (the user's earlier choice, else the offered default, else on) and
// restarts the editors. Other keys are ignored; a trailing partial entry is not read.
// Main thread (the web client delivers from its clock listener).
void OnResponse(Strova::Key chunk, Strova::Data::Decoder& decoder);
} // namespace Tessaline
