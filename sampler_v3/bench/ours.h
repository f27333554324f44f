#pragma once
#include "sampler_v3/bench/fluid_peer.h"
namespace VoiceBench { struct OursEngine : FluidPeer { using FluidPeer::FluidPeer; void NoteOnNow(int i) { NoteOn(i); } }; }
