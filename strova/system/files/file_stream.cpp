/*
 * Implements reading and writing streams on POSIX descriptors. The constructors do all the
 * opening, checking and locking through one shared routine, and any failure there leaves the
 * handle at -1, which the later calls test before touching the file. Errors during use set a flag
 * that is never cleared, so a caller can run a whole series of operations and judge them once at
 * the end. Readers track their own position, while writers rely on the descriptor's.
 */
#include "strova/system/files/file.h"

#include "strova/system/files/native_path.h"
#include "strova/system/system_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace Strova::System
{
namespace
{
// What both native streams share: the path they were opened with and one open file of
// their own, so that their locks also separate two streams of this process.
class NativeFile : public File
{
public:
    const Array<wchar_t>& GetPath() const { return m_path; }

    bool Status() const override { return m_handle >= 0 && !m_failed; }

    u64 GetSize() override
    {
        struct stat info;
        if (m_handle < 0 || fstat(m_handle, &info) != 0) return 0;
        return static_cast<u64>(info.st_size);
    }

    // A position that off_t cannot hold is ignored and the old one stays. Moving past the end is
    // allowed and does not change the size.
    void SetPosition(u64 position) override
    {
        if (m_handle >= 0 && position <= static_cast<u64>(std::numeric_limits<off_t>::max()))
        {
            if (m_tracked)
                m_position = position;
            else
                lseek(m_handle, static_cast<off_t>(position), SEEK_SET);
        }
    }

    u64 GetPosition() override
    {
        if (m_handle < 0) return 0;
        if (m_tracked) return m_position;
        off_t position = lseek(m_handle, 0, SEEK_CUR);
        return position < 0 ? 0 : static_cast<u64>(position);
    }

    // Loops because one call may return fewer bytes than asked. Reaching the end is no failure:
    // asking for 100 bytes with 60 left reads 60, gets 0 on the next call, zeroes the other 40 and
    // returns 60 with Status unchanged. On a closed handle the whole buffer is zeroed.
    u32 Read(void* destination, u32 count) override
    {
        auto* bytes = static_cast<unsigned char*>(destination);
        u32 done = 0;
        while (m_handle >= 0 && done < count)
        {
            ssize_t n = m_tracked ? pread(m_handle, bytes + done, count - done, static_cast<off_t>(m_position + done))
                                  : read(m_handle, bytes + done, count - done);
            if (n > 0)
                done += static_cast<u32>(n);
            else if (n == 0)
                break;
            else if (errno != EINTR)
            {
                m_failed = true;
                break;
            }
        }
        // Moved only after the loop, since pread adds done to the starting position itself.
        if (m_tracked) m_position += done;
        // Callers must never take stale buffer bytes for content.
        if (done < count) std::memset(bytes + done, 0, count - done);
        return done;
    }

    MappedBytes Map(u64 offset, u64 count) override { return Detail::MapFile(m_handle, offset, count); }

protected:
    explicit NativeFile(ArrayViewOfType<const wchar_t> path) : m_path(path) {}

    // A writer's own destructor has already run its fsync here, so the data is flushed before the
    // lock goes. The explicit unlock matters when a forked process still holds a duplicate of the
    // descriptor, because closing ours alone would then leave the lock in place.
    ~NativeFile() override
    {
        if (m_handle >= 0)
        {
            if (m_locked) flock(m_handle, LOCK_UN);
            close(m_handle);
        }
    }

    // Readers take regular files only; writers also take a device (/dev/null, /dev/full).
    // Anything else (a folder, a FIFO, a socket) is refused before a byte moves: a FIFO
    // with no writer would hold the open, and every read after it, forever.
    void Open(int flags, bool devices, int lockKind, const char* lockFailure, const char* openFailure)
    {
        Array<char> native;
        bool special = false;
        if (Detail::ToNativePath(m_path.GetView(), native))
        {
            // O_NONBLOCK lets the open of a FIFO return at once, so that its type can be checked;
            // the flag is taken off again afterwards.
            do
                m_handle = open(native.CStr(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
            while (m_handle < 0 && errno == EINTR);
            m_handle = Detail::SpareDescriptors(m_handle);
            struct stat info;
            // When the open failed, the path is examined instead, only to word the log line: a
            // folder opened for writing is refused by open itself, yet is still reported as "not a
            // file".
            const bool known = m_handle >= 0 ? fstat(m_handle, &info) == 0 : stat(native.CStr(), &info) == 0;
            special = known && !S_ISREG(info.st_mode) && !(devices && S_ISCHR(info.st_mode));
            if (m_handle >= 0 && (!known || special)) Drop();
        }
        // F_SETFL sets only the status flags, of which ours carry none but O_NONBLOCK.
        if (m_handle >= 0 && fcntl(m_handle, F_SETFL, flags & ~O_NONBLOCK) != 0) Drop();
        // The lock is tried once without waiting. A refusal drops the handle, so the stream
        // reports Status false instead of working unlocked.
        if (m_handle >= 0 && lockKind != 0)
        {
            int result;
            do
                result = flock(m_handle, lockKind | LOCK_NB);
            while (result != 0 && errno == EINTR);
            if (result != 0)
            {
                // Held elsewhere is the expected refusal; anything else is worth a line.
                if (errno != EWOULDBLOCK) Detail::LogSystem(lockFailure);
                Drop();
            }
            m_locked = m_handle >= 0;
        }
        if (m_handle < 0)
            Detail::LogSystem(openFailure + Detail::ToUtf8(m_path.GetView()) + (special ? ": not a file" : ""));
    }

    // Needs an open handle. The -1 keeps the destructor from closing the same number twice.
    void Drop()
    {
        close(m_handle);
        m_handle = -1;
    }

    Array<wchar_t> m_path;
    int m_handle = -1;
    bool m_failed = false;
    bool m_locked = false;
    // Readers keep their position here and read at it, sparing a seek for every move; a writer
    // moves the handle's own.
    bool m_tracked = false;
    // Meaningful only while m_tracked is set.
    u64 m_position = 0;
};

// Only the two specialisations below exist; the flag picks the reader or the writer.
template <bool kWritable> class OsxDuplex;

template <> class OsxDuplex<false> final : public NativeFile
{
public:
    OsxDuplex(ArrayViewOfType<const wchar_t> path, bool lock) : NativeFile(path)
    {
        m_tracked = true;
        Open(O_RDONLY, false, lock ? LOCK_SH : 0, "exception lock file for reading", "could not read ");
    }

    bool IsWritable() const override { return false; }
    // A refused write does not set m_failed, so the reader's Status stays as it was.
    bool Write(const void*, u32) override { return false; }
    void Sync() override {}
    void Truncate() override {}
};

template <> class OsxDuplex<true> final : public NativeFile
{
public:
    OsxDuplex(ArrayViewOfType<const wchar_t> path, bool lock) : NativeFile(path)
    {
        // There is no O_TRUNC because the file is opened before the lock is won, and truncating
        // would destroy content another stream still holds. Old bytes therefore remain: writing 40
        // bytes over a 100-byte file leaves 60 old ones behind until Truncate is called at
        // position 40.
        Open(O_RDWR | O_CREAT, true, lock ? LOCK_EX : 0, "exception lock file for writing", "could not write ");
    }

    ~OsxDuplex() override
    {
        // The result is not kept here; a caller who needs it calls Sync and then Status while the
        // stream is alive.
        if (m_handle >= 0) fsync(m_handle);
    }

    bool IsWritable() const override { return true; }

    // A short write continues from done. A return of 0 counts as failure, as retrying it could
    // loop forever. Bytes written before a failure stay in the file.
    bool Write(const void* source, u32 count) override
    {
        if (m_handle < 0) return false;
        auto* bytes = static_cast<const unsigned char*>(source);
        u32 done = 0;
        while (done < count)
        {
            ssize_t n = write(m_handle, bytes + done, count - done);
            if (n > 0)
                done += static_cast<u32>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
            {
                m_failed = true;
                return false;
            }
        }
        return true;
    }

    void Sync() override
    {
        if (m_handle >= 0 && fsync(m_handle) != 0) m_failed = true;
    }

    void Truncate() override
    {
        if (m_handle < 0) return;
        off_t position = lseek(m_handle, 0, SEEK_CUR);
        if (position < 0 || ftruncate(m_handle, position) != 0) m_failed = true;
    }
};
} // namespace

Reference<File> File::CreateRead(ArrayViewOfType<const wchar_t> path, bool lock)
{
    return Reference<File>(new (*Strova::Detail::kStandardAllocator) OsxDuplex<false>(path, lock));
}

// Reopens by path rather than duplicating the handle, because a duplicate would share both
// position and lock with the first stream. A stream of another kind has no path to give, and the
// empty one is passed on.
Reference<File> File::CreateRead(const File& other, bool lock)
{
    auto* native = dynamic_cast<const NativeFile*>(&other);
    ArrayViewOfType<const wchar_t> path;
    if (native) path = native->GetPath().GetView();
    return CreateRead(path, lock);
}

Reference<File> File::CreateWrite(ArrayViewOfType<const wchar_t> path, bool lock)
{
    return Reference<File>(new (*Strova::Detail::kStandardAllocator) OsxDuplex<true>(path, lock));
}
} // namespace Strova::System
