/*
 * Finds plug-in files under the registry's folders and has each new one examined by a separate
 * Scanlet process, so a plug-in that crashes or hangs does so outside this program. A low-priority
 * worker executes Run, which walks the folders, compares them with what the registry knows, starts
 * the processes and polls them. The registry's lists are changed on the other side, in Drain,
 * which a clock calls through OnRefresh. Results reach Drain as encoded messages in a ring queue;
 * abort requests go back as a published set of paths, and a quit as the m_run flag.
 */
#include "engine/plugins/host_services.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "engine/plugins/scanner.h"

#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/text.h"
#include "strova/data/codec.h"
#include "strova/data/hex.h"
#include "strova/file/file_library.h"
#include "strova/file/path.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/native_path.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/tasks/child_process.h"
#include "zove/core_network.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

namespace Tessaline::Engine
{
using namespace Strova;
using Scanner = PluginRegistryImpl::Scanner;
using ScanJob = PluginRegistryImpl::ScanJob;

namespace
{
using WView = ArrayViewOfType<const wchar_t>;

WView FileName(WView path) { return Get<1>(File::SplitFilename(path)); }

// A line naming files goes to the log as UTF-8: the log's own narrowing would keep a name's
// letters beyond ASCII as bytes no reader decodes.
void LogLine(WView line)
{
    Array<char> utf8;
    EncodeUTF8(line, utf8);
    Debug::Print(Zove::Core::GetLog(), utf8);
}

// Nothing is put between the two parts, so a folder must already end in a slash: "/p/" and "a.so"
// give "/p/a.so".
Array<wchar_t> Joined(WView a, WView b)
{
    Array<wchar_t> out(a);
    out += b;
    return out;
}

// The file or folder a path leads to through its links, as the system names it; empty when
// it cannot be resolved.
Array<char> RealPath(WView path)
{
    Array<char> native;
    if (!System::Detail::ToNativePath(path, native)) return Array<char>();
    char resolved[PATH_MAX];
    // realpath needs the whole path to exist, so a link to an absent file or a loop of links gives
    // an empty result, which CollectFiles::Add then looks into.
    if (!realpath(native.GetData(), resolved)) return Array<char>();
    return Array<char>(ArrayViewOfType<const char>(resolved, u32(std::strlen(resolved))));
}

// The size test comes first so that wmemcmp does not read past a shorter text. An empty start
// matches every text.
bool StartsWith(WView text, WView start)
{
    return text.size >= start.size && (start.size == 0 || std::wmemcmp(text.data, start.data, start.size) == 0);
}

// Relaxed order is enough because the number stands alone: no other data is read on the strength
// of it.
void StoreProgress(float& progress, float value) { Strova::System::AtomicStore(progress, value, Strova::System::kRelaxed); }

// Does nothing when called. Its address lies in the binary this code was linked into, which is how
// dladdr finds that file in FindScanlet.
void OwnCode() {}
} // namespace

namespace
{
// The semicolon and equals sign separate the fields of the Scanlet argument and the quote encloses
// it. The percent sign must be in the set too, or a name that holds "%3B" by itself would be
// changed by unescaping.
bool Escaped(wchar_t c) { return c == L'%' || c == L';' || c == L'=' || c == L'"'; }

s32 HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return s32(c - L'0');
    if (c >= L'a' && c <= L'f') return s32(c - L'a' + 10);
    if (c >= L'A' && c <= L'F') return s32(c - L'A' + 10);
    return -1;
}
} // namespace

// Each special character becomes a percent sign and two hex digits: a semicolon is 0x3B, so
// "a;b.so" becomes "a%3Bb.so". Two digits suffice because the characters Escaped picks are all
// below 0x80; others, wide letters included, pass unchanged.
Array<wchar_t> EscapeScanletValue(WView value)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    Array<wchar_t> out;
    for (wchar_t c : value)
    {
        if (!Escaped(c))
        {
            out.Push(c);
            continue;
        }
        out.Push(L'%');
        out.Push(kDigits[u32(c) >> 4]);
        out.Push(kDigits[u32(c) & 15]);
    }
    return out;
}

