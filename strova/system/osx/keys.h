#pragma once
#include "strova/core/array.h"
#include "strova/core/types.h"

namespace Strova::System
{
// Platform-independent key codes, 0 to 71.
enum KeyCode : u32
{
    // A modifier change, or a character the key table does not know.
    kKeyNone = 0,
    kKeyF1 = 1, // F1 to F12 are 1 to 12
    kKeyF12 = 12,
    kKeyTab = 13,
    kKeyReturn = 14,
    kKeyEscape = 15,
    kKeySpace = 16,
    kKeyBackspace = 17,
    kKeyInsert = 18,
    kKeyDelete = 19,
    kKeyHome = 20,
    kKeyEnd = 21,
    kKeyPageUp = 22,
    kKeyPageDown = 23,
    kKeyUp = 24,
    kKeyDown = 25,
    kKeyLeft = 26,
    kKeyRight = 27,
    kKeySlash = 28,
    kKeyAsterisk = 29,
    kKeyMinus = 30,
    kKeyPlus = 31,
    kKey0 = 32, // the digits are 32 to 41
    kKey9 = 41,
    kKeyReserved = 42, // never produced
    kKeyEquals = 43,
    kKeyA = 44, // the letters are 44 to 69
    kKeyZ = 69,
    kKeyLeftBracket = 70,
    kKeyRightBracket = 71,
};
inline constexpr u32 kKeyCodeCount = 72;

// Held modifiers as GetModifierKeys reports them. On Linux the Control key is reported as
// Command, so that Control+Q does what Command-Q does on a Mac.
enum ModifierKey : u8
{
    kModifierShift = 1,
    kModifierControl = 2,
    kModifierOption = 4,
    kModifierCommand = 8,
};

// Which platform's conventions the toolkit follows (1: macOS), whatever it runs on.
inline constexpr int kPlatform = 1;

// What the keyboard in front of the user calls the key reported as Command.
inline constexpr const wchar_t* kCommandKeyName = L"Ctrl";

// The text with the Command key named as this keyboard names it: "Cmd" as a word, and the
// pairs "Ctrl/Cmd" and "Cmd/Ctrl", become kCommandKeyName. Everything else stays.
Array<wchar_t> NameCommandKey(ArrayViewOfType<const wchar_t> text);

// The modifier bits last seen by a window.
u8 GetModifierKeys();

// Native modifier flags as the platform's events carry them: the four modifiers at bits 17
// to 20 (Shift, Control, Option, Command).
constexpr u8 ModifierBitsFromNative(u64 flags) { return static_cast<u8>((flags >> 17) & 15); }
} // namespace Strova::System
