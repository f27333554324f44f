/*
 * Carries byte messages between processes through small files under one root folder, in which a
 * client owns a folder named by its key and index. SendMessage queues a message in m_outgoing, the
 * background Pass writes it into the addressee's inbox, the receiving process's Pass reads it into
 * m_incoming, and Foreground delivers it on the main thread. m_guard covers both queues and both
 * published maps, while m_own and the instances belong to the main thread. A published map is
 * replaced whole, not edited, so a thread holding its pointer reads it without the lock. A new
 * modification time on the root's touch file makes a pass scan the clients again.
 */
#include "app/ipc.h"

#include "quib/library.h"
#include "strova/core/debug.h"
#include "strova/data/dynamic.h"
#include "strova/file/file_library.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"

#include <string>

namespace Tessaline
{
namespace
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

// touch and counter lie in the root and are shared by all clients; alive, desc and inbox lie in a
// client's own folder.
const WView kTouch(L"touch"), kAlive(L"alive"), kDesc(L"desc"), kCounter(L"counter"), kInbox(L"inbox");
// Bounds m_outgoing and m_incoming separately.
constexpr size_t kQueueSlots = 32;
// The purge also renews this process's heartbeats, so this must stay well below kDeadAfter: at 20
// s against 60 s a client can miss a beat or two and still count as alive.
constexpr u64 kPurgeEveryMs = 20000;
// Claims pass over indices that exist; this many refused creations in a row mean the key
// folder itself is gone.
constexpr u32 kClaimAttempts = 4096;

// st_id: the last index a registration tried, process-wide.
std::atomic<u32> g_lastIndex{0};

// Adds no separators: a folder part has to bring its own trailing "/".
WText Join(std::initializer_list<WView> parts)
{
    std::wstring text;
    for (WView p : parts) text.append(p.data, p.size);
    return WText(text.c_str());
}

void Log(const char* text) { Strova::Debug::Print(Strova::File::log, std::string_view(text)); }

// The object the maker library's store keeps the mailbox in.
class Holder final : public Strova::Object
{
public:
    explicit Holder(Strova::Reference<IPC> ipc) : mailbox(std::move(ipc)) {}
    Strova::Reference<IPC> mailbox;
};
} // namespace

IPC::IPC(const WText& root) : m_root(root)
{
    // The root has to exist before a client is built on it, since the Instance constructor creates
    // just the key folder and what lies below.
    Strova::File::CreatePath(m_root.GetView());
    // Both maps start empty rather than null, because Pass and PurgeTheDead dereference the
    // published pointer without a check and GetClients passes it on.
    m_publishedOwn = std::make_shared<const Own>();
    m_publishedClients = std::make_shared<const Clients>();
    // The first tick does the rest of the setup: it points the clock at Foreground for later ticks
    // and starts the task. Until then messages merely queue and no client is scanned.
    m_clock.Start_(this, [](void* context)
    {
        IPC& ipc = *static_cast<IPC*>(context);
        ipc.m_clock.Start_(&ipc, [](void* c) { Private::Foreground(*static_cast<IPC*>(c)); });
        IPC* self = &ipc;
        ipc.m_task = Strova::System::Task::Create(
            [self](const Strova::System::Task::RunFlagStruct&)
            {
                u64 last = 0;
                Clients clients;
                // Starts at the full interval, so the first pass purges and refreshes heartbeats
                // at once.
                u64 sincePurge = kPurgeEveryMs;
                // The task holds a bare pointer, not a reference, so it doesn't keep the mailbox
                // alive; m_run is what ends the loop.
                while (self->m_run.load() != 0)
                {
                    const bool purge = sincePurge >= kPurgeEveryMs;
                    if (purge) sincePurge = 0;
                    Private::Pass(*self, last, clients, purge);
                    Strova::System::SuspendThread(25);
                    // Counts the sleeps alone, so slow passes stretch the purge interval beyond 20
                    // s: 800 passes make one round.
                    sincePurge += 25;
                }
            },
            Strova::System::kPriorityLow, *Strova::Detail::kStandardAllocator);
        // Publishes the clients registered before the first tick without waiting for the next one.
        Private::Foreground(ipc);
    });
}

