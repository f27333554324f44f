#pragma once
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/vm/bindings.h"
#include "strova/vm/error.h"
#include "strova/vm/log.h"
#include "strova/vm/opcode.h"

#include <cstring>

namespace Strova::VM
{
class Context;
class Executable;

namespace Detail
{
// A packed frame layout, read in place: u16 data size, u16 slot count, the default bytes,
// then per object slot a u16 offset into the frame and the u16 ordinal of its type.
struct FrameLayout
{
    const u8* bytes;

    u16 GetDataSize() const { return Read16(0); }
    u16 GetSlotCount() const { return Read16(2); }
    const u8* GetDefaults() const { return bytes + 4; }
    u16 GetSlotOffset(u32 i) const { return Read16(4u + GetDataSize() + 4u * i); }
    u16 GetSlotOrdinal(u32 i) const { return Read16(6u + GetDataSize() + 4u * i); }
    u32 GetByteSize() const { return 4u + GetDataSize() + 4u * GetSlotCount(); }

    u16 Read16(u32 at) const
    {
        u16 value;
        std::memcpy(&value, bytes + at, 2);
        return value;
    }
};

// What the compiler knows of a frame: its initial bytes and its object slots.
struct FrameLayoutTemplate
{
    struct Slot
    {
        u16 offset = 0;
        u16 ordinal = 0;
    };
    Array<u8> defaults;
    Array<Slot> slots;

    // Appends the packed form.
    void Pack(Array<u8>& out) const;
};

// The layout of a frame with no bytes and no slots.
extern const u8 kEmptyFrameLayout[4];

// Set by the compiler when the frame has no object slots.
inline constexpr u8 kFunctionOfValues = 4;
// Set by linking when no argument owns an object (a flag rather than a field of its own keeps
// the record in a smaller allocation class: a large file holds tens of thousands of them).
inline constexpr u8 kFunctionPlainArguments = 8;

// The owned objects that lie on the stack, pushed and not yet handed to a call, while an
// instruction that may abort runs (the earlier arguments of a call whose later argument
// calls): by instruction index, their offsets above the frame's data. An abort releases them.
class PendingObjects
{
public:
    void Add(u32 index, ArrayViewOfType<const u32> offsets);
    // The offsets at the instruction; empty when nothing is pending there.
    ArrayViewOfType<const u32> At(u32 index) const;
    // Records taken out of the code at `at`: their entries go, later indices move down.
    void Remove(u32 at, u32 count);
    void Clear() { m_words.SetSize(0); }
    bool Empty() const { return m_words.Empty(); }

private:
    // Per instruction in index order: its index, the count, then the offsets.
    Array<u32> m_words;
};

// Takes the PendingMark records out of the code into its table. A table that the marks do not
// describe consistently is left empty: an abort then releases nothing pending rather than
// something else.
void TakePendingMarks(Array<Instruction>& code, PendingObjects& table);

inline constexpr u32 kNoPackedLayout = 0xFFFFFFFFu;

// A compiled script function. Its layout points into the executable's layout block once
// linked; an empty body is a declaration that was never defined. Its pending objects, which
// few functions have, are the executable's (`ExecutableImpl::PendingOf`).
struct ScriptFunction : Function
{
    ScriptFunction() { kind = kScript; }

    const u8* layout = nullptr;
    u16 argumentSize = 0;
    // The bytes of its arguments: with kFunctionPlainArguments, a return drops them without
    // looking at each.
    u16 plainBytes = 0;
    // Until linking, where the compiler packed the frame layout in the block Link is given
    // (kNoPackedLayout: none there).
    u32 packedLayout = kNoPackedLayout;
    // The line its body begins on: its instructions lie on it or after, within 65,536 lines.
    u32 line = 0;
    // At most the bytes of call arguments the body can have waiting on the stack at once (the
    // sum over its calls): a call of it needs that much room beyond its frame.
    u32 waiting = 0;
    Array<Instruction> body;
    // The next older function under the same key.
    const ScriptFunction* sameKey = nullptr;
};

// The whole line of an instruction of the function's code (its low 16 bits, counted from the
// function's line); of the global code (null function), the 16 bits it holds.
inline u32 LineOf(const Instruction& instruction, const ScriptFunction* function)
{
    if (!function) return instruction.line;
    return function->line + static_cast<u16>(instruction.line - static_cast<u16>(function->line));
}

// The cases of a switch: entries of (value, target), the last one the default. Targets are
// label numbers until linking, then instruction addresses in `code`.
class SwitchTable : public Object
{
public:
    static const ObjectClass kObjectType;
    struct Entry
    {
        u32 value = 0;
        u64 target = 0;
    };

