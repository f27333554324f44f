#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"

namespace Tessaline
{
// The product's answers to the shared code's questions (installed as the engine's dispatcher
// before main). Keys 1 to 14 are the fixed questions; larger keys name the rest. An empty
// answer is no answer. Main thread, except keys 1 and 12 during start-up and the component
// factory, which runs on whichever thread builds the module.
Strova::Array<Strova::u8> ProductCallback(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments);

// The flavour the "flavour" file names (at least four bytes, little-endian), or "Standard"
// when it is missing or shorter.
Strova::Key ReadFlavour(Strova::ArrayViewOfType<const Strova::u8> bytes);

inline constexpr Strova::Key kLirrowNamespace{"Lirrow"};
inline constexpr Strova::u32 kLirrowPlayerClass = 0x000000FAu;
inline constexpr Strova::u32 kLirrowClass = 0x32B3AB20u;
inline constexpr Strova::Key kBindEdition{Strova::u32(0x6030ECDCu)};
} // namespace Tessaline
