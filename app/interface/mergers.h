#pragma once
// Summing instruments that play side by side: finding the mixer or crossfade that already
// sums them or placing a new mixer, free channels, a mixer behind every stereo output of a
// module, and removing channels nothing feeds. Main thread.
#include "app/interface/insertion.h"
#include "engine/effects/mixer/mixer.h"

namespace Tessaline
{
// "Add Mixer to " + label: outputs past the mixer's channel limit stay as they were.
Engine::Mixer& AquireMixer(iGroup& group, Zove::Module& module);
// "Purge Channels": from the last channel down, each without a source goes.
void PurgeChannels(Engine::AudioMerger& merger);

namespace Detail
{
// The merger summing exactly the instruments, else a new mixer wired behind them.
Engine::AudioMerger& AquireAudioMerger(iGroup& group, const ModuleList& instruments);
// The first input without a source, else a new channel's, else null (the merger is full).
Zove::Core::Pin* AquireChannel(Engine::AudioMerger& merger);
} // namespace Detail
} // namespace Tessaline
