/*
 * Collects a compiled script's functions, constants and global code and links them into the form
 * that contexts run. AddFunction appends records and indexes them by key until Link sorts the
 * table and drops the index. Link joins the frame layouts in one block and sends each body through
 * passes that resolve named objects, move pending marks to a side table, specialise opcodes and
 * turn labels into addresses. From then on the code holds raw pointers, so its arrays must not
 * move.
 */
#include "strova/vm/executable.h"

#include "strova/system/base/atomic.h"
#include "strova/vm/context_impl.h"
#include "strova/vm/string.h"

namespace Strova::VM
{
const ObjectClass Executable::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Executable>::value,
                                          "VM::Executable", Key("VM::Executable"));

namespace Detail
{
const ObjectClass SwitchTable::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<SwitchTable>::value,
                                           "VM::Detail::SwitchTable", Key("VM::Detail::SwitchTable"));

const u8 kEmptyFrameLayout[4] = {0, 0, 0, 0};

// With its key, a table item takes 168 bytes, malloc's 176-byte class; eight more bytes would
// take the next class for each of a large file's tens of thousands of functions.
static_assert(sizeof(ScriptFunction) <= 160, "a script function's record outgrew its allocation class");

SwitchTable::SwitchTable() { m_class = &kObjectType; }

// Appends two 16-bit counts, the default bytes and then 4 bytes for each slot, without padding. 12
// default bytes and 2 slots take 4 + 12 + 8 = 24 bytes. Both counts must fit 16 bits.
void FrameLayoutTemplate::Pack(Array<u8>& out) const
{
    const u16 dataSize = static_cast<u16>(defaults.GetSize());
    const u16 slotCount = static_cast<u16>(slots.GetSize());
    out.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&dataSize), 2));
    out.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&slotCount), 2));
    out.Push(defaults.GetView());
    for (const Slot& slot : slots)
    {
        out.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&slot.offset), 2));
        out.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&slot.ordinal), 2));
    }
}

static FastEntry g_stringToKey32 = nullptr;

namespace
{

bool Is(const Instruction& instruction, Opcode opcode) { return instruction.GetOpcode() == opcode; }

void Become(Instruction& instruction, Opcode opcode) { instruction.opcode = static_cast<u8>(opcode); }

// Takes records out of the code; the table of pending objects follows.
void RemoveRecords(Array<Instruction>& code, PendingObjects* pending, u32 at, u32 count)
{
    code.Remove(at, count);
    if (pending && !pending->Empty()) pending->Remove(at, count);
}

} // namespace

// The label and index pairs lie in the table itself: every function's link makes one, and a
// block per label was an allocation each.
using Markers = Sequence<u32, u32, StandardCompare, true>;

// The instruction after the first Marker of each label, by label.
static Markers MarkersOf(const Array<Instruction>& code)
{
    Markers markers;
    for (u32 i = 0; i < code.GetSize(); ++i)
        if (Is(code[i], Opcode::Marker))
        {
            const u32 label = static_cast<u32>(code[i].operand);
            // Storing i + 1 makes a jump land after the Marker; for a Marker that ends the code
            // this is one past the last record. A repeated label keeps its first place.
            if (markers.Search(label) < 0) markers.Insert(label, i + 1);
        }
    return markers;
}

// A label without a Marker cannot come from the compiler; it is sent past the end, where the
// run stops.
static u64 TargetOf(const Array<Instruction>& code, const Markers& markers, u32 label)
{
    const u32* found = markers.SearchValue(label);
    return reinterpret_cast<u64>(code.GetData() + (found ? *found : code.GetSize()));
}

// Every binding of the core names records the entry, and scripts are bound on any thread.
void SetStringToKey32Entry(FastEntry entry) { System::AtomicStore(g_stringToKey32, entry); }
FastEntry GetStringToKey32Entry() { return System::AtomicLoad(g_stringToKey32); }

// The table is one flat list of words: index, number of offsets, then the offsets. Add(7, {0, 8})
// appends 7, 2, 0, 8, and a reader steps on by 2 plus the count.
void PendingObjects::Add(u32 index, ArrayViewOfType<const u32> offsets)
{
    m_words.Push(index);
    m_words.Push(offsets.size);
    m_words.Push(offsets);
}

