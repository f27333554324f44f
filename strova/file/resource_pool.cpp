/*
 * Keeps loaded objects in one table sorted by type and path hash, together with tokens for paths
 * whose file was not found. RetrieveToken answers from the table or opens the file and has the
 * caller's function build the object. The table is guarded by the file system's lock, which some
 * methods take themselves and others expect as an argument. Listeners are called in the middle of
 * operations and may change the table, so keys are copied first and looked up again afterwards.
 * Changes raise a counter that Refresh compares to decide on a general notice, while flushing
 * frees objects that only the pool still holds.
 */
#include "strova/file/resource_pool.h"

#include "strova/core/compare.h"
#include "strova/core/sequence.h"
#include "strova/core/text.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"

namespace Strova::File
{
const ObjectClass ResourcePool::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<ResourcePool>::value,
                                            "File::ResourcePool", Key("File::ResourcePool"));

// Only a view of the name is kept, so its characters must outlive the pool.
ResourcePool::ResourcePool(ArrayViewOfType<const char> name, FileSystem& fileSystem)
    : m_name(name), m_fileSystem(&fileSystem)
{
    m_class = &kObjectType;
}

ResourcePool::~ResourcePool() = default;

namespace
{
using Token = ResourcePool::Token;

// The type fills the upper half, so tokens of one type lie side by side: type 2 covers 0x200000000
// to 0x2FFFFFFFF. Clear relies on this to remove a type as one range.
u64 TokenKey(u32 type, WView path) { return static_cast<u64>(type) << 32 | Djb2(std::wstring_view(path)); }

const Array<wchar_t>& EmptyText() { return *Strova::Detail::NullInstance<Array<wchar_t>>::instance; }

// Letters of the codes below 256 match whatever their case.
bool StartsWithFolded(const Array<wchar_t>& text, const Array<wchar_t>& folder)
{
    // Something must be left after the folder, so a text equal to it does not match. An empty
    // folder matches every text that is not empty. The folder should end in its separator, as
    // FolderOf makes it; otherwise "ab" would also match "abc/x".
    if (text.GetSize() <= folder.GetSize()) return false;
    for (u32 i = 0; i < folder.GetSize(); ++i)
        if (Strova::Detail::FoldCase(text[i]) != Strova::Detail::FoldCase(folder[i])) return false;
    return true;
}

class ResourcePoolImpl final : public ResourcePool
{
public:
    ResourcePoolImpl(ArrayViewOfType<const char> name, FileSystem& fileSystem)
        : ResourcePool(name, fileSystem)
    {
    }

    ~ResourcePoolImpl() override
    {
        // Being declared before the array of objects, the lock is released after it, so the last
        // references are dropped while the lock is still held.
        Lock lock(*m_fileSystem);
        Flush(lock);
        // Objects go after the table is empty, so whatever their destructors do finds it
        // consistent.
        Array<Reference<Object>> objects;
        for (auto& item : m_tokens)
            objects.Push(std::move(item.value.object));
        m_tokens.Clear();
        Sync();
    }

    void Clear(const Lock&, u32 type) override
    {
        Sequence<u64, Token>::Range range(m_tokens, static_cast<u64>(type) << 32,
                                          (static_cast<u64>(type) << 32) | 0xFFFFFFFFull);
        u32 end = range.end;
        // The range is half open: the last possible key of the type is taken as well.
        if (end < m_tokens.GetSize() && m_tokens.GetKey(end) >> 32 == type) ++end;
        // Holds the references until the method returns, so destructors run only after the range
        // is removed and both counts are right. Objects that others hold live on outside the pool.
        Array<Reference<Object>> objects;
        u32 missing = 0;
        for (u32 i = range.begin; i < end; ++i)
        {
            missing += m_tokens.GetValue(i).missing ? 1 : 0;
            objects.Push(std::move(m_tokens.GetValue(i).object));
        }
        m_tokens.Remove(range.begin, end - range.begin);
        m_missing -= missing;
        Sync();
    }

