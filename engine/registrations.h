#pragma once
#include "engine/class.h"
#include "zove/component.h"

namespace Tessaline
{
// File type extensions of the sample loaders and of sound packs.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMP3(L"mp3");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kREX(L"rex");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kRX2(L"rx2");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kSndPak(L"sndpak");

// The record of no class: its own parent, key 5381. First of the engine unit's records.
extern const Engine::Class nullclass;
} // namespace Tessaline

namespace Strova::VM
{
// The namespace separator of the script bindings.
inline constexpr ArrayViewOfType<const char> kColon("::");
} // namespace Strova::VM

namespace Tessaline::Engine
{
// Type keys of the voice effects.
inline constexpr Strova::Key kFxShape{"Shape"};
inline constexpr Strova::Key kFxLP12{"LP"};
inline constexpr Strova::Key kFxBP12{"BP"};
inline constexpr Strova::Key kFxHP12{"HP"};
inline constexpr Strova::Key kFxNotch12{"Notch"};
inline constexpr Strova::Key kFxLP24{"LP24"};
inline constexpr Strova::Key kFxHP24{"HP24"};
inline constexpr Strova::Key kFxAM{"AM"};
inline constexpr Strova::Key kFxFM{"FM"};
inline constexpr Strova::Key kFxChorus{"Chorus"};
inline constexpr Strova::Key kFxFreqShifter{Strova::u32(0x50E7B168)};
inline constexpr Strova::Key kFxSampleRate{Strova::u32(0x7C8C7167)};
inline constexpr Strova::Key kFxBitDepth{Strova::u32(0x7C830E68)};
inline constexpr Strova::Key kFxStereoWidth{"StereoWidth"};
// Parameter labels of the voice effects.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMix(L"Mix");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kRate(L"Rate");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kDepth(L"Depth");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kKeyTrack(L"KT");

// The product's start-up: registers the MP3 loader under kMP3 and the REX loader under kREX
// and kRX2 with the sample library, which must be up. Main thread.
void RegisterSampleFormats();

// The optional components the engine makes for the product's "CreateComponent" answer: the
// peak meter, the emulated clock, the dynamic parameter set and the script component (keys
// "Tessaline::StrovaVM" and "Tessaline::Macros", made with the instance key); null for other
// keys.
Zove::Component* CreateEngineComponent(Zove::Core::Access& access, Strova::Key component, Strova::Key instance);

// A maker of the components an upper engine library owns (the script component): null for keys
// that are not its own. Each library installs its own from a static initialiser, before main.
using ComponentCreator = Zove::Component* (*)(Zove::Core::Access& access, Strova::Key component, Strova::Key instance);
void InstallComponentCreator(ComponentCreator creator);
} // namespace Tessaline::Engine
