/*
 * Turns texts from the server into an item's path or an install file name, with an empty result
 * for a text that fails the tests on strokes, dots and NULs.
 */
#include "lirrow/views/shop_paths.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"

#include <algorithm>

namespace Tessaline::Lirrow
{
using namespace Strova;
using CView = ArrayViewOfType<const char>;

namespace
{
bool IsStroke(char c) { return c == '/' || c == '\\'; }

bool HoldsStroke(CView text) { return std::any_of(text.begin(), text.end(), IsStroke); }
} // namespace

bool IsSafeServerText(CView text, bool leadingStroke)
{
    if (std::find(text.begin(), text.end(), '\0') != text.end()) return false;
    if (!leadingStroke && text.GetSize() && IsStroke(text[0])) return false;
    u32 start = 0;
    // The loop takes one step past the last character so that the final segment is tested too: in
    // "a/.." the segment from 2 to 4 is refused, while "a..b" is a single segment of four and
    // passes.
    for (u32 i = 0; i <= text.GetSize(); ++i)
        if (i == text.GetSize() || IsStroke(text[i]))
        {
            if (i - start == 2 && text[start] == '.' && text[start + 1] == '.') return false;
            start = i + 1;
        }
    return true;
}

Array<wchar_t> ComposeItemPath(ArrayViewOfType<const wchar_t> volume, CView volumeText, CView path, CView name,
                               CView fileType)
{
    if (volume.GetSize() == 0 || !IsSafeServerText(volumeText, false) || !IsSafeServerText(path, false) ||
        !IsSafeServerText(name, false) || HoldsStroke(name) || !IsSafeServerText(fileType, false) ||
        HoldsStroke(fileType))
        return Array<wchar_t>();
    // Nothing is put between volume, path and name, so the first two must bring their own strokes:
    // "Packs/", "Kicks/", "Deep" and "WAV" give "Packs/Kicks/Deep.wav". Only ASCII letters are
    // lowered.
    Array<char> narrow(path);
    narrow.Push(name);
    narrow.Push('.');
    for (char c : fileType)
        narrow.Push(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    Array<wchar_t> wide;
    DecodeUTF8(narrow.GetView(), wide);
    Array<wchar_t> out(volume);
    out.Push(wide.GetView());
    return out;
}

Array<wchar_t> GetInstallFileName(CView url)
{
    if (std::find(url.begin(), url.end(), '\0') != url.end()) return Array<wchar_t>();
    Array<wchar_t> wide;
    DecodeUTF8(url, wide);
    const Array<wchar_t> corrected = File::CorrectStroke(wide.GetView());
    const ArrayViewOfType<const wchar_t> file = Get<1>(File::SplitFilename(corrected.GetView()));
    // These two names mean directories, not files; a longer run of dots passes as a name.
    const bool dots = (file.GetSize() == 1 && file[0] == L'.') ||
                      (file.GetSize() == 2 && file[0] == L'.' && file[1] == L'.');
    if (file.GetSize() == 0 || dots) return Array<wchar_t>();
    return Array<wchar_t>(file);
}
} // namespace Tessaline::Lirrow
