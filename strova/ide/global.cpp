// The registry: watches the pool for changed files, marks the clients that hold them and, on
// the UI clock, reloads the pool and calls the marked clients' reload functions.
#include "strova/core/debug.h"
#include "strova/core/the.h"
#include "strova/glx/desktop.h"
#include "strova/glx/style_sheet.h"
#include "strova/ide/global_impl.h"
#include "strova/system/files/file.h"
#include "strova/system/osx/osx_app.h"

#include <optional>

namespace Strova::IDE
{
namespace
{
using Holder = Strova::Detail::The<GlobalImpl>;

bool IsStyleSheet(const Object& object) { return object.IsKindOf(RAZ::StyleSheet::kObjectType); }
} // namespace

Global* global = reinterpret_cast<Global*>(Strova::Detail::TheStatics<Holder>::st_bytes);

const ObjectClass GlobalImpl::kObjectType(&Global::kObjectType, &RunTimeTypeIndex<GlobalImpl>::value, "IDE::GlobalImpl",
                                          Key("IDE::GlobalImpl"));

Global& Global::Enable(Data::Dynamic& settings, File::ResourcePool& pool, const ArrayViewOfType<const wchar_t>& logPath)
{
    return Holder::Acquire(settings, pool, logPath);
}

GlobalImpl::GlobalImpl(Data::Dynamic& s, File::ResourcePool& p, const ArrayViewOfType<const wchar_t>& logPath)
    : Global(s, p), m_emptyError(new (*Strova::Detail::kStandardAllocator) ErrorRecord())
{
    m_class = &kObjectType;
    Reference<System::File> file(&System::Detail::GetNullFile());
    if (!logPath.Empty()) file = System::File::CreateWrite(logPath, true);
    m_debug = Reference<Object>(&Debug::Enable(System::GetLibrary(), *file));
    m_poolListener = FnOfType<void(File::ResourcePoolNotification, const Array<wchar_t>&, const Array<wchar_t>&)>(
        [this](File::ResourcePoolNotification kind, const Array<wchar_t>& path, const Array<wchar_t>& second)
        { OnNotification(kind, path, second); });
    m_poolListener.Connect(pool.GetListeners());
    m_clockListener = System::CreateListener(System::kNotificationClock, this, &GlobalImpl::OnClock);
    SetEnabled(true);
}

GlobalImpl::~GlobalImpl()
{
    SetEnabled(false);
    m_clockListener = Reference<System::Common::Callback>();
    m_poolListener.Leave();
    m_debug = Reference<Object>();
    for (Entry& entry : m_clients)
        entry.client = nullptr;
    m_clients.Clear();
}

void GlobalImpl::RequestReload() { m_tick = 255; }

void GlobalImpl::MarkChanged()
{
    m_tick = 255;
    m_pending = true;
}

void GlobalImpl::EnumerateClients(const ClientVisitor& visit) const
{
    // Over a copy: the function may make or drop clients.
    Array<Entry> clients = m_clients;
    for (const Entry& entry : clients)
        for (const Entry& live : m_clients)
            if (live.client == entry.client && live.serial == entry.serial)
            {
                visit(*entry.client);
                break;
            }
}

void GlobalImpl::Join(ClientImpl& client)
{
    m_clients.Push(Entry{&client, ++m_serial});
    MarkChanged();
}

void GlobalImpl::Leave(ClientImpl& client)
{
    MarkChanged();
    for (u32 i = 0; i < m_clients.GetSize(); ++i)
        if (m_clients[i].client == &client)
        {
            m_clients.Remove(i);
            return;
        }
}

void GlobalImpl::OnNotification(File::ResourcePoolNotification kind, const Array<wchar_t>& path, const Array<wchar_t>&)
{
    if (kind != 1) return;
    for (const Entry& entry : m_clients)
    {
        const Object* object = entry.client->FindFile(path);
        if (!object) continue;
        // Style sheets reload themselves through their own pool listener.
        entry.client->reloadFlag = entry.client->HasReload() || !IsStyleSheet(*object);
        if (entry.client->reloadFlag) m_pending = true;
    }
}

void GlobalImpl::OnClock(void* self)
{
    auto& registry = *static_cast<GlobalImpl*>(self);
    if ((++registry.m_tick & 31u) != 0) return;
    if (!Strova::Detail::The<RAZ::Core::Desktop>::IsAwake()) return;
    registry.ReloadPass();
}

void GlobalImpl::ReloadPass()
{
    // A scope, so that a reload function that throws still closes the bracket.
    RAZ::Core::Context bracket;
    // A reload function may drop the last client, and with it the registry.
    std::optional<Reference<GlobalImpl>> alive;
    if (GetRetainCount()) alive.emplace(this);
    pool.Reload();
    if (!m_pending) return;
    m_pending = false;
    Array<Entry> clients = m_clients;
    for (const Entry& entry : clients)
    {
        ClientImpl* client = nullptr;
        for (const Entry& live : m_clients)
            if (live.client == entry.client && live.serial == entry.serial) client = live.client;
        if (!client || !client->reloadFlag) continue;
        client->reloadFlag = false;
        Reference<ClientImpl> held(client);
        client->CallReload();
    }
    reloadSignal.Notify();
    // Listeners attached during the reloads hear of later changes first.
    m_poolListener.Connect(pool.GetListeners());
    m_pending = false;
}

namespace Detail
{
const ErrorRecord& GetEmptyError() { return GlobalImpl::Get().GetEmptyError(); }
} // namespace Detail
} // namespace Strova::IDE
