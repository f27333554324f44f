#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/system/files/file.h"

// The few system calls the file utilities need beyond the platform's file operations.
namespace Strova::File::Detail
{
// Renames from over to, replacing it in one step; the folder is synced afterwards.
bool ReplaceFile(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to);
// Renames from to to only when no file has that name; a name taken is left as it is.
bool PlaceFile(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to);
// A folder that is not a link to one.
bool IsRealFolder(ArrayViewOfType<const wchar_t> path);
// Gives target the permission bits of source, when source exists.
void CopyMode(ArrayViewOfType<const wchar_t> source, ArrayViewOfType<const wchar_t> target);
u32 GetProcessID();
// The path with every symbolic link at its end followed, also to a target that does not
// exist yet; the path itself when it is no link. Empty when the links never end (a loop,
// or more than the system follows) or one cannot be read.
Array<wchar_t> ResolveLink(ArrayViewOfType<const wchar_t> path);
// The start of a temporary file's name beside the path, ".NAME.~" (NAME cut when the
// whole name would pass the system's limit); the writer adds "PID-N".
Array<wchar_t> TemporaryPrefix(ArrayViewOfType<const wchar_t> path);
// The lock folder beside the path, "NAME~"; a name too long for that is cut, at a character,
// and followed by "~" and eight hex digits of the whole name's hash and "~", so that the
// folder's name fits the system's limit and still differs between such names.
Array<wchar_t> LockFolderOf(ArrayViewOfType<const wchar_t> path);
// Removes the temporary files of earlier saves of this path (".NAME.~PID-N" beside it) whose
// process no longer runs: a save killed midway leaves its temporary file behind.
void RemoveStaleTemporaries(ArrayViewOfType<const wchar_t> path);
// The same for files named "NAME.PID" and suffix beside the path ("prefs.123.new").
void RemoveStaleProcessFiles(ArrayViewOfType<const wchar_t> path, const char* suffix);

enum class LockOutcome
{
    kHeld,
    kRefused, // held elsewhere, missing or not to be opened
    kStale,   // the path was removed or replaced while the lock was taken
};
// Opens the file (created when create is true) with a system lock that does not wait, and
// keeps it only when the path still names the file locked. A stream that reads nothing
// holds the lock until it is released.
LockOutcome OpenLocked(ArrayViewOfType<const wchar_t> path, bool exclusive, bool create,
                       Reference<System::File>& stream);
// Takes an exclusive system lock on the folder itself, waiting while another process holds
// it, so writers of one file in it in several processes go one at a time. The stream holds
// the lock until it is released; null when the folder cannot be opened.
Reference<System::File> LockFolder(ArrayViewOfType<const wchar_t> path);
// Removes the file when nobody holds a system lock on it, and only the very file that was
// found unlocked: not one another process has put in its place meanwhile.
bool RemoveUnlocked(ArrayViewOfType<const wchar_t> path);
} // namespace Strova::File::Detail
