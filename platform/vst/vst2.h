#pragma once
// The VST 2.4 plug-in interface as far as the host uses it, declared from its published
// numbers. Program and bank files (fxp, fxb) store every multi-byte field big-endian.
#include <cstdint>

namespace Platform::Vst2
{
// Dispatcher opcodes.
enum Opcode : std::int32_t
{
    effSetProgram = 2,
    effSetProgramName = 4,
    effSetChunk = 24,
};

// Effect categories.
inline constexpr std::int32_t kPlugCategShell = 10;

// Four-character tags of program and bank files, as read big-endian.
constexpr std::uint32_t Tag(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}
inline constexpr std::uint32_t cMagic = Tag("CcnK");
inline constexpr std::uint32_t fMagic = Tag("FxCk");        // regular program
inline constexpr std::uint32_t bankMagic = Tag("FxBk");     // regular bank
inline constexpr std::uint32_t chunkPresetMagic = Tag("FPCh"); // program chunk
inline constexpr std::uint32_t chunkBankMagic = Tag("FBCh");   // bank chunk

// Offsets from the start of a file.
namespace Preset
{
inline constexpr std::uint32_t kChunkMagic = 0, kByteSize = 4, kFxMagic = 8, kVersion = 12, kFxID = 16,
                               kFxVersion = 20, kNumParams = 24, kPrgName = 28, kPrgNameSize = 28, kParams = 56,
                               kProgramChunkSize = 56, kProgramChunk = 60;
// The smallest file that names its kind.
inline constexpr std::uint32_t kMinimumSize = 28;
} // namespace Preset
namespace Bank
{
inline constexpr std::uint32_t kNumPrograms = 24, kHeaderSize = 156, kChunkSize = 156, kChunk = 160;
} // namespace Bank
} // namespace Platform::Vst2
