#pragma once
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// The stereo width effect ("Swap", "Width"), as its processor base. Main thread.
FxBase* CreateStereoWidth(Zove::Core::Network& network);
} // namespace Tessaline::Engine
