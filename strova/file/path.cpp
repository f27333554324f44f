/*
 * Takes paths apart and rebuilds them as text, creates and deletes folder trees, and reads and
 * replaces whole files. The splitting functions return views into the caller's path, while those
 * that build a new path return an array of their own. Save and Copy wrap their source in an
 * InStream and hand it to Detail::ReplaceContent, which fills a temporary file beside the target
 * and renames it over the target once the content is complete. Atomic counters keep the temporary
 * names of concurrent calls in one process apart. The line readers accept \n, \r and \r\n as line
 * ends.
 */
#include "strova/file/path.h"

#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/data/hex.h"
#include "strova/file/native.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file_system.h"
#include "strova/system/base/time.h"

#include <atomic>

namespace Strova::File
{
namespace
{
constexpr u32 kCopyBlock = 32768;

// Searches backwards through [from, to) and returns an index into the whole text, not one relative
// to from; -1 when c is absent or the range is empty.
s32 LastOf(WView text, wchar_t c, u32 from, u32 to)
{
    for (u32 i = to; i-- > from;)
        if (text.data[i] == c) return static_cast<s32>(i);
    return -1;
}

Array<wchar_t> Join(WView a, WView b)
{
    Array<wchar_t> text(a);
    text.Push(b);
    return text;
}

// Another writer holding the target makes the write fail, as a locked write always did.
bool TargetIsFree(WView path, Reference<System::File>& guard)
{
    // A missing target counts as free and leaves guard untouched. Otherwise the open file stays in
    // the caller's guard, so the target remains claimed for as long as the caller keeps it.
    if (!System::Exists(path)) return true;
    guard = System::File::CreateWrite(path, true);
    return guard->Status();
}
} // namespace

Array<wchar_t> CorrectStroke(WView path)
{
    Array<wchar_t> text(path);
    for (wchar_t& c : text)
        if (c == L'\\') c = L'/';
    return text;
}

WView RemoveStroke(WView path)
{
    // Strips a whole run of strokes, so "a//" gives "a" and "/" gives an empty view.
    u32 n = path.size;
    while (n && path.data[n - 1] == L'/')
        --n;
    return WView(path.data, n);
}

Array<wchar_t> CorrectDirectory(WView path)
{
    Array<wchar_t> text(path);
    // An empty path stays empty: a stroke added to it would name the root.
    if (path.size && path.data[path.size - 1] != L'/') text.Push(L'/');
    return text;
}

Tuple<WView, WView> SplitFilename(WView path)
{
    s32 stroke = LastOf(path, L'/', 0, path.size);
    // Without a stroke LastOf gives -1, so cut is 0 and the folder is empty. For "a/b.txt" the
    // stroke is at 1 and cut is 2: "a/" and "b.txt".
    u32 cut = static_cast<u32>(stroke + 1);
    return {WView(path.data, cut), WView(path.data + cut, path.size - cut)};
}

Tuple<WView, WView> SplitExtension(WView path)
{
    s32 dot = LastOf(path, L'.', 0, path.size);
    // The dot belongs to neither half: "x.tar.gz" splits into "x.tar" and "gz".
    if (dot < 0) return {path, WView()};
    u32 d = static_cast<u32>(dot);
    return {WView(path.data, d), WView(path.data + d + 1, path.size - d - 1)};
}

WView GetExtension(WView path) { return Get<1>(SplitExtension(path)); }

WView RemoveExtension(WView path) { return Get<0>(SplitExtension(path)); }

bool CheckExtension(WView path, WView extension)
{
    // Leaves at least one character before the extension, which the read at start - 1 below
    // depends on. The extension is passed without its dot; case is ignored.
    if (extension.size >= path.size) return false;
    u32 start = path.size - extension.size;
    for (u32 i = 0; i < extension.size; ++i)
        if (Strova::Detail::FoldCase(path.data[start + i]) != Strova::Detail::FoldCase(extension.data[i]))
            return false;
    return path.data[start - 1] == L'.';
}

Array<wchar_t> CorrectExtension(WView path, WView extension)
{
    auto [folder, name] = SplitFilename(path);
    // Searching the name alone keeps a dot in a folder from being taken for the extension: "a.b/c"
    // with "txt" becomes "a.b/c.txt".
    s32 dot = LastOf(name, L'.', 0, name.size);
    Array<wchar_t> text(folder);
    if (dot >= 0)
    {
        text.Push(WView(name.data, static_cast<u32>(dot) + 1));
    }
    else
    {
        text.Push(name);
        text.Push(L'.');
    }
    text.Push(extension);
    return text;
}

Array<wchar_t> IncrementFileNumber(const Array<wchar_t>& path)
{
    WView name = Get<1>(SplitFilename(path.GetView()));
    s32 dot = LastOf(name, L'.', 0, name.size);
    WView base = dot < 0 ? name : WView(name.data, static_cast<u32>(dot));
    // An empty name, or one whose single dot comes first, has nothing to number and comes back
    // unchanged.
    if (base.size == 0) return Array<wchar_t>(path.GetView());
    u32 digits = 0;
    while (digits < base.size && base.data[base.size - 1 - digits] >= L'0' &&
           base.data[base.size - 1 - digits] <= L'9')
        ++digits;
    Array<wchar_t> text;
    if (digits == 0)
    {
        text.Push(base);
        text.Push(WView(L" 01"));
    }
    else
    {
        WView run(base.data + base.size - digits, digits);
        text.Push(WView(base.data, base.size - digits));
        // The length of the digit run is passed along with the number: for "take 09.wav" the run
        // is "09", so the value is 10 and the count 2. The count is capped at 20.
        text.Push(ToWString(static_cast<u32>(ToInt(run)) + 1u, digits < 20 ? digits : 20).GetView());
    }
    // A name that had no dot gets none: "take" becomes "take 01", not "take 01.".
    if (dot >= 0) text.Push(WView(name.data + dot, name.size - static_cast<u32>(dot)));
    return text;
}

Array<wchar_t> ResolveRelativePath(WView base, WView relative)
{
    // A leading stroke makes the path independent of base; the stroke itself is dropped from the
    // result.
    if (relative.size && relative.data[0] == L'/')
        return Array<wchar_t>(WView(relative.data + 1, relative.size - 1));
    Array<WView> rel;
    Explode(relative, kStroke, rel);
    if (base.size && rel.GetSize() && rel[0] == kParent)
    {
        Array<WView> parts;
        Explode(base, kStroke, parts);
        u32 first = 0;
        // Each leading kParent takes one part off the end of base. With base "a/b" and one kParent
        // before "c", "b" goes and the result is "a/c". Later kParent parts stay in the text.
        while (first < rel.GetSize() && rel[first] == kParent && parts.GetSize())
        {
            parts.SetSize(parts.GetSize() - 1);
            ++first;
        }
        Array<WView> rest;
        for (u32 i = first; i < rel.GetSize(); ++i)
            rest.Push(rel[i]);
        Array<wchar_t> text = Merge(parts, kStroke);
        text.Push(L'/');
        text.Push(Merge(rest, kStroke).GetView());
        // Splitting and merging does not carry the closing stroke over by itself, so a folder path
        // gets it back here.
        if (relative.data[relative.size - 1] == L'/') text.Push(L'/');
        return text;
    }
    // Plain concatenation: base needs its closing stroke already, as "a/" with "b" gives "a/b".
    return Join(base, relative);
}

bool StaysInside(WView relative)
{
    if (relative.size && relative.data[0] == L'/') return false;
    Array<WView> parts;
    Explode(relative, kStroke, parts);
    // One kParent part is enough to refuse, even where an earlier folder name would cancel it out.
    for (WView part : parts)
        if (part == kParent) return false;
    return true;
}

Array<wchar_t> GetNearestFolder(WView path)
{
    Array<WView> parts;
    Explode(path, kStroke, parts);
    Array<wchar_t> folder;
    for (WView part : parts)
    {
        Array<wchar_t> next(folder);
        next.Push(part);
        next.Push(L'/');
        // Stops at the first part that is not a folder, so the result is the deepest unbroken
        // chain of existing folders, with its stroke, or empty when the first part already fails.
        if (!System::IsFolder(next.GetView())) break;
        folder = std::move(next);
    }
    return folder;
}

void CreatePath(WView path)
{
    if (System::Exists(path) || System::CreateDirectory(path)) return;
    // Makes the parents from the top down: "a/b/c" tries "a/", then "a/b/", and the last call
    // makes "a/b/c". Results are ignored because parents that already exist fail too; a caller
    // that needs certainty must check the folder afterwards.
    for (u32 i = 0; i < path.size; ++i)
        if (path.data[i] == L'/') System::CreateDirectory(WView(path.data, i + 1));
    System::CreateDirectory(path);
}

Array<wchar_t> CreateTempFolder(System::Path kind)
{
    const Array<wchar_t>& root = System::GetPath(kind);
    CreatePath(root.GetView());
    u64 now = System::GetTime();
    Array<char> digits =
        Data::BytesToHex(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&now), 8), false);
    // The part of the name shared by all attempts: root, time in hex, dash, process number. The
    // loop adds a fresh counter value each time.
    Array<wchar_t> stem(root.GetView());
    stem.Push(ToWString(digits).GetView());
    stem.Push(L'-');
    stem.Push(ToWString(Detail::GetProcessID()).GetView());
    // The time alone repeats within a second and across instances: the folder is only ours
    // when this call created it.
    static std::atomic<u32> counter{0};
    Array<wchar_t> folder;
    for (u32 attempt = 0; attempt < 1000; ++attempt)
    {
        folder = stem;
        folder.Push(L'-');
        folder.Push(ToWString(counter.fetch_add(1)).GetView());
        if (System::CreateDirectory(folder.GetView())) break;
    }
    folder.Push(L'/');
    return folder;
}