    SwitchTable();

    Array<Instruction>* code = nullptr;
    Array<Entry> entries;
};

// The fast entry of the built-in conversion from String to Key32: the linker folds a constant
// string passed straight to it into a 4-byte constant. The library records it when it
// registers the conversion.
void SetStringToKey32Entry(FastEntry entry);
FastEntry GetStringToKey32Entry();

// Takes out each push whose value the next instruction discards (a declaration's or a
// statement's value that nobody takes); the table of pending objects, when given, follows. The
// link runs it before Optimise, and the compiler as each body ends.
void DropDiscardedPushes(Array<Instruction>& code, PendingObjects* pending = nullptr);
// The linker's two passes over one instruction array. The table of pending objects, when
// given, follows the records Optimise takes out.
void Optimise(Array<Instruction>& code, const Bindings& bindings, PendingObjects* pending = nullptr);
// Resolves jump labels; throws the "link" error "function not defined" at a call of a
// function without a body (`function`: whose code it is, null for the global code).
void FinaliseCode(Array<Instruction>& code, const ScriptFunction* function = nullptr);
} // namespace Detail

// The product of one compile: global code, script functions, frame layouts, constant objects
// and the source file table. Immutable once linked; any number of contexts run it.
class Executable : public Object
{
public:
    static const ObjectClass kObjectType;
    using Functions = Sequence<u64, Detail::ScriptFunction>;
    // The functions under one key, newest first.
    class FunctionRange
    {
    public:
        class Iterator
        {
        public:
            explicit Iterator(const Detail::ScriptFunction* at) : m_at(at) {}
            const Detail::ScriptFunction& operator*() const { return *m_at; }
            const Detail::ScriptFunction* operator->() const { return m_at; }
            Iterator& operator++()
            {
                m_at = m_at->sameKey;
                return *this;
            }
            bool operator==(const Iterator& other) const { return m_at == other.m_at; }

        private:
            const Detail::ScriptFunction* m_at;
        };

        explicit FunctionRange(const Detail::ScriptFunction* newest) : m_newest(newest) {}
        Iterator begin() const { return Iterator(m_newest); }
        Iterator end() const { return Iterator(nullptr); }
        bool Empty() const { return !m_newest; }
        u32 GetSize() const
        {
            u32 n = 0;
            for (const Detail::ScriptFunction* at = m_newest; at; at = at->sameKey)
                ++n;
            return n;
        }

    private:
        const Detail::ScriptFunction* m_newest;
    };

    // A new, empty executable that retains the bindings.
    static Reference<Executable> Create(const Detail::Bindings& bindings);

    // The functions under name key × 2^32 + namespace key (the tuple is namespace, name).
    virtual FunctionRange GetScriptFunctions(const Tuple<u32, u32>& key) const = 0;
    virtual explicit operator bool() const = 0;
    virtual Reference<Context> CreateContext() = 0;

    const Detail::Bindings& GetBindings() const { return *m_bindings; }

    // Source paths; the file byte of an instruction indexes them.
    Array<Array<wchar_t>> files;

protected:
    explicit Executable(const Detail::Bindings& bindings);

    Reference<Detail::Bindings> m_bindings;
};

// The only executable. The compiler fills the public fields, then links.
class ExecutableImpl final : public Executable
{
public:
    struct FunctionLayout
    {
        Detail::ScriptFunction* function = nullptr;
        Detail::FrameLayoutTemplate layout;
    };
    // A function's layout packed already, at an offset in a block of packed layouts.
    struct PackedLayout
    {
        Detail::ScriptFunction* function = nullptr;
        u32 offset = 0;
    };

    explicit ExecutableImpl(const Detail::Bindings& bindings);
    ~ExecutableImpl() override;

    FunctionRange GetScriptFunctions(const Tuple<u32, u32>& key) const override;
    explicit operator bool() const override { return valid != 0; }
    Reference<Context> CreateContext() override;

    // A new function record under the key, before the ones already there (newest first).
    Detail::ScriptFunction& AddFunction(u32 namespaceKey, ArrayViewOfType<const char> name);
    // Kept (retained) for the executable's life.
    Object& AddConstant(Object& object);