IPC::~IPC()
{
    // Comes first, as the loop ends only once it reads 0. It also cuts short the retries in
    // Increment, which then returns 0, so messages still queued are dropped.
    m_run.store(0);
    m_task = Strova::Reference<Strova::System::Task>();
    m_clock.Stop();
    // Clients that outlive the mailbox are detached: their SendMessage then returns false and
    // their destructor leaves the files alone.
    for (Instance* client : m_own) client->m_ipc = nullptr;
}

Strova::Reference<IPC> IPC::Create(const WText& root)
{
    return Strova::Reference<IPC>(new (*Strova::Detail::kStandardAllocator) IPC(root));
}

IPC& IPC::Aquire(Strova::Key key)
{
    Quib::Library* library = Quib::Library::Get();
    // The lookup address holds the type and an empty key, so the caller's key plays no part in
    // finding an existing mailbox; it only names the folder of a new one.
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<Holder>(), Strova::Key());
    Strova::Object* found = nullptr;
    if (library) library->OnQueryObject(address, found);
    if (found) return *static_cast<Holder*>(found)->mailbox;
    const WText& caches = Strova::System::GetPath(Strova::System::kPathCaches);
    Strova::Reference<IPC> made = Create(Join({caches.GetView(), Quib::kMorvaine, L"/", Private::MakePath(key.value).GetView()}));
    // Taken before the move below empties made.
    IPC& ipc = *made;
    Strova::Reference<Object> holder(new (*Strova::Detail::kStandardAllocator) Holder(std::move(made)));
    if (library)
        library->OnStoreObject(address, std::move(holder));
    else
        static Strova::Reference<Object> kept = std::move(holder); // no library: kept for the process
    return ipc;
}

std::shared_ptr<const IPC::Clients> IPC::GetClients() const
{
    // The lock covers just the copy of the pointer. The caller's map stays as it was, even after a
    // later scan publishes another.
    std::lock_guard<std::mutex> lock(m_guard);
    return m_publishedClients;
}

// Names

WText IPC::Private::ToHex(u32 value)
{
    // Writes the lowest byte first, each byte with its high digit first: 0x12345678 becomes
    // "78563412". ToBytes reverses exactly this order.
    static const wchar_t* digits = L"0123456789abcdef";
    wchar_t text[9];
    for (int i = 0; i < 4; ++i)
    {
        const u8 byte = static_cast<u8>(value >> (8 * i));
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 15];
    }
    text[8] = 0;
    return WText(text);
}

// The inverse of ToHex, also taking capitals: "78563412/" gives 0x12345678. On failure value is
// left untouched, so callers must check the result before using it.
bool IPC::Private::ToBytes(WView name, u32& value)
{
    u32 length = name.size;
    if (length == 9 && name.data[8] == L'/') length = 8;
    if (length != 8) return false;
    u32 result = 0;
    for (u32 i = 0; i < 8; ++i)
    {
        const wchar_t c = name.data[i];
        u32 digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<u32>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = static_cast<u32>(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            digit = static_cast<u32>(c - L'A' + 10);
        else
            return false;
        // Byte i/2, high digit first.
        result |= digit << (8 * (i / 2) + (i % 2 == 0 ? 4 : 0));
    }
    value = result;
    return true;
}

WText IPC::Private::MakePath(u32 value) { return Join({ToHex(value).GetView(), L"/"}); }

// Files

bool IPC::Private::Touch(const WText& folder, WView name)
{
    // The folder must end in "/".
    const WText path = Join({folder.GetView(), name});
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        Strova::Reference<Strova::System::File> file = Strova::System::File::CreateWrite(path.GetView(), true);
        if (file->Status())
        {
            // Set explicitly, since opening a file without writing to it need not change its
            // modification time.
            Strova::System::SetFileTime(path.GetView(), Strova::System::GetTime());
            return true;
        }
        // Lets go of the failed file before the wait; 40 tries of 25 ms make up the second.
        file = Strova::Reference<Strova::System::File>();
        Strova::System::SuspendThread(25);
    }
    Log("touch: gave up");
    return false;
}

