/*
 * Opens files by asking a chain of locators in turn until one yields a stream, so a request may be
 * served from disk, from a search folder or from built-in resources. The chain is walked and
 * changed under the file system's lock, which callers hold as a scoped object and pass in to show
 * that they have it. A locator sits in one chain at a time, and outside a chain it points at a
 * shared null file system. A successful open may also rewrite the caller's path to name what was
 * really opened.
 */
#include "strova/file/file_system.h"

#include "strova/core/library.h"
#include "strova/data/dynamic.h"
#include "strova/file/log.h"
#include "strova/file/null_object.h"
#include "strova/file/path.h"
#include "strova/file/resources.h"
#include "strova/system/files/file_system.h"
#include "strova/system/null_object.h"

namespace Strova::File
{
namespace
{
using Locator = FileSystem::Locator;

// The Locator constructor calls this, so the null instance must exist before the first locator is
// built, static ones included.
FileSystem& NullFileSystem() { return *Strova::Detail::NullInstance<FileSystem>::instance; }

class FileSystemImpl final : public FileSystem
{
public:
    // Without a section of its own it shares the null one and must stay on one thread.
    FileSystemImpl() = default;
    explicit FileSystemImpl(Reference<System::CriticalSection> section) : m_section(std::move(section)) {}
    // Detaching points each locator back at the null file system, so one that is still referenced
    // elsewhere does not go on naming this object.
    ~FileSystemImpl() override { Clear(); }

    void Clear() override
    {
        Lock lock(*this);
        // Detach unlinks the head, so asking for the first locator again walks the whole chain.
        // The pointer must not be used after the call, which may have deleted the locator.
        while (Locator* locator = m_list.GetFirst())
            locator->Detach(lock);
    }

    System::CriticalSection& GetCriticalSection() override { return *m_section; }
    LocatorList& GetList() override { return m_list; }

    InStream Open(const Lock&, Array<wchar_t>& path, u64& fileTime, Key& key) override
    {
        // Reset first, so that a request no locator serves does not come back with the caller's
        // old key.
        key = Key();
        for (Locator* locator = m_list.GetFirst(); locator; locator = locator->GetNext())
        {
            InStream stream;
            if (locator->OnOpen(path, stream, fileTime))
            {
                key = locator->GetKey();
                return stream;
            }
        }
        // No locator took the request. The caller still gets a stream, on the default file object,
        // with the remaining count worked out from that object's own size and position.
        InStream none;
        none.remaining = none.file->GetSize() - none.file->GetPosition();
        return none;
    }

private:
    Reference<System::CriticalSection> m_section;
    LocatorList m_list;
};

const WView kTextViewName(L"FileLocator");

u32 ViewType() { return Data::Detail::TypeIndexOf<ArrayViewOfType<const wchar_t>>(); }

bool OpenFile(WView path, InStream& stream, u64& fileTime)
{
    Reference<System::File> file = System::File::CreateRead(path, true);
    // A file that exists but cannot be opened (a writer holds it) is not this locator's:
    // the next one may still have it.
    if (!file->Status()) return false;
    // Both are read before the file is moved into the stream, since the reference is given up
    // there. A 100-byte file at position 0 leaves 100 bytes remaining.
    u64 size = file->GetSize();
    u64 position = file->GetPosition();
    stream = InStream(std::move(file), size - position);
    System::GetFileTime(path, fileTime);
    return true;
}

class FileLocator : public Locator
{
public:
    static const ObjectClass kObjectType;

    FileLocator() : Locator(Key()) { m_class = &kObjectType; }

    bool OnOpen(Array<wchar_t>& path, InStream& stream, u64& fileTime) const override
    {
        return System::Exists(path.GetView()) && OpenFile(path.GetView(), stream, fileTime);
    }

