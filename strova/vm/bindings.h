#pragma once
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/data/dynamic.h"
#include "strova/vm/opcode.h"
#include "strova/vm/type.h"


namespace Strova::VM::Detail
{
struct ExternalFunction;

// Native entries. A fast entry works on the value stack alone; a binder entry gets its record
// and the running context.
using NativeEntry = void (*)();
using FastEntry = void (*)(Array<u8>& stack);
using BinderEntry = void (*)(const ExternalFunction& function, Context& context);

// The header every function record shares.
struct Function
{
    enum Kind : u8
    {
        kIntrinsic = 0,
        kExternal = 1,
        kScript = 2,
    };

    u8 kind = kIntrinsic;
    // The opcode of an intrinsic, the subtype of a native function.
    union
    {
        u8 opcode = 0;
        u8 subType;
    };
    u8 flags = 0;
    u64 key = MakeKey(kGlobal, kGlobal);
    ArrayViewOfType<const char> name;
    Array<Argument> templateArguments;
    Argument result;
    Array<Argument> arguments;
    u64 signatureHash = 0;

    // H(arguments) × 2^32 + H(templateArguments), H folding the types' run-time type indices.
    void ComputeSignatureHash();
};

// Folds h = h × 33 + rttid over the descriptors' types from 5381; an empty type counts as 0.
u32 SignatureHashOf(ArrayViewOfType<const Argument> arguments);

// Emitted inline as {opcode, sizeField, operand} where a call would stand.
struct Intrinsic : Function
{
    u64 operand = 0;
    u16 sizeField = 0;
};

struct ExternalFunction : Function
{
    enum SubType : u8
    {
        kFixed = 0,
        kVariadic = 1,
        kPairs = 2,
    };

    u8 fast = 0;
    NativeEntry function = nullptr;
    Array<u8> userData;

    FastEntry GetFastEntry() const { return reinterpret_cast<FastEntry>(function); }
    BinderEntry GetBinderEntry() const { return reinterpret_cast<BinderEntry>(function); }
};

struct ExternalObject
{
    u64 key = MakeKey(kGlobal, kGlobal);
    TypeReference type;
    Object* object = nullptr;
    u8 retained = 0;
};

// Which keys a sorted table may hold, so that a lookup of a key it lacks costs no search: one bit
// per hash of a key, set by every insertion and never cleared (a key gone again only costs a
// search). It grows with its table, rebuilt from the table's keys, so that few misses pass.
class KeyFilter
{
public:
    template <class S> void Add(u64 key, const S& table)
    {
        if (static_cast<u64>(table.GetSize()) * 8 > static_cast<u64>(m_bits.GetSize()) * 64)
        {
            u32 shift = m_bits.Empty() ? 9 : m_shift + 1;
            while ((u64(1) << shift) < static_cast<u64>(table.GetSize()) * 16)
                ++shift;
            m_shift = shift;
            m_bits.SetSize(static_cast<u32>((u64(1) << shift) / 64));
            for (u64& word : m_bits)
                word = 0;
            for (u32 i = 0; i < table.GetSize(); ++i)
                Set(table.GetKey(i));
        }
        Set(key);
    }
    bool MayHold(u64 key) const
    {
        if (m_bits.Empty()) return false;
        const u64 bit = Bit(key);
        return (m_bits[static_cast<u32>(bit >> 6)] >> (bit & 63)) & 1;
    }
private:
    u64 Bit(u64 key) const { return (key * 0x9E3779B97F4A7C15ull) >> (64 - m_shift); }
    void Set(u64 key)
    {
        const u64 bit = Bit(key);
        m_bits[static_cast<u32>(bit >> 6)] |= u64(1) << (bit & 63);
    }

