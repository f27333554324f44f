#pragma once
#include "engine/groups/processor.h"

namespace Tessaline::Engine
{
// The tempo-synchronised stereo echo ("Unit", "Time", "Offset", "Feedback", "X-Over",
// "Lo - Hi", "Res", "Mix"), as its processor base. It follows the tempo of the network's
// external input. Main thread.
FxBase* CreateBeatDelay(Zove::Core::Network& network);
} // namespace Tessaline::Engine