    // Appends Quit, packs the layouts, resolves named objects, optimises and finalises every
    // array, resolves switch tables and sets the valid flag. Throws the "link" error.
    void Link(const Detail::FrameLayoutTemplate& globals, ArrayViewOfType<FunctionLayout> functionLayouts);
    // The same with the functions' layouts packed one after another in `packed` (the compiler
    // packs each as its body ends, so that no template of a large file waits for the link), found
    // through `layouts` or through each function's `packedLayout` (the compiler's way: a list
    // beside the functions took megabytes of a large file's peak).
    void Link(const Detail::FrameLayoutTemplate& globals, ArrayViewOfType<const u8> packed,
              ArrayViewOfType<const PackedLayout> layouts);
    // The same with `packed` in blocks, read one after another as one; each block is emptied
    // (its storage freed) once it is copied.
    void Link(const Detail::FrameLayoutTemplate& globals, ArrayViewOfType<Array<u8>> packed,
              ArrayViewOfType<const PackedLayout> layouts);
    // The passes of the link that read nothing but the function's own code, for a body just
    // completed: its pending marks go into its table and its discarded pushes go, so that a
    // large file's bodies wait for the link at about their final size. Once a function is
    // finished so, Link runs neither pass on any function again (a second run could pair
    // what the first left).
    void FinishCode(Detail::ScriptFunction& function);
    // What a failed compile leaves: the terminating Quit alone and nothing else.
    void Reset();

    Detail::FrameLayout GetGlobalsLayout() const { return Detail::FrameLayout{globalsLayout}; }
    // The pending objects of a function's code (of the global code for null); empty for a
    // function that has none or is not this executable's.
    const Detail::PendingObjects& PendingOf(const Detail::ScriptFunction* function) const;

    // Add functions with AddFunction only: the key filter and the index must see every key.
    // In the order of their keys once linked (a compile appends them).
    Functions functions;
    Array<u8> layoutBlock;
    const u8* globalsLayout;
    Array<Reference<Object>> constants;
    Array<Detail::Instruction> globalCode;
    // The global code's bound of waiting argument bytes, as `ScriptFunction::waiting`.
    u32 globalWaiting = 0;
    Detail::PendingObjects globalPending;
    u8 valid = 0;

private:
    void ResolveNamedObjects(Array<Detail::Instruction>& code) const;
    // The index slot of the key: the one that holds it, or the empty one where it would go.
    u32 SlotOf(u64 key) const;
    // Doubles the index, or makes it from the sorted functions.
    void GrowIndex();

    // The functions' own tables, by the function's address, for those that have one.
    Sequence<u64, Detail::PendingObjects> m_pending;
    Detail::KeyFilter m_functionKeys;
    // While a compile appends: the newest function of each key, open addressing over a power
    // of two, by its place among the appended functions (a tag of the key beside it, so that a
    // probe seldom reads a function of another key); dropped once the functions are sorted.
    // Eight bytes a slot: a large file's index is a megabyte of the compile's peak.
    struct IndexSlot
    {
        u32 tag = 0;
        // The function's index plus one; 0: an empty slot.
        u32 function = 0;
    };
    const Detail::ScriptFunction* NewestAt(u32 slot) const;
    Array<IndexSlot> m_newest;
    u32 m_keyCount = 0;
    // The functions before this index are in key order.
    u32 m_sorted = 0;
    // Set by FinishCode: the functions' tables wait in m_pending until the link.
    u8 m_finishedCode = 0;
};

// The first script function under the name whose result and parameter types are the script
// types bound to R and A..., or null. A native type that is not bound is logged and gives null.
template <class R, class... A>
const Detail::ScriptFunction* QueryFunction(const Executable& executable, u32 nameKey, u32 namespaceKey)
{
    const Detail::Bindings& bindings = executable.GetBindings();
    Detail::Argument result;
    Detail::Argument arguments[sizeof...(A) + 1];
    try
    {
        result = Detail::MakeArgument<R>(bindings);
        u32 i = 0;
        ((arguments[i++] = Detail::MakeArgument<A>(bindings)), ...);
    }
    catch (const Error& error)
    {
        Debug::Detail::Print(log, Debug::kLogMessage, error.message.GetView());
        return nullptr;
    }
    Tuple<u32, u32> key(namespaceKey, nameKey);
    for (const Detail::ScriptFunction& function : executable.GetScriptFunctions(key))
    {
        if (function.result.type != result.type || function.arguments.GetSize() != sizeof...(A)) continue;
        bool same = true;
        for (u32 i = 0; i < sizeof...(A); ++i)
            same = same && function.arguments[i].type == arguments[i].type;
        if (same) return &function;
    }
    return nullptr;
}
} // namespace Strova::VM
