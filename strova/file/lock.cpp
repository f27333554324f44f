#include "strova/file/lock.h"

#include "strova/file/native.h"
#include "strova/file/null_object.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "strova/system/null_object.h"

namespace Strova::File::Detail
{
namespace
{
// A writer clears a lock folder left by a process that died; a live holder keeps it, so
// the attempts are few. The same bound applies to lock files replaced while being locked.
constexpr int kAttempts = 4;

STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<Lock, Lock> g_nullLock;
// Its paths hold memory.
void EndNullLock() { g_nullLock.Destroy(); }
STROVA_FILE_NULL_PRIORITY System::Detail::AtLibraryEnd<&EndNullLock> g_endNullLock;
} // namespace

Lock::Lock() = default;

Lock::Lock(ArrayViewOfType<const wchar_t> path, bool exclusive)
{
    if (path.size == 0) return;
    folderPath = LockFolderOf(path);
    folderPath.Push(kStroke);
    filePath = Array<wchar_t>(folderPath);
    filePath.Push(WView(L"lock"));
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        const LockOutcome outcome = exclusive ? TakeExclusive(path) : TakeShared(path, attempt + 1 == kAttempts);
        held = outcome == LockOutcome::kHeld;
        if (outcome != LockOutcome::kStale) break;
    }
}

LockOutcome Lock::TakeExclusive(ArrayViewOfType<const wchar_t> path)
{
    const WView folder = folderPath.GetView();
    bool created = System::CreateDirectory(folder);
    for (int attempt = 0; !created && attempt < kAttempts; ++attempt)
    {
        if (!System::Exists(folder)) return LockOutcome::kRefused;
        // Fails while anybody holds the lock file under a system lock.
        RemoveUnlocked(filePath.GetView());
        if (!System::Delete(folder)) return LockOutcome::kRefused;
        created = System::CreateDirectory(folder);
    }
    if (!created) return LockOutcome::kRefused;
    LockOutcome outcome = OpenLocked(filePath.GetView(), true, true, stream);
    // A reader whose rights made no lock folder possible still holds the file itself.
    if (outcome == LockOutcome::kHeld) outcome = OpenLocked(path, true, true, m_guard);
    if (outcome != LockOutcome::kHeld) Release();
    return outcome;
}

LockOutcome Lock::TakeShared(ArrayViewOfType<const wchar_t> path, bool lastAttempt)
{
    const WView folder = folderPath.GetView();
    const bool created = System::CreateDirectory(folder);
    if (!created && !System::Exists(folder))
    {
        // Or the folder was there a moment ago and its last holder just removed it.
        if (!lastAttempt) return LockOutcome::kStale;
        // No lock folder can be made beside the file (a read-only folder, or other rights
        // than a writer's): the lock on the file itself keeps writers out.
        LockOutcome outcome = OpenLocked(path, false, false, m_guard);
        m_unguarded = outcome == LockOutcome::kHeld;
        return outcome;
    }
    // A folder found made is another holder's; its lock file is never made here.
    LockOutcome outcome = OpenLocked(filePath.GetView(), false, created, stream);
    if (!created && outcome == LockOutcome::kRefused && !System::Exists(filePath.GetView()))
    {
        // A folder without its lock file is what a holder killed between making (or
        // removing) the two leaves: nobody guards anything with it. Only an empty folder
        // goes, so a writer that has made its lock file meanwhile keeps it.
        System::Delete(folder);
        if (!lastAttempt) return LockOutcome::kStale;
    }
    if (outcome == LockOutcome::kHeld && System::Exists(path)) outcome = OpenLocked(path, false, false, m_guard);
    if (outcome == LockOutcome::kHeld) return outcome;
    if (created)
    {
        Release();
    }
    else
    {
        m_guard = nullptr;
        stream = nullptr;
    }
    return outcome;
}

// Only the last holder succeeds in removing anything: others still keep the lock file locked.
void Lock::Release()
{
    m_guard = nullptr;
    stream = nullptr;
    if (folderPath.Empty() || m_unguarded) return;
    RemoveUnlocked(filePath.GetView());
    System::Delete(folderPath.GetView());
}

Lock::~Lock() { Release(); }
} // namespace Strova::File::Detail