// The view points into m_words, so a later Add or Remove invalidates it. An index without a record
// gives an empty view, which means nothing is pending there.
ArrayViewOfType<const u32> PendingObjects::At(u32 index) const
{
    for (u32 i = 0; i + 1 < m_words.GetSize(); i += 2 + m_words[i + 1])
        if (m_words[i] == index) return m_words.GetView().Sub(i + 2, m_words[i + 1]);
    return {};
}

// Keeps the table in step when instructions leave the code. Remove(5, 2) keeps a record for index
// 4, drops those for 5 and 6, and renumbers 9 to 7. The write position never passes the read
// position, so the forward copy is sound in place.
void PendingObjects::Remove(u32 at, u32 count)
{
    u32 kept = 0;
    for (u32 i = 0; i + 1 < m_words.GetSize();)
    {
        const u32 index = m_words[i];
        const u32 length = 2 + m_words[i + 1];
        if (index < at || index >= at + count)
        {
            for (u32 k = 0; k < length; ++k)
                m_words[kept + k] = m_words[i + k];
            if (index >= at + count) m_words[kept] = index - count;
            kept += length;
        }
        i += length;
    }
    m_words.SetSize(kept);
}

// Replays the marks as a stack of waiting values and notes, for an instruction that may abort,
// where the owned ones lie. The marks are taken out, and table indices count the code without
// them. With 8 bytes owned, 4 not owned and 8 owned waiting, the offsets are 0 and 12, measured
// from the oldest value.
void TakePendingMarks(Array<Instruction>& code, PendingObjects& table)
{
    struct Value
    {
        u32 bytes;
        bool owned;
    };
    Array<Value> values;
    Array<u32> offsets;
    bool consistent = true;
    u32 out = 0;
    for (u32 i = 0; i < code.GetSize(); ++i)
    {
        const Instruction record = code[i];
        if (Is(record, Opcode::PendingMark))
        {
            // Size kPendingTaken removes as many values as operand says; another size adds one
            // value of that many bytes, owned when operand is not zero.
            if (record.size != kPendingTaken)
                values.Push(Value{record.size, record.operand != 0});
            else if (record.operand > values.GetSize())
                consistent = false;
            else
                values.SetSize(values.GetSize() - static_cast<u32>(record.operand));
            continue;
        }
        // Nothing waits across a jump: expressions hold no control flow.
        if (!values.Empty() &&
            (Is(record, Opcode::Marker) || (record.opcode >= static_cast<u8>(Opcode::Jump) &&
                                            record.opcode <= static_cast<u8>(Opcode::Switch32))))
            consistent = false;
        if (MayAbort(record.GetOpcode()) && !values.Empty())
        {
            offsets.SetSize(0);
            u32 at = 0;
            for (const Value& value : values)
            {
                if (value.owned) offsets.Push(at);
                at += value.bytes;
            }
            if (!offsets.Empty()) table.Add(out, offsets.GetView());
        }
        code[out++] = record;
    }
    code.SetSize(out);
    // One mismatch, or a value still waiting at the end, discards the whole table: offsets worked
    // out from a wrong stack could name bytes that hold no object.
    if (!consistent || !values.Empty()) table.Clear();
}

// Removes a push whose value the very next record discards. It runs before Optimise, which renames
// the push opcodes matched here, and after TakePendingMarks, because a mark between the two would
// hide the pair.
void DropDiscardedPushes(Array<Instruction>& code, PendingObjects* pending)
{
    const auto remove = [&](u32 at, u32 count) { RemoveRecords(code, pending, at, count); };
    // Backwards, and a pair's neighbours are not paired again once it goes.
    for (u32 i = code.GetSize(); i-- > 0;)
    {
        const Instruction& record = code[i];
        const bool value = Is(record, Opcode::DiscardVariable) && i > 0 &&
                           (Is(code[i - 1], Opcode::PushLocalByValue) || Is(code[i - 1], Opcode::PushGlobalByValue)) &&
                           code[i - 1].size == record.size;
        const bool object = Is(record, Opcode::DiscardObject) && i > 0 &&
                            (Is(code[i - 1], Opcode::PushLocalObject) || Is(code[i - 1], Opcode::PushGlobalObject));
        if (!value && !object) continue;
        remove(i - 1, 2);
        --i;
    }
}

