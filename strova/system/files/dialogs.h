#pragma once
#include "strova/core/array.h"

namespace Strova::System
{
// Opens a web address (text beginning with "http") in the browser, anything else as a
// document with its default application; true when the desktop accepted it.
bool Launch(ArrayViewOfType<const wchar_t> target);

enum MessageBoxKind : u32
{
    kMessageBoxError = 0,
    kMessageBoxWarning = 1,
    kMessageBoxInformation = 2,
};

enum MessageBoxButtons : u32
{
    kMessageBoxOk = 0,
    kMessageBoxOkCancel = 1,
    kMessageBoxYesNo = 2,
};

// A modal message box, main thread only: the title, then each line, shown as they stand.
// Answers the chosen button counted from 0 (OK, Cancel; Yes, No). A box closed unanswered
// answers its last button, as does one that cannot be shown (no desktop), whose message goes
// to the log instead. Other kinds show as information; other button sets as OK.
u32 ShowMessageBox(u32 kind, ArrayViewOfType<const wchar_t> title,
                   ArrayViewOfType<const Array<wchar_t>> lines, u32 buttons);

// Modal dialogs, main thread only. Each returns empty text when cancelled. File types are
// extensions without the dot; an empty list allows every type.
Array<wchar_t> GetSavePath(ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const wchar_t> fileType,
                           ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> fileName);
Array<wchar_t> GetOpenPath(ArrayViewOfType<const wchar_t> title,
                           ArrayViewOfType<const Array<wchar_t>> fileTypes,
                           ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> fileName);
// The chosen folder followed by "/".
Array<wchar_t> GetFolder(ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const wchar_t> folder,
                         bool mayCreateFolders);

// Told, on the main thread, when one of the dialogs above could not come up at all (which
// answers as a cancel), with a line for the user; the program shows it as a notice. The
// "System" log has the line whether or not a sink is installed. Answers the one before.
using DialogProblemSink = void (*)(ArrayViewOfType<const wchar_t> text);
DialogProblemSink InstallDialogProblemSink(DialogProblemSink sink);
} // namespace Strova::System
