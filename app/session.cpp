#include "app/constants.h"
#include "app/instance_private.h"
#include "dsp/sample.h"
#include "dsp/sample_loads.h"
#include "engine/groups/transport.h"
#include "engine/instance_services.h"
#include "engine/plugins/plugin.h"
#include "engine/script/strova_vm.h"
#include "lirrow/sample_metadata.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/scope.h"
#include "zove/transaction.h"

#include <cstring>
#include <cwchar>
#include <optional>

namespace Tessaline
{
namespace
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Strova::File::ByteArray;

using Strova::Detail::Heap;
Strova::File::PropertySet& Settings() { return Quib::Library::Get()->GetSettings(); }

void Store(Strova::File::PropertySet& state, Strova::Key key, Strova::Array<u8>&& bytes)
{
    state.OnStoreObject(Quib::Detail::SettingAddress(key), Strova::Reference<Strova::Object>(new (Heap()) ByteArray(std::move(bytes))));
}

bool StartsWith(const WText& text, Strova::ArrayViewOfType<const wchar_t> prefix)
{
    return text.GetSize() >= prefix.size && std::wmemcmp(text.GetData(), prefix.data, prefix.size) == 0;
}

// The file a locator finds under the path now: the stream holds a descriptor while it lives.
Strova::File::InStream OpenUsed(const Strova::File::FileSystem::Lock& lock, Strova::File::FileSystem& fileSystem,
                                const WText& key)
{
    WText path(key);
    u64 time = 0;
    Strova::Key locator;
    return fileSystem.Open(lock, path, time, locator);
}

// The pool never retries a path it knows as missing: a sample an earlier state named where it
// is not would keep answering with its silent placeholder, however this state carries it. The
// carried bytes take its place, loaded as the pool loads samples.
void TakeCarriedInPlaceOfMissing(const Instance::Resources& carried)
{
    using Token = Strova::File::ResourcePool::Token;
    Strova::File::ResourcePool& pool = Quib::Library::Get()->GetResources();
    const u32 type = Strova::Data::Detail::TypeIndexOf<DSP::Sample>();
    Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
    for (const auto& entry : carried)
    {
        const Token* known = pool.Query(lock, type, entry.key.GetView());
        if (!known || !known->missing || entry.value->GetValue().Empty()) continue;
        Token token;
        token.type = type;
        token.locatorKey = Instance::Private::Resources::kEmbed;
        token.fileTime = 1;
        token.path = entry.key;
        token.resolvedPath = entry.key;
        Strova::File::InStream stream = Strova::File::ReadMemory(*entry.value);
        try
        {
            DSP::Sample& sample = Lirrow::Detail::CreateSample(token, stream);
            // Recorded as carried by the instance, as storing the state records it.
            pool.InsertToken(entry.key.GetView(), token.fileTime, type, sample).locatorKey = token.locatorKey;
        }
        catch (...)
        {
            // Bytes no loader reads stay missing, as the file would.
        }
    }
}
} // namespace

const Strova::ObjectClass Instance::Private::Resources::kObjectType(
    &Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Instance::Private::Resources>::value,
    "Tessaline::Instance::Private::Resources", Strova::Key("Tessaline::Instance::Private::Resources"));

Instance::Private::Resources::Resources(Instance& instance, u64 maximum)
    : Locator(kEmbed), m_instance(instance), m_maximum(maximum)
{
}

void Instance::Private::Resources::Encode(Strova::Data::Encoder& encoder) const
{
    Zove::Module::Resources used;
    m_instance.GetRoot().CollectResources(used);
    Strova::File::ResourcePool& pool = Quib::Library::Get()->GetResources();
    // One file open at a time: a session may use more files than the process may hold open.
    u64 total = 0;
    bool fits = true;
    Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
    for (const auto& entry : used)
    {
        const u64 size = OpenUsed(lock, pool.GetFileSystem(), entry.key).remaining;
        total += size;
        // Sizes travel as 32 bits: a file of 4 GiB or more is never carried.
        if (size > 0xFFFFFFFFu) fits = false;
    }
    fits = fits && total < m_maximum;
    if (!fits)
    {
        encoder.Append(u32(0));
        return;
    }
    // Only files that travel with the instance are recorded as carried by it.
    for (const auto& entry : used)
        if (const auto* token = pool.Query(lock, entry.value, entry.key.GetView()))
            const_cast<Strova::File::ResourcePool::Token*>(token)->locatorKey = kEmbed;
    encoder.Append(used.GetSize());
    for (const auto& entry : used)
    {
        // UTF-16 units: a character beyond U+FFFF is a surrogate pair, so the key still matches
        // the path a module stores for the file.
        const WText& path = entry.key;
        u32 units;
        const u32 n = Strova::Data::Detail::CharactersIn16(path.GetData(), path.GetSize(), 0x7FFFFFFFu, units);
        encoder.Append(units);
        Strova::Data::Detail::WriteUnits16(encoder, path.GetData(), n, units);
        encoder.Append(u16(0));
        Strova::File::InStream stream = OpenUsed(lock, pool.GetFileSystem(), path);
        // A file that grew past 32 bits since it was measured travels empty, as a missing one.
        const u32 size = stream.remaining > 0xFFFFFFFFu ? 0 : static_cast<u32>(stream.remaining);
        encoder.Append(size);
        if (size) stream.Read(encoder.Extend(size), size);
    }
}

