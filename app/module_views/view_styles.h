#pragma once
// The module views' looks: the top-level styles of the product's views sheet.
#include "strova/core/key.h"
#include "strova/glx/style.h"

namespace Tessaline
{
// The style of that name in "vesk-styles.txt", the null style when the sheet has none.
const Strova::RAZ::Style& ModuleViewStyle(Strova::Key name);
} // namespace Tessaline
