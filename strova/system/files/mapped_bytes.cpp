#include "strova/system/files/mapped_bytes.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

namespace Strova::System
{
namespace
{
// Where a fault in the bytes a thread reads returns to.
struct Guard
{
    sigjmp_buf* recover = nullptr;
    const u8* begin = nullptr;
    const u8* end = nullptr;
};
// Initial-exec: the handler must not be the first to touch a thread's storage, which may allocate.
__attribute__((tls_model("initial-exec"))) constinit thread_local Guard t_guard;
// Threads inside ReadMapped: the handler of any other bus error reads no thread's guard.
std::atomic<int> g_guarded{0};
std::mutex g_installing;
// What SIGBUS did before the handler below took it, for every fault not in guarded bytes.
struct sigaction g_previous;

void PassOn(int number, siginfo_t* info, void* context)
{
    const struct sigaction& previous = g_previous;
    const bool handler = (previous.sa_flags & SA_SIGINFO)
                             ? previous.sa_sigaction != nullptr
                             : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (handler)
    {
        // Under the mask the kernel would have given it.
        sigset_t mask = previous.sa_mask, before;
        if (!(previous.sa_flags & SA_NODEFER)) sigaddset(&mask, number);
        pthread_sigmask(SIG_BLOCK, &mask, &before);
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(number, info, context);
        else
            previous.sa_handler(number);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    // A signal sent by a program stays ignored; a fault cannot be.
    if (previous.sa_handler == SIG_IGN && info->si_code <= 0) return;
    // The default action, which ends the process at once or as the fault repeats.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    raise(number);
}

void OnBusError(int number, siginfo_t* info, void* context)
{
    if (g_guarded.load(std::memory_order_relaxed) > 0 && info->si_code > 0)
    {
        const Guard& guard = t_guard;
        const u8* at = static_cast<const u8*>(info->si_addr);
        if (guard.recover && at >= guard.begin && at < guard.end) siglongjmp(*guard.recover, 1);
    }
    PassOn(number, info, context);
}

bool IsOurs(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &OnBusError;
}

// Takes SIGBUS again whenever another handler has replaced ours (a crash reporter installed
// later), passing on to that one.
bool TakeBusErrors()
{
    struct sigaction current;
    if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
    if (IsOurs(current)) return true;
    std::lock_guard<std::mutex> lock(g_installing);
    if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
    if (IsOurs(current)) return true;
    g_previous = current;
    struct sigaction ours = {};
    ours.sa_sigaction = &OnBusError;
    sigemptyset(&ours.sa_mask);
    // Not blocked while handled: the jump back then needs no mask restored.
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART | SA_NODEFER;
    return sigaction(SIGBUS, &ours, nullptr) == 0;
}

// Disks of this machine; network and user-space file systems read faster in large blocks.
bool IsLocal(long type)
{
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul)
    {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0xF2F52010: // F2FS
    case 0x2FC12FC1: // ZFS
    case 0xCA451A4E: // bcachefs
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0x794C7630: // overlayfs
    case 0x2011BAB0: // exFAT
    case 0x4D44:     // FAT
        return true;
    default:
        return false;
    }
}

std::size_t PageSize()
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}
} // namespace

MappedBytes::~MappedBytes()
{
    if (m_base) munmap(m_base, m_length);
}

void MappedBytes::Swap(MappedBytes& other) noexcept
{
    std::swap(m_base, other.m_base);
    std::swap(m_length, other.m_length);
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
}

bool ReadMapped(const MappedBytes& bytes, void (*read)(void* context), void* context)
{
    if (bytes.Empty() || !TakeBusErrors()) return false;
    Guard& guard = t_guard;
    // A read inside a read keeps the outer one's guard for when it returns.
    const Guard outer = guard;
    sigjmp_buf recover;
    g_guarded.fetch_add(1, std::memory_order_relaxed);
    if (sigsetjmp(recover, 0) == 0)
    {
        guard = Guard{&recover, bytes.GetData(), bytes.GetData() + bytes.GetSize()};
        read(context);
        guard = outer;
        g_guarded.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    guard = outer;
    g_guarded.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

MappedBytes Detail::MapFile(int handle, u64 offset, u64 count)
{
    struct stat info;
    struct statfs volume;
    if (handle < 0 || count == 0 || fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    const u64 size = static_cast<u64>(info.st_size);
    if (offset > size || count > size - offset) return {};
    if (fstatfs(handle, &volume) != 0 || !IsLocal(static_cast<long>(volume.f_type))) return {};
    const u64 start = offset & ~static_cast<u64>(PageSize() - 1);
    const u64 length = offset - start + count;
    if (length > std::numeric_limits<std::size_t>::max() ||
        start > static_cast<u64>(std::numeric_limits<off_t>::max()))
        return {};
    void* base = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, handle,
                      static_cast<off_t>(start));
    if (base == MAP_FAILED) return {};
    return MappedBytes(base, static_cast<std::size_t>(length), static_cast<std::size_t>(offset - start),
                       count);
}
} // namespace Strova::System