// Specialises opcodes by size, type or neighbours. Going backwards, the records after i already
// have their new opcodes while those before i still have the general ones, and the patterns below
// depend on both. A fused run of local variable records changes only its first opcode; the others
// stay, so indices hold.
void Optimise(Array<Instruction>& code, const Bindings& bindings, PendingObjects* pending)
{
    const auto remove = [&](u32 at, u32 count) { RemoveRecords(code, pending, at, count); };
    for (u32 i = code.GetSize(); i-- > 0;)
    {
        Instruction& record = code[i];
        switch (record.GetOpcode())
        {
        case Opcode::PushConst:
            if (record.size == 1) Become(record, Opcode::optimisationPushConst8);
            if (record.size == 4) Become(record, Opcode::optimisationPushConst32);
            if (record.size == 8) Become(record, Opcode::optimisationPushConst64);
            break;
        case Opcode::PushExternalObject:
        {
            // Works out a constant string's key at link time: the push becomes a 32-bit constant
            // and the call after it goes. The operand must already be an object pointer, which is
            // why Link resolves names first.
            const FastEntry toKey = GetStringToKey32Entry();
            if (i + 1 >= code.GetSize() || !toKey) break;
            const Instruction& next = code[i + 1];
            if (!Is(next, Opcode::CallExternalFast) || next.operand != reinterpret_cast<u64>(toKey)) break;
            const Object* object = record.GetPointer<Object>();
            if (!object || !object->IsKindOf(String::kObjectType)) break;
            Become(record, Opcode::optimisationPushConst32);
            record.size = 0;
            record.operand = static_cast<u32>(static_cast<const String*>(object)->GetKey());
            remove(i + 1, 1);
            break;
        }
        case Opcode::PushGlobalByValue:
            if (record.size == 4) Become(record, Opcode::optimisationPushGlobalByValue32);
            break;
        case Opcode::AssignGlobal:
            if (record.size == 4) Become(record, Opcode::optimisationAssignGlobal32);
            break;
        case Opcode::PushLocalByValue:
            if (record.size != 4) break;
            // The rest of "x = a + b" and its kin is rewritten already (this pass runs
            // backwards); no jump lands inside a run, as no Marker stands there.
            Become(record, Opcode::optimisationPushLocalByValue32);
            // For "x = a + b" the records are push a, push b, add, assign x. The assign and push b
            // have their 32-bit opcodes by the time i reaches push a, which then becomes
            // optimisationSumLocalsInt32.
            if (i + 3 >= code.GetSize()) break;
            if (Is(code[i + 1], Opcode::optimisationPushLocalByValue32))
            {
                const Opcode third = code[i + 2].GetOpcode();
                const Opcode fourth = code[i + 3].GetOpcode();
                if (third == Opcode::intrinsicAddInt32Pair && fourth == Opcode::optimisationAssignLocal32)
                    Become(record, Opcode::optimisationSumLocalsInt32);
                else if (third == Opcode::intrinsicInt32LessThan && fourth == Opcode::JumpIfTrue32)
                    Become(record, Opcode::optimisationLessLocalsJumpIfTrue);
                else if (third == Opcode::intrinsicInt32LessThan && fourth == Opcode::JumpIfFalse32)
                    Become(record, Opcode::optimisationLessLocalsJumpIfFalse);
            }
            else if (Is(code[i + 1], Opcode::optimisationPushConst32) && Is(code[i + 2], Opcode::intrinsicAddFloat32Pair) &&
                     Is(code[i + 3], Opcode::optimisationAssignLocal32))
                Become(record, Opcode::optimisationSumConstFloat32);
            break;
        case Opcode::PushLocalByAdr:
            // "++i;" whose value nobody takes.
            if (i + 2 < code.GetSize() && Is(code[i + 1], Opcode::intrinsicPreIncInt32) &&
                Is(code[i + 2], Opcode::DiscardVariable) && code[i + 2].operand == 4)
                Become(record, Opcode::optimisationIncrementLocal32);
            break;
        case Opcode::AssignLocal:
            if (record.size == 4) Become(record, Opcode::optimisationAssignLocal32);
            break;
        case Opcode::PushGlobalObject:
            if (record.size) Become(record, Opcode::optimisationPushGlobalObjectST);
            break;
        case Opcode::AssignGlobalObject:
            if (record.size) Become(record, Opcode::optimisationAssignGlobalObjectST);
            break;
        case Opcode::PushLocalObject:
            if (record.size) Become(record, Opcode::optimisationPushLocalObjectST);
            break;
        case Opcode::AssignLocalObject:
            if (record.size) Become(record, Opcode::optimisationAssignLocalObjectST);
            break;
        case Opcode::CallFnObject:
        {
            // The object read from a local variable right before plain pushes of its
            // arguments: the variable holds it until the call is set up (those pushes neither
            // write nor abort), so the read takes no reference and the call releases none.
            if (pending && !pending->At(i).Empty()) break;
            // Counts back until the pushes account for operand, starting at 8 for the object
            // pointer. With operand 16 and two 4-byte arguments, bytes goes 8, 12, 16 and code[at
            // - 1] is the record that pushed the object. Another kind of push, or a total that
            // overshoots, leaves the call unchanged.
            u32 bytes = 8;
            u32 at = i;
            while (at > 0 && bytes < record.operand)
            {
                const Instruction& push = code[at - 1];
                if (!(Is(push, Opcode::PushLocalByValue) || Is(push, Opcode::PushGlobalByValue) ||
                      Is(push, Opcode::PushConst)) ||
                    push.size == 0)
                    break;
                bytes += push.size;
                --at;
            }
            if (at == 0 || bytes != record.operand || !Is(code[at - 1], Opcode::PushLocalObject)) break;
            Become(code[at - 1], Opcode::PushLocalByValue);
            code[at - 1].size = 8;
            Become(record, Opcode::optimisationCallFnObjectBorrowed);
            break;
        }
        case Opcode::CallFn:
            if (record.GetPointer<ScriptFunction>()->flags & kFunctionOfValues)
                Become(record, Opcode::optimisationCallFnOfValues);
            break;
        case Opcode::Return:
        {
            const Type* result = record.GetPointer<ScriptFunction>()->result.type.Get();
            if (!result || result == bindings.voidType)
                Become(record, Opcode::optimisationReturnVoid);
            else if (result == bindings.uint8Type)
                Become(record, Opcode::optimisationReturn8);
            else if (result == bindings.int32Type || result == bindings.float32Type)
                Become(record, Opcode::optimisationReturn32);
            else if (result->IsObjectType())
                Become(record, Opcode::optimisationReturnPointer);
            break;
        }
        case Opcode::intrinsicValueEqual:
            if (record.operand == 4) Become(record, Opcode::optimisationValueEqual32);
            if (record.operand == 8) Become(record, Opcode::optimisationValueEqual64);
            break;
        case Opcode::intrinsicValueInequal:
            if (record.operand == 4) Become(record, Opcode::optimisationValueInequal32);
            if (record.operand == 8) Become(record, Opcode::optimisationValueInequal64);
            break;
        case Opcode::intrinsicIntegralArrayNext:
            if (record.operand == 4) Become(record, Opcode::optimisationIntegral4ArrayNext);
            if (record.operand == 8) Become(record, Opcode::optimisationIntegral8ArrayNext);
            if (record.operand == 24) Become(record, Opcode::optimisationIntegral24ArrayNext);
            break;
        case Opcode::intrinsicObjectArrayNext:
            if (record.operand) Become(record, Opcode::optimisationObjectArrayNextST);
            break;
        default:
            break;
        }
    }
}

