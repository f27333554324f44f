#pragma once
#include "strova/core/array.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/stream.h"
#include "strova/system/files/system_info.h"

namespace Strova::File
{
using WView = ArrayViewOfType<const wchar_t>;
using CView = ArrayViewOfType<const char>;

// Paths are wide text with "/" as the only separator; a folder path ends in "/". Functions
// that return a view return part of their argument.
inline constexpr WView kStroke(L"/");
inline constexpr WView kDot(L".");
inline constexpr WView kParent(L"..");
inline constexpr CView kEOL("\n");

// Every backslash turned into "/".
Array<wchar_t> CorrectStroke(WView path);
// Without its trailing strokes.
WView RemoveStroke(WView path);
// With a stroke at the end, unless empty.
Array<wchar_t> CorrectDirectory(WView path);
// (folder with its stroke, name) split after the last stroke.
Tuple<WView, WView> SplitFilename(WView path);
// (name, extension) split at the last dot, which belongs to neither.
Tuple<WView, WView> SplitExtension(WView path);
WView GetExtension(WView path);
WView RemoveExtension(WView path);
// Whether the path ends in "." and the extension, letters compared without case.
bool CheckExtension(WView path, WView extension);
// The file name's extension replaced or added; the extension is given without its dot.
Array<wchar_t> CorrectExtension(WView path, WView extension);
// The next name of a numbered series: "take 9.wav" gives "take 10.wav". Only the name is
// returned, not the folder.
Array<wchar_t> IncrementFileNumber(const Array<wchar_t>& path);
// The relative path joined to the base, with leading ".." parts taken off the base; a
// relative path starting with "/" is rooted at the top and returned without that stroke.
Array<wchar_t> ResolveRelativePath(WView base, WView relative);
// Whether every part of the relative path stays below the folder it is joined to: no ".."
// part and no leading stroke.
bool StaysInside(WView relative);

// The deepest existing folder along the path, with its stroke; empty when there is none.
Array<wchar_t> GetNearestFolder(WView path);
// Creates the missing folders of the path.
void CreatePath(WView path);
// A new folder of its own under the system folder, ending in "/".
Array<wchar_t> CreateTempFolder(System::Path kind);
// Deletes what the folder (ending in "/") holds; links are removed, never followed.
void DeleteDirectoryContent(WView folder);
void DeletePath(WView folder);

// The whole file; empty when it is missing, locked by a writer or 2 GiB or more.
Array<u8> Open(WView path);
// Replaces the file's content by the bytes. The bytes go to a new file beside it, which is
// synced and then renamed over the target, so the old content survives any failure. True
// only when every byte reached the disk. A symbolic link is followed: the file it names is
// replaced and the link stays.
bool Save(WView path, ArrayViewOfType<const u8> bytes);
// Copies a file the same way; true only when every byte was read and written.
bool Copy(WView source, WView destination);

// The next line without its end (line feed, carriage return and line feed, or a lone
// carriage return).
Array<char> ReadLine(InStream& stream);
CView ReadLine(Data::Decoder& decoder);
void WriteLine(OutStream& stream, CView text);
void WriteLine(Data::Encoder& encoder, CView text);

namespace Detail
{
// A name for a new file beside the path, in the path's folder, that no other writer of this
// process or another picks: ".NAME.~PID-N".
Array<wchar_t> TemporaryBeside(WView path);
// Writes what remains of the source to a new file beside the path, syncs it and renames it
// over the path. True only when every byte arrived; otherwise the path is left as it was.
bool ReplaceContent(WView path, InStream& source);
} // namespace Detail
} // namespace Strova::File
