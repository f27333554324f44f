/*
 * Builds and tears down the shared state the script VM runs on, and hands out class records for
 * script types. The constructor makes each piece after those it depends on, and the destructor
 * releases them in the opposite direction. Class records take a two-level path: a request is first
 * looked up in the current library's registry, then in a process-wide pool that outlives any one
 * library. A library built later therefore starts with an empty registry but gets the same record
 * addresses back for the same keys.
 */
#include "strova/vm/library.h"

#include "strova/core/block_allocator.h"
#include "strova/core/the.h"
#include "strova/vm/context.h"
#include "strova/vm/environment.h"
#include "strova/vm/executable.h"
#include "strova/vm/string.h"

#include <mutex>

namespace Strova::VM
{
namespace
{
// A class record made for a script type. The framework keeps every record it was ever given
// in its class table, so these stay for the life of the process and are handed out again for
// the same key by later libraries.
struct ClassRecord
{
    ClassRecord(const ObjectClass& parent, u32 key, ArrayViewOfType<const char> fullName)
        : typeIndex(key), name(fullName),
          record(&parent, &typeIndex, name.GetData(), Key(std::string_view(name.GetData(), name.GetSize())))
    {
    }

    // The order of these three fields matters: record is given pointers to typeIndex and into
    // name, so both must be initialised first. For the same reason a ClassRecord must stay at the
    // address where it was built.
    u32 typeIndex;
    Array<char> name;
    ObjectClass record;
};

// A function-local static is built on first use, so the guard is ready even for a call made during
// static initialisation.
std::mutex& PoolGuard()
{
    static std::mutex guard;
    return guard;
}

const ObjectClass& PooledRecord(const ObjectClass& parent, u32 key, ArrayViewOfType<const char> name)
{
    // Allocated once and never deleted, so the records stay valid during static destruction too.
    static Sequence<u32, ClassRecord*>* const pool = new Sequence<u32, ClassRecord*>();
    std::lock_guard<std::mutex> lock(PoolGuard());
    // The slot is taken by reference, so the assignment below fills the pool entry itself. Only
    // the key decides a match: parent and name count when the record is made and are ignored
    // afterwards.
    ClassRecord*& record = pool->Retrieve(key, static_cast<ClassRecord*>(nullptr));
    if (!record) record = new ClassRecord(parent, key, name);
    return record->record;
}
} // namespace

// Template instantiation may ask for a record while it holds the lock further up.
struct Library::Registry
{
    std::recursive_mutex lock;
    // Borrowed pointers into the pool; destroying the map frees no record.
    Sequence<u32, const ObjectClass*> classes;
};

const ObjectClass Library::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Library>::value, "VM::Library",
                                       Key("VM::Library"));

namespace
{
// Returns the tokeniser with one reference already taken, which the library's destructor gives
// back.
File::Detail::Tokeniser* MakeTokeniser(Strova::Detail::Allocator& allocator, std::initializer_list<const char*> words)
{
    File::Detail::Tokeniser* tokeniser = new (allocator) File::Detail::Tokeniser(allocator);
    tokeniser->RetainAtomic();
    for (const char* word : words)
    {
        const Key key(word);
        // Skips words already present: "object" appears twice in the first list below and is
        // inserted once.
        if (tokeniser->keywords.Search(key) < 0) tokeniser->keywords.Insert(key);
    }
    return tokeniser;
}
} // namespace