bool IPC::Private::CheckTouched(const IPC& ipc, u64& last)
{
    u64 time = 0;
    // Compares for inequality rather than for a later time, so a clock set back still counts as a
    // change. With last starting at 0, the first nonzero time read triggers a scan.
    if (!Strova::System::GetFileTime(Join({ipc.m_root.GetView(), kTouch}).GetView(), time) || time == last)
        return false;
    last = time;
    return true;
}

// Takes numbers from one counter file shared by all processes on this root; they become the names
// of message files. The counter is four bytes, lowest first: FF 00 00 00 is read as 255, and 00 01
// 00 00 is written back for 256.
u32 IPC::Private::Increment(IPC& ipc)
{
    const WText path = Join({ipc.m_root.GetView(), kCounter});
    for (int attempt = 0; attempt < 100 && ipc.m_run.load() != 0; ++attempt)
    {
        Strova::Reference<Strova::System::File> file = Strova::System::File::CreateWrite(path.GetView(), true);
        if (file->Status())
        {
            u8 bytes[4] = {};
            u32 value = 0;
            // A new file, or one of another size, counts as 0, so the first number is 1 and 0
            // stays free to mean failure.
            if (file->GetSize() == 4 && file->Read(bytes, 4) == 4)
                value = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                        static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
            ++value;
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(value >> (8 * i));
            // The read moved the position, so without this the new value would land behind the old
            // one.
            file->SetPosition(0);
            if (!file->Write(bytes, 4)) return 0;
            return value;
        }
        file = Strova::Reference<Strova::System::File>();
        Strova::System::SuspendThread(10);
    }
    Log("counter: gave up");
    return 0;
}

bool IPC::Private::Load(Strova::System::File& file, Bytes& bytes)
{
    const u64 size = file.GetSize();
    // At most 1 GiB is read. A larger file therefore fails the size comparison at the end, while
    // an empty one succeeds with no bytes.
    bytes.assign(static_cast<size_t>(std::min<u64>(size, 1u << 30)), 0);
    const u32 got = bytes.empty() ? 0 : file.Read(bytes.data(), static_cast<u32>(bytes.size()));
    // A file that shrank meanwhile holds only what was read.
    bytes.resize(got);
    return got == size;
}

// Background

void IPC::Private::SendMessages(IPC& ipc)
{
    bool written = false;
    for (;;)
    {
        Bytes message;
        {
            // Held only to take one message, so SendMessage on the main thread never waits for
            // file work.
            std::lock_guard<std::mutex> lock(ipc.m_guard);
            if (ipc.m_outgoing.empty()) break;
            message = std::move(ipc.m_outgoing.front());
            ipc.m_outgoing.pop_front();
        }
        // From here on, each continue discards the message for good: it has left the queue and
        // nobody is told.
        if (message.size() < 8) continue;
        // The first eight bytes are the address as SendMessage packed it, key then index, lowest
        // byte first. They choose the folder and aren't written to the file.
        const u32 key = static_cast<u32>(message[0]) | static_cast<u32>(message[1]) << 8 |
                        static_cast<u32>(message[2]) << 16 | static_cast<u32>(message[3]) << 24;
        const u32 index = static_cast<u32>(message[4]) | static_cast<u32>(message[5]) << 8 |
                          static_cast<u32>(message[6]) << 16 | static_cast<u32>(message[7]) << 24;
        const u32 number = Increment(ipc);
        if (number == 0) continue;
        const WText path = Join({ipc.m_root.GetView(), MakePath(key).GetView(), MakePath(index).GetView(), kInbox,
                                 L"/", ToHex(number).GetView()});
        // Only into an inbox that exists: a missing client gets no stray folders.
        const WText inbox = Join({ipc.m_root.GetView(), MakePath(key).GetView(), MakePath(index).GetView(), kInbox});
        if (!Strova::System::IsFolder(inbox.GetView())) continue;
        Strova::Reference<Strova::System::File> file = Strova::System::File::CreateWrite(path.GetView(), true);
        if (!file->Status()) continue;
        file->SetPosition(0);
        // Clears whatever a file of the same name held; an empty body leaves an empty file, which
        // still arrives as a message.
        file->Truncate();
        if (message.size() > 8) file->Write(message.data() + 8, static_cast<u32>(message.size() - 8));
        written = true;
    }
    // One touch serves the whole batch.
    if (written) Touch(ipc.m_root, kTouch);
}

