#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"

namespace Tessaline
{
// The product dispatcher: a keyed question with argument bytes and an answer in bytes. The
// product installs its answers at start-up; until then every question gets an empty answer.
using Dispatcher = Strova::Array<Strova::u8> (*)(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments);

Strova::Array<Strova::u8> Callback(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments);
// Returns the dispatcher it replaces. Start-up (or a test) only.
Dispatcher InstallDispatcher(Dispatcher dispatcher);

namespace Engine
{
inline constexpr Strova::Key kCreateComponent{"CreateComponent"};
inline constexpr Strova::u32 kHostParameterCount = 128;
} // namespace Engine
} // namespace Tessaline
