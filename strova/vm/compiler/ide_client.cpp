/*
 * Keeps the environment's on/off flag and gives Client its neutral behaviour: setters store
 * nothing and queries report no group, files or errors. Code can therefore call a client without
 * first asking whether the environment is enabled.
 */
#include "strova/vm/compiler/ide_client.h"

namespace Strova::IDE
{
namespace
{
bool g_enabled = false;
}

const ObjectClass Global::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Global>::value, "IDE::Global",
                                      Key("IDE::Global"));

Global::Global(Data::Dynamic& s, File::ResourcePool& p) : settings(s), pool(p) { m_class = &kObjectType; }

bool Global::IsEnabled() { return g_enabled; }
void Global::SetEnabled(bool enabled) { g_enabled = enabled; }

const ObjectClass Client::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Client>::value, "IDE::Client",
                                      Key("IDE::Client"));

Client::Client() { m_class = &kObjectType; }

void Client::SetGroup(const ArrayViewOfType<const wchar_t>&) {}

const Array<wchar_t>& Client::GetGroup() const
{
    static const Array<wchar_t> empty;
    return empty;
}

// Moving the function into a local destroys it on return, so whatever it captured is released here
// rather than staying with the caller.
void Client::SetOnReload(FnOfType<void()>&& reload) { FnOfType<void()> dropped(std::move(reload)); }

void Client::ClearFiles() {}

void Client::RemoveFile(const ArrayViewOfType<const wchar_t>&) {}

void Client::AddFile(const ArrayViewOfType<const wchar_t>&, const Object&) {}

void Client::EnumerateFiles(const FileVisitor&) const {}

const ErrorRecord* Client::GetError(const ArrayViewOfType<const wchar_t>&) const { return nullptr; }

Client& Client::GetNull()
{
    // Built once, on first use. The extra reference is never given back here, so balanced retains
    // and releases by users cannot destroy the shared instance.
    static Client* const null = []
    {
        Client* client = new (*Strova::Detail::kStandardAllocator) Client();
        client->RetainAtomic();
        Strova::Detail::NullInstance<Client>::instance = client;
        return client;
    }();
    return *null;
}
} // namespace Strova::IDE