void IPC::Private::CollectClients(IPC& ipc, Clients& previous)
{
    Clients found;
    Strova::File::Directory keys(ipc.m_root.GetView(), false);
    for (const auto& keyEntry : keys.folders)
    {
        u32 key;
        if (!ToBytes(keyEntry.key.GetView(), key)) continue;
        const WText keyFolder = Join({ipc.m_root.GetView(), keyEntry.key.GetView()});
        Strova::File::Directory clients(keyFolder.GetView(), false);
        for (const auto& clientEntry : clients.folders)
        {
            u32 index;
            if (!ToBytes(clientEntry.key.GetView(), index)) continue;
            // No "/" is added here, so the path relies on the directory entries bringing their
            // own, the ninth character ToBytes allows.
            const WText desc = Join({keyFolder.GetView(), clientEntry.key.GetView(), kDesc});
            Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(desc.GetView(), true);
            // A folder without a readable description is no client; this skips those that a
            // released client left empty.
            if (!file->Status()) continue;
            Bytes bytes;
            Load(*file, bytes);
            found[Address(key, index)] = std::move(bytes);
        }
    }
    // An unchanged scan stays silent, but an empty one is published and reported every time.
    // previous belongs to the background task, so comparing needs no lock.
    if (!found.empty() && found == previous) return;
    {
        std::lock_guard<std::mutex> lock(ipc.m_guard);
        ipc.m_publishedClients = std::make_shared<const Clients>(found);
    }
    // Raised after the map is published, so a main thread that sees the flag finds the new
    // clients.
    ipc.m_changedBg.store(1);
    previous = std::move(found);
}

void IPC::Private::CollectInbox(IPC& ipc, Address address, const WText& folder)
{
    Strova::File::Directory inbox(folder.GetView(), false);
    for (const auto& entry : inbox.files)
    {
        {
            // The check holds after the lock is released, because only this task adds to
            // m_incoming and the main thread only empties it.
            std::lock_guard<std::mutex> lock(ipc.m_guard);
            // A full queue leaves the rest for a later pass.
            if (ipc.m_incoming.size() >= kQueueSlots) return;
        }
        const WText path = Join({folder.GetView(), entry.key.GetView()});
        // Puts the address in front in the same layout as outgoing messages, so Foreground can
        // tell whom the body is for.
        Bytes message(8);
        for (int i = 0; i < 4; ++i)
        {
            message[i] = static_cast<u8>(address.first >> (8 * i));
            message[4 + i] = static_cast<u8>(address.second >> (8 * i));
        }
        {
            Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(path.GetView(), true);
            if (!file->Status()) continue;
            Bytes body;
            // A file read short stays in the inbox and is tried again on a later pass.
            if (!Load(*file, body)) continue;
            message.insert(message.end(), body.begin(), body.end());
        }
        // Taken once: a later pass would otherwise deliver it again.
        Strova::System::Delete(path.GetView());
        std::lock_guard<std::mutex> lock(ipc.m_guard);
        ipc.m_incoming.push_back(std::move(message));
    }
}