// Reverses EscapeScanletValue. In "%3B" the digits give 3 * 16 + 11 = 59, the semicolon. A percent
// sign without two hex digits after it is kept as it stands, so "100%" comes back whole.
Array<wchar_t> UnescapeScanletValue(WView value)
{
    Array<wchar_t> out;
    for (u32 i = 0; i < value.size; ++i)
    {
        const wchar_t c = value.data[i];
        // The bound covers both digits, so the read for the low digit in the next step needs no
        // test of its own.
        const s32 high = c == L'%' && i + 2 < value.size ? HexDigit(value.data[i + 1]) : -1;
        const s32 low = high >= 0 ? HexDigit(value.data[i + 2]) : -1;
        if (low < 0)
        {
            out.Push(c);
            continue;
        }
        out.Push(wchar_t(high * 16 + low));
        i += 2;
    }
    return out;
}

ScanJob::ScanJob(Scanner& scanner, Array<wchar_t> path, Array<wchar_t> output)
    : m_scanner(&scanner), m_path(std::move(path)), m_output(std::move(output))
{
}

// Uses the same path as an overdue job: a polite request, the grace, the kill and the kAborted
// message. AbortJobs changes m_jobs without a lock, so this must not run beside other work on that
// list.
void ScanJob::Abort()
{
    Array<Reference<ScanJob>> one;
    one.Push(Reference<ScanJob>(this));
    m_scanner->AbortJobs(one);
}

void Scanner::AbortJobs(const Array<Reference<ScanJob>>& jobs)
{
    // Scanlet takes a polite end only in its run loop, which a hanging plug-in holds, and a
    // plug-in may block or ignore it too: whatever has not ended within the grace is killed,
    // with everything it started. All are asked at once, so ending many costs one grace.
    Array<u8> running;
    // Whether a job was running is noted before it is asked to end. A job that obeys at once must
    // still be reported as aborted below, and by then IsBusy would say no.
    for (const Reference<ScanJob>& job : jobs)
    {
        const bool busy = job->m_process->IsBusy();
        running.Push(u8(busy));
        if (busy) job->m_process->Terminate();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMilliseconds);
    for (u32 i = jobs.GetSize(); i-- > 0;)
    {
        const Reference<ScanJob>& job = jobs[i];
        if (running[i])
        {
            // The deadline is shared, so the time left shrinks from job to job. If the first one
            // uses up the whole grace, the next gets 0 and is ended without further waiting.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            System::EndGroup(*job->m_process, left.count() > 0 ? u32(left.count()) : 0u);
            QueueMsg(kAborted, EncodePath(job->m_path.GetView()));
        }
        // The job is looked up again in m_jobs because the list passed in may be a part or a copy
        // of it, with other positions.
        for (u32 k = 0; k < m_jobs.GetSize(); ++k)
        {
            if (m_jobs[k] == job)
            {
                m_jobs.Remove(k);
                break;
            }
        }
    }
}

// The abort set starts out empty but present, so that WaitForCurrentJobs and Abort have a value to
// read before the first abort is asked for.
Scanner::Scanner(PluginRegistryImpl& registry, u32 parallel)
    : m_registry(&registry), m_parallel(parallel),
      m_abortSet(*new (*Strova::Detail::kStandardAllocator) AbortSet())
{
    // Plug-in libraries on this system are shared objects; a VST3 bundle is one plug-in.
    m_extensions.Push(WView(L"so"));
    m_extensions.Push(WView(L"vst3"));
}

Scanner::~Scanner()
{
    // The registry file is written once, at the end of the scan, and just when Drain has recorded
    // a change. A scan that finds everything as before leaves the file alone.
    if (m_changed)
    {
        m_registry->WriteFile();
        ++m_registry->m_changeCounter;
    }
    m_registry->m_progress = 0.0f;
    m_registry->m_signal.Notify(u32(kScanFinished));
    PluginHost::SetVstFolders(PluginHost::GetVstFolders());
}

Array<u8> Scanner::EncodePath(WView path)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Data::Encode(encoder, Array<wchar_t>(path));
    return bytes;
}

