/*
 * Watches one folder by comparing checksums of its listing. A low-priority task walks the
 * directory, leaves its sum in m_latest and then raises m_found; clock ticks pick the sum up,
 * adopt or compare it against m_checksum, and start the next scan once enough ticks have passed. A
 * tick returns early while the task is busy, so scans never overlap. Beside the path and mode,
 * which stay fixed, the two sides share m_latest, m_found and m_running through atomic access.
 */
#include "strova/system/base/atomic.h"
#include "quib/folder_monitor.h"

#include "quib/clock.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file_system.h"
#include "strova/system/tasks/task.h"

namespace Quib
{
const ObjectClass FolderMonitor::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<FolderMonitor>::value,
                                             "Quib::FolderMonitor", Key("Quib::FolderMonitor")};

namespace
{
// A null flag means the scan cannot be stopped and runs to the end of the listing.
bool StillRunning(const bool* running) { return !running || Strova::System::AtomicLoad(*running, Strova::System::kRelaxed); }

class FolderMonitorImpl final : public FolderMonitor
{
public:
    FolderMonitorImpl(const Array<wchar_t>& path, bool recursive, const Callback& onChange, u64 checksum,
                      bool fast)
        : m_path(path), m_recursive(recursive), m_onChange(onChange), m_checksum(checksum),
          m_period(fast ? 31 : 63)
    {
        // The scan comes before the clock because Step uses m_task without a null check.
        StartScan();
        if (checksum == 0)
            m_clock.Start_(this, &FolderMonitorImpl::OnAdopt);
        else
            m_clock.Start_(this, &FolderMonitorImpl::OnCompare);
    }

    ~FolderMonitorImpl() override
    {
        // The clock stops first so that no tick starts another scan; the cleared flag then ends a
        // running walk at its next entry. The task captured a bare pointer to this monitor, so it
        // is let go while the members still exist.
        m_clock.Stop();
        Strova::System::AtomicStore(m_running, false, Strova::System::kRelaxed);
        m_task = Reference<System::Task>();
    }

    // The next idle tick compares this value with the last finished sum, so a different one brings
    // a callback without a new scan. While the first sum is still awaited for adoption, it is
    // overwritten.
    void SetChecksum(u64 checksum) override { m_checksum = checksum; }
    u64 GetChecksum() const override { return m_checksum; }
    void Refresh() override { m_ticks = static_cast<u16>(m_period + 1); }

private:
    void StartScan()
    {
        m_task = System::Task::Create([this](const System::Task::RunFlagStruct&) { Scan(); },
                                      System::kPriorityLow, *Strova::Detail::kStandardAllocator);
    }

    void Scan()
    {
        if (!m_recursive)
        {
            Strova::System::AtomicStore(m_latest, FlatChecksum(m_path.GetView(), &m_running), Strova::System::kRelease);
            // Raised after m_latest is stored, so a tick that sees the flag also sees a finished
            // sum.
            Strova::System::AtomicStore(m_found, true, Strova::System::kRelease);
            return;
        }
        ChecksumCalculator calculator;
        ParseFolder(calculator, m_path.GetView(), &m_running);
        // A time that failed the same way in the scan before (a link to nothing or to
        // itself) is how the tree stands, not a change caught half-way: dropping
        // every such scan would hide each change after it.
        const bool steady = m_unreadable && m_unreadableSum == calculator.sum;
        // Updated after `steady` is worked out, which needs the previous scan's values. With a
        // dangling link, the first scan is dropped and a second one with the same sum is
        // published.
        m_unreadable = !calculator.valid;
        m_unreadableSum = calculator.sum;
        if (!calculator.valid && !steady) return;
        Strova::System::AtomicStore(m_latest, calculator.sum - 5381, Strova::System::kRelease);
        Strova::System::AtomicStore(m_found, true, Strova::System::kRelease);
    }

    static void OnAdopt(void* context) { static_cast<FolderMonitorImpl*>(context)->Step(true); }
    static void OnCompare(void* context) { static_cast<FolderMonitorImpl*>(context)->Step(false); }

