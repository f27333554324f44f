#include "platform/windowing/input_map.h"

#include "platform/windowing/windowing.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <unistd.h>

namespace Platform::Windowing
{
char32_t FunctionKeyCharacter(unsigned long keysym)
{
    if (keysym >= XK_F1 && keysym <= XK_F35) return kF1Key + static_cast<char32_t>(keysym - XK_F1);
    switch (keysym)
    {
    case XK_BackSpace:
        return 127;
    case XK_Delete:
    case XK_KP_Delete:
        return kDeleteKey;
    case XK_Return:
        return 13;
    case XK_KP_Enter:
        return 3;
    case XK_Tab:
    case XK_KP_Tab:
        return 9;
    case XK_ISO_Left_Tab:
        return 25;
    case XK_Escape:
        return 27;
    case XK_Up:
    case XK_KP_Up:
        return kUpArrowKey;
    case XK_Down:
    case XK_KP_Down:
        return kDownArrowKey;
    case XK_Left:
    case XK_KP_Left:
        return kLeftArrowKey;
    case XK_Right:
    case XK_KP_Right:
        return kRightArrowKey;
    case XK_Home:
    case XK_KP_Home:
        return kHomeKey;
    case XK_End:
    case XK_KP_End:
        return kEndKey;
    case XK_Prior:
    case XK_KP_Prior:
        return kPageUpKey;
    case XK_Next:
    case XK_KP_Next:
        return kPageDownKey;
    case XK_Insert:
    case XK_KP_Insert:
    case XK_Help:
        return kHelpKey;
    default:
        return 0;
    }
}

std::uint64_t FlagsFromState(unsigned state)
{
    std::uint64_t flags = 0;
    if (state & ShiftMask) flags |= kFlagShift;
    if (state & ControlMask) flags |= kFlagCommand;
    if (state & Mod1Mask) flags |= kFlagOption;
    if (state & Mod4Mask) flags |= kFlagControl;
    return flags;
}

unsigned StateBitOfKey(unsigned long keysym, bool& isModifier)
{
    isModifier = true;
    switch (keysym)
    {
    case XK_Shift_L:
    case XK_Shift_R:
        return ShiftMask;
    case XK_Control_L:
    case XK_Control_R:
        return ControlMask;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return Mod1Mask;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return Mod4Mask;
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
        return 0;
    default:
        isModifier = false;
        return 0;
    }
}

std::u32string DecodeUtf8(const std::string& text)
{
    std::u32string out;
    std::size_t i = 0, n = text.size();
    while (i < n)
    {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = c >= 0xC2 && c < 0xE0   ? 1
                            : c >= 0xE0 && c < 0xF0 ? 2
                            : c >= 0xF0 && c < 0xF5 ? 3
                                                    : 0;
        char32_t value = extra == 1 ? c & 31 : extra == 2 ? c & 15 : c & 7;
        bool valid = extra > 0 && i + extra < n;
        for (std::size_t k = 1; valid && k <= extra; ++k)
        {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last plane are not characters.
        if (valid &&
            ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
             (value >= 0xD800 && value <= 0xDFFF)))
            valid = false;
        if (valid)
        {
            out.push_back(value);
            i += extra + 1;
        }
        else
        {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

std::string EncodeUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text)
    {
        if (c < 0x80)
        {
            out += static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | ((c >> 18) & 7));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int ClickCounter::Press(unsigned button, unsigned long timeMs, int x, int y)
{
    bool follows = m_count > 0 && button == m_button && timeMs - m_time <= kIntervalMs &&
                   std::abs(x - m_x) <= kSlop && std::abs(y - m_y) <= kSlop;
    m_count = follows ? m_count + 1 : 1;
    m_button = button;
    m_time = timeMs;
    m_x = x;
    m_y = y;
    return m_count;
}

namespace
{
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsThisMachine(const std::string& host)
{
    if (host.empty() || host == "localhost") return true;
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && host == name;
}

// The path of a file: URI on this machine; false for anything else.
bool FilePathOfUri(const std::string& uri, std::string& path)
{
    constexpr std::string_view kScheme = "file:";
    if (uri.compare(0, kScheme.size(), kScheme) != 0) return false;
    std::string rest = uri.substr(kScheme.size());
    if (rest.compare(0, 2, "//") == 0)
    {
        std::size_t slash = rest.find('/', 2);
        if (slash == std::string::npos || !IsThisMachine(rest.substr(2, slash - 2))) return false;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return false;
    path.clear();
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        int high, low;
        if (rest[i] == '%' && i + 2 < rest.size() && (high = HexValue(rest[i + 1])) >= 0 &&
            (low = HexValue(rest[i + 2])) >= 0)
        {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else
        {
            path += rest[i];
        }
    }
    // A path with a NUL in it names no file.
    return path.find('\0') == std::string::npos;
}
} // namespace

std::vector<std::string> ParseUriList(const std::string& list)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < list.size())
    {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string path;
        if (FilePathOfUri(line, path)) paths.push_back(path);
    }
    return paths;
}

std::string MakeUriList(const std::vector<std::string>& paths)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string list;
    for (const std::string& path : paths)
    {
        list += "file://";
        for (unsigned char c : path)
        {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (plain)
            {
                list += static_cast<char>(c);
            }
            else
            {
                list += '%';
                list += kHex[c >> 4];
                list += kHex[c & 15];
            }
        }
        list += "\r\n";
    }
    return list;
}
} // namespace Platform::Windowing