bool Scanner::DecodePath(ArrayViewOfType<const u8> bytes, Array<wchar_t>& path)
{
    Data::Decoder decoder(bytes);
    Data::Decode(decoder, path);
    return !decoder.HasFailed();
}

bool Scanner::Running() const { return System::AtomicLoad(m_run) != 0; }

bool Scanner::IsWorkerBusy() const { return !m_worker.IsNull() && m_worker->IsBusy(); }

// The folder list is copied before the worker starts, so later edits to the registry's list do not
// touch a walk in progress. The task holds a plain pointer, so the Scanner must outlive it;
// OnRefresh lets go of it when the worker is no longer busy.
void Scanner::OnStart(void* context)
{
    Scanner& scanner = *static_cast<Scanner*>(context);
    Array<Array<wchar_t>> folders(scanner.m_registry->m_folders);
    Scanner* self = &scanner;
    scanner.m_worker = System::Task::Create(
        System::Task::Function([self, folders](const System::Task::RunFlagStruct&) { self->Run(folders); }),
        System::kPriorityLow, *Strova::Detail::kStandardAllocator);
    // The listener comes after the worker on purpose: IsWorkerBusy is false while m_worker is
    // null, and OnRefresh would take that for the end of the scan.
    scanner.m_clock = System::CreateListener(System::kNotificationClock, &scanner, &Scanner::OnRefresh);
}

// The two indexes count up and the modulo picks the slot: with 10 written and 7 read, 3 messages
// wait. Index and slot are handled in separate steps without a lock, which suits one writing and
// one reading thread.
void Scanner::QueueMsg(MsgType type, Array<u8>&& bytes)
{
    // Whoever waits for the worker drains the queue, so a full queue is waited out rather
    // than overwritten.
    while (System::AtomicLoad(m_writeIndex) - System::AtomicLoad(m_readIndex) >= kQueueSize)
        System::SuspendThread(kPollMilliseconds);
    Reference<Message> message(new (*Strova::Detail::kStandardAllocator)
                                   Message(Tuple<u32, Array<u8>>(u32(type), std::move(bytes))));
    m_queue[m_writeIndex % kQueueSize] = message;
    // The index moves after the slot is filled, since Drain takes a message as soon as it sees the
    // new count.
    System::AtomicIncrement(m_writeIndex);
}

// Copies the current set, adds the path and publishes the copy. A worker that is reading the old
// set keeps it unchanged and sees the new path on a later pass.
void Scanner::Abort(WView path)
{
    DSP::ReferenceMT<AbortSet>::Read current(m_abortSet);
    Reference<AbortSet> next(new (*Strova::Detail::kStandardAllocator) AbortSet(current->GetValue()));
    next->GetValue().Retrieve(Array<wchar_t>(path));
    m_abortSet.Publish(*next);
}

// Notes one way to reach a plug-in, together with the real path behind it. Nothing is decided yet:
// Choose needs all routes before it can pick one for each file.
void Scanner::CollectFiles::Add(WView folder, WView relative)
{
    const Array<wchar_t> full = Joined(folder, relative);
    Array<char> real = RealPath(full.GetView());
    if (real.Empty())
    {
        System::Detail::ToNativePath(full.GetView(), real);
        // A link to a file that is away is no plug-in file: examined, it would fail, and as a
        // known route keep the file from being found once it is back.
        struct stat entry, target;
        if (lstat(real.CStr(), &entry) == 0 && S_ISLNK(entry.st_mode) && stat(real.CStr(), &target) != 0 &&
            (errno == ENOENT || errno == ENOTDIR || errno == ELOOP))
            return;
        // Any other path that leads nowhere stands for itself.
    }
    reached.Push(Reached{Array<wchar_t>(folder), Array<wchar_t>(relative), std::move(real)});
}