// Replaces labels with instruction addresses, so it is the last pass over a body and must see its
// labels just once: a second run would take the addresses for labels. Optimise goes first, as the
// foreach pattern contains a specialised opcode.
void FinaliseCode(Array<Instruction>& code, const ScriptFunction* function)
{
    const Markers markers = MarkersOf(code);
    for (Instruction& record : code)
    {
        switch (record.GetOpcode())
        {
        case Opcode::Jump:
        {
            record.operand = TargetOf(code, markers, static_cast<u32>(record.operand));
            // Back to the step of a foreach over a count: the step runs in the jump, which
            // carries the two frame offsets (when they fit its size field).
            const Instruction* step = record.GetPointer<const Instruction>();
            auto fits = [](s32 offset) { return offset >= -32768 && offset <= 32767; };
            // The first comparison also turns away a target past the end, which a missing label
            // gives, before anything is read through step.
            if (step <= &record && step + 4 <= code.GetData() + code.GetSize() &&
                Is(step[0], Opcode::optimisationPushLocalObjectST) && Is(step[1], Opcode::PushLocalByAdr) &&
                Is(step[2], Opcode::intrinsicInt32Next) && Is(step[3], Opcode::JumpIfFalse8) &&
                fits(step[0].GetOffset()) && fits(step[1].GetOffset()))
            {
                Become(record, Opcode::optimisationJumpInt32Step);
                // The first offset takes the low half and the second the high half: -8 and 24 give
                // 0x0018FFF8. The casts to u16 keep a negative offset's sign bits out of the other
                // half. The operand still holds the jump target.
                record.size = static_cast<u16>(step[0].GetOffset()) |
                              (static_cast<u32>(static_cast<u16>(step[1].GetOffset())) << 16);
            }
            break;
        }
        case Opcode::JumpIfFalse8:
        case Opcode::JumpIfTrue8:
        case Opcode::JumpIfFalse32:
        case Opcode::JumpIfTrue32:
            record.operand = TargetOf(code, markers, static_cast<u32>(record.operand));
            break;
        case Opcode::CallFn:
        case Opcode::optimisationCallFnOfValues:
        case Opcode::BindFnObject:
        {
            const Function* target = record.GetPointer<Function>();
            // A script function with an empty body has no code to call, so the throw ends Link
            // before it sets valid. The parentheses keep a function-like macro named FAIL from
            // taking the call.
            if (target->kind == Function::kScript && static_cast<const ScriptFunction*>(target)->body.Empty())
                (VM::FAIL)(Source{LineOf(record, function), record.file}, Array<char>(kErrorStageLink),
                           Array<char>("function not defined"));
            break;
        }
        case Opcode::ReturnExternalMember:
        {
            const ExternalFunction* native = record.GetPointer<ExternalFunction>();
            if (native->result.type && record.GetByte1() == native->result.type->stackSize)
                Become(record, Opcode::Data);
            break;
        }
        default:
            break;
        }
    }
}
} // namespace Detail