void IPC::Private::PurgeTheDead(IPC& ipc)
{
    Log("purging");
    std::shared_ptr<const Own> own;
    {
        std::lock_guard<std::mutex> lock(ipc.m_guard);
        own = ipc.m_publishedOwn;
    }
    // Own heartbeats come before the search for stale ones. Only the addresses of the map are
    // used: its Instance pointers belong to the main thread and may be gone by now, so background
    // code must not follow them.
    for (const auto& entry : *own)
        Touch(Join({ipc.m_root.GetView(), MakePath(entry.first.first).GetView(), MakePath(entry.first.second).GetView()}),
              kAlive);
    const u64 threshold = Strova::System::GetTime() - kDeadAfter;
    Strova::File::Directory keys(ipc.m_root.GetView(), false);
    for (const auto& keyEntry : keys.folders)
    {
        const WText keyFolder = Join({ipc.m_root.GetView(), keyEntry.key.GetView()});
        Strova::File::Directory clients(keyFolder.GetView(), false);
        for (const auto& clientEntry : clients.folders)
        {
            const WText folder = Join({keyFolder.GetView(), clientEntry.key.GetView()});
            u64 time = 0;
            // At time 1000 the threshold is 940: a heartbeat of 939 is dead, one of 940 is kept. A
            // folder with no alive file is passed over, be it half registered or released.
            if (!Strova::System::GetFileTime(Join({folder.GetView(), kAlive}).GetView(), time) || time >= threshold)
                continue;
            u32 key, index;
            // An own client is spared even when its heartbeat is stale, for instance because Touch
            // gave up.
            if (ToBytes(keyEntry.key.GetView(), key) && ToBytes(clientEntry.key.GetView(), index) &&
                own->count(Address(key, index)))
                continue;
            Strova::File::DeletePath(folder.GetView());
            Touch(ipc.m_root, kTouch);
        }
    }
}

void IPC::Private::Pass(IPC& ipc, u64& last, Clients& clients, bool purge)
{
    // The order saves a pass: a message between two clients of this process can be written and
    // collected in the same round, and a touch made by the purge is seen by the check after it.
    SendMessages(ipc);
    if (purge) PurgeTheDead(ipc);
    if (CheckTouched(ipc, last)) CollectClients(ipc, clients);
    std::shared_ptr<const Own> own;
    {
        std::lock_guard<std::mutex> lock(ipc.m_guard);
        own = ipc.m_publishedOwn;
    }
    // Inboxes are read on every pass, whether or not the touch file changed.
    for (const auto& entry : *own)
        CollectInbox(ipc, entry.first,
                     Join({ipc.m_root.GetView(), MakePath(entry.first.first).GetView(),
                           MakePath(entry.first.second).GetView(), kInbox, L"/"}));
}

// Main thread

void IPC::Private::Foreground(IPC& ipc)
{
    // Cleared before m_own is read. Registration and release just set the flag, and the background
    // learns of them here.
    if (ipc.m_ownChanged.exchange(0) != 0)
    {
        auto own = std::make_shared<Own>();
        for (Instance* client : ipc.m_own) (*own)[client->GetAddress()] = client;
        std::lock_guard<std::mutex> lock(ipc.m_guard);
        ipc.m_publishedOwn = std::move(own);
    }
    std::deque<Bytes> incoming;
    {
        std::lock_guard<std::mutex> lock(ipc.m_guard);
        // Swapped out so that OnMessage runs without m_guard: a client that answers through
        // SendMessage locks the same mutex, which isn't recursive.
        incoming.swap(ipc.m_incoming);
    }
    for (const Bytes& message : incoming)
    {
        // Reading eight bytes needs no size check, as CollectInbox puts them in front of every
        // body. A message whose client has since been released matches nobody and is dropped.
        const u32 key = static_cast<u32>(message[0]) | static_cast<u32>(message[1]) << 8 |
                        static_cast<u32>(message[2]) << 16 | static_cast<u32>(message[3]) << 24;
        const u32 index = static_cast<u32>(message[4]) | static_cast<u32>(message[5]) << 8 |
                          static_cast<u32>(message[6]) << 16 | static_cast<u32>(message[7]) << 24;
        for (Instance* client : ipc.m_own)
            if (client->GetAddress() == Address(key, index))
                client->OnMessage(Bytes(message.begin() + 8, message.end()));
    }
    if (ipc.m_changedBg.exchange(0) != 0)
    {
        Log("m_global_instances_changed_bg");
        // Walks a copy, since a client registered from within a callback is inserted into m_own
        // and would invalidate the iteration; it isn't called in this round.
        for (Instance* client : std::vector<Instance*>(ipc.m_own)) client->OnClientsChanged();
    }
}

