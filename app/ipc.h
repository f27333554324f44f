#pragma once
#include "quib/clock.h"
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/system/files/file.h"
#include "strova/system/tasks/task.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Tessaline
{
// A mailbox in the user's cache folder ("Morvaine/<key>/") through which the instances of all
// of the user's processes find each other and exchange byte messages. Clients register under
// a key and get an index of their own; a background task moves the files every 25 ms, the UI
// clock starts it and hands its results to the clients on the main thread.
class IPC : public Strova::Object
{
public:
    // Client key, index.
    using Address = std::pair<Strova::u32, Strova::u32>;
    using Bytes = std::vector<Strova::u8>;
    // Address to description, all processes included.
    using Clients = std::map<Address, Bytes>;
    class Instance;
    struct Private;

    // The process's mailbox, made by the first call (whose key names it) and kept by the maker
    // library. Main thread.
    static IPC& Aquire(Strova::Key key);
    // A mailbox on a root folder of its own (ending in "/"), which the caller holds.
    static Strova::Reference<IPC> Create(const Strova::Array<wchar_t>& root);

    ~IPC() override;

    // The clients the background task found last. Any thread.
    std::shared_ptr<const Clients> GetClients() const;
    const Strova::Array<wchar_t>& GetRoot() const { return m_root; }

private:
    explicit IPC(const Strova::Array<wchar_t>& root);
    using Own = std::map<Address, Instance*>;

    Strova::Array<wchar_t> m_root;
    std::vector<Instance*> m_own;
    std::atomic<Strova::u8> m_ownChanged{0};
    mutable std::mutex m_guard;
    std::shared_ptr<const Own> m_publishedOwn;
    std::shared_ptr<const Clients> m_publishedClients;
    std::atomic<Strova::u8> m_changedBg{0};
    std::deque<Bytes> m_outgoing;
    std::deque<Bytes> m_incoming;
    Quib::Clock m_clock;
    Strova::Reference<Strova::System::Task> m_task;
    std::atomic<Strova::u8> m_run{255};
};

// One participant: registered at construction (folder, description, heartbeat, inbox),
// released at destruction (its folder is emptied and kept, so its index is never reused).
// Main thread; must go before its mailbox.
class IPC::Instance
{
public:
    Instance(IPC& ipc, Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> description);
    virtual ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Address GetAddress() const { return {m_key, m_index}; }
    // Queues the body for the addressee; false when the queue is full.
    bool SendMessage(Address to, const Bytes& body);

    // A message for this client arrived. Main thread.
    virtual void OnMessage(const Bytes& body) = 0;
    // The clients of the mailbox changed. Main thread.
    virtual void OnClientsChanged() = 0;

private:
    friend class IPC;
    friend struct IPC::Private;
    IPC* m_ipc;
    Strova::u32 m_key;
    Strova::u32 m_index = 0;
    Strova::Array<wchar_t> m_path;
};

// The file work, reachable from tests.
struct IPC::Private
{
    static Strova::Array<wchar_t> ToHex(Strova::u32 value);
    // False for a name that is not eight hex digits, with or without a trailing "/".
    static bool ToBytes(Strova::ArrayViewOfType<const wchar_t> name, Strova::u32& value);
    static Strova::Array<wchar_t> MakePath(Strova::u32 value);
    // False when the file could not be taken within a second.
    static bool Touch(const Strova::Array<wchar_t>& folder, Strova::ArrayViewOfType<const wchar_t> name);
    static bool CheckTouched(const IPC& ipc, Strova::u64& last);
    // The next message number, or 0 when the counter could not be taken.
    static Strova::u32 Increment(IPC& ipc);
    static void PurgeTheDead(IPC& ipc);
    static void SendMessages(IPC& ipc);
    static void CollectClients(IPC& ipc, Clients& previous);
    static void CollectInbox(IPC& ipc, Address address, const Strova::Array<wchar_t>& folder);
    // One pass of the background loop; purges when asked.
    static void Pass(IPC& ipc, Strova::u64& last, Clients& clients, bool purge);
    // The main thread's share: publishes the own clients, hands over messages and changes.
    static void Foreground(IPC& ipc);
    static bool Load(Strova::System::File& file, Bytes& bytes);
    // Modification times older than this many seconds are dead.
    static constexpr Strova::u64 kDeadAfter = 60;
};
} // namespace Tessaline