Executable::Executable(const Detail::Bindings& bindings) : m_bindings(const_cast<Detail::Bindings*>(&bindings))
{
    m_class = &kObjectType;
}

Reference<Executable> Executable::Create(const Detail::Bindings& bindings)
{
    return Reference<Executable>(new (*Strova::Detail::kStandardAllocator) ExecutableImpl(bindings));
}

ExecutableImpl::ExecutableImpl(const Detail::Bindings& bindings) : Executable(bindings)
{
    layoutBlock.SetSize(4);
    globalsLayout = layoutBlock.GetData();
    globalCode.DoAllocate<false>(128);
}

ExecutableImpl::~ExecutableImpl()
{
    // Constant objects go last first (the array's own order of destruction).
    constants.Clear();
}

// A key that the filter rules out ends the search at once. While the index exists, the table may
// have an unsorted tail, so the binary search serves only after Link has dropped the index. The
// range starts at the newest function of the key; the older ones are linked through sameKey.
Executable::FunctionRange ExecutableImpl::GetScriptFunctions(const Tuple<u32, u32>& key) const
{
    const u64 full = MakeKey(key.Get<0>(), key.Get<1>());
    if (!m_functionKeys.MayHold(full)) return FunctionRange(nullptr);
    if (!m_newest.Empty()) return FunctionRange(NewestAt(SlotOf(full)));
    const u32 first = functions.LowerBound(full);
    const bool found = first < functions.GetSize() && functions.GetKey(first) == full;
    return FunctionRange(found ? &functions.GetValue(first) : nullptr);
}