// Keeps one route for each real file. If "/p/a.so" and "/p/b.so" both lead to "/r/a.so", the first
// reached wins, unless the registry knows just the second. Then the second takes over, so the file
// is neither reported as removed nor examined again under another name.
void Scanner::CollectFiles::Choose()
{
    auto fullPath = [&](u32 i) { return Joined(reached[i].folder.GetView(), reached[i].relative.GetView()); };
    Sequence<Array<char>, u32> chosen;
    for (u32 i = 0; i < reached.GetSize(); ++i)
    {
        u32* route = chosen.SearchValue(reached[i].real);
        if (!route)
            chosen.Insert(reached[i].real, i);
        else if (!known.SearchValue(fullPath(*route)) && known.SearchValue(fullPath(i)))
            *route = i;
    }
    // A folder reached again was not walked again: a path the registry knows through such a
    // route is one of that file's routes all the same.
    if (!revisits.Empty())
        for (const auto& item : known)
        {
            bool under = false;
            for (const Array<wchar_t>& route : revisits)
                under = under || StartsWith(item.key.GetView(), route.GetView());
            if (!under) continue;
            Array<char> real = RealPath(item.key.GetView());
            u32* route = real.Empty() ? nullptr : chosen.SearchValue(real);
            if (!route || known.SearchValue(fullPath(*route))) continue;
            *route = reached.GetSize();
            // The whole known path goes in as the folder with an empty relative part, so fullPath
            // gives it back unchanged. Its index is the size of the list before this push, as
            // stored one step earlier.
            reached.Push(Reached{item.key, Array<wchar_t>(), std::move(real)});
        }
    for (u32 i = 0; i < reached.GetSize(); ++i)
    {
        // Routes that were not chosen are passed over without marking them. A known path among
        // them stays false, and Run reports it as removed, so one file does not stay listed under
        // two names.
        if (*chosen.SearchValue(reached[i].real) != i) continue;
        const Array<wchar_t> full = fullPath(i);
        if (bool* seen = known.SearchValue(full))
        {
            *seen = true;
            continue;
        }
        known.Insert(full, true);
        scanner.m_newFiles.Push(NewFile{reached[i].folder, reached[i].relative});
    }
}

void Scanner::CollectFiles::Recurse(WView folder, WView relative)
{
    // A quit waits for the walk: a large tree must not hold it.
    if (!scanner.Running())
    {
        cut = true;
        return;
    }
    Array<wchar_t> here = Joined(folder, relative);
    // Links to folders are followed, but each real folder is walked once: a loop ends at
    // once, and folders that each link twice to the next do not double the walk each level.
    Array<char> native;
    struct stat info;
    if (!System::Detail::ToNativePath(here.GetView(), native) || stat(native.CStr(), &info) != 0) return;
    // Device and inode number name the folder itself, whichever path led here. A path comparison
    // would miss a link.
    if (!entered.insert({u64(info.st_dev), u64(info.st_ino)}).second)
    {
        revisits.Push(std::move(here));
        return;
    }

    File::Directory listing(here.GetView(), false);
    Array<Array<wchar_t>> folders;
    for (const auto& item : listing.folders)
        folders.Push(Array<wchar_t>(File::RemoveStroke(item.key.GetView())));
    Array<Array<wchar_t>> files;
    for (const auto& item : listing.files)
    {
        // An entry listed as a file may be a link to a folder, so each is tested again and walked
        // like a folder if it is one.
        if (System::IsFolder(Joined(here.GetView(), item.key.GetView()).GetView()))
            folders.Push(item.key);
        else
            files.Push(item.key);
    }
    // The comparison is exact, so "a.SO" does not match. A name that is nothing but the extension,
    // such as "so", is refused by the last size test.
    auto matches = [&](WView name)
    {
        WView extension = File::GetExtension(name);
        for (WView wanted : scanner.m_extensions)
            if (extension.size == wanted.size && std::wmemcmp(extension.data, wanted.data, wanted.size) == 0 &&
                extension.size != name.size)
                return true;
        return false;
    };
    for (const Array<wchar_t>& name : folders)
    {
        // A folder with a plug-in extension is taken as a whole and not entered, so a library
        // inside "Synth.vst3" does not show up as a second plug-in.
        if (matches(name.GetView()))
        {
            Add(folder, Joined(relative, name.GetView()).GetView());
        }
        else
        {
            // The slash closes this level, so the next name can be joined directly: "Synths/" and
            // "a.so". It also keeps a revisited "lib/" from matching paths under "lib2/" in
            // Choose.
            Array<wchar_t> deeper = Joined(relative, name.GetView());
            deeper.Push(L'/');
            Recurse(folder, deeper.GetView());
        }
    }
    for (const Array<wchar_t>& name : files)
        if (matches(name.GetView())) Add(folder, Joined(relative, name.GetView()).GetView());
}