void DeleteDirectoryContent(WView folder)
{
    Reference<System::Directory> listing = System::Directory::Create(folder, true);
    bool isFolder = false;
    Array<wchar_t> name;
    while (listing->GetNext(isFolder, name))
    {
        Array<wchar_t> entry = Join(folder, name.GetView());
        // The entry is looked at again: a link put in its place since the listing is removed,
        // not entered.
        if (isFolder && Detail::IsRealFolder(entry.GetView()))
        {
            Array<wchar_t> inner(entry);
            inner.Push(L'/');
            DeleteDirectoryContent(inner.GetView());
        }
        // Runs after the recursion, since a folder has to be empty before it can be removed.
        System::Delete(entry.GetView());
    }
}

void DeletePath(WView folder)
{
    // The stroke has to go before the check: with one at its end, the system would follow a link
    // to its folder, and the contents of the link's target would be deleted.
    WView bare = RemoveStroke(folder);
    if (Detail::IsRealFolder(bare)) DeleteDirectoryContent(CorrectDirectory(bare).GetView());
    System::Delete(bare);
}

Array<u8> Open(WView path)
{
    Reference<System::File> file = System::File::CreateRead(path, true);
    u64 size = file->GetSize();
    u64 position = file->GetPosition();
    u64 count = size > position ? size - position : 0;
    // An empty file, a failed open that reports no size, and content of 2 GiB or more all give the
    // same empty array.
    if (count == 0 || count >= 0x80000000ull) return Array<u8>();
    Array<u8> bytes(static_cast<u32>(count));
    // A short read shrinks the array to the bytes that really arrived.
    bytes.SetSize(file->Read(bytes.GetData(), bytes.GetSize()));
    return bytes;
}

