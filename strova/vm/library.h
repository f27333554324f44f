#pragma once
#include "strova/core/reference.h"
#include "strova/vm/bindings.h"

namespace Strova::VM
{
class String;
class TBindings;

// The script VM's process-wide library: the shared strings, the null bindings, a prepared
// environment and the registry of class records made for script types. Built by the first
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

    // Under the registry lock: the record of key djb2(name) + 33 × (high half of the owner key +
    // 33 × its low half), made on the first request (parent, name, the key as its run-time type
    // index) and returned for every later one.
    const ObjectClass& AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey, ArrayViewOfType<const char> name);
    u32 GetClassCount() const;

private:
    struct Registry;

    String* m_quote;
    NullBindings* m_nullBindings;
    TBindings* m_environment;
    Registry* m_registry;
};

Reference<Library> AquireLibrary();
bool IsLibraryAwake();

// The key under which the class registry files a record.
u32 ObjectRTTIKey(u64 ownerKey, ArrayViewOfType<const char> name);
// Through the library (built for the call when nobody holds it).
const ObjectClass& AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey, ArrayViewOfType<const char> name);
} // namespace Strova::VM
