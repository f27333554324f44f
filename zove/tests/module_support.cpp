/*
 * Builds the fixtures the tests share: a recording component, a module made of such components,
 * and a network with its own files and pool. Edits to a value go through a Record, while encoding
 * and decoding pass through the network library's component helpers and come back to the value's
 * own hooks. What the hooks see is left in public fields and in the process-wide g_decodes, which
 * nothing here clears. Body and Decode are the two halves of a round trip for one component
 * without a module around it.
 */
#include "module_support.h"

#include "strova/data/encoder.h"
#include "strova/file/path.h"
#include "zove/tests/legacy_fakes.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ZoveTest
{
std::vector<std::string> g_decodes;

const Strova::ObjectClass Value::kObjectType(&Zove::Component::kObjectType, &Strova::RunTimeTypeIndex<Value>::value,
                                             "Value", Strova::Key("Value"));

void Value::OnDecode(Strova::u16 v, Strova::Data::Decoder& body, bool session)
{
    version = v;
    lastSession = session;
    value = body.Read<Strova::u32>();
    g_decodes.push_back(std::to_string(GetKey().value) + "=" + std::to_string(value));
}

void Value::Set(Strova::u32 v, const wchar_t* label)
{
    // The Record must be alive while the value changes, so each branch makes its own and assigns
    // inside its scope. The label length from wcslen leaves out the terminating zero.
    if (label)
    {
        Record record(*this, Strova::ArrayViewOfType<const wchar_t>(label, static_cast<Strova::u32>(wcslen(label))));
        value = v;
    }
    else
    {
        Record record(*this);
        value = v;
    }
}

Strova::u32 Device::OnEncodeChunk(Strova::Data::Encoder& encoder) const
{
    Zove::Detail::EncodeComponents(*this, encoder);
    return 7;
}

void Device::OnResetComponents()
{
    for (Zove::Component& component : GetComponents())
        component.Reset();
}

bool Device::OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& chunk, bool session, Strova::Array<wchar_t>&)
{
    chunkVersion = version;
    // The file system is locked only for this block and released before the components are
    // decoded. An empty file counts as not found, since nothing remains to be read from it.
    if (!probe.empty())
    {
        Strova::File::FileSystem& fileSystem = GetTopNetwork().GetFileSystem();
        Strova::File::FileSystem::Lock lock(fileSystem);
        Strova::Array<wchar_t> path(Strova::ArrayViewOfType<const wchar_t>(probe.data(), static_cast<Strova::u32>(probe.size())));
        Strova::u64 time = 0;
        Strova::Key key;
        probeFound = fileSystem.Open(lock, path, time, key).remaining > 0;
    }
    return Zove::Detail::DecodeComponents(*this, chunk, session);
}

bool Device::OnImportChunk(Strova::Key key, Strova::u32 version, Strova::Data::Decoder& chunk, bool session,
                           Strova::Array<wchar_t>& error)
{
    imported.push_back(key);
    return OnDecodeChunk(version, chunk, session, error);
}

bool Device::OnImport(WView, Strova::Array<wchar_t>&)
{
    ++imports;
    return false;
}

void Device::OnCollectResources(Resources& list) const
{
    for (const std::wstring& path : resources)
        list.Retrieve(Strova::ArrayViewOfType<const wchar_t>(path.data(), static_cast<Strova::u32>(path.size())));
}

void Device::OnRelocateResources(const Relocation& map)
{
    // Each path is looked up once, by its old name, and stays as it was when the map has no entry.
    // With a→b and b→c in the map, a path a becomes b, not c.
    for (std::wstring& path : resources)
        if (const auto* found = map.SearchValue(Strova::ArrayViewOfType<const wchar_t>(path.data(), static_cast<Strova::u32>(path.size()))))
            path.assign(found->GetData(), found->GetSize());
}

void Device::OnSetProperty2(Strova::Address address, const void*)
{
    if (address.GetKey() != Strova::Key("Update")) return;
    ++updates;
    if (destroyOnUpdate && owner)
    {
        // The flag is cleared and the module leaves its parent first, because dropping the owner's
        // reference may destroy this object. No member may be touched after that.
        destroyOnUpdate = false;
        Leave();
        *owner = nullptr;
    }
}

Value& Device::Add(Strova::Key key, Zove::Component::Persistency persistency)
{
    return *new (*Strova::Detail::kStandardAllocator) Value(GetOwnAccess(), key, persistency);
}

Patch::Patch()
    : files(Strova::File::FileSystem::Create(false)),
      pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("patch"), *files))
{
    Testing::InstallLegacyFakes();
    {
        Strova::File::FileSystem::Lock lock(*files);
        Strova::File::CreateStandardLocator()->Attach(lock, false);
    }
    network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
}

// Lets go of the network before the pool and then the files it was built on are released.
Patch::~Patch() { network = nullptr; }

Device& Patch::AddDevice(Zove::Module* parent, Strova::Key classKey)
{
    auto* device = new (*Strova::Detail::kStandardAllocator) Device(*network, classKey);
    Zove::Module& under = parent ? *parent : network->GetRoot();
    device->Attach(under.GetOwnAccess());
    return *device;
}

// The returned reference is what keeps the device alive, so the caller has to hold it until the
// device is attached or done with.
Strova::Reference<Device, false> Patch::LooseDevice()
{
    return Strova::Reference<Device, false>(new (*Strova::Detail::kStandardAllocator) Device(*network));
}

// Widens char by char without decoding, so it suits plain ASCII text only.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::wstring> Messages(Zove::Network& network)
{
    std::vector<std::wstring> out;
    // Reading takes messages out of the queue, so a second call returns only what was posted
    // since. An empty text ends the loop, and 64 bounds it.
    for (int i = 0; i < 64; ++i)
    {
        Strova::Array<wchar_t> text = network.GetNextMessage();
        if (text.Empty()) break;
        out.emplace_back(text.GetData(), text.GetSize());
    }
    return out;
}

std::vector<Strova::u8> Body(const Zove::Component& component)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.Encode(encoder);
    return std::vector<Strova::u8>(bytes.begin() + Zove::Component::kHeaderSize, bytes.end());
}

void Decode(Zove::Component& component, const std::vector<Strova::u8>& body)
{
    Strova::Array<Strova::u8> chunk;
    Strova::Data::Encoder encoder(chunk);
    // Lays out the header by hand: a 32-bit body size, then a 16-bit version. A body of 4 bytes
    // gives a chunk of 4 + 2 + 4 = 10 bytes.
    encoder.Append(static_cast<Strova::u32>(body.size()));
    encoder.Append(Strova::u16(1));
    encoder.Append(body.data(), static_cast<Strova::u32>(body.size()));
    Strova::Data::Decoder decoder(chunk.GetView());
    component.Decode(decoder, false);
}
} // namespace ZoveTest
