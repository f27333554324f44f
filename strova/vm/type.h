#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"

#include <utility>

namespace Strova::Data
{
class Encoder;
class Decoder;
} // namespace Strova::Data

namespace Strova::VM
{
class Context;

// The key of the empty name: the global namespace.
inline constexpr u32 kGlobal = 5381;

// Types, functions, named objects, constants and templates are found by name key × 2^32 +
// namespace key, so every namespace of one name lies together in a sorted table.
constexpr u64 MakeKey(u32 namespaceKey, u32 nameKey) { return (static_cast<u64>(nameKey) << 32) | namespaceKey; }
constexpr u64 MakeKey(u32 namespaceKey, ArrayViewOfType<const char> name)
{
    return MakeKey(namespaceKey, Djb2(std::string_view(name.data, name.size)));
}
constexpr u32 NameKeyOf(u64 key) { return static_cast<u32>(key >> 32); }
constexpr u32 NamespaceKeyOf(u64 key) { return static_cast<u32>(key); }

namespace Detail
{
class Type;

enum TypeFlags : u8
{
    kTypeDefaultCtr = 1,
    kTypeAssignable = 2,
    kTypeNullable = 4,
    kTypeNonCircular = 8,
    kTypeThreadsafe = 16,
    kTypeScriptObject = 32,
};

// Storage kind of a script object, chosen from its members (see ScriptObject).
enum ContainerType : u8
{
    kContainerEmpty = 0,
    kContainerValues = 1,
    kContainerSharedObjects = 2,
    kContainerCopiedObjects = 3,
    kContainerCircular = 4,
};

// A counted reference to a type that may be empty (an argument descriptor with no type stands
// for "any type"). Type counts are atomic: objects that hold their type are made and destroyed
// by contexts on several threads.
class TypeReference
{
public:
    TypeReference() = default;
    TypeReference(Type* type);
    TypeReference(const TypeReference& other) : TypeReference(other.m_type) {}
    TypeReference(TypeReference&& other) noexcept : m_type(std::exchange(other.m_type, nullptr)) {}
    ~TypeReference();
    TypeReference& operator=(const TypeReference& other);
    TypeReference& operator=(TypeReference&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    void Swap(TypeReference& other) noexcept { std::swap(m_type, other.m_type); }

    Type* Get() const { return m_type; }
    Type* operator->() const { return m_type; }
    Type& operator*() const { return *m_type; }
    explicit operator bool() const { return m_type != nullptr; }
    friend bool operator==(const TypeReference& a, const TypeReference& b) { return a.m_type == b.m_type; }

private:
    Type* m_type = nullptr;
};

// A location: storage kind in bits 0-7 (0 global, 1 local, 2 member, 3 named object), a signed
// 16-bit offset in bits 16-31 and the read-only byte in bits 32-39.
struct Variable
{
    enum Storage : u8
    {
        kGlobalSlot = 0,
        kLocalSlot = 1,
        kMember = 2,
        kExternalObject = 3,
    };

    TypeReference type;
    u64 location = 0;

    static constexpr u64 MakeLocation(Storage storage, s16 offset, bool readOnly = false)
    {
        return static_cast<u64>(storage) | (static_cast<u64>(static_cast<u16>(offset)) << 16) |
               (static_cast<u64>(readOnly ? 1 : 0) << 32);
    }
    Storage GetStorage() const { return static_cast<Storage>(location & 0xFF); }
    s16 GetOffset() const { return static_cast<s16>(static_cast<u16>(location >> 16)); }
    bool IsReadOnly() const { return ((location >> 32) & 0xFF) == 1; }
};

// A named member of a type.
struct Member
{
    u32 nameKey = 5381;
    Variable variable;
};

// Parameter, result or template argument of a function record.
struct Argument
{
    TypeReference type;
    u16 byReference = 0;
    u32 nameKey = 5381;

    friend bool operator==(const Argument& a, const Argument& b)
    {
        return a.type == b.type && a.byReference == b.byReference && a.nameKey == b.nameKey;
    }
};

using CreateFunction = Object* (*)(Context* context, const Type& type);
using CopyFunction = Object* (*)(Context* context, Object& object, const Type& type);
using EncodeFunction = void (*)(const Type& type, const Object& object, Data::Encoder& encoder);
using DecodeFunction = Object* (*)(Context* context, const Type& type, Object& current, Data::Decoder& decoder);

// Objects of the type cannot be handed to another context.
Object* NonThreadSafeCopy(Context* context, Object& object, const Type& type);
// Objects of the type are shared between contexts as they are.
Object* TrivialThreadSafeCopy(Context* context, Object& object, const Type& type);

// What every script value is. A plain record owned by a bindings registry and filled by its
// registrations; copies of a registry share the records, so a later registration under an
// existing key updates the one shared record. The name text is not copied.
class Type : public Object
{
public:
    static const ObjectClass kObjectType;

    Type();
    ~Type() override;

    bool IsObjectType() const { return objectClass != nullptr; }
    bool Has(TypeFlags flag) const { return (flags & flag) != 0; }
    u32 GetNameKey() const { return NameKeyOf(key); }
    u32 GetNamespaceKey() const { return NamespaceKeyOf(key); }

    u64 key = MakeKey(kGlobal, kGlobal);
    u32 rttid = 0;
    u16 ordinal = 0;
    ArrayViewOfType<const char> name;
    u64 templateKey = MakeKey(kGlobal, kGlobal);
    u8 size = 0;
    u8 stackSize = 0;
    u8 flags = kTypeDefaultCtr | kTypeAssignable | kTypeNullable;
    const ObjectClass* objectClass = nullptr;
    CreateFunction create = nullptr;
    Array<u8> defaultValue;
    Array<Member> members;
    CopyFunction threadSafeCopy = NonThreadSafeCopy;
    EncodeFunction encode = nullptr;
    DecodeFunction decode = nullptr;
    // A script object type's current layout, shared (retained) by the objects made from it,
    // so that objects made before a re-registration keep theirs.
    Object* scriptLayout = nullptr;
};

// "object" or "value", then the name of every set flag bit 0 to 5 after a blank.
Array<char> Dump(const Type& type);
} // namespace Detail
} // namespace Strova::VM