Instance::Resources Instance::Private::DecodeResources(Strova::ArrayViewOfType<const u8> bytes, bool* whole)
{
    Strova::Data::Decoder decoder(bytes);
    Instance::Resources table;
    const u32 count = decoder.Read<u32>();
    if (whole) *whole = false;
    for (u32 n = 0; n < count && !decoder.HasFailed(); ++n)
    {
        const u32 length = decoder.Read<u32>();
        if (!decoder.CanHold(u64(length) + 1, 2)) return table;
        const u8* units = decoder.Take(length * 2);
        decoder.Read<u16>();
        const u32 size = decoder.Read<u32>();
        const u8* content = decoder.Take(size);
        if (decoder.HasFailed()) break;
        WText path;
        path.SetSize(length);
        path.SetSize(Strova::Data::Detail::ReadText16(units, path.GetData(), length));
        Strova::Reference<ByteArray> file(new (Heap()) ByteArray(Strova::ArrayViewOfType<const u8>(content, size)));
        if (Strova::Reference<ByteArray>* existing = table.SearchValue(path))
            *existing = std::move(file);
        else
            table.Insert(path, std::move(file));
    }
    if (whole) *whole = !decoder.HasFailed() && decoder.IsAtEnd();
    return table;
}

void Instance::Private::Resources::Decode(Strova::Data::Decoder& decoder)
{
    m_instance.m_resources = DecodeResources(Strova::ArrayViewOfType<const u8>(decoder.GetCursor(), decoder.GetRemaining()));
}

bool Instance::Private::Resources::OnOpen(WText& path, Strova::File::InStream& stream, u64& fileTime) const
{
    const Strova::Reference<ByteArray>* bytes = m_instance.m_resources.SearchValue(path);
    // A file that could not be read when the state was stored travels empty: the disk answers
    // for it, or nobody does and it is missing, to be located.
    if (!bytes || (*bytes)->GetValue().Empty()) return false;
    // The stream keeps the bytes alive, so a restore that replaces the table leaves it whole.
    stream = Strova::File::ReadMemory(**bytes);
    fileTime = 1;
    return true;
}

Instance::Private::Embedding Instance::Private::ReadEmbedding()
{
    Embedding embedding;
    const Strova::ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(Settings(), kEmbedSamples);
    if (stored.size >= 1) embedding.on = (stored[0] & 1) != 0;
    if (stored.size >= 5)
    {
        u32 maximum = 0;
        std::memcpy(&maximum, stored.data + 1, 4);
        embedding.maximum = maximum;
    }
    return embedding;
}

void Instance::Private::OnStoreSession(Instance& instance)
{
    Strova::File::PropertySet& state = instance.GetState();
    const Embedding embedding = ReadEmbedding();
    if (embedding.on || Quib::Detail::FindSetting(state, Instance::kResources))
    {
        Strova::Reference<Resources> locator(new (Heap()) Resources(instance, embedding.maximum));
        Strova::Array<u8> bytes;
        {
            Strova::File::FileSystem::Lock lock(GetFileSystem());
            Strova::File::FileSystem::ScopedLocator scoped(lock, *locator, true);
            Strova::Data::Encoder encoder(bytes);
            locator->Encode(encoder);
        }
        Store(state, Instance::kResources, std::move(bytes));
    }
    else
        Quib::Detail::RemoveSetting(state, Instance::kResources);
    Strova::Array<u8> chunk;
    Strova::Data::Encoder encoder(chunk);
    instance.GetRoot().Encode(encoder);
    Store(state, Instance::kChunk, std::move(chunk));
}