    Array<u64> m_bits;
    u32 m_shift = 0;
};

// The values of the items whose keys lie in one range of a sorted table, in table order.
// Valid until the table changes.
template <class S> class KeyRange
{
public:
    using Value = typename S::ValueType;

    KeyRange(const S& table, u32 first, u32 last) : m_table(&table), m_first(first), m_last(last) {}

    u32 GetSize() const { return m_last - m_first; }
    bool Empty() const { return m_first == m_last; }
    const Value& operator[](u32 i) const { return m_table->GetValue(m_first + i); }
    u64 GetKey(u32 i) const { return m_table->GetKey(m_first + i); }

    class Iterator
    {
    public:
        Iterator(const S* table, u32 index) : m_table(table), m_index(index) {}
        const Value& operator*() const { return m_table->GetValue(m_index); }
        const Value* operator->() const { return &m_table->GetValue(m_index); }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        const S* m_table;
        u32 m_index;
    };
    Iterator begin() const { return Iterator(m_table, m_first); }
    Iterator end() const { return Iterator(m_table, m_last); }

private:
    const S* m_table;
    u32 m_first;
    u32 m_last;
};

// The registry of everything a script can name: types, intrinsics, native functions, named
// native objects and interned texts; and, as a property store, the null object of each object
// type. Built and finalised on one thread; read-only for compilers and contexts afterwards.
// Copies share their type records and their interned texts.
//
// Names are compared as djb2 keys. A registration whose key is already taken by a record of
// another name (a djb2 collision) is reported once per key in the "VM" log: a type is refused
// (null), a native function or intrinsic is refused (null) and the first record stays, and
// AquireStaticString returns the earlier text.
class Bindings : public Data::Dynamic
{
public:
    static const ObjectClass kObjectType;
    // What a namespace key that is not registered reads as.
    static constexpr ArrayViewOfType<const char> kNullString{};

    using TextView = ArrayViewOfType<const char>;
    using TypesByKey = Sequence<u64, Type*>;
    using TypesByRttid = Sequence<u32, Type*>;
    using ExternalObjects = Sequence<u64, ExternalObject>;
    using Intrinsics = Sequence<u64, Intrinsic>;
    using ExternalFunctions = Sequence<u64, ExternalFunction>;

    static Reference<Bindings> Create();
    Reference<Bindings> Clone() const;

    // Registers the built-in types, operators, "opBegin" and "opNext".
    Bindings();
    Bindings(const Bindings& other);
    Bindings& operator=(const Bindings&) = delete;
    ~Bindings() override;

    // The type takes over the member array; the caller gets the type's previous members.
    Type* RegisterValueType(u32 rttid, u32 namespaceKey, ArrayViewOfType<const char> name,
                            ArrayViewOfType<const u8> defaultValue, Array<Member>& members);
    // The caller stores the type's null object (SetNullObject) when it has one.
    Type* RegisterObjectType(const ObjectClass& objectClass, u32 namespaceKey, ArrayViewOfType<const char> name,
                             bool nonCircular, bool threadSafe, CreateFunction create,
                             ArrayViewOfType<const u8> defaultValue, Array<Member>& members);
    // Always added, in the global namespace.
    Intrinsic* RegisterIntrinsic(Opcode opcode, u64 operand, u16 sizeField, ArrayViewOfType<const char> name,
                                 const Argument& result, ArrayViewOfType<const Argument> arguments,
                                 ArrayViewOfType<const Argument> templateArguments = {});
    // The first registration of an overload (key and signature) wins.
    ExternalFunction* RegisterFunction(bool fast, NativeEntry function, u32 namespaceKey,
                                       ArrayViewOfType<const char> name, u8 subType, const Argument& result,
                                       ArrayViewOfType<const Argument> arguments,
                                       ArrayViewOfType<const Argument> templateArguments = {},
                                       ArrayViewOfType<const u8> userData = {});
    ExternalObject* RegisterExternalObject(Type& type, u32 namespaceKey, ArrayViewOfType<const char> name,
                                           Object& object, bool retain);
    // A view of the interned text of djb2(text), valid for the life of the registry and its
    // copies; the argument is left alone when the key is already interned.
    ArrayViewOfType<const char> AquireStaticString(Array<char>&& text);
    ArrayViewOfType<const char> AquireStaticString(ArrayViewOfType<const char> text);
    // The interned text of a key, or null; the view itself stays where it is as long as the text.
    const TextView* GetStaticString(u32 key) const;
    u32 GetStaticStringCount() const { return m_texts.count; }

    // Entries whose key k satisfies key <= k < key + count (the end saturates at 2^64 - 1).
    KeyRange<TypesByKey> GetTypes(u64 key, u64 count = 1) const;
    KeyRange<ExternalFunctions> GetExternalFunctions(u64 key, u64 count = 1) const;
    KeyRange<ExternalObjects> GetExternalObjects(u64 key, u64 count = 1) const;
    KeyRange<Intrinsics> GetIntrinsics(u64 key) const;
    // The first intrinsic under the key, in table order, with exactly this signature hash and
    // argument count, or null: found without reading a long list under one key (every struct's
    // "opEqual" comes before the built-in types' own).
    const Intrinsic* ExactIntrinsic(u64 key, u64 signatureHash, u32 argumentCount) const;
    Type* GetTypeByRTTID(u32 rttid) const;
    // The type under a key, or null.
    Type* SearchType(u64 key) const;

    // Recomputes every signature hash once, from the types' current run-time type indices.
    void Finalise();

