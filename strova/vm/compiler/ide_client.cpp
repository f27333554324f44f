#include "strova/vm/compiler/ide_client.h"

namespace Strova::IDE
{
const ObjectClass Client::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Client>::value, "IDE::Client",
                                      Key("IDE::Client"));

Client::Client() { m_class = &kObjectType; }

void Client::AddFile(ArrayViewOfType<const wchar_t>, Object&) {}

Reference<Object> Client::GetError(ArrayViewOfType<const wchar_t>) { return Reference<Object>(); }

void Client::EnumerateFiles(const FileVisitor&) const {}

Client& Client::GetNull()
{
    static Client* const null = []
    {
        Client* client = new (*Strova::Detail::kStandardAllocator) Client();
        client->RetainAtomic();
        return client;
    }();
    return *null;
}
} // namespace Strova::IDE
