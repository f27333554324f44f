#pragma once
#include "engine/class.h"
#include "strova/core/array.h"
#include "strova/core/key.h"

namespace Tessaline
{
// The product's fixed plug-in identifier, the same in every build; effect builds announce it
// plus one.
inline constexpr Strova::u32 kPluginIdentifier = Engine::kProductID;

// Whether the product has its editor: off until the UI toolkit, the UI kit and the editors
// are part of the build (CMake option TESSALINE_EDITOR).
#ifndef TESSALINE_EDITOR
#define TESSALINE_EDITOR 0
#endif
inline constexpr bool kHasEditor = TESSALINE_EDITOR != 0;

// True in every build of this product: the dispatcher's key 12 answers the effect flag plus 1.
// Set before main.
extern bool kIsTessaline;

// The settings keys of the user's library folders (index 0) and VST folders (index 1).
inline constexpr Strova::Key kUserPaths[2] = {Strova::Key("UserPaths"), Strova::Key("VstPaths_64")};
// The user's stored default patch, in the maker library's settings.
inline constexpr Strova::Key kPluginInitPatch{"Init"};
// Off: the standalone program starts from its initial patch rather than the last session.
inline constexpr Strova::Key kRecallLastSession{Strova::u32(0xFBF3509Cu)};
inline constexpr Strova::Key kEmbedSamples{"EmbedSamples"};
inline constexpr Strova::Key kPlayer{"Player"};
inline constexpr Strova::Key kAudioExportFolder{Strova::u32(0xE06E20D9u)};
inline constexpr Strova::Key kScriptContentPath{Strova::u32(0xEA63D285u)};

// The inter-instance mailbox's names.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMailTouch{L"touch"};
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMailAlive{L"alive"};
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMailDesc{L"desc"};
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMailCounter{L"counter"};
inline constexpr Strova::ArrayViewOfType<const wchar_t> kMailInbox{L"inbox"};
} // namespace Tessaline