namespace
{
// Takes the upper half because the low bits of a product depend only on the low bits of the key:
// keys that differ only higher up would start at the same slot.
u32 TagOf(u64 key) { return static_cast<u32>((key * 0x9E3779B97F4A7C15ull) >> 32); }
} // namespace

// A slot stores the function's position plus one, so 0 marks a free slot and gives null.
const Detail::ScriptFunction* ExecutableImpl::NewestAt(u32 slot) const
{
    const u32 function = m_newest[slot].function;
    return function ? &functions.GetValue(function - 1) : nullptr;
}

// Probes onwards from the tag's low bits and returns the key's slot, or the free slot where it
// belongs. The mask needs a size that is a power of two and not zero, and the loop ends on a miss
// only because AddFunction keeps a quarter of the slots free.
u32 ExecutableImpl::SlotOf(u64 key) const
{
    const u32 mask = m_newest.GetSize() - 1;
    const u32 tag = TagOf(key);
    u32 i = tag & mask;
    // The tag spares reading the functions of other keys, nearly always.
    while (m_newest[i].function &&
           (m_newest[i].tag != tag || functions.GetKey(m_newest[i].function - 1) != key))
        i = (i + 1) & mask;
    return i;
}

// Rebuilds the index with at least two slots for each key. The newest functions are gathered
// first, from the old index or, after Link, from the sorted table, where the first of a run of
// equal keys counts as the newest. With 48 keys in 64 slots, AddFunction finds 49 * 4 = 196 above
// 192 and calls this, and the size becomes 128.
void ExecutableImpl::GrowIndex()
{
    Array<u32> heads;
    if (!m_newest.Empty())
    {
        for (const IndexSlot& slot : m_newest)
            if (slot.function) heads.Push(slot.function - 1);
    }
    else
    {
        for (u32 i = 0; i < functions.GetSize(); ++i)
            if (i == 0 || functions.GetKey(i) != functions.GetKey(i - 1)) heads.Push(i);
    }
    u32 size = 64;
    while (size < heads.GetSize() * 2)
        size *= 2;
    m_newest.SetSize(0);
    m_newest.SetSize(size);
    for (IndexSlot& slot : m_newest)
        slot = IndexSlot{};
    for (const u32 head : heads)
    {
        const u64 key = functions.GetKey(head);
        m_newest[SlotOf(key)] = IndexSlot{TagOf(key), head + 1};
    }
    m_keyCount = heads.GetSize();
}

const Detail::PendingObjects& ExecutableImpl::PendingOf(const Detail::ScriptFunction* function) const
{
    static const Detail::PendingObjects kNone;
    if (!function) return globalPending;
    const Detail::PendingObjects* found = m_pending.SearchValue(reinterpret_cast<u64>(function));
    return found ? *found : kNone;
}

Reference<Context> ExecutableImpl::CreateContext()
{
    return Reference<Context>(new (*Strova::Detail::kStandardAllocator) ContextImpl(*this));
}

Detail::ScriptFunction& ExecutableImpl::AddFunction(u32 namespaceKey, ArrayViewOfType<const char> name)
{
    const u64 key = MakeKey(namespaceKey, name);
    if (m_newest.Empty() || (m_keyCount + 1) * 4 > m_newest.GetSize() * 3) GrowIndex();
    const u32 slot = SlotOf(key);
    const Detail::ScriptFunction* older = NewestAt(slot);
    Detail::ScriptFunction& function = functions.Append(key);
    m_functionKeys.Add(key, functions);
    function.key = key;
    function.name = name;
    if (!older) ++m_keyCount;
    // The slot will name the new function and sameKey leads to the earlier ones, so overloads are
    // read newest first. Such pointers, like the operands of calls, rely on a record keeping its
    // address while the table grows and is sorted.
    function.sameKey = older;
    m_newest[slot] = IndexSlot{TagOf(key), functions.GetSize()};
    return function;
}

