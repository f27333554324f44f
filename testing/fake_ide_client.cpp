/*
 * Keeps the files of a compile in a map keyed by path, next to an append-only log of added paths.
 * The static functions forward to the virtual operations of whichever client they get, while
 * `Create` also registers the new client in a process-wide list, through which a test reaches its
 * recorded state.
 */
#include "testing/fake_ide_client.h"

#include "strova/core/key.h"

namespace Testing
{
void FakeIdeClient::SetGroup(const View& name) { group.assign(name.data, name.size); }

const Strova::Array<wchar_t>& FakeIdeClient::GetGroup() const
{
    // Rebuilt on each call, so a reference from an earlier call sees the new contents.
    m_group = Strova::Array<wchar_t>(View(group.data(), static_cast<Strova::u32>(group.size())));
    return m_group;
}

void FakeIdeClient::SetOnReload(Strova::FnOfType<void()>&& reload)
{
    // An empty callable wrapped in a `std::function` would still test as set, so it is stored as
    // null.
    if (!Strova::IDE::Detail::HasCallable(reload))
        onReload = nullptr;
    else
        onReload = std::move(reload);
}

void FakeIdeClient::ClearFiles()
{
    ++clears;
    files.clear();
}

void FakeIdeClient::RemoveFile(const View& path) { files.erase(std::wstring(path.data, path.size)); }

void FakeIdeClient::AddFile(const View& path, const Strova::Object& file)
{
    std::wstring key(path.data, path.size);
    added.push_back(key);
    // Adding "a" twice leaves two entries in `added` but one here, holding the later file.
    files[key] = Strova::Reference<Strova::Object>(const_cast<Strova::Object*>(&file));
}

const Strova::IDE::ErrorRecord* FakeIdeClient::GetError(const View& path) const
{
    auto found = files.find(std::wstring(path.data, path.size));
    if (found == files.end()) return nullptr;
    // The file object is called with a key, and the kind check on its result must precede the
    // cast.
    Strova::Object& error = (*found->second)(Strova::Key("GetError"), Strova::Detail::gNullObject);
    if (!error.IsKindOf(Strova::IDE::ErrorRecord::kObjectType)) return nullptr;
    return static_cast<const Strova::IDE::ErrorRecord*>(&error);
}

void FakeIdeClient::EnumerateFiles(const FileVisitor& visit) const
{
    // The visitor must not remove the file it is visiting, as that invalidates the loop's
    // iterator.
    for (const auto& [path, file] : files)
        visit(Strova::Array<wchar_t>(View(path.data(), static_cast<Strova::u32>(path.size()))), *file);
}

Strova::Reference<Strova::IDE::Client> FakeIdeClient::Create(View group)
{
    Strova::Reference<FakeIdeClient> client(new (*Strova::Detail::kStandardAllocator) FakeIdeClient());
    client->group.assign(group.data, group.size);
    // This shared reference keeps the client alive after the caller releases its own.
    Created().push_back(client);
    return Strova::Reference<Strova::IDE::Client>(client.Get());
}

void FakeIdeClient::SetGroup(Strova::IDE::Client& client, View name) { client.SetGroup(name); }

void FakeIdeClient::ClearFiles(Strova::IDE::Client& client) { client.ClearFiles(); }

void FakeIdeClient::SetOnReload(Strova::IDE::Client& client, std::function<void()> reload)
{
    client.SetOnReload(reload ? Strova::FnOfType<void()>(std::move(reload)) : Strova::FnOfType<void()>());
}

std::vector<Strova::Reference<FakeIdeClient>>& FakeIdeClient::Created()
{
    static std::vector<Strova::Reference<FakeIdeClient>> created;
    return created;
}
} // namespace Testing