// The low byte comes first: counter 258 is 0x0102 and gives "0201". The name is used for both the
// output and the debug file of a job.
Array<wchar_t> Scanner::JobName(u16 counter)
{
    const u8 low[2] = {u8(counter & 0xFF), u8(counter >> 8)};
    return ToWString(Data::BytesToHex(ArrayViewOfType<const u8>(low, 2), false));
}

// Decodes the first record and throws it away. This lets the worker tell a result from a failure;
// Drain decodes the same bytes again and keeps what it reads.
bool Scanner::HoldsRecord(ArrayViewOfType<const u8> result)
{
    Data::Decoder decoder(result);
    Data::Dynamic record;
    return PluginRecord::Decode(decoder, record);
}

// Leaves two processors free and then applies the setting, but allows at least one job. With 8
// processors and a setting of 4 the limit is 4; with 2 processors, or a setting of 0, it is 1.
u32 Scanner::ParallelLimit(u32 processors, u32 setting)
{
    u32 limit = processors > 2 ? processors - 2 : 0;
    if (setting < limit) limit = setting;
    return limit < 1 ? 1 : limit;
}

// Tries three places in turn. The last one is not tested here: Run checks the returned path and
// names it in the message when nothing is there.
Array<wchar_t> Scanner::FindScanlet()
{
    // Beside our own binary: the program, or the plug-in library a host loaded.
    Array<wchar_t> path;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnCode), &info) && info.dli_fname)
    {
        Array<wchar_t> binary = System::Detail::FromNativePath(info.dli_fname);
        path = Array<wchar_t>(Get<0>(File::SplitFilename(binary.GetView())));
        path += WView(L"Scanlet");
    }
    // Beside the running program: the code above may be a shared library of its own.
    if (path.Empty() || !System::Exists(path.GetView()))
    {
        path = Array<wchar_t>(System::GetPath(System::kPathApplication));
        path += WView(L"/Scanlet");
    }
    if (!System::Exists(path.GetView()))
    {
        path = PluginHost::GetProductPath(System::kPathSharedSupport, WView(), false);
        path += WView(L"64bit/Scanlet");
    }
    return Replace(path.GetView(), WView(L"Arm64"), WView(L"64bit"));
}