Object& ExecutableImpl::AddConstant(Object& object)
{
    constants.Push(Reference<Object>(&object));
    return object;
}

void ExecutableImpl::ResolveNamedObjects(Array<Detail::Instruction>& code) const
{
    for (Detail::Instruction& record : code)
    {
        if (record.GetOpcode() != Detail::Opcode::PushExternalObject) continue;
        Detail::KeyRange<Detail::Bindings::ExternalObjects> found = m_bindings->GetExternalObjects(record.operand);
        if (!found.Empty()) record.operand = reinterpret_cast<u64>(found[0].object);
    }
}

void ExecutableImpl::Link(const Detail::FrameLayoutTemplate& globals, ArrayViewOfType<FunctionLayout> functionLayouts)
{
    Array<u8> packed;
    Array<PackedLayout> layouts;
    for (const FunctionLayout& entry : functionLayouts)
    {
        layouts.Push(PackedLayout{entry.function, packed.GetSize()});
        entry.layout.Pack(packed);
    }
    Link(globals, ArrayViewOfType<Array<u8>>(&packed, 1), layouts.GetView());
}

void ExecutableImpl::Link(const Detail::FrameLayoutTemplate& globals, ArrayViewOfType<const u8> packedLayouts,
                          ArrayViewOfType<const PackedLayout> layouts)
{
    Array<u8> block(packedLayouts);
    Link(globals, ArrayViewOfType<Array<u8>>(&block, 1), layouts);
}

