#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"

namespace Zove
{
class Module;
}

// The keys and texts of the patch library's module-type query, which modules answer
// through OnGetProperty2 (the address of a narrow text view with kModuleType).
namespace Tessaline
{
inline constexpr Strova::Key kDefaultLabel{"DefaultLabel"};
} // namespace Tessaline

namespace Tessaline::Lirrow
{
inline constexpr Strova::Key kModuleType{"ModuleType"};
inline constexpr Strova::Key kBank{"Bank"};
// Metadata columns of a hosted plug-in: its VST2 unique id, vendor and product.
inline constexpr Strova::Key kVstID{0x7C8DA475u};
inline constexpr Strova::Key kCompany{"Company"};
inline constexpr Strova::Key kProduct{"Product"};
inline constexpr Strova::ArrayViewOfType<const char> kTypeInstrument("Instrument");
inline constexpr Strova::ArrayViewOfType<const char> kTypeSequence("Sequence");
inline constexpr Strova::ArrayViewOfType<const char> kTypeKit("Kit");
inline constexpr Strova::ArrayViewOfType<const char> kTypeFX("FX");

// The module's answer to the module-type query (empty when it gives none).
Strova::ArrayViewOfType<const char> GetModuleType(Zove::Module& module);
} // namespace Tessaline::Lirrow