// Clients

IPC::Instance::Instance(IPC& ipc, Strova::Key key, Strova::ArrayViewOfType<const u8> description)
    : m_ipc(&ipc), m_key(key.value)
{
    Log("CreateClient");
    // Inserted at the front, so the newest client is called first.
    ipc.m_own.insert(ipc.m_own.begin(), this);
    const WText keyFolder = Join({ipc.m_root.GetView(), Private::MakePath(m_key).GetView()});
    Strova::System::CreateDirectory(keyFolder.GetView());
    for (u32 attempt = 0; attempt < kClaimAttempts; ++attempt)
    {
        const u32 index = ++g_lastIndex;
        const WText path = Join({Private::MakePath(m_key).GetView(), Private::MakePath(index).GetView()});
        // Creating the folder is the claim: it succeeds for one claimant only, even across
        // processes. With folders 1 and 2 present and g_lastIndex at 0, the tries 1 and 2 are
        // refused and 3 is taken.
        if (Strova::System::CreateDirectory(Join({ipc.m_root.GetView(), path.GetView()}).GetView()))
        {
            m_index = index;
            m_path = path;
            break;
        }
        // Refused with nothing there: the key folder cannot hold clients.
        if (!Strova::System::Exists(Join({ipc.m_root.GetView(), path.GetView()}).GetView())) break;
    }
    // Indices are handed out from 1, so 0 means unregistered. Such a client has no folder but
    // stays in m_own and still hears of changes.
    if (m_index == 0)
    {
        Log("CreateClient: no index could be claimed");
        ipc.m_ownChanged.store(1);
        return;
    }
    const WText folder = Join({ipc.m_root.GetView(), m_path.GetView()});
    {
        Strova::Reference<Strova::System::File> file =
            Strova::System::File::CreateWrite(Join({folder.GetView(), kDesc}).GetView(), true);
        file->SetPosition(0);
        file->Truncate();
        file->Write(description.data, description.size);
    }
    Strova::System::CreateDirectory(Join({folder.GetView(), kInbox}).GetView());
    // Comes last among the files: until alive exists, a purge by another process leaves the
    // unfinished folder alone.
    Private::Touch(folder, kAlive);
    ipc.m_ownChanged.store(1);
}

IPC::Instance::~Instance()
{
    if (!m_ipc) return;
    if (m_index != 0)
    {
        const WText folder = Join({m_ipc->m_root.GetView(), m_path.GetView()});
        Strova::File::DeleteDirectoryContent(Join({folder.GetView(), kInbox, L"/"}).GetView());
        // With desc and alive gone, scans no longer list the client and purges pass over its
        // folder.
        Strova::File::DeleteDirectoryContent(folder.GetView());
    }
    m_ipc->m_ownChanged.store(1);
    auto& own = m_ipc->m_own;
    for (auto it = own.begin(); it != own.end(); ++it)
        if (*it == this)
        {
            own.erase(it);
            break;
        }
}

// True means queued, not delivered: the message can still be dropped later without notice. A
// client whose mailbox is gone gets false as well.
bool IPC::Instance::SendMessage(Address to, const Bytes& body)
{
    if (!m_ipc) return false;
    Bytes message(8);
    for (int i = 0; i < 4; ++i)
    {
        // For key 0x12345678 and index 3 the header is 78 56 34 12 03 00 00 00.
        message[i] = static_cast<u8>(to.first >> (8 * i));
        message[4 + i] = static_cast<u8>(to.second >> (8 * i));
    }
    message.insert(message.end(), body.begin(), body.end());
    std::lock_guard<std::mutex> lock(m_ipc->m_guard);
    if (m_ipc->m_outgoing.size() >= kQueueSlots) return false;
    m_ipc->m_outgoing.push_back(std::move(message));
    return true;
}
} // namespace Tessaline