// Layout offsets count through the blocks as if they lay end to end. With 20 bytes of globals and
// blocks of 100 and 60 bytes, offset 130 becomes 150 in layoutBlock, byte 30 of the second block.
// The blocks are left empty.
void ExecutableImpl::Link(const Detail::FrameLayoutTemplate& globals, ArrayViewOfType<Array<u8>> packedBlocks,
                          ArrayViewOfType<const PackedLayout> layouts)
{
    u32 packedBytes = 0;
    for (const Array<u8>& block : packedBlocks)
        packedBytes += block.GetSize();
    globalCode.Push(Detail::MakeInstruction(Detail::Opcode::Quit, 0, 0, 0xFFFF, 0));
    // Sorted once here, where each insertion in order would have moved the table's tail.
    functions.SortAppended(m_sorted);
    m_sorted = functions.GetSize();
    // The index stores positions, which sorting changes, so it is dropped here; the next
    // AddFunction builds it again.
    m_newest = Array<IndexSlot>();
    m_keyCount = 0;

    // Packed at the final size first, so that the layout references stay valid.
    Array<u8> packed;
    globals.Pack(packed);
    const u32 base = packed.GetSize();
    // Exactly: the functions' layouts of a large file are megabytes, and this runs at the
    // compile's peak.
    packed.DoAllocate<false>(base + packedBytes);
    // Each block goes once copied, so that the layouts are not held twice.
    for (Array<u8>& block : packedBlocks)
    {
        packed.Push(block.GetView());
        block = Array<u8>();
    }
    layoutBlock.Swap(packed);
    globalsLayout = layoutBlock.GetData();
    for (const PackedLayout& entry : layouts)
        entry.function->layout = layoutBlock.GetData() + base + entry.offset;
    for (auto& item : functions)
    {
        Detail::ScriptFunction& function = item.value;
        // A function may carry its own offset instead of being listed in layouts. kNoPackedLayout
        // has to be at least packedBytes for this test to pass over it, and the offset is cleared
        // once used because it has meaning only for these blocks.
        if (function.packedLayout < packedBytes) function.layout = layoutBlock.GetData() + base + function.packedLayout;
        function.packedLayout = Detail::kNoPackedLayout;
    }

    ResolveNamedObjects(globalCode);
    Detail::TakePendingMarks(globalCode, globalPending);
    Detail::DropDiscardedPushes(globalCode, &globalPending);
    Detail::Optimise(globalCode, *m_bindings, &globalPending);
    Detail::FinaliseCode(globalCode);
    for (auto& item : functions)
    {
        Detail::ScriptFunction& function = item.value;
        if (!function.layout) function.layout = Detail::kEmptyFrameLayout;
        ResolveNamedObjects(function.body);
        const u64 address = reinterpret_cast<u64>(&function);
        Detail::PendingObjects pending;
        // A finished body has no marks left: its table waits here.
        Detail::TakePendingMarks(function.body, pending);
        // Once FinishCode has run for some body, dropping is taken as done. The table it kept is
        // moved out here, adjusted by Optimise as records go, and stored again under the same
        // address.
        if (!m_finishedCode)
            Detail::DropDiscardedPushes(function.body, &pending);
        else if (const s32 kept = m_pending.Search(address); kept >= 0)
        {
            pending = std::move(m_pending.GetValue(static_cast<u32>(kept)));
            m_pending.Remove(static_cast<u32>(kept));
        }
        Detail::Optimise(function.body, *m_bindings, &pending);
        if (!pending.Empty()) m_pending.Insert(address, std::move(pending));
        // What the optimiser took out leaves no room behind (jumps point into the array from
        // here on, so this is the last move).
        if (function.body.GetCapacity() > function.body.GetSize()) function.body.DoAllocate<false>(function.body.GetSize());
        Detail::FinaliseCode(function.body, &function);
        // Arguments are plain when no object is passed other than by reference and the total fits
        // the 16 bits of plainBytes. An Int32 and a Float32 give 8; adding an object argument
        // gives 0 and clears the flag, so that an earlier setting does not survive.
        u32 bytes = 0;
        bool plain = true;
        for (const Detail::Argument& argument : function.arguments)
        {
            if (argument.type->IsObjectType() && !argument.byReference) plain = false;
            bytes += argument.type->stackSize;
        }
        if (bytes > 0xFFFF) plain = false;
        if (plain)
            function.flags |= Detail::kFunctionPlainArguments;
        else
            function.flags &= static_cast<u8>(~Detail::kFunctionPlainArguments);
        function.plainBytes = static_cast<u16>(plain ? bytes : 0);
    }

    // Switch entries hold labels until now. They wait for the loop above because shrinking a body
    // reallocates it, and an address taken earlier would point into the old storage. The Markers
    // are still in the finished code, so the labels can be found.
    for (const Reference<Object>& constant : constants)
    {
        if (!constant->IsKindOf(Detail::SwitchTable::kObjectType)) continue;
        Detail::SwitchTable& table = static_cast<Detail::SwitchTable&>(*constant.Get());
        const Detail::Markers markers = Detail::MarkersOf(*table.code);
        for (Detail::SwitchTable::Entry& entry : table.entries)
            entry.target = Detail::TargetOf(*table.code, markers, static_cast<u32>(entry.target));
    }
    valid = 1;
}

// Runs the first passes on one body ahead of Link, which shortens it early. The flag makes Link
// skip the drop pass for the whole executable, so a body that did not come through here keeps its
// discarded pushes.
void ExecutableImpl::FinishCode(Detail::ScriptFunction& function)
{
    m_finishedCode = 1;
    Detail::PendingObjects pending;
    Detail::TakePendingMarks(function.body, pending);
    Detail::DropDiscardedPushes(function.body, &pending);
    if (!pending.Empty()) m_pending.Insert(reinterpret_cast<u64>(&function), std::move(pending));
}

// The pending tables go along with the functions: they are keyed by address, and a new function
// could get the address of an old one. globalsLayout is taken again after the resize, as the
// storage may have moved, and the global code is left with a lone Quit.
void ExecutableImpl::Reset()
{
    valid = 0;
    m_finishedCode = 0;
    functions.Clear();
    m_pending.Clear();
    m_sorted = 0;
    m_newest = Array<IndexSlot>();
    m_keyCount = 0;
    constants.Clear();
    layoutBlock.SetSize(0);
    layoutBlock.SetSize(4);
    globalsLayout = layoutBlock.GetData();
    globalCode.Clear();
    globalPending.Clear();
    globalCode.Push(Detail::MakeInstruction(Detail::Opcode::Quit, 0, 0, 0xFFFF, 0));
}
} // namespace Strova::VM