    Token& RetrieveToken(const Lock& lock, const CreateFn& create, u32 type, WView path,
                         ArrayViewOfType<const u8> data) override
    {
        const u64 key = TokenKey(type, path);
        // A known token is returned as it is, even a missing one: the file is not tried again and
        // the creation function is not called.
        if (Token* found = m_tokens.SearchValue(key))
        {
            ++found->lookups;
            return *found;
        }
        // The token enters the table before its object exists, so a request for the same key made
        // during creation finds it, with a null object, instead of starting a second load.
        Token& token = m_tokens.Insert(key);
        token.lookups = 1;
        token.data = data;
        token.type = type;
        token.path = path;
        token.resolvedPath = path;
        Sync();
        InStream stream = m_fileSystem->Open(lock, token.resolvedPath, token.fileTime, token.locatorKey);
        token.missing = !stream.file->Status();
        if (token.missing)
        {
            ++m_missing;
            // Open was handed resolvedPath to fill in, so it is put back to the requested path,
            // and the creation function gets an empty stream.
            token.resolvedPath = path;
            stream = InStream();
        }
        try
        {
            Object& object = create(token, stream);
            token.object = &object;
        }
        catch (...)
        {
            // A loader that fails leaves no token behind.
            s32 index = m_tokens.Search(key);
            // The key is searched again because the creation function may have moved entries.
            // RemoveAt also takes back the missing count raised above.
            if (index >= 0) RemoveAt(static_cast<u32>(index));
            throw;
        }
        // The bytes belong to the caller and need not outlive this call, so the view is dropped.
        token.data = ArrayViewOfType<const u8>();
        ++m_counter;
        return token;
    }

    // Takes no lock: it reads the copy of the table's size that Sync keeps.
    u32 GetNumItems() const override { return m_count.load(std::memory_order_relaxed); }

    const Token* Query(const Lock&, u32 type, WView path) const override
    {
        return m_tokens.SearchValue(TokenKey(type, path));
    }

    void Enumerate(const Lock&, const FnOfType<void(const Token&)>& function) const override
    {
        for (const auto& item : m_tokens)
            function(item.value);
    }

    Token& InsertToken(WView path, u64 fileTime, u32 type, Object& object) override
    {
        Lock lock(*m_fileSystem);
        Token& token = m_tokens.Retrieve(TokenKey(type, path));
        // Only a token that was already there can be marked missing; a new one starts unmarked, so
        // the count stays right.
        if (token.missing) --m_missing;
        token.type = type;
        token.missing = false;
        token.path = path;
        token.resolvedPath = path;
        token.fileTime = fileTime;
        token.object = &object;
        Sync();
        return token;
    }

    bool HasMissingItems() const override { return m_missing.load(std::memory_order_relaxed) != 0; }

    void Locate(u32 type, const Array<wchar_t>& path, const Array<wchar_t>& newPath) override
    {
        Lock lock(*m_fileSystem);
        const Token* token = m_tokens.SearchValue(TokenKey(type, path.GetView()));
        if (token && token->missing)
        {
            ++m_counter;
            // The token is not touched after this call, since a listener may have removed it.
            m_listeners.Notify(1u, path, newPath);
        }
        Array<WView> from, to;
        Explode(path, kStroke, from);
        Explode(newPath, kStroke, to);
        u32 a = from.GetSize(), b = to.GetSize();
        // Strips the trailing parts both paths share, leaving the folders that differ. With the
        // parts old, tex, a.png and new, tex, a.png this ends at "old/" and "new/", so other
        // missing paths under "old/" are looked for under "new/". If the last parts already
        // differ, nothing is stripped.
        while (a && b && from[a - 1] == to[b - 1])
        {
            --a;
            --b;
        }
        LocateFolder(FolderOf(from, a), FolderOf(to, b));
    }

    void Discard(u32 type, WView path) override
    {
        Lock lock(*m_fileSystem);
        const u64 key = TokenKey(type, path);
        if (m_tokens.Search(key) < 0) return;
        ++m_counter;
        m_listeners.Notify(2u, Array<wchar_t>(path), EmptyText());
        // A listener may have changed the table meanwhile.
        s32 index = m_tokens.Search(key);
        if (index >= 0) RemoveAt(static_cast<u32>(index));
    }

