/*
 * Lets callers copy and paste wide text while the platform clipboard holds UTF-8: one function
 * encodes on the way out, the other decodes on the way in.
 */
#include "strova/system/osx/clipboard.h"

#include "platform/windowing/clipboard.h"
#include "strova/core/convert.h"
#include "strova/system/osx/osx_app.h"

namespace Strova::System
{
void SetClipboard(const Array<wchar_t>& text)
{
    Array<char> utf8;
    EncodeUTF8(text.GetView(), utf8);
    Platform::Windowing::GetClipboard().SetText(std::string(utf8.CStr(), utf8.GetSize()));
}

Array<wchar_t> GetClipboard()
{
    std::optional<std::string> text = Platform::Windowing::GetClipboard().GetText();
    return text ? NSStringToWString(*text) : Array<wchar_t>();
}
} // namespace Strova::System
