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
} // namespace Testing