    void LocateFolder(const Array<wchar_t>& folder, const Array<wchar_t>& newFolder) override
    {
        ++m_counter;
        for (u64 key : Keys())
        {
            const Token* token = m_tokens.SearchValue(key);
            if (!token || !token->missing || !StartsWithFolded(token->path, folder)) continue;
            // Swaps the folder at the front: for "old/" and "new/", the path "old/tex/a.png" loses
            // its first 4 characters and becomes "new/tex/a.png". It is announced only if that
            // file exists.
            Array<wchar_t> candidate(newFolder);
            candidate.Push(
                WView(token->path.GetData() + folder.GetSize(), token->path.GetSize() - folder.GetSize()));
            if (!System::Exists(candidate.GetView())) continue;
            ++m_counter;
            // A copy, because the listeners may remove the token that owns the path.
            Array<wchar_t> requested(token->path);
            m_listeners.Notify(1u, requested, candidate);
        }
    }

    void DiscardFolder(const Array<wchar_t>& folder) override
    {
        Lock lock(*m_fileSystem);
        ++m_counter;
        DiscardMissing([&folder](const Token& token)
                       { return StartsWithFolded(token.resolvedPath, folder); });
    }

    void DiscardAll() override
    {
        Lock lock(*m_fileSystem);
        ++m_counter;
        DiscardMissing([](const Token&) { return true; });
    }

    void Reload() override
    {
        Lock lock(*m_fileSystem);
        Array<u64> keys = Keys();
        for (u32 k = keys.GetSize(); k-- > 0;)
        {
            const Token* token = m_tokens.SearchValue(keys[k]);
            if (!token) continue;
            WView folder = Get<0>(SplitFilename(token->resolvedPath.GetView()));
            // The resource's own folder is made searchable just while its file is opened; Detach
            // has to follow under the same condition as Attach.
            Reference<FileSystem::Locator> searchPath = CreateSearchPath(folder, Key());
            bool attach = folder.size != 0;
            if (attach) searchPath->Attach(lock, false);
            // Open gets copies, so the token keeps its old time for the comparison below.
            Array<wchar_t> path(token->path);
            u64 time = token->fileTime;
            Key locator;
            InStream stream = m_fileSystem->Open(lock, path, time, locator);
            // Any different time counts, an earlier one too. A file that can no longer be opened
            // is no change, and the loaded object stays.
            bool changed = stream.file->Status() && time != token->fileTime;
            // Lets go of the file before listeners are told to load it again.
            stream = InStream();
            if (attach) searchPath->Detach(lock);
            if (!changed) continue;
            // Listeners may have changed the table while the files were opened.
            s32 index = m_tokens.Search(keys[k]);
            if (index < 0) continue;
            Token& current = m_tokens.GetValue(static_cast<u32>(index));
            Debug::Detail::Print(log, Debug::kLogMessage, "reloading",
                                 LogText(Get<1>(SplitFilename(current.path.GetView()))));
            current.fileTime = time;
            ++m_counter;
            if (current.object->GetRetainCount() < 2) continue;
            // The holders keep the object; listeners load the changed file into a new token.
            Reference<Object> kept(current.object);
            // Copied first, since RemoveAt destroys the token that owns the path.
            Array<wchar_t> requested(current.path);
            RemoveAt(static_cast<u32>(index));
            m_listeners.Notify(1u, requested, requested);
        }
    }

    bool Refresh() override
    {
        Lock lock(*m_fileSystem);
        // Looks at no more than 8 tokens, so the cost of a call stays small however large the
        // table is.
        bool freed = FlushSome(8);
        // Read after the flush, so what was just freed is part of this notice. The value is stored
        // before the listeners run, so changes they make are announced by the next call.
        u32 counter = m_counter.load();
        if (counter != m_lastAnnounced)
        {
            m_lastAnnounced = counter;
            m_listeners.Notify(0u, EmptyText(), EmptyText());
        }
        return freed;
    }