    void OnGetProperty2(Address address, void* value) override
    {
        if (value && address == Address(ViewType(), Key())) *static_cast<WView*>(value) = GetName();
    }

protected:
    virtual WView GetName() const { return kTextViewName; }
};
const ObjectClass FileLocator::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<FileLocator>::value,
                                           "FileLocator", Key("FileLocator"));

class SearchPath final : public FileLocator
{
public:
    SearchPath(WView folder, Key id) : m_folder(folder), m_id(id) {}

    bool OnOpen(Array<wchar_t>& path, InStream& stream, u64& fileTime) const override
    {
        // For "a/b/c.txt" the tries are "c.txt", then "b/c.txt", then the whole request after the
        // loop. An empty request skips the loop and is turned down by Try.
        const WView request = path.GetView();
        // The shortest tail of the request that exists inside the folder wins.
        for (u32 i = request.size; i-- > 0;)
            if (request.data[i] == L'/' &&
                Try(WView(request.data + i + 1, request.size - i - 1), path, stream, fileTime))
                return true;
        return Try(request, path, stream, fileTime);
    }

    void OnGetProperty2(Address address, void* value) override
    {
        if (!value) return;
        if (address == Address(ViewType(), Key()))
            *static_cast<WView*>(value) = GetName();
        else if (address == Address(Data::Detail::TypeIndexOf<Key>(), Key("id")))
            *static_cast<u32*>(value) = m_id;
        else if (address == Address(ViewType(), Key("value")))
            *static_cast<WView*>(value) = m_folder.GetView();
    }

private:
    WView GetName() const override { return WView(L"SearchPath"); }

    // A tail that could climb out of the folder, or that names a folder, is never a candidate.
    bool Try(WView tail, Array<wchar_t>& path, InStream& stream, u64& fileTime) const
    {
        // The size test must come first, because the next one reads the last character.
        if (tail.size == 0 || tail.data[tail.size - 1] == L'/' || !StaysInside(tail)) return false;
        Array<wchar_t> candidate = ResolveRelativePath(m_folder.GetView(), tail);
        if (!System::Exists(candidate.GetView()) || System::IsFolder(candidate.GetView())) return false;
        if (!OpenFile(candidate.GetView(), stream, fileTime)) return false;
        // The path is replaced only once the open has worked. Until then OnOpen is still cutting
        // tails out of a view of it, and later locators need the request unchanged.
        path = std::move(candidate);
        return true;
    }

    Array<wchar_t> m_folder;
    Key m_id;
};

class ResourceLocator final : public Locator
{
public:
    static const ObjectClass kObjectType;

    ResourceLocator() : Locator(Key("Resources")) { m_class = &kObjectType; }

    bool OnOpen(Array<wchar_t>& path, InStream& stream, u64& fileTime) const override
    {
        // Only the last part of the path is hashed, so "ui/a.png" and "a.png" find the same item.
        WView name = Get<1>(SplitFilename(path.GetView()));
        const Resources::Item* item = Resources::Item::Retrieve(Key(Djb2(std::wstring_view(name))));
        if (!item) return false;
        Resources::Detail::Open(*item, stream);
        path = Array<wchar_t>(name);
        // Every resource reports the same time, that of the build.
        fileTime = kBuildTime;
        return true;
    }

    void OnGetProperty2(Address address, void* value) override
    {
        if (value && address == Address(ViewType(), Key()))
            *static_cast<WView*>(value) = WView(L"ResourceLocator");
    }
};
const ObjectClass ResourceLocator::kObjectType(&Object::kObjectType,
                                               &RunTimeTypeIndex<ResourceLocator>::value, "ResourceLocator",
                                               Key("ResourceLocator"));

class NullLocator final : public Locator
{
public:
    NullLocator() : Locator(Key()) {}
    bool OnOpen(Array<wchar_t>&, InStream&, u64&) const override { return false; }
    virtual Locator& Clone(FileSystem&) { return *this; }
};

// The null file system is built before the null locator, whose file system it is.
STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<FileSystemImpl, FileSystem> g_nullFileSystem;
STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<NullLocator, Locator> g_nullLocator;
} // namespace