    void Step(bool adopting)
    {
        ++m_ticks;
        if (m_task->IsBusy()) return;
        // The callback may release the monitor.
        Reference<FolderMonitor> hold(this);
        // Until a scan has found a sum there is nothing to adopt or compare.
        if (Strova::System::AtomicLoad(m_found, Strova::System::kAcquire))
        {
            const u64 latest = Strova::System::AtomicLoad(m_latest, Strova::System::kAcquire);
            if (adopting)
            {
                m_checksum = latest;
                m_clock.Start_(this, &FolderMonitorImpl::OnCompare);
            }
            else if (latest != m_checksum)
            {
                // Stored before the call, so the callback reads the new checksum and the same sum
                // is not reported again on the next tick.
                m_checksum = latest;
                m_onChange(m_path, latest);
            }
        }
        // `hold` accounts for one reference, so a count of 1 means the owner has let go and no
        // scan is started. Ticks run from 0 after each start: with a period of 31, the 32nd tick
        // is the first to pass.
        if (GetRetainCount() > 1 && m_ticks > m_period)
        {
            StartScan();
            m_ticks = 0;
        }
    }

    Array<wchar_t> m_path;
    bool m_recursive;
    Callback m_onChange;
    u64 m_checksum;
    Clock m_clock;
    u16 m_ticks = 0;
    u16 m_period;
    bool m_running = true;
    u64 m_latest = 0;
    bool m_found = false;
    // The last scan's failed sum; only the scans write and read them, one after another.
    bool m_unreadable = false;
    u64 m_unreadableSum = 0;
    Reference<System::Task> m_task;
};
} // namespace

u64 FolderMonitor::NameChecksum(ArrayViewOfType<const wchar_t> name)
{
    u64 h = 5381;
    // For "a" (97) this gives 5381 * 33 + 97 = 177670; an empty name stays at 5381. Overflow wraps
    // in 64 bits.
    for (wchar_t c : name)
        h = h * 33u + static_cast<u64>(static_cast<s64>(static_cast<s32>(c)));
    return h;
}

u64 FolderMonitor::FlatChecksum(ArrayViewOfType<const wchar_t> folder, const bool* running)
{
    u64 s = 5381;
    Reference<System::Directory> listing = System::Directory::Create(folder, false);
    bool isFolder = false;
    Array<wchar_t> name;
    // Adding the names makes the sum independent of the listing's order. An empty folder gives 0,
    // and a lone "a" gives 177670 * 32 = 5685440.
    while (StillRunning(running) && listing->GetNext(isFolder, name))
        s += NameChecksum(name.GetView()) * 32u;
    return s - 5381;
}

void FolderMonitor::ParseFolder(ChecksumCalculator& calculator, ArrayViewOfType<const wchar_t> folder,
                                const bool* running)
{
    Reference<System::Directory> listing = System::Directory::Create(folder, false);
    bool isFolder = false;
    Array<wchar_t> name;
    while (StillRunning(running) && listing->GetNext(isFolder, name))
    {
        calculator.sum += NameChecksum(name.GetView()) * 32u;
        Array<wchar_t> path(folder);
        path.Push(name.GetView());
        if (isFolder)
        {
            path.Push(L'/');
            ParseFolder(calculator, path.GetView(), running);
            continue;
        }
        u64 time = 0;
        // One failed time marks the whole tree's sum, but the walk goes on so that Scan can
        // compare it with the previous one.
        if (!System::GetFileTime(path.GetView(), time)) calculator.valid = false;
        calculator.sum += time * 32u;
    }
}

Reference<FolderMonitor> FolderMonitor::Create(const Array<wchar_t>& path, bool recursive,
                                               const Callback& onChange, u64 checksum, bool fast)
{
    return Reference<FolderMonitor>(new (*Strova::Detail::kStandardAllocator)
                                        FolderMonitorImpl(path, recursive, onChange, checksum, fast));
}
} // namespace Quib