bool Save(WView path, ArrayViewOfType<const u8> bytes)
{
    InStream source = ReadMemory(bytes);
    return Detail::ReplaceContent(path, source);
}

bool Copy(WView source, WView destination)
{
    Reference<System::File> file = System::File::CreateRead(source, true);
    if (!file->Status()) return false;
    // Taken before file is moved into the stream. It also fixes how much is copied: a source that
    // shrinks meanwhile gives a short read, and the copy fails with the destination unchanged.
    u64 size = file->GetSize();
    InStream stream(std::move(file), size);
    return Detail::ReplaceContent(destination, stream);
}

namespace Detail
{
Array<wchar_t> TemporaryBeside(WView path)
{
    // The name must keep the form "PID-N" after the prefix, because RemoveStaleTemporaries
    // recognises leftovers by exactly that.
    static std::atomic<u32> counter{0};
    Array<wchar_t> temp = TemporaryPrefix(path);
    temp.Push(ToWString(GetProcessID()).GetView());
    temp.Push(L'-');
    temp.Push(ToWString(counter.fetch_add(1)).GetView());
    return temp;
}

bool ReplaceContent(WView link, InStream& source)
{
    if (!source.file->Status()) return false;
    // A link stays a link: the file it names gets the new content, and the temporary file
    // goes beside that file, on its file system, so the rename stays one step.
    const Array<wchar_t> target = ResolveLink(link);
    // A link that never ends names no file: replacing it would put a plain file in its place.
    if (target.Empty()) return false;
    const WView path = target.GetView();
    // Lives until the function returns, so the target stays claimed past the rename.
    Reference<System::File> guard;
    if (!TargetIsFree(path, guard)) return false;
    RemoveStaleTemporaries(path);
    Array<wchar_t> temp = TemporaryBeside(path);
    Reference<System::File> out = System::File::CreateWrite(temp.GetView(), true);
    bool ok = out->Status();
    if (ok)
    {
        out->SetPosition(0);
        out->Truncate();
    }
    Array<u8> buffer;
    while (ok && source.remaining)
    {
        // Copies in blocks: 70000 bytes go as 32768, 32768 and 4464. A short read or a failed
        // write ends the loop with ok false.
        u32 n = source.remaining < kCopyBlock ? static_cast<u32>(source.remaining) : kCopyBlock;
        if (buffer.GetSize() < n) buffer.SetSize(n);
        ok = source.Read(buffer.GetData(), n) == n && out->Write(buffer.GetData(), n);
    }
    if (ok)
    {
        out->Sync();
        ok = out->Status() && source.file->Status();
    }
    // Closes the temporary file before it is renamed or deleted.
    out = nullptr;
    if (ok)
    {
        // The permissions are set while the file still has its temporary name, so the new content
        // never appears under the target's name with other ones. For a new target there is nothing
        // to copy.
        CopyMode(path, temp.GetView());
        ok = ReplaceFile(temp.GetView(), path);
    }
    // After a failure the temporary file goes and the target keeps its old content.
    if (!ok) System::Delete(temp.GetView());
    return ok;
}
} // namespace Detail

