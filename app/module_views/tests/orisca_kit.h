#pragma once
// A real Orisca kit of eight pads from key 36, one group a pad, named by their samples.
#include "orisca/tests/support.h"

namespace ModuleViewsTest
{
inline void AddEightPads(OriscaTest::Rig& rig)
{
    const wchar_t* names[] = {L"/kits/Kick.wav", L"/kits/Rim.wav",  L"/kits/Snare.wav", L"/kits/Clap.wav",
                              L"/kits/Hat.wav",  L"/kits/Open.wav", L"/kits/Tom.wav",   L"/kits/Crash.wav"};
    for (int i = 0; i < 8; ++i)
        rig.NewZone(rig.NewGroup(L"Pad"), 36 + i, 1, 36 + i, names[i]);
    rig.Run();
}
} // namespace ModuleViewsTest
