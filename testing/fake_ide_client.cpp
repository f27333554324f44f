#include "testing/fake_ide_client.h"

#include "strova/vm/compiler/compiler.h"

namespace Testing
{
void FakeIdeClient::AddFile(Strova::ArrayViewOfType<const wchar_t> path, Strova::Object& file)
{
    std::wstring key(path.data, path.size);
    added.push_back(key);
    files[key] = Strova::Reference<Strova::Object>(&file);
}

Strova::Reference<Strova::Object> FakeIdeClient::GetError(Strova::ArrayViewOfType<const wchar_t> path)
{
    auto found = files.find(std::wstring(path.data, path.size));
    if (found == files.end()) return Strova::Reference<Strova::Object>();
    Strova::Object& error = (*found->second)(Strova::Key("GetError"), Strova::Detail::gNullObject);
    if (!error.IsKindOf(Strova::VM::Detail::ErrorRecord::kObjectType)) return Strova::Reference<Strova::Object>();
    return Strova::Reference<Strova::Object>(&error);
}

void FakeIdeClient::EnumerateFiles(const FileVisitor& visit) const
{
    for (const auto& [path, file] : files)
        visit(Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(path.data(), static_cast<Strova::u32>(path.size()))),
              *file);
}

Strova::Reference<Strova::IDE::Client> FakeIdeClient::Create(Strova::ArrayViewOfType<const wchar_t> group)
{
    Strova::Reference<FakeIdeClient> client(new (*Strova::Detail::kStandardAllocator) FakeIdeClient());
    client->group.assign(group.data, group.size);
    Created().push_back(client);
    return Strova::Reference<Strova::IDE::Client>(client.Get());
}

void FakeIdeClient::SetGroup(Strova::IDE::Client& client, Strova::ArrayViewOfType<const wchar_t> name)
{
    static_cast<FakeIdeClient&>(client).group.assign(name.data, name.size);
}

void FakeIdeClient::ClearFiles(Strova::IDE::Client& client)
{
    auto& fake = static_cast<FakeIdeClient&>(client);
    ++fake.clears;
    fake.files.clear();
}

void FakeIdeClient::SetOnReload(Strova::IDE::Client& client, std::function<void()> reload)
{
    static_cast<FakeIdeClient&>(client).onReload = std::move(reload);
}

std::vector<Strova::Reference<FakeIdeClient>>& FakeIdeClient::Created()
{
    static std::vector<Strova::Reference<FakeIdeClient>> created;
    return created;
}
} // namespace Testing
