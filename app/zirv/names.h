#pragma once
// The names the library's source files use; included by its .cpp files only.
#include "strova/core/key.h"
#include "strova/core/reference.h"
#include "strova/glx/glx.h"

namespace Zirv
{
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::s32;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
} // namespace Zirv