void Instance::PostDamageNotice()
{
    const WText notice = GetLibrary().TakeDamageNotice();
    if (!notice.Empty()) GetNetwork().PostMessage(notice.GetView());
}

void Instance::Private::OnRestoreSession(Instance& instance)
{
    RestoreRoot(instance);
    instance.PostDamageNotice();
    // The clock's refresh would build the restored patch's processor; a host may play before
    // it ticks, or never tick while no editor is open.
    instance.GetNetwork().Refresh();
}

void Instance::Private::RestoreRoot(Instance& instance)
{
    Zove::Transaction transaction(instance.GetNetwork());
    Strova::File::PropertySet& state = instance.GetState();
    // A state without carried files must not answer with another project's.
    if (Strova::File::ByteArray* stored = Quib::Detail::FindSetting(state, Instance::kResources))
    {
        bool whole = false;
        instance.m_resources = DecodeResources(stored->GetValue().GetView(), &whole);
        if (!whole) instance.NoteDamagedState("the carried files");
    }
    else
        instance.m_resources = Instance::Resources();
    TakeCarriedInPlaceOfMissing(instance.m_resources);
    Strova::Reference<Resources> locator(new (Heap()) Resources(instance, 0));
    Strova::File::FileSystem::Lock lock(GetFileSystem());
    Strova::File::FileSystem::ScopedLocator scoped(lock, *locator, true);
    // The program's window draws and quits while a long sample is read; a plug-in's clock may
    // never tick to hand it over, so a plug-in reads it here.
    std::optional<DSP::BackgroundLoads> background;
    if (!instance.m_pluginBuild) background.emplace();
    const Strova::u32 pending = DSP::BackgroundLoads::GetPending();
    if (Strova::File::ByteArray* chunk = Quib::Detail::FindSetting(state, Instance::kChunk))
    {
        Zove::Network& network = instance.GetNetwork();
        network.lastError.Clear();
        const Strova::Array<u8> stored = chunk->GetValue();
        Strova::Data::Decoder decoder(stored.GetView());
        bool restored = false;
        {
            // A state restore to the editors, not an edit: the open views take the state's
            // own view settings, as they would opening on it, and save them back.
            unsigned int restoring = 1;
            Strova::Detail::ScopeOf<unsigned int> context(restoring);
            restored = instance.GetRoot().Decode(decoder);
        }
        // The steps before were made on the patch this state replaced: undone here, they
        // would rewrite the restored one by another patch's places.
        network.Reset();
        // An engine inside that does not restore says so and leaves the rest restored.
        const bool engines = !StartsWith(network.lastError, L"Could not restore state");
        if (!instance.IsStateFromSettings()) return;
        // A value refused or put right while restoring (a key, a range, a flag) would not be
        // written back as it was read: the next save would lose what the file held.
        const bool whole = restored && engines && decoder.IsAtEnd();
        auto readBack = [&](bool asRead)
        {
            Strova::Array<u8> again;
            Strova::Data::Encoder encoder(again);
            if (whole)
            {
                const Engine::Transport::ReadBack transport;
                // A script's state is its program's to change: migrated, it is no damage.
                const bool scriptsAsRead = true;
                const Engine::StrovaVM::StateAsRead scripts(scriptsAsRead);
                // So is a hosted plug-in's: it may write anew what it has read.
                const Engine::Plugin::StateAsRead plugins(scriptsAsRead);
                std::optional<DSP::Sample::AsRead> samples;
                if (asRead) samples.emplace();
                instance.GetRoot().Encode(encoder);
            }
            return again == stored.GetView();
        };
        // A zone on a sample still being read writes what its placeholder allows, not what
        // the file held: only a decode that failed tells damage then.
        const bool reading = pending != DSP::BackgroundLoads::GetPending();
        // A zone whose sample was not found adds the trim and loop it waits with. Written as
        // read, the patch then matches the file: a moved sample is an ordinary event (the
        // missing samples dialog shows it), and the next save keeps every byte the file held,
        // so nothing is set aside as damaged.
        if (reading ? !whole : (!readBack(false) && !(whole && readBack(true))))
            instance.NoteDamagedState("the instrument");
    }
    else
    {
        // Every state this program stores holds its instrument: one without is damaged.
        instance.NoteDamagedState("the instrument");
    }
}
} // namespace Tessaline