    // The class record of a script-made object type, from the library's class registry.
    const ObjectClass& AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey, u32 namespaceKey,
                                        ArrayViewOfType<const char> name) const;

    // Null objects live under (type index of Object, the type's rttid).
    void SetNullObject(const Type& type, Object& object);
    Object* GetNullObject(const Type& type) const;

    const TypesByKey& GetTypeTable() const { return typesByKey; }
    const TypesByRttid& GetRttidTable() const { return typesByRttid; }
    const Intrinsics& GetIntrinsicTable() const { return intrinsics; }
    const ExternalFunctions& GetExternalFunctionTable() const { return externalFunctions; }
    const ExternalObjects& GetExternalObjectTable() const { return externalObjects; }
    bool IsFinalised() const { return finalised != 0; }

    Type* voidType = nullptr;
    Type* boolType = nullptr;
    Type* uint8Type = nullptr;
    Type* int32Type = nullptr;
    Type* float32Type = nullptr;
    Type* key32Type = nullptr;
    Type* objectType = nullptr;
    Type* stringType = nullptr;
    Type* int32IteratorType = nullptr;

protected:
    Type* PreRegisterType(u32 rttid, u32 namespaceKey, ArrayViewOfType<const char> name, u32 size,
                          Array<Member>& members, CreateFunction create, ArrayViewOfType<const u8> defaultValue);

private:
    enum Table : u8
    {
        kTypeTable,
        kIntrinsicTable,
        kFunctionTable,
        kStringTable,
        kTableCount,
    };
    static u64 SignatureKey(u64 key, u64 signatureHash, u32 argumentCount)
    {
        return (key * 0x100000001B3ull) ^ (signatureHash * 0x9E3779B97F4A7C15ull) ^ argumentCount;
    }
    // Fills exactIntrinsics from the table: the first record of each signature.
    void IndexIntrinsics();
    // True when the key is held under another name; reports it the first time per table.
    bool Collides(Table table, u64 key, ArrayViewOfType<const char> held, ArrayViewOfType<const char> name);

    // The interned texts: views written once into blocks that never move, found by key
    // through an open-addressed table. Hashed: a compile interns a text per function, and a
    // sorted table would move its tail on each; one block of many texts, where a text object
    // each cost three allocations.
    struct TextTable
    {
        struct Slot
        {
            u32 key;
            // 1 + the index in views; 0 is an empty slot.
            u32 entry;
        };
        // The slot of the key, or the empty one where it goes.
        u32 Find(u32 key) const;
        void Add(u32 key, const TextView* view);

        Array<Slot> slots;
        Array<const TextView*> views;
        u32 count = 0;
    };
    // Copies the text into the blocks, behind a view of it (the characters end in a zero).
    const TextView* InternText(u32 key, TextView text);

    TextTable m_texts;
    // The blocks the views lie in: those of the registry this one copies, shared, then its
    // own from m_ownBlocks on (copies on other threads write their own). Only the last is
    // written, up to m_blockUsed.
    Array<Reference<ObjectOf<Array<char>>>> m_textBlocks;
    u32 m_ownBlocks = 0;
    u32 m_blockUsed = 0;
    TypesByKey typesByKey;
    TypesByRttid typesByRttid;
    ExternalObjects externalObjects;
    Intrinsics intrinsics;
    ExternalFunctions externalFunctions;
    KeyFilter typeKeys;
    KeyFilter intrinsicKeys;
    // By signature key: the first intrinsic of that key, signature and count in table order
    // (two signatures whose keys collide keep one entry; a search checks what it finds).
    // Open addressing in one array, at most three quarters full: a compile of many structs
    // registers and searches tens of thousands.
    struct ExactIndex
    {
        struct Slot
        {
            u64 key = 0;
            // Null: an empty slot.
            const Intrinsic* record = nullptr;
        };
        const Intrinsic* Find(u64 key) const;
        // Adds the key or replaces its record.
        void Set(u64 key, const Intrinsic* record);
        void Clear();
        u32 SlotOf(u64 key) const;

        Array<Slot> slots;
        u32 count = 0;
    };
    ExactIndex exactIntrinsics;
    KeyFilter functionKeys;
    u8 finalised = 0;
    Sequence<u64> m_reportedCollisions[kTableCount];
};

// The descriptor of a by-value argument of a type.
inline Argument ByValue(Type* type) { return Argument{TypeReference(type), 0, 5381}; }
inline Argument ByReference(Type* type) { return Argument{TypeReference(type), 1, 5381}; }
} // namespace Strova::VM::Detail
