#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/file/file_system.h"
#include "strova/file/stream.h"

#include <atomic>

namespace Strova::File
{
// A pool's notices to its listeners, with their texts: 0 the pool changed (empty, empty); 1 reload the
// resource at the first path from the second; 2 the resource at the first path was given up (path,
// empty); 3 the one named by the first was read in the background: take it again at the second.
using ResourcePoolNotification = u32;

// The cache of everything loaded from files by (type, path) through one file system. It
// remembers paths that could not be found, lets them be located or given up, reloads
// changed files and frees what nobody uses. Its lock is its file system's.
class ResourcePool : public Object
{
public:
    static const ObjectClass kObjectType;

    struct Token
    {
        // Extra bytes for the creation function, set only while it runs.
        ArrayViewOfType<const u8> data;
        u32 type = 0;
        bool missing = false;
        Key locatorKey;
        u64 fileTime = 0;
        Array<wchar_t> path;
        // What the file system actually opened; the path itself when missing.
        Array<wchar_t> resolvedPath;
        Reference<Object> object;
        // How often RetrieveToken was asked for it, the first time included: shows that a
        // caller which should load once did.
        u32 lookups = 0;

        Token() = default;
        Token(Token&&) = default;
        Token& operator=(Token&&) = default;
    };

    // Builds the object for a token from its stream (an empty one for a missing path, which
    // still gets a placeholder object).
    using CreateFn = FnOfType<Object&(const Token&, InStream&)>;
    using Listeners = Signal<ResourcePoolNotification, const Array<wchar_t>&, const Array<wchar_t>&>;
    using Listener = SignalListener<ResourcePoolNotification, const Array<wchar_t>&, const Array<wchar_t>&>;
    using Lock = FileSystem::Lock;

    ResourcePool(ArrayViewOfType<const char> name, FileSystem& fileSystem);
    ~ResourcePool() override;

    virtual void Clear(const Lock& lock, u32 type) = 0;
    virtual Token& RetrieveToken(const Lock& lock, const CreateFn& create, u32 type,
                                 ArrayViewOfType<const wchar_t> path, ArrayViewOfType<const u8> data) = 0;
    virtual u32 GetNumItems() const = 0;
    virtual const Token* Query(const Lock& lock, u32 type, ArrayViewOfType<const wchar_t> path) const = 0;
    virtual void Enumerate(const Lock& lock, const FnOfType<void(const Token&)>& function) const = 0;
    // Registers an object a loader made itself, replacing what the token held.
    virtual Token& InsertToken(ArrayViewOfType<const wchar_t> path, u64 fileTime, u32 type,
                               Object& object) = 0;
    virtual bool HasMissingItems() const = 0;
    // Announces the resource at its new place, and every other missing one that lies in the
    // same relative place under the old folder.
    virtual void Locate(u32 type, const Array<wchar_t>& path, const Array<wchar_t>& newPath) = 0;
    virtual void Discard(u32 type, ArrayViewOfType<const wchar_t> path) = 0;
    virtual void LocateFolder(const Array<wchar_t>& folder, const Array<wchar_t>& newFolder) = 0;
    virtual void DiscardFolder(const Array<wchar_t>& folder) = 0;
    virtual void DiscardAll() = 0;
    virtual void Reload() = 0;
    // Frees a few unused objects and announces a change since the last call.
    virtual bool Refresh() = 0;
    // Frees every object only the pool holds.
    virtual bool Flush(const Lock& lock) = 0;

    Listeners& GetListeners() { return m_listeners; }
    ArrayViewOfType<const char> GetName() const { return m_name; }
    FileSystem& GetFileSystem() const { return *m_fileSystem; }

    static Reference<ResourcePool> Create(ArrayViewOfType<const char> name, FileSystem& fileSystem);

protected:
    std::atomic<u32> m_counter{0};
    Listeners m_listeners;
    ArrayViewOfType<const char> m_name;
    Reference<FileSystem> m_fileSystem;
};
} // namespace Strova::File
