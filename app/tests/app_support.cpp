/*
 * Drives plug-in instances in tests without a real host, over folders that belong to the test.
 * SetUp points the system paths there before configuring the plug-in; a test then adds a host and
 * creates an instance for it. The fixture holds references to both, and TearDown releases the
 * instances before the library goes.
 */
#include "app_support.h"

#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"

#include <filesystem>

namespace AppTest
{
using Strova::Detail::Heap;
WText Wide(const std::string& text) { return Strova::ToWString(Strova::ArrayViewOfType<const char>(text.c_str())); }

std::string Narrow(const WText& text)
{
    const Strova::Array<char> narrow = Strova::ToCString(text);
    return std::string(narrow.GetData(), narrow.GetSize());
}

void Fixture::SetUp()
{
    LibraryFixture::SetUp();
    Strova::System::Detail::SetPath(Strova::System::kPathDocuments, Folder("documents/").GetView());
    Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, Folder("shared/").GetView());
    Strova::System::AudioPlugin::OnConfigure(configuration);
}

void Fixture::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::filesystem::create_directories(std::filesystem::path(home.Native(name)).parent_path());
    home.Write(name, bytes);
}

void Fixture::TearDown()
{
    // Release erases the entry from the vector, which is what ends this loop.
    while (!instances.empty())
        Release(*instances.back());
    LibraryFixture::TearDown();
}

Host& Fixture::AddHost()
{
    auto* host = new (Heap()) Host();
    // Listed like a running instance, so code that goes through the global list finds it until
    // Release detaches it.
    Strova::System::Instance::GetList().Append(*host);
    hosts.emplace_back(host);
    return *host;
}

Tessaline::Instance& Fixture::Create(Host& host)
{
    auto* client = Strova::System::AudioPlugin::OnCreate(host, configuration);
    auto* instance = static_cast<Tessaline::Instance*>(client);
    // Release finds the host to detach through this pointer.
    host.client = instance;
    instances.emplace_back(instance);
    return *instance;
}

void Fixture::Release(Tessaline::Instance& instance)
{
    for (size_t i = 0; i < instances.size(); ++i)
        if (instances[i].Get() == &instance)
        {
            for (auto& host : hosts)
                if (host->client == &instance)
                {
                    // The host is unlinked before the fixture drops its reference to the instance,
                    // so it keeps no stale pointer. The host object itself stays in hosts.
                    host->client = nullptr;
                    Strova::System::Instance::GetList().Detach(*host);
                }
            instances.erase(instances.begin() + static_cast<long>(i));
            return;
        }
}
} // namespace AppTest