    bool Flush(const Lock&) override
    {
        bool any = false;
        // Freeing one object can drop the last other reference to a second, so rounds go on until
        // one frees nothing. Such a round has visited each token once, which shows that nothing
        // more can be freed.
        while (FlushSome(m_tokens.GetSize()))
            any = true;
        return any;
    }

private:
    static Array<wchar_t> FolderOf(const Array<WView>& parts, u32 count)
    {
        Array<wchar_t> folder;
        for (u32 i = 0; i < count; ++i)
        {
            folder.Push(parts[i]);
            folder.Push(L'/');
        }
        return folder;
    }

    // The keys as they are now: listeners may change the table while it is walked.
    Array<u64> Keys() const
    {
        Array<u64> keys;
        for (const auto& item : m_tokens)
            keys.Push(item.key);
        return keys;
    }

    // Needs the lock held by the caller. Listeners hear of a token while it is still in the table;
    // it is removed afterwards if it is still there.
    template <class Match> void DiscardMissing(Match match)
    {
        Array<u64> keys = Keys();
        for (u32 k = keys.GetSize(); k-- > 0;)
        {
            const Token* token = m_tokens.SearchValue(keys[k]);
            if (!token || !token->missing || !match(*token)) continue;
            Array<wchar_t> resolved(token->resolvedPath);
            m_listeners.Notify(2u, resolved, EmptyText());
            s32 index = m_tokens.Search(keys[k]);
            if (index >= 0) RemoveAt(static_cast<u32>(index));
        }
    }

    // The object is released after its token is gone, so that its destructor may use the pool.
    void RemoveAt(u32 index)
    {
        Token& token = m_tokens.GetValue(index);
        // m_missing has to equal the number of tokens marked missing, so it falls along with the
        // token.
        if (token.missing) --m_missing;
        Reference<Object> object(std::move(token.object));
        m_tokens.Remove(index);
        Sync();
    }

    bool FlushSome(u32 n)
    {
        if (m_flushing) Debug::Detail::Print(log, Debug::kLogMessage, "! Recursive Flush !");
        // A destructor run by RemoveAt may flush again. That is logged but not stopped, and the
        // old flag is restored so the outer call still counts as flushing.
        bool wasFlushing = m_flushing;
        m_flushing = true;
        bool freed = false;
        for (u32 i = 0; i < n && m_tokens.GetSize(); ++i)
        {
            // The cursor survives between calls, so short runs work their way round the table: 20
            // tokens take three runs of 8 if none is freed. The size is read anew each time
            // because removals shrink it, and the loop condition keeps it from being zero here.
            m_cursor = (m_cursor + 1) % m_tokens.GetSize();
            const Reference<Object>& object = m_tokens.GetValue(m_cursor).object;
            // A token whose object is being made holds the null object: nothing to free.
            if (object.IsNull() || object->GetRetainCount() != 1) continue;
            RemoveAt(m_cursor);
            ++m_counter;
            freed = true;
        }
        m_flushing = wasFlushing;
        return freed;
    }

    // Has to follow every insertion or removal, or GetNumItems reports an old size.
    void Sync() { m_count.store(m_tokens.GetSize(), std::memory_order_relaxed); }

    Sequence<u64, Token> m_tokens;
    // Atomic because HasMissingItems reads it without the lock.
    std::atomic<u32> m_missing{0};
    std::atomic<u32> m_count{0};
    u32 m_cursor = 0;
    // Differs from the counter's starting 0, so the first Refresh sends a notice even if nothing
    // has happened.
    u32 m_lastAnnounced = 0xFFFFFFFFu;
    bool m_flushing = false;
};
} // namespace

Reference<ResourcePool> ResourcePool::Create(ArrayViewOfType<const char> name, FileSystem& fileSystem)
{
    return Reference<ResourcePool>(new (*Strova::Detail::kStandardAllocator)
                                       ResourcePoolImpl(name, fileSystem));
}
} // namespace Strova::File
