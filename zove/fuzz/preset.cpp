// Reads outside bytes as a preset file and as a session blob into a module with a property
// set, a transient part and a plain value: neither reader may read outside the input, and
// a module restored from a blob writes a blob that restores again.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/fuzz_set_up.h"
#include "zove/network.h"
#include "zove/preset.h"
#include "zove/property_set.h"
#include "zove/session.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
class Word : public Zove::Component
{
public:
    Word(Zove::Core::Access& access, Strova::Key key, Persistency persistency) : Zove::Component(access, key, persistency) {}
    void OnReset() override { value = 0; }
    void OnDecode(Strova::u16, Strova::Data::Decoder& body, bool) override { value = body.Read<Strova::u32>(); }
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override
    {
        encoder.Append(value);
        return 1;
    }
    Strova::u32 value = 0;
};

class Target : public Zove::Module
{
public:
    explicit Target(Zove::Core::Network& network) : Zove::Module(network, Strova::Key("Target"))
    {
        new (*Strova::Detail::kStandardAllocator) Zove::PropertySet(GetOwnAccess(), Strova::Key("PropertySet"));
        new (*Strova::Detail::kStandardAllocator) Word(GetOwnAccess(), Strova::Key("skip"), Zove::Component::kTransient);
        new (*Strova::Detail::kStandardAllocator) Word(GetOwnAccess(), Strova::Key("word"), Zove::Component::kPersistent);
    }
    Strova::Array<wchar_t> OnGetFileExtension() const override { return Strova::Array<wchar_t>(L"tgt"); }
    Strova::u32 OnEncodeChunk(Strova::Data::Encoder& encoder) const override
    {
        Zove::Detail::EncodeComponents(*this, encoder);
        return 1;
    }
    bool OnDecodeChunk(Strova::u32, Strova::Data::Decoder& chunk, bool session, Strova::Array<wchar_t>&) override
    {
        return Zove::Detail::DecodeComponents(*this, chunk, session);
    }
    bool OnImportChunk(Strova::Key, Strova::u32 version, Strova::Data::Decoder& chunk, bool session,
                       Strova::Array<wchar_t>& error) override
    {
        return OnDecodeChunk(version, chunk, session, error);
    }
};

// The file system and the pool, made once.
struct Base
{
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files);
};

// The network and the module, made for each input so that a finding replays alone.
struct World
{
    explicit World(Base& base) : files(base.files), network(new (*Strova::Detail::kStandardAllocator) Zove::Network(*base.pool)) {}
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Target, false> target{new (*Strova::Detail::kStandardAllocator) Target(*network)};
};
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Base>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World world(Testing::Once<Base>());
    Target& target = *world.target;
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data, static_cast<Strova::u32>(size));
    Strova::Array<wchar_t> error;
    Zove::Detail::ReadPreset(target, bytes, Strova::ArrayViewOfType<const wchar_t>(L"in.tgt"), target.GetMetaData(), error);

    Strova::Data::Decoder decoder(bytes);
    Strova::Array<wchar_t> path;
    bool monolith = false;
    Strova::u32 edits = 0;
    if (Zove::Detail::RestoreSession(*world.files, target, decoder, path, monolith, edits, target.GetMetaData(), error))
    {
        Strova::Array<Strova::u8> again;
        Strova::Data::Encoder encoder(again);
        Zove::Detail::StoreSession(target, target.GetMetaData(), path.GetView(), monolith, edits, encoder);
        Strova::Data::Decoder reread(again.GetView());
        if (!Zove::Detail::RestoreSession(*world.files, target, reread, path, monolith, edits, target.GetMetaData(), error))
            std::abort();
    }
    return 0;
}