// An empty result can be a blank line or the end of the stream; stream.remaining tells them apart.
Array<char> ReadLine(InStream& stream)
{
    Array<char> line;
    while (stream.remaining)
    {
        char c = 0;
        stream.Read(&c, 1);
        if (c == '\n') break;
        if (c == '\r')
        {
            if (stream.remaining)
            {
                char next = 0;
                stream.Read(&next, 1);
                if (next != '\n')
                {
                    // That byte starts the next line.
                    stream.file->SetPosition(stream.file->GetPosition() - 1);
                    // Position and remaining have to move back together, or the stream would end
                    // one byte early.
                    ++stream.remaining;
                }
            }
            break;
        }
        line.Push(c);
    }
    return line;
}

CView ReadLine(Data::Decoder& decoder)
{
    // The result is a view of the decoder's own bytes, not a copy, so it must not outlive them.
    const char* start = reinterpret_cast<const char*>(decoder.GetCursor());
    u32 n = decoder.GetRemaining();
    u32 i = 0;
    while (i < n && start[i] != '\n' && start[i] != '\r')
        ++i;
    u32 skip = i;
    // Steps over the line end without returning it: for "ab\r\ncd" i is 2 and skip becomes 4. The
    // last line may lack an end, and then skip stays at i.
    if (i < n) skip += (start[i] == '\r' && i + 1 < n && start[i + 1] == '\n') ? 2 : 1;
    decoder.Skip(skip);
    return CView(start, i);
}

void WriteLine(OutStream& stream, CView text)
{
    stream.Write(text.data, text.size);
    stream.Write(kEOL.data, kEOL.size);
}

void WriteLine(Data::Encoder& encoder, CView text)
{
    encoder.Append(text.data, text.size);
    // Writes a bare \n here, whereas the stream overload writes kEOL.
    encoder.Append(u8('\n'));
}
} // namespace Strova::File
