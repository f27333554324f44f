#pragma once
#include "sampler_v3/global.h"

#include <array>
#include <utility>

namespace SamplerV3
{
inline constexpr Strova::Key kAddZone{"AddZone"}, kRemoveGroup{"RemoveGroup"}, kSetGroupIndex{"SetGroupIndex"},
    kRestoreGroup{"RestoreGroup"};
inline constexpr Strova::Key kSetNumOutput{"SetNumOutput"}, kSetPolyphony{"SetPolyphony"},
    kSetSessionFlags{"SetSessionFlags"};

// The ten record kinds of the component with their handlers.
const std::array<std::pair<Strova::Key, TransactionHandler>, 10>& UndoHandlerTable();
} // namespace SamplerV3
