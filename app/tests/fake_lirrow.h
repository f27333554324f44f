#pragma once
// Stands in for the online patch library's start-up pieces (session, cloud locator, shop,
// sample maker, web server name, chunk paths): each is recorded, and the locator answers the
// paths the test gives it. Installed while it lives. Header only; users link app.
#include "app/services.h"
#include "strova/file/stream.h"

#include <thread>

#include <map>
#include <string>
#include <vector>

namespace Testing
{
class FakeLirrow
{
public:
    class Locator final : public Strova::File::FileSystem::Locator
    {
    public:
        Locator() : Strova::File::FileSystem::Locator(Strova::Key("Lirrow")) {}
        bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream, Strova::u64&) const override
        {
            const auto found = Current()->files.find(std::wstring(path.GetData(), path.GetSize()));
            if (found == Current()->files.end()) return false;
            Strova::Reference<Strova::File::ByteArray> bytes(new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(
                Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(found->second.data()),
                                                          static_cast<Strova::u32>(found->second.size()))));
            stream = Strova::File::ReadMemory(*bytes);
            return true;
        }
    };

    FakeLirrow()
    {
        Current() = this;
        Tessaline::Lirrow::Services services;
        services.startLirrow = []()
        {
            Current()->calls.push_back("start");
            return Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Strova::Object());
        };
        services.createLocator = []()
        {
            Current()->calls.push_back("locator");
            return Strova::Reference<Strova::File::FileSystem::Locator>(new (*Strova::Detail::kStandardAllocator) Locator());
        };
        services.registerShop = []() { Current()->calls.push_back("shop"); };
        services.getWebServer = []()
        { return Strova::Array<char>(Strova::MakeView(Current()->webServer.c_str())); };
        services.getChunkPath = [](Strova::u32 database, Strova::u32 item, Strova::u32 chunk)
        {
            const std::wstring path = Current()->chunkFolder + std::to_wstring(database) + L"/" +
                                      std::to_wstring(item) + L"-" + std::to_wstring(chunk) + L".chunk";
            return Strova::Array<wchar_t>(Strova::MakeView(path.c_str()));
        };
        services.registerDownloadClass = [](Strova::Key kind, const Tessaline::Lirrow::DownloadClass& functions)
        { Current()->downloadClasses[kind.value] = functions; };
        m_previous = Tessaline::Lirrow::InstallServices(services);
    }
    ~FakeLirrow()
    {
        Tessaline::Lirrow::InstallServices(m_previous);
        Current() = nullptr;
    }
    FakeLirrow(const FakeLirrow&) = delete;
    FakeLirrow& operator=(const FakeLirrow&) = delete;

    // Runs the install function of the registered class on a worker thread, as the download
    // manager does, and waits for it; false when no such class was registered.
    bool Install(Strova::u32 kind, const std::wstring& path, float& progress)
    {
        const auto found = downloadClasses.find(kind);
        if (found == downloadClasses.end()) return false;
        Quib::DownloadManager::Item item;
        bool result = false;
        std::thread worker([&] { result = found->second.install(item, {path.data(), Strova::u32(path.size())}, progress); });
        worker.join();
        return result;
    }

    std::vector<std::string> calls;
    // The download classes views registered, by kind.
    std::map<Strova::u32, Tessaline::Lirrow::DownloadClass> downloadClasses;
    // Paths the cloud locator opens, to their content.
    std::map<std::wstring, std::string> files;
    // The "WebServer" setting ("" as in our builds) and the folder chunk paths lie in, with
    // its "/": a chunk is "<folder><database>/<item>-<chunk>.chunk".
    std::string webServer;
    std::wstring chunkFolder = L"/tmp/chunks/";

private:
    static FakeLirrow*& Current()
    {
        static FakeLirrow* current = nullptr;
        return current;
    }
    Tessaline::Lirrow::Services m_previous;
};
} // namespace Testing
