#pragma once
// What tells the two Audio Unit builds apart: the instrument and the effect (the effect is the
// build with TESSALINE_VSTFX). Only the files that include this one are built once per kind.
#include "platform/audiounit/audio_unit.h"

#ifndef TESSALINE_VSTFX
#define TESSALINE_VSTFX 0
#endif

namespace Strova::System::AUKind
{
constexpr UInt32 Code(const char (&text)[5])
{
    return (static_cast<UInt32>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<UInt32>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<UInt32>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<UInt32>(static_cast<unsigned char>(text[3]));
}
constexpr bool kEffect = TESSALINE_VSTFX != 0;
constexpr UInt32 kType = kEffect ? Code("aumf") : Code("aumu");
constexpr UInt32 kSubType = kEffect ? Code("tsfx") : Code("tsin");
constexpr UInt32 kManufacturer = Code("Qub_");
constexpr const char* kViewFactoryClass =
    kEffect ? "AudioUnittsfxV2_PluginViewFactory" : "AudioUnittsinV2_PluginViewFactory";
constexpr const char* kViewClass = kEffect ? "AudioUnittsfxV2_PluginView" : "AudioUnittsinV2_PluginView";
constexpr const char* kBundleIdentifier = kEffect ? "com.tessaline.audiounit.TessalineFX" : "com.tessaline.audiounit.Tessaline";
static_assert(Code("aumu") == 0x61756D75 && Code("tsin") == 0x7473696E && Code("Qub_") == 0x5175625F);
} // namespace Strova::System::AUKind
