#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/file/native.h"
#include "strova/system/files/file.h"

namespace Strova::File::Detail
{
// Arbitrates one file between processes: several readers or one writer. The lock lives
// beside the file as the folder "<path>~/" (LockFolderOf) holding the file "lock", on which the holders
// keep a shared or exclusive lock of the system; they also keep one on the file itself, so
// that a reader who could make no lock folder still keeps writers out. Nothing ever waits.
class Lock : public Object
{
public:
    Lock();
    // Tries once to take the lock; held tells the outcome.
    Lock(ArrayViewOfType<const wchar_t> path, bool exclusive);
    ~Lock() override;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool IsHeld() const { return held; }
    // Held for reading without a lock folder, because none can be made beside the file
    // (a read-only folder): only the lock on the file itself is held.
    bool IsUnguarded() const { return m_unguarded; }

    Array<wchar_t> folderPath;
    Array<wchar_t> filePath;
    Reference<System::File> stream;
    bool held = false;

private:
    LockOutcome TakeExclusive(ArrayViewOfType<const wchar_t> path);
    LockOutcome TakeShared(ArrayViewOfType<const wchar_t> path, bool lastAttempt);
    void Release();

    // The system lock on the guarded file.
    Reference<System::File> m_guard;
    bool m_unguarded = false;
};
} // namespace Strova::File::Detail
