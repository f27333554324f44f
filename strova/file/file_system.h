#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/list.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/file/stream.h"
#include "strova/system/tasks/critical_section.h"

namespace Strova::File
{
// Turns a path into an open stream by asking a chain of locators in order until one opens it.
class FileSystem : public Object
{
public:
    class Lock;
    class Locator;
    class ScopedLocator;
    using LocatorList = List<Locator, ListPolicy<true, true>>;

    // Detaches every locator.
    virtual void Clear() = 0;
    virtual System::CriticalSection& GetCriticalSection() = 0;
    // The locators in the order Open asks them.
    virtual LocatorList& GetList() = 0;
    // The first locator that opens the path sets the stream, may rewrite the path to what it
    // opened and sets the file time; key becomes its key. With none, the null file's stream
    // and the empty name's key.
    virtual InStream Open(const Lock& lock, Array<wchar_t>& path, u64& fileTime, Key& key) = 0;

    // A file system that any thread may use (locked), or one thread at a time.
    static Reference<FileSystem> Create(bool locked);
};

// Holds a file system's critical section for as long as it lives.
class FileSystem::Lock
{
public:
    explicit Lock(FileSystem& fileSystem);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    FileSystem& GetFileSystem() const { return *m_fileSystem; }

private:
    Reference<System::CriticalSection> m_section;
    // Not retained: a file system takes a lock on itself while it is being destroyed.
    FileSystem* m_fileSystem;
};

// One place files come from. The chain holds a reference to every locator in it.
class FileSystem::Locator : public Item<Locator, ListPolicy<true, true>>
{
public:
    explicit Locator(Key key);
    ~Locator() override;

    // Opens the path into the stream; true when this locator has it. It may rewrite the path
    // to the one it opened and set the file time.
    virtual bool OnOpen(Array<wchar_t>& path, InStream& stream, u64& fileTime) const = 0;

    // Into the chain of the lock's file system, asked first or last; out of any other first.
    void Attach(const Lock& lock, bool first);
    void Detach(const Lock& lock);

    Key GetKey() const { return m_key; }
    FileSystem& GetFileSystem() const { return *m_fileSystem; }
    bool IsAttached() const { return m_attached; }

protected:
    Key m_key;

private:
    FileSystem* m_fileSystem;
    bool m_attached = false;
};

// Keeps a locator attached for a scope.
class FileSystem::ScopedLocator
{
public:
    ScopedLocator(const Lock& lock, Locator& locator, bool first);
    ~ScopedLocator();
    ScopedLocator(const ScopedLocator&) = delete;
    ScopedLocator& operator=(const ScopedLocator&) = delete;

private:
    Reference<Locator> m_locator;
    const Lock* m_lock;
};

// Opens paths as they are, from disk.
Reference<FileSystem::Locator> CreateStandardLocator();
// Opens paths inside one folder (ending in "/"), the shortest tail of the path that exists
// there first; nothing outside the folder is ever opened. An empty folder gives the null
// locator.
Reference<FileSystem::Locator> CreateSearchPath(ArrayViewOfType<const wchar_t> folder, Key id);
// Opens the items embedded in the program by file name, whatever folders the path names.
Reference<FileSystem::Locator> CreateResourceLocator();

// Copies a file found through the file system to a plain file, which is replaced only when
// every byte arrived.
bool Copy(FileSystem& fileSystem, ArrayViewOfType<const wchar_t> source,
          ArrayViewOfType<const wchar_t> destination);
} // namespace Strova::File
