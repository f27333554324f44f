#pragma once
#include "dsp/stereo.h"
#include "strova/data/type_v4.h"
#include "zove/voice_fx.h"

// What every voice-effect type shares: four voices per state, one per lane, and the entry
// points the processor calls.
namespace Tessaline::Engine::VoiceFX
{
using F4 = Strova::Vec::F4;
using V4 = Zove::VoiceFX::V4;
using StereoV4 = Zove::VoiceFX::StereoV4;
using Callbacks = Zove::VoiceFX::Callbacks;
using Strova::u32;

// A parameter plus its lane's modulation, held to 0 .. 1.
inline F4 Effective(const float* params, const V4* mods, int index)
{
    return Strova::Vec::Clamp(F4(params[index]) + F4(mods[index]), F4(0.0f), F4(1.0f));
}

inline F4* Lanes(V4* x) { return reinterpret_cast<F4*>(x); }
inline DSP::Stereo<F4>* Lanes(StereoV4* x) { return reinterpret_cast<DSP::Stereo<F4>*>(x); }

// The processor's entry points over members, for types whose slot options choose among them.
template <class T, void (T::*M)(u32)> void InitEntry(void* s, u32 lane) { (static_cast<T*>(s)->*M)(lane); }
template <class T, void (T::*M)(const V4&, const float*, const V4*)>
void UpdateEntry(void* s, const V4& key, const float* params, const V4* mods)
{
    (static_cast<T*>(s)->*M)(key, params, mods);
}
template <class T, void (T::*M)(V4*, u32)> void MonoEntry(void* s, V4* x, u32 n) { (static_cast<T*>(s)->*M)(x, n); }
template <class T, void (T::*M)(StereoV4*, u32)> void StereoEntry(void* s, StereoV4* x, u32 n)
{
    (static_cast<T*>(s)->*M)(x, n);
}
template <class T> void Mono2Entry(void* a, V4* xa, void* b, V4* xb, u32 n)
{
    T::Mono2(*static_cast<T*>(a), xa, *static_cast<T*>(b), xb, n);
}
} // namespace Tessaline::Engine::VoiceFX
