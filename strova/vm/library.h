#pragma once
#include "strova/core/reference.h"
#include "strova/file/tokeniser.h"
#include "strova/vm/bindings.h"

namespace Strova::VM
{
class Context;
class Executable;
class String;
class TBindings;

// The script VM's process-wide library: its allocator, the shared strings, the null bindings,
// the compiler's two keyword tokenisers, a prepared environment, the null executable and
// context, and the registry of class
// records made for script types. Built by the first
// AquireLibrary, torn down in place when the last reference goes, built afresh by the next.
// Users keep a reference for as long as they use what it made.
class Library : public Object
{
public:
    static const ObjectClass kObjectType;

    // A registry with nothing beyond the built-ins.
    class NullBindings : public Detail::Bindings
    {
    };

    Library();
    ~Library() override;

    String& GetEmptyString() const;
    // One double-quote character.
    String& GetQuoteString() const;
    Detail::Bindings& GetNullBindings() const;
    TBindings& GetEnvironment() const;
    // Marks the script language's keywords; the compiler reads script text with it.
    const File::Detail::Tokeniser& GetTokeniserOne() const { return *m_tokeniserOne; }
    // Marks "lang", "include" and "polyfill", for the compiler's directives.
    const File::Detail::Tokeniser& GetTokeniserTwo() const { return *m_tokeniserTwo; }
    Strova::Detail::Allocator& GetAllocator() const { return *m_allocator; }
    // An empty executable of the null bindings that was never linked (one empty source name),
    // and a context on it: what a script that failed to compile runs as. Both are made with the
    // library and are the shared null instances of Executable and Context while it lives.
    Context& GetNullContext() const;
    Executable& GetNullExecutable() const;

    // Under the registry lock: the record of key djb2(name) + 33 × (high half of the owner key +
    // 33 × its low half), made on the first request (parent, name, the key as its run-time type
    // index) and returned for every later one.
    const ObjectClass& AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey, ArrayViewOfType<const char> name);
    u32 GetClassCount() const;

private:
    struct Registry;

    Strova::Detail::Allocator* m_allocator;
    String* m_quote;
    NullBindings* m_nullBindings;
    File::Detail::Tokeniser* m_tokeniserOne;
    File::Detail::Tokeniser* m_tokeniserTwo;
    TBindings* m_environment;
    Executable* m_nullExecutable;
    Context* m_nullContext;
    Registry* m_registry;
};

Reference<Library> AquireLibrary();
bool IsLibraryAwake();

// The key under which the class registry files a record.
u32 ObjectRTTIKey(u64 ownerKey, ArrayViewOfType<const char> name);
// Through the library (built for the call when nobody holds it).
const ObjectClass& AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey, ArrayViewOfType<const char> name);
} // namespace Strova::VM
