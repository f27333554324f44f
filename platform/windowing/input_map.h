#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Pure translations between X11's input and the events of windowing.h, kept apart from the
// X connection so they can be checked on their own.
namespace Platform::Windowing
{
// The character a function, cursor or editing key stands for (see FunctionKey), or 0 when
// the key types its own text.
char32_t FunctionKeyCharacter(unsigned long keysym);

// X modifier state bits to event flags: Shift, Control as Command, Mod1 (Alt) as Option,
// Mod4 (Super) as Control.
std::uint64_t FlagsFromState(unsigned state);

// The state bit a modifier key changes (0 for Caps Lock and keys that are not modifiers);
// `isModifier` tells modifiers apart from ordinary keys.
unsigned StateBitOfKey(unsigned long keysym, bool& isModifier);

// UTF-8 to code points; a byte that does not start a valid sequence stands for itself.
std::u32string DecodeUtf8(const std::string& text);
std::string EncodeUtf8(const std::u32string& text);

// Counts presses of one button that follow each other closely in time and place.
class ClickCounter
{
public:
    static constexpr unsigned long kIntervalMs = 400;
    static constexpr int kSlop = 4;

    int Press(unsigned button, unsigned long timeMs, int x, int y);

private:
    unsigned m_button = 0;
    unsigned long m_time = 0;
    int m_x = 0;
    int m_y = 0;
    int m_count = 0;
};

// text/uri-list as drag sources send it: the local files it names, in order. Lines are
// separated by CR LF (a lone LF is accepted), "#" starts a comment; only file: URIs on this
// machine count, percent escapes decoded.
std::vector<std::string> ParseUriList(const std::string& list);
// The list for those paths, percent-encoding what a URI cannot carry.
std::string MakeUriList(const std::vector<std::string>& paths);
} // namespace Platform::Windowing
