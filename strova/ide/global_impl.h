/*
 * Keeps the list of live clients and turns a changed pool file into a call of the reload function
 * of each client that needs one. A pool notification only sets the client's reloadFlag and the
 * registry's m_pending; the clock later runs ReloadPass, which uses up both. Splitting it this way
 * keeps reload functions out of the pool's callbacks. Join and Leave also ask for a pass at the
 * next tick.
 */
#pragma once
// The registry and the client as the environment's own code sees them.
#include "strova/core/array.h"
#include "strova/file/resource_pool.h"
#include "strova/ide/global.h"
#include "strova/system/common_signal.h"

#include <map>
#include <string>

namespace Strova::IDE
{
class ClientImpl;

class GlobalImpl : public Global
{
public:
    static const ObjectClass kObjectType;

    GlobalImpl(Data::Dynamic& settings, File::ResourcePool& pool, const ArrayViewOfType<const wchar_t>& logPath);
    ~GlobalImpl() override;

    void RequestReload() override;
    void EnumerateClients(const ClientVisitor& visit) const override;

    // The clients' own calls; every change of a client makes the next tick a reload pass.
    void MarkChanged();
    void Join(ClientImpl& client);
    void Leave(ClientImpl& client);

    const ErrorRecord& GetEmptyError() const { return *m_emptyError; }

    static GlobalImpl& Get() { return static_cast<GlobalImpl&>(*global); }

private:
    static void OnClock(void* self);
    void OnNotification(File::ResourcePoolNotification kind, const Array<wchar_t>& path, const Array<wchar_t>& second);
    void ReloadPass();

    // The pointer doesn't keep the client alive, and a new client may get a dropped one's address.
    // The serial tells them apart when a pass over a copy of the list checks that an entry is
    // still live.
    struct Entry
    {
        ClientImpl* client;
        u64 serial;
    };
    Array<Entry> m_clients;
    u64 m_serial = 0;
    Reference<ErrorRecord> m_emptyError;
    Reference<Object> m_debug;
    File::ResourcePool::Listener m_poolListener;
    Reference<System::Common::Callback> m_clockListener;
    // OnClock adds one and goes on when the low five bits are zero, so at every 32nd tick. Setting
    // 255 makes the next tick wrap to 0 and pass at once.
    u8 m_tick = 0;
    bool m_pending = false;
};

class ClientImpl final : public Client
{
public:
    static const ObjectClass kObjectType;

    ClientImpl(GlobalImpl& global, const ArrayViewOfType<const wchar_t>& group);
    ~ClientImpl() override;

    void SetGroup(const ArrayViewOfType<const wchar_t>& group) override;
    const Array<wchar_t>& GetGroup() const override { return m_group; }
    void SetOnReload(FnOfType<void()>&& reload) override;
    void ClearFiles() override;
    void RemoveFile(const ArrayViewOfType<const wchar_t>& path) override;
    void AddFile(const ArrayViewOfType<const wchar_t>& path, const Object& object) override;
    void EnumerateFiles(const FileVisitor& visit) const override;
    const ErrorRecord* GetError(const ArrayViewOfType<const wchar_t>& path) const override;
    bool OnReleaseData(void* data) override;

    // The registry's side: whether a changed path is one of its files, and which object it holds.
    const Object* FindFile(const Array<wchar_t>& path) const;
    bool HasReload() const { return m_hasReload; }
    void CallReload() { m_reload(); }

    // Cleared before the reload function runs, so a change noted during the call can set it again.
    bool reloadFlag = false;

private:
    void AskForTick();

    Reference<GlobalImpl> m_global;
    Array<wchar_t> m_group;
    FnOfType<void()> m_reload;
    bool m_hasReload = false;
    std::map<std::wstring, Reference<Object>> m_files;
};
} // namespace Strova::IDE