void Scanner::Run(Array<Array<wchar_t>> folders)
{
    // Each known path starts as false and Choose turns it true when the walk finds it. Failed
    // files count as known as well, so they are not examined again on every scan.
    Sequence<Array<wchar_t>, bool> known;
    for (const Data::Dynamic& record : m_registry->m_records)
        known.Retrieve(PluginRecord::GetPath(record)) = false;
    for (const auto& item : m_registry->m_failed)
        known.Retrieve(item.key) = false;

    CollectFiles collect{*this, known, {}, {}, {}, false};
    for (const Array<wchar_t>& folder : folders)
        collect.Recurse(folder.GetView(), WView());
    // Files the walk did not get to are not gone.
    if (collect.cut) return;
    collect.Choose();
    // Removals are queued before the early return below, so they are reported even when there is
    // nothing new to examine.
    for (const auto& item : known)
        if (!item.value) QueueMsg(kRemoved, EncodePath(item.key.GetView()));
    if (m_newFiles.Empty()) return;

    const Array<wchar_t> scanlet = m_scanlet.Empty() ? FindScanlet() : m_scanlet;
    if (!System::Exists(scanlet.GetView()))
    {
        // Nothing can examine the files: each fails, and one message says why.
        Array<u8> missing = EncodePath(scanlet.GetView());
        Data::Encoder encoder(missing);
        encoder.Append(u32(m_newFiles.GetSize()));
        QueueMsg(kNoScanlet, std::move(missing));
        for (const NewFile& file : m_newFiles)
            QueueMsg(kFailedScan, EncodePath(Joined(file.folder.GetView(), file.relative.GetView()).GetView()));
        StoreProgress(m_registry->m_progress, 1.0f);
        return;
    }
    m_tempFolder = File::CreateTempFolder(System::kPathCaches);
    Array<wchar_t> logFolder = PluginHost::GetProductPath(System::kPathCaches, WView(L"Scanlet"), false);
    logFolder += ToWString(System::GetTime()).GetView();
    logFolder.Push(L'/');
    File::CreatePath(logFolder.GetView());

    // Each file is worth an equal share. With 4 files, progress is 0 when the first starts and 0.5
    // when the third starts.
    const float step = 1.0f / float(m_newFiles.GetSize());
    const u32 parallel = ParallelLimit(System::GetNumProcessor(), m_parallel);

    u16 counter = 0;
    for (const NewFile& file : m_newFiles)
    {
        if (!Running()) break;
        // Waits until a slot is free. The test for a quit is repeated after the wait, so no
        // further process is started once one was asked for.
        while (m_jobs.GetSize() >= parallel && Running())
            WaitForCurrentJobs();
        if (!Running()) break;
        const Array<wchar_t> name = JobName(counter++);
        Array<wchar_t> path = Joined(file.folder.GetView(), file.relative.GetView());
        Array<wchar_t> output = Joined(m_tempFolder.GetView(), name.GetView());
        Array<wchar_t> debug = Joined(logFolder.GetView(), name.GetView());
        ++m_started;
        StoreProgress(m_registry->m_progress, float(m_started - 1) * step);
        Reference<ScanJob> job(new (*Strova::Detail::kStandardAllocator) ScanJob(*this, path, output));
        m_jobs.Push(job);
        {
            // The start time follows the path in the same bytes, and Drain reads them in this
            // order. The message is queued before the process exists, so it precedes the job's
            // result and Drain has an entry to remove.
            Array<u8> started = EncodePath(path.GetView());
            Data::Encoder encoder(started);
            encoder.Append(u64(System::GetTime()));
            QueueMsg(kStarted, std::move(started));
        }
        // Clears whatever already has this name, so that a file found there later was written by
        // this job.
        System::Delete(output.GetView());
        Array<wchar_t> argument(WView(L"path="));
        // Both ends must agree on the form: fields split by semicolons, values escaped. Without
        // escaping, a path with a semicolon would end its field early.
        argument += EscapeScanletValue(path.GetView()).GetView();
        argument += WView(L";output=");
        argument += EscapeScanletValue(output.GetView()).GetView();
        argument += WView(L";debug=");
        argument += EscapeScanletValue(debug.GetView()).GetView();
        Array<Array<wchar_t>> arguments;
        arguments.Push(Enclose(std::move(argument), L'"', L'"'));
        // A group of its own, so that an abort also ends what a plug-in started.
        job->m_process = System::CreateGroup(scanlet, arguments.GetView());
    }
    // Also ends after a quit: WaitForCurrentJobs then aborts all jobs and AbortJobs takes each off
    // the list. The temporary folder has to stay until this loop is done, because results are read
    // from it.
    while (!m_jobs.Empty())
        WaitForCurrentJobs();
    System::Delete(logFolder.GetView());
    File::DeletePath(m_tempFolder.GetView());
    // The sum of rounded shares may come out slightly above 1, so it is capped. After a quit it
    // stays at the share of files started.
    const float done = float(m_started) * step;
    StoreProgress(m_registry->m_progress, done < 1.0f ? done : 1.0f);
}

