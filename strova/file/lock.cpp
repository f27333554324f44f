#include "strova/file/lock.h"

#include "strova/file/null_object.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "strova/system/null_object.h"

namespace Strova::File::Detail
{
namespace
{
// A writer clears a lock folder left by a process that died; a live holder keeps it, so
// the attempts are few.
constexpr int kAttempts = 4;

STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<Lock, Lock> g_nullLock;
} // namespace

Lock::Lock() = default;

Lock::Lock(ArrayViewOfType<const wchar_t> path, bool exclusive)
{
    if (path.size == 0) return;
    folderPath = Array<wchar_t>(path);
    folderPath.Push(L'~');
    folderPath.Push(kStroke);
    filePath = Array<wchar_t>(folderPath);
    filePath.Push(WView(L"lock"));
    held = exclusive ? TakeExclusive(path) : TakeShared(path);
}

bool Lock::TakeExclusive(ArrayViewOfType<const wchar_t>)
{
    const WView folder = folderPath.GetView();
    bool created = System::CreateDirectory(folder);
    for (int attempt = 0; !created && attempt < kAttempts; ++attempt)
    {
        if (!System::Exists(folder)) return false;
        // Fails while anybody holds the lock file under a system lock.
        System::Delete(filePath.GetView());
        if (!System::Delete(folder)) return false;
        created = System::CreateDirectory(folder);
    }
    if (!created) return false;
    stream = System::File::CreateWrite(filePath.GetView(), true);
    return stream->Status();
}

bool Lock::TakeShared(ArrayViewOfType<const wchar_t> path)
{
    const WView folder = folderPath.GetView();
    if (!System::CreateDirectory(folder))
    {
        if (!System::Exists(folder))
        {
            // No lock folder can be made beside an existing file: its folder is read-only, so
            // nobody can write it, and reading needs no guard.
            m_unguarded = System::Exists(path);
            return m_unguarded;
        }
        stream = System::File::CreateRead(filePath.GetView(), true);
        return stream->Status();
    }
    System::File::CreateWrite(filePath.GetView(), true);
    stream = System::File::CreateRead(filePath.GetView(), true);
    return stream->Status();
}

Lock::~Lock()
{
    stream = nullptr;
    if (folderPath.Empty() || m_unguarded) return;
    // Only the last holder succeeds: others still keep the lock file locked.
    System::Delete(filePath.GetView());
    System::Delete(folderPath.GetView());
}
} // namespace Strova::File::Detail
