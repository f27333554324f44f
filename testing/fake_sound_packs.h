#pragma once
// Stands in for the installed sound packs until their library exists: the installed paths,
// which of them exist and the pack each opens (name, product, status, and the files it holds
// by path). Installed while it lives. Header only; users link app.
#include "app/services.h"
#include "strova/file/stream.h"

#include <map>
#include <string>
#include <vector>

namespace Testing
{
class FakeSoundPacks
{
public:
    struct Pack
    {
        std::wstring name;
        Strova::u32 product = 0;
        bool good = true;
        std::map<std::wstring, std::string> files;
    };

    class OpenPack final : public Tessaline::SoundPack
    {
    public:
        explicit OpenPack(const Pack& pack) : m_pack(pack), m_name(pack.name.c_str()) {}
        bool GetStatus() const override { return m_pack.good; }
        const Strova::Array<wchar_t>& GetName() const override { return m_name; }
        Strova::u32 GetProductID() const override { return m_pack.product; }
        bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream, Strova::u64&) const override
        {
            const auto found = m_pack.files.find(std::wstring(path.GetData(), path.GetSize()));
            if (found == m_pack.files.end()) return false;
            // The stream keeps the new array alive.
            stream = Strova::File::ReadMemory(*new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(
                Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(found->second.data()),
                                                          static_cast<Strova::u32>(found->second.size()))));
            return true;
        }

    private:
        Pack m_pack;
        Strova::Array<wchar_t> m_name;
    };

    FakeSoundPacks()
    {
        Current() = this;
        Tessaline::SoundPackServices services;
        services.getInstalled = []()
        {
            Strova::Array<Strova::Array<wchar_t>> paths;
            for (const std::wstring& path : Current()->installed)
                paths.Push(Strova::Array<wchar_t>(path.c_str()));
            return paths;
        };
        services.exists = [](const Strova::Array<wchar_t>& path)
        { return Current()->packs.count(std::wstring(path.GetData(), path.GetSize())) != 0; };
        services.open = [](const Strova::Array<wchar_t>& path) -> Strova::Reference<Tessaline::SoundPack>
        {
            const auto found = Current()->packs.find(std::wstring(path.GetData(), path.GetSize()));
            if (found == Current()->packs.end()) return {};
            return Strova::Reference<Tessaline::SoundPack>(new (*Strova::Detail::kStandardAllocator) OpenPack(found->second));
        };
        m_previous = Tessaline::InstallSoundPackServices(services);
    }
    ~FakeSoundPacks()
    {
        Tessaline::InstallSoundPackServices(m_previous);
        Current() = nullptr;
    }
    FakeSoundPacks(const FakeSoundPacks&) = delete;
    FakeSoundPacks& operator=(const FakeSoundPacks&) = delete;

    // The installed-pack setting, in order.
    std::vector<std::wstring> installed;
    // The packs on disk by path; an installed path missing here does not exist.
    std::map<std::wstring, Pack> packs;

private:
    static FakeSoundPacks*& Current()
    {
        static FakeSoundPacks* current = nullptr;
        return current;
    }
    Tessaline::SoundPackServices m_previous;
};
} // namespace Testing