// Makes one pass over the running jobs and then sleeps for one poll interval; callers repeat it
// until their own condition holds. After a quit it ends all jobs at once instead.
void Scanner::WaitForCurrentJobs()
{
    if (!Running())
    {
        AbortJobs(Array<Reference<ScanJob>>(m_jobs));
        return;
    }
    {
        // One reading of the set serves the whole pass. A job is thus either aborted or checked
        // for a result, even if Abort publishes a new set in between.
        DSP::ReferenceMT<AbortSet>::Read aborts(m_abortSet);
        // The loops go over a copy because finished and aborted jobs are removed from m_jobs on
        // the way.
        Array<Reference<ScanJob>> pass(m_jobs), overdue;
        for (const Reference<ScanJob>& job : pass)
            if (aborts->GetValue().Search(job->m_path) >= 0) overdue.Push(job);
        if (!overdue.Empty()) AbortJobs(overdue);
        for (const Reference<ScanJob>& job : pass)
        {
            if (aborts->GetValue().Search(job->m_path) >= 0) continue;
            if (job->m_process->IsBusy()) continue;
            // Only a Scanlet that ended by itself and well has a result worth reading, and only
            // one that starts with a record names the plug-in; anything else is a failure.
            Array<u8> result = System::GetExitCode(*job->m_process) == 0 ? File::Open(job->m_output.GetView())
                                                                          : Array<u8>();
            if (HoldsRecord(result.GetView()))
                QueueMsg(kRecord, std::move(result));
            else
                QueueMsg(kFailedScan, EncodePath(job->m_path.GetView()));
            for (u32 i = 0; i < m_jobs.GetSize(); ++i)
            {
                if (m_jobs[i] == job)
                {
                    m_jobs.Remove(i);
                    break;
                }
            }
        }
    }
    System::SuspendThread(kPollMilliseconds);
}

// Takes messages off the queue and applies them to the registry. Returns whether there were any,
// which tells StopAndWait when it may sleep.
bool Scanner::Drain()
{
    bool any = false;
    PluginRegistryImpl& registry = *m_registry;
    while (System::AtomicLoad(m_readIndex) < System::AtomicLoad(m_writeIndex))
    {
        any = true;
        Reference<Message> message;
        // Swapping leaves the slot empty before the read index moves, as from then on QueueMsg may
        // fill it again.
        message.Swap(m_queue[m_readIndex % kQueueSize]);
        System::AtomicIncrement(m_readIndex);
        const u32 type = Get<0>(message->GetValue());
        const Array<u8>& bytes = Get<1>(message->GetValue());
        if (bytes.Empty()) continue;
        Array<wchar_t> path;
        auto forget = [&](WView p)
        {
            s32 at = m_currentJobs.Search(Array<wchar_t>(p));
            while (at >= 0)
            {
                m_currentJobs.Remove(u32(at));
                at = m_currentJobs.Search(Array<wchar_t>(p));
            }
        };
        switch (type)
        {
        case kStarted:
        {
            Data::Decoder decoder(bytes.GetView());
            Data::Decode(decoder, path);
            const u64 start = decoder.Read<u64>();
            // The low 32 bits of the time are kept, matching the 32-bit subtraction in OnRefresh.
            // The second number holds the elapsed time and starts at 0.
            if (!decoder.HasFailed()) m_currentJobs.Retrieve(path) = Tuple<u64, u32>(start & 0xFFFFFFFFu, 0u);
            break;
        }
        case kRecord:
        {
            Data::Decoder decoder(bytes.GetView());
            // A result that is no record, or that stalls the reader, ends at that record.
            while (!decoder.IsAtEnd())
            {
                // One file may yield several records, and each is added and announced by itself.
                // The list signal is sent once, after the last of them.
                Data::Dynamic record;
                if (!PluginRecord::Decode(decoder, record)) break;
                registry.m_records.Push(std::move(record));
                const Data::Dynamic& added = registry.m_records.GetLast();
                Array<wchar_t> line(WView(L"Found "));
                line += MakeInfoString(added).GetView();
                PluginHost::Post(line.GetView());
                ++m_found;
                forget(PluginRecord::GetPath(added).GetView());
            }
            m_changed = 1;
            ++registry.m_changeCounter;
            registry.m_signal.Notify(u32(kListChanged));
            break;
        }
        case kFailedScan:
        case kAborted:
        {
            if (!DecodePath(bytes.GetView(), path)) break;
            // From now on the path counts as known, so the next Run does not examine it again
            // while the file is there.
            registry.m_failed.Retrieve(path);
            forget(path.GetView());
            if (type == kAborted)
            {
                Array<wchar_t> line(WView(L"Aborted "));
                line += FileName(path.GetView());
                PluginHost::Post(line.GetView());
            }
            m_changed = 1;
            break;
        }
        case kNoScanlet:
        {
            Data::Decoder decoder(bytes.GetView());
            Data::Decode(decoder, path);
            const u32 files = decoder.Read<u32>();
            if (decoder.HasFailed()) break;
            Array<wchar_t> line(WView(L"Scanlet is missing ("));
            line += path.GetView();
            line += WView(L"): ");
            line += ToWString(files).GetView();
            line += WView(files == 1 ? L" plug-in file not scanned" : L" plug-in files not scanned");
            LogLine(line.GetView());
            PluginHost::Post(line.GetView());
            break;
        }
        case kRemoved:
        {
            if (!DecodePath(bytes.GetView(), path)) break;
            // All records with this path go, since one file may have given several. Counting down
            // keeps a removal from shifting an entry that has not been looked at.
            for (u32 i = registry.m_records.GetSize(); i-- > 0;)
            {
                const Array<wchar_t> stored = PluginRecord::GetPath(registry.m_records[i]);
                if (stored.GetSize() == path.GetSize() &&
                    std::wmemcmp(stored.GetData(), path.GetData(), path.GetSize()) == 0)
                    registry.m_records.Remove(i);
            }
            const s32 failed = registry.m_failed.Search(path);
            if (failed >= 0) registry.m_failed.Remove(u32(failed));
            ++registry.m_changeCounter;
            registry.m_signal.Notify(u32(kListChanged));
            Array<wchar_t> line(WView(L"Removed "));
            line += FileName(path.GetView());
            PluginHost::Post(line.GetView());
            m_changed = 1;
            break;
        }
        default:
            break;
        }
    }
    return any;
}