Reference<FileSystem> FileSystem::Create(bool locked)
{
    Reference<System::CriticalSection> section;
    // Without locking the section reference stays empty, and the file system is then for one
    // thread only.
    if (locked) section = System::CriticalSection::Create(*Strova::Detail::kStandardAllocator);
    return Reference<FileSystem>(new (*Strova::Detail::kStandardAllocator)
                                     FileSystemImpl(std::move(section)));
}

FileSystem::Lock::Lock(FileSystem& fileSystem)
    : m_section(&fileSystem.GetCriticalSection()), m_fileSystem(&fileSystem)
{
    // Held until the Lock goes out of scope, so the scope of the object is the extent of the
    // protection.
    m_section->Enter();
}

FileSystem::Lock::~Lock() { m_section->Leave(); }

Locator::Locator(Key key) : m_key(key), m_fileSystem(&NullFileSystem()) {}

Locator::~Locator()
{
    // Attach sets the flag and Detach leaves it set, so a locator that was attached and later
    // removed gives no warning.
    if (!m_attached) Debug::Detail::Print(log, Debug::kLogWarning, "Locator was never attached");
}

void Locator::Attach(const Lock& lock, bool first)
{
    // The old chain's reference may be the last one.
    Reference<Locator> keep(this);
    if (LocatorList* old = GetList())
    {
        // The caller's lock covers the new chain only, so the old one is changed under its own
        // section. When both are the same file system, that section is entered a second time on
        // this thread and must allow it.
        System::CriticalSection& section = m_fileSystem->GetCriticalSection();
        section.Enter();
        old->Detach(*this);
        section.Leave();
    }
    LocatorList& list = lock.GetFileSystem().GetList();
    list.Append(*this);
    // Append puts the locator last. Index 0 moves it to the front, where it is asked before others
    // that could serve the same request.
    if (first) SetIndex(0);
    m_fileSystem = &lock.GetFileSystem();
    m_attached = true;
}

void Locator::Detach(const Lock&)
{
    // Nothing may touch the locator after the chain lets go of it: that may delete it.
    m_fileSystem = &NullFileSystem();
    if (LocatorList* list = GetList()) list->Detach(*this);
}

// The address of the lock is kept for the destructor, so the lock must outlive this object:
// declare it first. The locator then also leaves the chain while the section is still held.
FileSystem::ScopedLocator::ScopedLocator(const Lock& lock, Locator& locator, bool first)
    : m_locator(&locator), m_lock(&lock)
{
    locator.Attach(lock, first);
}

FileSystem::ScopedLocator::~ScopedLocator() { m_locator->Detach(*m_lock); }

Reference<Locator> CreateStandardLocator()
{
    return Reference<Locator>(new (*Strova::Detail::kStandardAllocator) FileLocator());
}

Reference<Locator> CreateSearchPath(WView folder, Key id)
{
    // An empty folder gives no search path: the caller gets a default Reference and must check for
    // it before attaching.
    if (folder.size == 0) return Reference<Locator>();
    return Reference<Locator>(new (*Strova::Detail::kStandardAllocator) SearchPath(folder, id));
}

Reference<Locator> CreateResourceLocator()
{
    return Reference<Locator>(new (*Strova::Detail::kStandardAllocator) ResourceLocator());
}

bool Copy(FileSystem& fileSystem, WView source, WView destination)
{
    InStream stream;
    {
        Array<wchar_t> path(source);
        u64 fileTime = 0;
        Key key;
        // The lock covers only the search for the source. It is released at the end of this block,
        // so a long copy does not keep other threads from the chain.
        FileSystem::Lock lock(fileSystem);
        stream = fileSystem.Open(lock, path, fileTime, key);
    }
    // The destination goes straight to ReplaceContent and is not looked up through the locators.
    // If none of them had the source, the stream passed here is the one Open returns for a failed
    // request.
    return Detail::ReplaceContent(destination, stream);
}
} // namespace Strova::File
