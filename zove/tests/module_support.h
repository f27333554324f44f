#pragma once
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/module.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <string>
#include <vector>

namespace ZoveTest
{
// Every decode of a value component, in order: "<key>=<value>".
extern std::vector<std::string> g_decodes;

// A component holding one number; its chunk is the number (version 3).
class Value : public Zove::Component
{
public:
    static const Strova::ObjectClass kObjectType;
    Value(Zove::Core::Access& access, Strova::Key key, Persistency persistency = kPersistent)
        : Zove::Component(access, key, persistency)
    {
        m_class = &kObjectType;
    }

    void OnReset() override { value = 0; }
    void OnDecode(Strova::u16 v, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override
    {
        encoder.Append(value);
        for (Strova::u32 i = 0; i < padding; ++i)
            encoder.Append(Strova::u8(0xEE));
        return 3;
    }
    // One recorded edit.
    void Set(Strova::u32 v, const wchar_t* label = nullptr);

    Strova::u32 value = 0;
    Strova::u32 padding = 0;
    Strova::u16 version = 0;
    bool lastSession = false;
};

// A module whose chunk is its components' chunks; it reports the resources it names.
class Device : public Zove::Module
{
public:
    static constexpr Strova::Key kClass{"Device"};
    explicit Device(Zove::Core::Network& network, Strova::Key classKey = kClass) : Zove::Module(network, classKey) {}

    Strova::Array<wchar_t> OnGetFileExtension() const override { return Strova::Array<wchar_t>(L"dev"); }
    Strova::u32 OnEncodeChunk(Strova::Data::Encoder& encoder) const override;
    void OnResetComponents() override;
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& chunk, bool session,
                       Strova::Array<wchar_t>& error) override;
    bool OnImportChunk(Strova::Key key, Strova::u32 version, Strova::Data::Decoder& chunk, bool session,
                       Strova::Array<wchar_t>& error) override;
    bool OnImport(WView path, Strova::Array<wchar_t>& error) override;
    void OnCollectResources(Resources& resources) const override;
    void OnRelocateResources(const Relocation& map) override;
    void OnSetProperty2(Strova::Address address, const void* value) override;

    Value& Add(Strova::Key key, Zove::Component::Persistency persistency = Zove::Component::kPersistent);

    std::vector<std::wstring> resources;
    std::vector<Strova::Key> imported;
    int imports = 0;
    int updates = 0;
    Strova::u32 chunkVersion = 0;
    // A path to look for through the network's files while the chunk is read.
    std::wstring probe;
    bool probeFound = false;
    bool destroyOnUpdate = false;
    Strova::Reference<Strova::Object, false>* owner = nullptr;
};

// A top-level network over its own file system, with some devices under its root.
class Patch
{
public:
    Patch();
    ~Patch();
    Device& AddDevice(Zove::Module* parent = nullptr, Strova::Key classKey = Device::kClass);
    // A device in the network but under no parent.
    Strova::Reference<Device, false> LooseDevice();

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
};

std::wstring Wide(const std::string& text);
std::vector<std::wstring> Messages(Zove::Network& network);

// A component's chunk body without its header, and a version-1 chunk of a body read back in.
std::vector<Strova::u8> Body(const Zove::Component& component);
void Decode(Zove::Component& component, const std::vector<Strova::u8>& body);
} // namespace ZoveTest
