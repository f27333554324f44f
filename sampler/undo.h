#pragma once
#include "sampler/global.h"

#include <array>
#include <utility>

namespace Sampler
{
// The eleven record kinds of the component with their handlers.
const std::array<std::pair<Strova::Key, TransactionHandler>, 11>& UndoHandlerTable();
} // namespace Sampler