Library::Library()
{
    m_class = &kObjectType;
    m_allocator = &Strova::Detail::CreateAllocator(Key("Recycle"));
    m_allocator->RetainAtomic();
    VM::GetEmptyString();
    static const wchar_t kQuote[] = L"\"";
    m_quote = new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(kQuote));
    m_quote->RetainAtomic();
    m_nullBindings = new (*Strova::Detail::kStandardAllocator) NullBindings();
    m_nullBindings->RetainAtomic();
    m_tokeniserOne = MakeTokeniser(*m_allocator,
                                   {"namespace", "template", "interface", "impl", "object", "struct", "return",
                                    "static", "const", "auto", "for", "while", "foreach", "continue", "if", "else",
                                    "switch", "case", "break", "default", "null", "new", "bind", "exit", "inherit",
                                    "public", "protected", "private", "inline", "using", "typedef", "typeof",
                                    "object", "sizeof"});
    m_tokeniserTwo = MakeTokeniser(*m_allocator, {"lang", "include", "polyfill"});
    Reference<TBindings> environment = TBindings::Create();
    m_environment = environment.Get();
    // The local Reference lets go at the end of the constructor, so the raw member needs a
    // reference of its own. The executable and context below follow the same pattern.
    m_environment->RetainAtomic();
    // What callers compare against: the empty executable and its context exist with the library.
    Reference<Executable> executable = Executable::Create(*m_nullBindings);
    m_nullExecutable = executable.Get();
    m_nullExecutable->RetainAtomic();
    Reference<Context> context = executable->CreateContext();
    m_nullContext = context.Get();
    m_nullContext->RetainAtomic();
    // Published only once both objects are complete and retained.
    Strova::Detail::NullInstance<Executable>::instance = m_nullExecutable;
    Strova::Detail::NullInstance<Context>::instance = m_nullContext;
    m_registry = new Registry();
    // Source index 0 is always valid.
    static_cast<ExecutableImpl&>(*m_nullExecutable).files.Push(Array<wchar_t>());
}

// The reverse of construction.
Library::~Library()
{
    // Drops this library's lookup table only; the pooled records remain for the next library.
    delete m_registry;
    // Cleared only while it still points at this library's object, and before the release below,
    // so the shared pointer is not left dangling.
    if (Strova::Detail::NullInstance<Context>::instance == m_nullContext)
        Strova::Detail::NullInstance<Context>::instance = nullptr;
    if (Strova::Detail::NullInstance<Executable>::instance == m_nullExecutable)
        Strova::Detail::NullInstance<Executable>::instance = nullptr;
    m_nullContext->ReleaseAtomic();
    m_nullExecutable->ReleaseAtomic();
    m_environment->ReleaseAtomic();
    m_tokeniserTwo->ReleaseAtomic();
    m_tokeniserOne->ReleaseAtomic();
    m_nullBindings->ReleaseAtomic();
    m_quote->ReleaseAtomic();
    // Goes last because the tokenisers were allocated from it.
    m_allocator->ReleaseAtomic();
}

String& Library::GetEmptyString() const { return VM::GetEmptyString(); }
String& Library::GetQuoteString() const { return *m_quote; }
Detail::Bindings& Library::GetNullBindings() const { return *m_nullBindings; }
TBindings& Library::GetEnvironment() const { return *m_environment; }

Context& Library::GetNullContext() const { return *m_nullContext; }
Executable& Library::GetNullExecutable() const { return *m_nullExecutable; }

// Arithmetic wraps modulo 2^32. An owner key of 0x0000000100000002 has high 1 and low 2, which
// adds 33 × (1 + 66) = 2211 to the name's hash; an owner key of 0 leaves the plain hash.
u32 ObjectRTTIKey(u64 ownerKey, ArrayViewOfType<const char> name)
{
    const u32 high = static_cast<u32>(ownerKey >> 32);
    const u32 low = static_cast<u32>(ownerKey);
    return Djb2(std::string_view(name.data, name.size)) + 33u * (high + 33u * low);
}

const ObjectClass& Library::AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey,
                                             ArrayViewOfType<const char> name)
{
    const u32 key = ObjectRTTIKey(ownerKey, name);
    // Held across the pool lookup, so the locks are always taken in the order registry, then pool.
    std::lock_guard<std::recursive_mutex> lock(m_registry->lock);
    if (const ObjectClass* const* found = m_registry->classes.SearchValue(key)) return **found;
    const ObjectClass& record = PooledRecord(parent, key, name);
    m_registry->classes.Insert(key, &record);
    return record;
}

// Counts the distinct keys requested from this library since it was built, not the size of the
// pool.
u32 Library::GetClassCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_registry->lock);
    return m_registry->classes.GetSize();
}

Reference<Library> AquireLibrary() { return Reference<Library>(&Strova::Detail::The<Library>::Acquire()); }

bool IsLibraryAwake() { return Strova::Detail::The<Library>::IsAwake(); }

const ObjectClass& AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey, ArrayViewOfType<const char> name)
{
    // This reference may be the only one, in which case the library is torn down on return. The
    // result stays valid because the record belongs to the pool.
    Reference<Library> library = AquireLibrary();
    return library->AquireObjectRTTI(parent, ownerKey, name);
}
} // namespace Strova::VM