// Drains while it waits because the worker may be stuck in QueueMsg on a full queue and would then
// never end. The last Drain takes what was queued between the final look and the worker's end.
void Scanner::StopAndWait()
{
    Reference<Scanner> keep(this);
    System::AtomicStore(m_run, u8(0));
    while (IsWorkerBusy())
    {
        if (!Drain()) System::SuspendThread(1);
    }
    Drain();
}

void Scanner::OnRefresh(void* context)
{
    Reference<Scanner> scanner(static_cast<Scanner*>(context));
    scanner->Drain();
    if (scanner->IsWorkerBusy())
    {
        // Both times are cut to 32 bits and subtracted without sign, so the difference survives a
        // wrap: a start of 0xFFFFFFFE and a now of 3 give 5.
        const u32 now = u32(System::GetTime());
        Array<Array<wchar_t>> overdue;
        for (auto& item : scanner->m_currentJobs)
        {
            const u32 elapsed = now - u32(Get<0>(item.value));
            Get<1>(item.value) = elapsed;
            if (elapsed > kJobSeconds) overdue.Push(item.key);
        }
        // Abort just publishes the request; the worker ends the process on a later pass. The entry
        // stays in m_currentJobs until the kAborted message arrives, so a refresh in between may
        // ask again.
        for (const Array<wchar_t>& path : overdue)
            scanner->Abort(path.GetView());
        return;
    }
    // What the worker queued before it ended is handled before the scan ends.
    scanner->Drain();
    if (scanner->m_found != 0)
    {
        Array<wchar_t> line(WView(L"Found "));
        line += ToWString(scanner->m_found).GetView();
        line += WView(L" VST plugins");
        PluginHost::Post(line.GetView());
    }
    // Ends the scan by giving up the registry's hold. The local reference keeps the object alive
    // until this method returns; if it is the last one, the destructor then saves the changes and
    // signals kScanFinished.
    scanner->m_registry->m_scanner = nullptr;
}
} // namespace Tessaline::Engine
