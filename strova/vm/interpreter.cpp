/*
 * Runs script instructions with a loop that jumps from handler to handler over one byte stack, and
 * holds the routines that start, end and abort calls. Execute keeps the stack top and the frame
 * base in local variables, writes them back before handing the stack to other code and reads them
 * again afterwards. Run starts the global code and DoCall one function for a native caller; both
 * count their nesting, and the outermost clears the abort mark. Abort releases what the frames
 * hold, cuts the stack to the globals and sets the mark that handlers test after calling out.
 */
#include "strova/core/convert.h"
#include "strova/system/base/atomic.h"
#include "strova/vm/unaligned.h"
#include "strova/vm/context_impl.h"
#include "strova/vm/function_object.h"
#include "strova/vm/library/array_iterators.h"
#include "strova/vm/plain_count.h"
#include "strova/vm/string.h"

#include <bit>
#include <cstring>

// The dispatch loop and the call protocol. Handlers check nothing: every object slot holds an
// object of its type or that type's null object. Limits are checked once per call.

namespace Strova::VM
{
using Detail::Load;
using Detail::Store;
using Detail::RetainPlainOrShared;
using Detail::ReleasePlainOrShared;
using Detail::Instruction;
using Detail::Opcode;

namespace
{
// One value per thread. RunningScope sets it for the length of an Execute and puts the former one
// back, so nested runs of different contexts unwind correctly.
thread_local Context* t_running = nullptr;

// Stack: an address, above it a value v; the addressed value becomes op(value, v).
template <class T, class Op> inline void AssignThrough(u8*& sp, Op op)
{
    // Twelve bytes are an 8-byte address and a 4-byte value, so T has to be four bytes wide.
    // Nothing is left on the stack.
    sp -= 12;
    u8* address = Load<u8*>(sp);
    Store(address, op(Load<T>(address), Load<T>(sp + 8)));
}

// Stack: a, above it b; both become op(a, b).
template <class T, class Op> inline void Pair(u8*& sp, Op op)
{
    // T has to be four bytes wide. The result replaces a, so the stack ends one value shorter.
    sp -= 4;
    Store(sp - 4, op(Load<T>(sp - 4), Load<T>(sp)));
}

// A foreach step over a count, the iterator's slot and the variable's at their frame offsets: 1
// with the next value in the variable, or 0 with nothing changed.
inline u8 Int32Step(u8* frame, s32 iteratorOffset, s32 variableOffset)
{
    // The iterator is borrowed from its frame slot, which keeps the reference, so no count changes
    // here. The value passes through a local of its own because frame offsets need not be aligned
    // for it.
    Detail::Int32Iterator* iterator = Load<Detail::Int32Iterator*>(frame + iteratorOffset);
    u8* variable = frame + variableOffset;
    s32 value = Load<s32>(variable);
    const u8 more = iterator->Next(value);
    Store(variable, value);
    return more;
}

// Both objects must be strings, as the casts are unchecked. Equal pointers settle the question
// without reading either text.
bool SameString(const Object* a, const Object* b)
{
    if (a == b) return true;
    const String& x = static_cast<const String&>(*a);
    const String& y = static_cast<const String&>(*b);
    // Keys first; texts only when they match, so that colliding texts stay apart.
    return x.GetKey() == y.GetKey() && x.GetText() == y.GetText().GetView();
}
} // namespace

// Starts a frame above the arguments, which the caller has already pushed. A frame consists of a
// 24-byte record and the function's data bytes. With 100 bytes in use and 16 of data, the record
// is at 100, the frame at 124 and the new size is 140.
bool ContextImpl::PushFrame(const Detail::ScriptFunction& function, const Instruction* caller, u32 extra, bool fill)
{
    const Detail::FrameLayout layout{function.layout};
    const u32 dataSize = layout.GetDataSize();
    const u32 top = m_stack.GetSize();
    // The one test of a call: room for the record, the frame and the reserve, and a free frame.
    if ((u64(top) + 24u + dataSize + RoomFor(function.waiting) > kStackSize) | (m_frameCount >= kFrameCount))
    {
        // The arguments of this call are owned by a frame that never began.
        ReleaseArguments(function, m_stack.GetData() + top);
        // Abort walks the counted frames, and this one has not been counted, so the arguments had
        // to be released separately.
        Abort("stack overflow");
        return false;
    }
    u8* record = m_stack.GetData() + top;
    // The record holds the calling instruction at 0, the extra bytes to drop at 8, the former
    // defer mark at 12 and the layout at 16. The return code and Abort find them again from the
    // frame address, the layout at minus 8 and the caller at minus 24. The short call paths in
    // Execute write the same record by hand, so a change here must be made there too.
    Store(record, caller);
    Store(record + 8, extra);
    Store(record + 12, m_deferMark);
    // Objects deferred from now on belong to this call, and its return releases down to this mark.
    m_deferMark = m_deferred.GetSize();
    Store(record + 16, function.layout);
    u8* frame = record + 24;
    if (dataSize) std::memcpy(frame, layout.GetDefaults(), dataSize);
    m_stack.SetSizeForOverwrite(top + 24u + dataSize);
    m_frameFunctions.GetData()[m_frameCount] = &function;
    m_frameStack.GetData()[m_frameCount++] = frame;
    m_frame = frame;
    // The frame is counted before its slots are filled. If filling fails, Abort therefore finds
    // the frame and releases its slots and arguments like those of other frames.
    if (fill && layout.GetSlotCount() && !FillSlots(frame, layout))
    {
        Abort(NonNullableText().GetView());
        return false;
    }
    return true;
}

// Leaves the globals as the sole frame. Object slots in the dropped frames are not released here,
// so callers must have dealt with them.
void ContextImpl::CutToGlobals()
{
    ReleaseDeferred(0);
    m_deferMark = 0;
    m_frameCount = 1;
    m_frame = m_globals;
    // The layout pointer lies in the 8 bytes before the globals, which is also why 8 is added to
    // the data size for the new stack size.
    const Detail::FrameLayout layout{Load<const u8*>(m_globals - 8)};
    m_stack.SetSizeForOverwrite(8u + layout.GetDataSize());
    m_returnBuffer.SetSizeForOverwrite(0);
}

// A native that aborted still hands on its result, above the stack the abort cut back to the
// globals; an object result is owned, and nothing after the abort would let go of it.
void ContextImpl::DropAbortedResult(const Detail::Type* result)
{
    // With 32 bytes of global data the globals end at 40. A stack of 48 then holds one object
    // pointer at 40, which is released before the stack is cut back to 40. Value results are just
    // cut away.
    const u32 globalsEnd = 8u + Detail::FrameLayout{Load<const u8*>(m_globals - 8)}.GetDataSize();
    const u32 size = m_stack.GetSize();
    if (result && result->IsObjectType() && size >= globalsEnd + 8u)
        if (Object* object = Load<Object*>(m_stack.GetData() + size - 8)) object->ReleaseAtomic();
    if (size > globalsEnd) m_stack.SetSizeForOverwrite(globalsEnd);
}

// Takes the address just past the last argument and returns that of the first one. Arguments
// passed by reference and plain values take up room but own nothing. For an Int32 followed by an
// object ending at 312, the object is released at 304 and the result is 300.
u8* ContextImpl::ReleaseArguments(const Detail::ScriptFunction& function, u8* end)
{
    for (u32 i = function.arguments.GetSize(); i-- > 0;)
    {
        const Detail::Argument& argument = function.arguments[i];
        if (argument.type->IsObjectType() && !argument.byReference)
        {
            end -= 8;
            Load<Object*>(end)->ReleaseAtomic();
        }
        else
        {
            end -= argument.type->stackSize;
        }
    }
    return end;
}

// Releases the temporaries a frame had pushed when it stopped at the given instruction. The table
// lists, for each instruction, the offsets of object slots counted from the end of the frame's
// data, or from the start of the run for global code.
void ContextImpl::ReleasePending(u32 index, const Instruction* at, const u8* end)
{
    if (!at) return;
    const ExecutableImpl& executable = GetExecutableImpl();
    const Detail::ScriptFunction* function = index ? m_frameFunctions.GetData()[index] : nullptr;
    const Array<Instruction>& code = function ? function->body : executable.globalCode;
    const Detail::PendingObjects& table = executable.PendingOf(function);
    // An instruction outside this code would give a meaningless table index.
    if (table.Empty() || at < code.GetData() || at >= code.GetData() + code.GetSize()) return;
    u8* frame = m_frameStack.GetData()[index];
    u8* base = function ? frame + Detail::FrameLayout{Load<const u8*>(frame - 8)}.GetDataSize() : m_runBase;
    if (!base) return;
    for (u32 offset : table.At(static_cast<u32>(at - code.GetData())))
    {
        u8* slot = base + offset;
        // A slot beyond the given end was not on the stack, or had already been taken off by the
        // instruction. With base 200 and offset 8, the slot needs an end of at least 216.
        if (slot + 8 > end) continue;
        if (Object* object = Load<Object*>(slot))
        {
            // Cleared first, so that code started by the release cannot find the same reference
            // again.
            Store<Object*>(slot, nullptr);
            object->ReleaseAtomic();
        }
    }
}

// Ends the run with an error. The order matters: temporaries go while the frames still tell where
// they lie, then slots and arguments, then the globals are refilled and the stack is cut. The
// error object is stored after the cut. Callers must not go on using stack addresses they took
// earlier.
void ContextImpl::Abort(ArrayViewOfType<const char> text)
{
    // The top frame's function, while its frame stands, to tell the instruction's whole line.
    const Detail::ScriptFunction* current = nullptr;
    if (m_instruction && m_frameCount > 1)
    {
        const Detail::ScriptFunction* top = m_frameFunctions.GetData()[m_frameCount - 1];
        if (top && m_instruction >= top->body.GetData() && m_instruction < top->body.GetData() + top->body.GetSize())
            current = top;
    }
    // What each frame's code had pushed and not yet handed on (a call's earlier arguments): a
    // frame below the top stopped at the call that its upper neighbour's record names, the top
    // one at the current instruction. A second abort of the run finds the frames cut already.
    if (!m_aborted)
    {
        const u32 top = m_frameCount - 1;
        for (u32 i = 0; i <= top; ++i)
        {
            if (i == top)
            {
                // With m_nativeTop equal to the frame count, the current instruction is not used
                // as the top frame's position, and no temporaries are released for that frame.
                const Instruction* at = m_nativeTop == m_frameCount ? nullptr : m_instruction;
                ReleasePending(i, at, m_stack.GetData() + m_stack.GetSize());
                break;
            }
            // The record of the next frame begins 24 bytes before its data. That address also
            // bounds the temporaries of the frame below.
            u8* const above = m_frameStack.GetData()[i + 1] - 24;
            const Instruction* at = Load<const Instruction*>(above);
            // Above a frame that native code called in from, the call record names the sentinel.
            const NativeCall& call = m_nativeCalls.GetData()[i + 1];
            ReleasePending(i, at == call.sentinel ? call.below : at, above);
        }
    }
    // Every frame lets go of what a return would: its slots and its arguments.
    for (u32 i = m_frameCount; i-- > 1;)
    {
        // Frames go from newest to oldest, stopping before index 0, since the globals have no
        // arguments or call record. The arguments end where the record begins, at minus 24.
        u8* frame = m_frameStack.GetData()[i];
        ReleaseSlots(frame);
        ReleaseArguments(*m_frameFunctions.GetData()[i], frame - 24);
    }
    ReleaseSlots(m_globals);
    // The globals stay usable (a later Run, the teardown) and each object is released once.
    FillSlots(m_globals, Detail::FrameLayout{Load<const u8*>(m_globals - 8)});
    CutToGlobals();

    Source where;
    if (m_instruction)
    {
        where.line = Detail::LineOf(*m_instruction, current);
        where.file = m_instruction->file;
    }
    Reference<Object> error(new (*Strova::Detail::kStandardAllocator)
                                Error(where, Array<char>(kErrorStageRuntime), Array<char>(text)));
    // The error goes into its place after the globals were released and refilled, so it is not
    // swept away with them.
    OnStoreObject(ErrorAddress(), std::move(error));
    m_success = 0;
    // This mark makes each active Execute leave as control comes back to it, and keeps a second
    // abort from looking for temporaries.
    m_aborted = 1;

    Array<char> name;
    const Array<Array<wchar_t>>& files = m_executable->files;
    if (!files.Empty())
    {
        ArrayViewOfType<const wchar_t> path = files[0].GetView();
        // Searches back for the last slash and keeps what follows. For "a/b/main" the scan starts
        // at 8 and stops at 4, leaving "main"; a path without a slash is kept whole.
        u32 start = path.size;
        while (start > 0 && path[start - 1] != L'/')
            --start;
        name = ToCString(path.Sub(start, path.size - start));
    }
    name.Push(ArrayViewOfType<const char>(" aborted"));
    Debug::Detail::Print(log, Debug::kLogError, name.GetView());
}

void ContextImpl::Run()
{
    // A blocked context executes nothing. Abort records the text as the error, and the mark is
    // cleared at once because no run is left to see it.
    if (!m_blockedText.Empty())
    {
        Abort(m_blockedText.GetView());
        m_aborted = 0;
        return;
    }
    const Array<Instruction>& code = GetExecutableImpl().globalCode;
    u8* const outerBase = m_runBase;
    // Global temporaries are counted from here. A nested run gets null instead, and ReleasePending
    // then leaves the global code's temporaries alone.
    m_runBase = m_depth == 0 ? m_stack.GetData() + m_stack.GetSize() : nullptr;
    if (m_depth++ == 0) m_aborted = 0;
    if (!code.Empty()) Execute(code.GetData(), code.GetData() + code.GetSize());
    m_runBase = outerBase;
    // A nested run leaves the abort mark standing, so the Execute that called out also stops. At
    // depth 0 nobody is left to tell: the stack is cut once more, deferred objects go and the mark
    // is cleared.
    if (--m_depth == 0)
    {
        if (m_aborted) CutToGlobals();
        ReleaseDeferred(0);
        m_aborted = 0;
    }
}

// Calls one script function whose arguments already lie on the stack and runs it to its return.
// True means that the run did not abort and that m_success is set; the result is then on top of
// the stack.
bool ContextImpl::DoCall(const Detail::ScriptFunction& function)
{
    if (!m_blockedText.Empty())
    {
        FromNative(
            [&]
            {
                Abort(m_blockedText.GetView());
                return false;
            });
        if (m_depth == 0) m_aborted = 0;
        return false;
    }
    if (function.body.Empty()) return false;
    // Execute overwrites m_instruction. The outer code gets it back at the end, so a later error
    // there still names its own line.
    const Instruction* remembered = m_instruction;
    const u32 resultSize = function.result.type ? function.result.type->stackSize : 0u;
    // Stands in for the calling instruction. Shifting the size by 8 puts it in Byte1 with Byte0
    // zero, so an 8-byte result is copied whole. A return continues at the record after its
    // caller, which is the stop address passed to Execute, so the loop ends there.
    const Instruction sentinel = Detail::MakeInstruction(Opcode::Quit, resultSize << 8);
    // Where the frame below stands while this call runs: at the current instruction when a
    // native that it called calls in, unknown otherwise.
    if (m_frameCount < kFrameCount)
        m_nativeCalls.GetData()[m_frameCount] =
            NativeCall{&sentinel, m_depth > 0 && m_nativeTop != m_frameCount ? remembered : nullptr};
    if (m_depth++ == 0) m_aborted = 0;
    if (FromNative([&] { return PushFrame(function, &sentinel, 0, true); }))
        Execute(function.body.GetData(), &sentinel + 1);
    // Read before the mark is reset, as the return value depends on it.
    const bool aborted = m_aborted != 0;
    if (--m_depth == 0)
    {
        if (aborted) CutToGlobals();
        m_aborted = 0;
    }
    m_instruction = remembered;
    return !aborted && m_success != 0;
}

Context* Detail::RunningContext() { return t_running; }

Detail::RunningScope::RunningScope(ContextImpl& context) : m_outer(t_running) { t_running = &context; }
Detail::RunningScope::~RunningScope() { t_running = m_outer; }

// Executes from pc until a transfer reaches stop, an abort occurs or the stop flag is seen. On a
// normal end the stack size is written back; on an abort the size set by Abort is left as it is.
void ContextImpl::Execute(const Instruction* pc, const Instruction* stop)
{
    const Detail::RunningScope running(*this);
    // These addresses are read once, so the stack, the globals and the return buffer must not be
    // reallocated during the run. sp and F are working copies of the context's own stack size and
    // frame.
    u8* const base = m_stack.GetData();
    u8* sp = base + m_stack.GetSize();
    u8* const G = m_globals;
    u8* F = m_frame;
    u8* const returnBuffer = m_returnBuffer.GetData();

// Needed before other code looks at or changes m_stack, since handlers move sp alone.
#define SYNC() m_stack.SetSizeForOverwrite(static_cast<u32>(sp - base))
// Needed after such code, which may have pushed or popped and may have changed the frame.
#define RELOAD() (sp = base + m_stack.GetSize(), F = m_frame)
// Leaves without SYNC. Abort has already cut the stack, and writing the old sp back would bring
// dead bytes into it again.
#define IF_ABORTED_LEAVE()                                                                                             \
    if (m_aborted) return

    // Steps 2 to 6 of a return: frame slots, frame, call record, parameters, extra bytes.
    auto unwind = [&](const Detail::ScriptFunction& function) -> const Instruction*
    {
        // Functions without object slots skip the walk. The layout is found in the last 8 bytes of
        // the record.
        if (Detail::FrameLayout{Load<const u8*>(F - 8)}.GetSlotCount()) ReleaseSlots(F);
        u8* record = F - 24;
        --m_frameCount;
        F = m_frameStack.GetData()[m_frameCount - 1];
        m_frame = F;
        const Instruction* caller = Load<const Instruction*>(record);
        const u32 extra = Load<u32>(record + 8);
        // Deferred objects go after the frame's slots and before its arguments. The mark is still
        // that of this call; the caller's is restored next.
        if (m_deferred.GetSize() > m_deferMark) ReleaseDeferred(m_deferMark);
        m_deferMark = Load<u32>(record + 12);
        const bool plain = (function.flags & Detail::kFunctionPlainArguments) != 0;
        // Arguments without objects can be dropped by their known total, the others are released
        // one by one. With the record at 300, 12 argument bytes and 8 extra bytes for a function
        // object's slot, sp becomes 280.
        sp = (plain ? record - function.plainBytes : ReleaseArguments(function, record)) - extra;
        return caller;
    };
    auto call = [&](const Instruction* at, bool fill) -> bool
    {
        // Set before the frame is tried, so that an overflow is reported at the line of the call.
        m_instruction = at;
        SYNC();
        const bool ok = PushFrame(*at->GetPointer<Detail::ScriptFunction>(), at, 0, fill);
        RELOAD();
        return ok;
    };
    auto returnSmall = [&](const Instruction* at, u32 n) -> const Instruction*
    {
        // The result waits in a local, because unwinding moves sp below the arguments and releases
        // objects on the way. At most 8 bytes fit. All n bytes are handed on and the caller's
        // Byte0 and Byte1 are not read, so this serves results that are wanted whole. A returned
        // object keeps the reference it had on the stack.
        u64 value = 0;
        sp -= n;
        std::memcpy(&value, sp, n);
        const Instruction* caller = unwind(*at->GetPointer<Detail::ScriptFunction>());
        std::memcpy(sp, &value, n);
        sp += n;
        return caller + 1;
    };

    // One indirect jump per handler: each predicts its own successor. Numbers from 96 do nothing.
#define NOTHING4 &&L_Nothing, &&L_Nothing, &&L_Nothing, &&L_Nothing
// Ten of these make 160 entries, which with the 96 handlers fill the table of 256.
#define NOTHING16 NOTHING4, NOTHING4, NOTHING4, NOTHING4
    // Indexed by the opcode number, so the order here must match the numbering of Opcode exactly.
    // A new opcode takes the place of a filler entry at its own number.
    static const void* const kHandlers[256] = {
        &&L_PushConst, &&L_PushExternalObject, &&L_PushPadding, &&L_PushGlobalByValue,
        &&L_PushGlobalByAdr, &&L_PushGlobalObject, &&L_AssignGlobal, &&L_AssignGlobalObject,
        &&L_PushLocalByValue, &&L_PushLocalByAdr, &&L_PushLocalObject, &&L_AssignLocal,
        &&L_AssignLocalObject, &&L_PushMemberByValue, &&L_PushMemberByAdr, &&L_PushMemberObject,
        &&L_AssignMember, &&L_AssignMemberObject, &&L_DiscardVariable, &&L_DiscardObject,
        &&L_Marker, &&L_Jump, &&L_JumpIfFalse8, &&L_JumpIfTrue8,
        &&L_JumpIfFalse32, &&L_JumpIfTrue32, &&L_Switch8, &&L_Switch32,
        &&L_BindFnObject, &&L_CallFn, &&L_CallFnObject, &&L_Return,
        &&L_CallExternalFast, &&L_CallExternal, &&L_CallExternalX, &&L_ReturnExternalMember,
        &&L_Data, &&L_Quit, &&L_intrinsicNullObject, &&L_intrinsicNewObject,
        &&L_intrinsicObjectCast, &&L_intrinsicValueEqual, &&L_intrinsicValueInequal, &&L_intrinsicObjectInequal,
        &&L_intrinsicStringEqual, &&L_intrinsicPreIncInt32, &&L_intrinsicPreDecInt32, &&L_intrinsicPostIncInt32,
        &&L_intrinsicPostDecInt32, &&L_intrinsicInt32LessThan, &&L_intrinsicAddAssignInt32, &&L_intrinsicSubtractAssignInt32,
        &&L_intrinsicMulAssignInt32, &&L_intrinsicAddInt32Pair, &&L_intrinsicMulInt32Pair, &&L_intrinsicAddAssignFloat32,
        &&L_intrinsicSubtractAssignFloat32, &&L_intrinsicMulAssignFloat32, &&L_intrinsicAddFloat32Pair, &&L_intrinsicSubFloat32Pair,
        &&L_intrinsicMulFloat32Pair, &&L_intrinsicDivFloat32Pair, &&L_intrinsicInt32Next, &&L_intrinsicIntegralArrayNext,
        &&L_intrinsicObjectArrayNext, &&L_optimisationPushConst8, &&L_optimisationPushConst32, &&L_optimisationPushConst64,
        &&L_optimisationPushGlobalByValue32, &&L_optimisationAssignGlobal32, &&L_optimisationPushLocalByValue32, &&L_optimisationAssignLocal32,
        &&L_optimisationPushGlobalObjectST, &&L_optimisationAssignGlobalObjectST, &&L_optimisationPushLocalObjectST, &&L_optimisationAssignLocalObjectST,
        &&L_optimisationValueEqual32, &&L_optimisationValueInequal32, &&L_optimisationValueEqual64, &&L_optimisationValueInequal64,
        &&L_optimisationCallFnOfValues, &&L_optimisationReturnVoid, &&L_optimisationReturn8, &&L_optimisationReturn32,
        &&L_optimisationReturnPointer, &&L_optimisationIntegral4ArrayNext, &&L_optimisationIntegral8ArrayNext, &&L_optimisationIntegral24ArrayNext,
        &&L_optimisationObjectArrayNextST, &&L_optimisationCallFnObjectBorrowed, &&L_optimisationJumpInt32Step, &&L_optimisationSumLocalsInt32,
        &&L_optimisationLessLocalsJumpIfTrue, &&L_optimisationLessLocalsJumpIfFalse, &&L_optimisationSumConstFloat32, &&L_optimisationIncrementLocal32,
        NOTHING16, NOTHING16, NOTHING16, NOTHING16, NOTHING16,
        NOTHING16, NOTHING16, NOTHING16, NOTHING16, NOTHING16,
    };
#define DISPATCH() goto* kHandlers[pc->opcode]
// Checks neither the stop address nor the stop flag, so straight-line code pays for one jump per
// instruction. Code must therefore end in a transfer.
#define NEXT()                                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        ++pc;                                                                                                          \
        DISPATCH();                                                                                                    \
    } while (0)
// Control reaches the stop only through a transfer (Quit, Return, a jump past the end).
#define JUMP()                                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        if (pc == stop) goto done;                                                                                     \
        if (m_stopFlag && System::AtomicLoad(*m_stopFlag, System::kRelaxed)) goto stopped;                             \
        DISPATCH();                                                                                                    \
    } while (0)
// Evaluated afresh at each use. After a handler has advanced pc, the name refers to the later
// instruction, which the combined handlers below rely on.
#define in (*pc)

    // The first dispatch goes through the checks as well, so a stop requested before the run takes
    // effect before its first instruction.
    JUMP();
        L_PushConst:
            // The bytes come from the operand itself, so size can be at most 8.
            std::memcpy(sp, &in.operand, in.size);
            sp += in.size;
            NEXT();
        L_PushExternalObject:
            // The instruction only points to the object; the stack slot needs a reference of its
            // own.
            in.GetPointer<Object>()->RetainAtomic();
            Store(sp, in.operand);
            sp += 8;
            NEXT();
        L_PushPadding:
            // Zeroed: values are compared byte by byte, padding included.
            std::memset(sp, 0, in.size);
            sp += in.size;
            NEXT();
        // Globals (3 to 7) and locals (8 to 12) differ only in their base.
        L_PushGlobalByValue:
            std::memcpy(sp, G + in.GetOffset(), in.size);
            sp += in.size;
            NEXT();
        L_PushLocalByValue:
            std::memcpy(sp, F + in.GetOffset(), in.size);
            sp += in.size;
            NEXT();
        L_PushGlobalByAdr:
            Store(sp, G + in.GetOffset());
            sp += 8;
            NEXT();
        L_PushLocalByAdr:
            // "++i;": the step on the variable itself, without the value that is discarded.
            if (pc[1].GetOpcode() == Opcode::intrinsicPreIncInt32 && pc[2].GetOpcode() == Opcode::DiscardVariable &&
                pc[2].operand == 4)
            {
                u8* address = F + in.GetOffset();
                // Unsigned addition wraps without undefined behaviour: 2147483647 becomes
                // -2147483648.
                Store(address, Load<u32>(address) + 1u);
                // Steps over the push, the increment and the discard. The records themselves are
                // not altered, so a jump to one of the later two still runs it on its own.
                pc += 3;
                DISPATCH();
            }
            Store(sp, F + in.GetOffset());
            sp += 8;
            NEXT();
        // "v.member" of a variable: the variable holds the object meanwhile, so the value is
        // read without the count going up and down.
#define PUSH_OBJECT(base)                                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        Object* object = Load<Object*>((base) + in.GetOffset());                                                       \
        if (pc[1].GetOpcode() == Opcode::PushMemberByValue)                                                            \
        {                                                                                                              \
            ++pc;                                                                                                      \
            std::memcpy(sp, reinterpret_cast<u8*>(object) + static_cast<u32>(in.operand), in.size);                    \
            sp += in.size;                                                                                             \
            NEXT();                                                                                                    \
        }                                                                                                              \
        object->RetainAtomic();                                                                                        \
        Store(sp, object);                                                                                             \
        sp += 8;                                                                                                       \
    } while (0)
        L_PushGlobalObject:
            PUSH_OBJECT(G);
            NEXT();
        L_PushLocalObject:
            PUSH_OBJECT(F);
            NEXT();
#undef PUSH_OBJECT
        L_AssignGlobal:
        L_AssignLocal:
            // Opcode numbers below 8 address the globals, the others the current frame, so one
            // body serves both.
            sp -= in.size;
            std::memcpy((in.opcode < 8 ? G : F) + in.GetOffset(), sp, in.size);
            NEXT();
        L_AssignGlobalObject:
        L_AssignLocalObject:
        {
            // The stack's reference moves into the slot without a retain. The new pointer is
            // stored before the old object is released, since that release can run a destructor
            // that reaches the same variable. Assigning a variable to itself works too, as the
            // pushed copy holds its own reference.
            u8* slot = (in.opcode < 8 ? G : F) + in.GetOffset();
            sp -= 8;
            Object* old = Load<Object*>(slot);
            std::memcpy(slot, sp, 8);
            old->ReleaseAtomic();
            NEXT();
        }
        L_PushMemberByValue:
        {
            sp -= 8;
            Object* object = Load<Object*>(sp);
            // The value overwrites the slot the object pointer came from, so the pointer is kept
            // in a local. The release comes last, because the bytes being copied lie inside the
            // object.
            std::memcpy(sp, reinterpret_cast<u8*>(object) + static_cast<u32>(in.operand), in.size);
            sp += in.size;
            object->ReleaseAtomic();
            NEXT();
        }
        L_PushMemberByAdr:
        {
            // The object stays until the frame is done with the address (a temporary would
            // otherwise be freed under it).
            Object* object = Load<Object*>(sp - 8);
            Store(sp - 8, reinterpret_cast<u8*>(object) + static_cast<u32>(in.operand));
            // The stack's reference passes to the deferred list. It is given up at a backward
            // jump, at the return or at the end of the run, whichever comes first.
            Defer(*object);
            NEXT();
        }
        L_PushMemberObject:
        {
            Object* object = Load<Object*>(sp - 8);
            Object* member = Load<Object*>(reinterpret_cast<u8*>(object) + static_cast<u32>(in.operand));
            // The member is retained before its owner is released. The owner may be a temporary
            // holding the last other reference to the member.
            member->RetainAtomic();
            Store(sp - 8, member);
            object->ReleaseAtomic();
            NEXT();
        }
        L_AssignMember:
        {
            // The value lies on top and the object below it, so the object is at sp - 8 once the
            // value has been popped. It is released after the write into it.
            sp -= in.size;
            Object* object = Load<Object*>(sp - 8);
            std::memcpy(reinterpret_cast<u8*>(object) + static_cast<u32>(in.operand), sp, in.size);
            sp -= 8;
            object->ReleaseAtomic();
            NEXT();
        }
        L_AssignMemberObject:
        {
            // The new member is at sp + 8 and its owner at sp. The member's reference moves into
            // the object, the replaced one is released, and the owner goes last because the slot
            // lies inside it.
            sp -= 16;
            Object* object = Load<Object*>(sp);
            u8* slot = reinterpret_cast<u8*>(object) + static_cast<u32>(in.operand);
            Object* old = Load<Object*>(slot);
            std::memcpy(slot, sp + 8, 8);
            old->ReleaseAtomic();
            object->ReleaseAtomic();
            NEXT();
        }
        L_DiscardVariable:
            sp -= in.operand;
            NEXT();
        L_DiscardObject:
            sp -= 8;
            Load<Object*>(sp)->ReleaseAtomic();
            NEXT();
        L_Marker:
        L_Data:
            NEXT();
        L_Jump:
        {
            const Instruction* target = in.GetPointer<const Instruction>();
            // Looping back ends the statements that took member addresses.
            if (target <= pc && m_deferred.GetSize() > m_deferMark) ReleaseDeferred(m_deferMark);
            // The transfer macro after this also polls the stop flag, so a loop that never ends
            // can still be stopped from outside.
            pc = target;
            JUMP();
        }
        // One handler each: the branch of each predicts its own loop.
        L_JumpIfFalse8:
            if (*--sp == 0)
            {
                pc = in.GetPointer<const Instruction>();
                JUMP();
            }
            NEXT();
        L_JumpIfTrue8:
            if (*--sp != 0)
            {
                pc = in.GetPointer<const Instruction>();
                JUMP();
            }
            NEXT();
        L_JumpIfFalse32:
            sp -= 4;
            if (Load<u32>(sp) == 0)
            {
                pc = in.GetPointer<const Instruction>();
                JUMP();
            }
            NEXT();
        L_JumpIfTrue32:
            sp -= 4;
            if (Load<u32>(sp) != 0)
            {
                pc = in.GetPointer<const Instruction>();
                JUMP();
            }
            NEXT();
        L_Switch8:
        L_Switch32:
        {
            u32 value;
            if (in.GetOpcode() == Opcode::Switch8)
                value = *--sp;
            else
                value = Load<u32>(sp -= 4);
            // The search ends at the last entry without comparing it, which makes that entry the
            // default. With entries for 1 and 2 and a third one, the value 7 takes the third. The
            // table must have at least one entry.
            const Detail::SwitchTable& table = *in.GetPointer<const Detail::SwitchTable>();
            const u32 count = table.entries.GetSize();
            u32 i = 0;
            while (i + 1 < count && table.entries[i].value != value)
                ++i;
            pc = reinterpret_cast<const Instruction*>(table.entries[i].target);
            JUMP();
        }
        L_BindFnObject:
            m_instruction = pc;
            SYNC();
            // The result is the last record of the instruction, and the step that follows moves
            // past it. Stack and frame are reread because captured values were popped and the
            // object was pushed.
            pc = Detail::BindFunctionObject(*this, pc);
            RELOAD();
            NEXT();
        L_CallFn:
            // On failure the call has already aborted and released everything, so the loop leaves
            // without writing sp back.
            if (!call(pc, true)) return;
            pc = in.GetPointer<Detail::ScriptFunction>()->body.GetData();
            JUMP();
        L_optimisationCallFnOfValues:
        {
            // PushFrame without the fill, on the registers; a call that does not fit takes the
            // general path, which aborts.
            const Detail::ScriptFunction& function = *in.GetPointer<Detail::ScriptFunction>();
            const Detail::FrameLayout layout{function.layout};
            const u32 dataSize = layout.GetDataSize();
            // The same test as in PushFrame, made on sp because the stored stack size may lag
            // behind it. The two must agree: the general path is entered here just to fail and
            // abort.
            if ((static_cast<u64>(sp - base) + 24u + dataSize + RoomFor(function.waiting) > kStackSize) |
                (m_frameCount >= kFrameCount))
            {
                call(pc, false);
                return;
            }
            m_instruction = pc;
            // Writes the record that PushFrame would write, with 0 extra bytes. The stack size is
            // not written back here; the next handler that calls out does so.
            Store(sp, pc);
            Store(sp + 8, 0u);
            Store(sp + 12, m_deferMark);
            m_deferMark = m_deferred.GetSize();
            Store(sp + 16, function.layout);
            F = sp + 24;
            if (dataSize) std::memcpy(F, layout.GetDefaults(), dataSize);
            sp = F + dataSize;
            m_frameFunctions.GetData()[m_frameCount] = &function;
            m_frameStack.GetData()[m_frameCount++] = F;
            m_frame = F;
            pc = function.body.GetData();
            JUMP();
        }
        L_CallFnObject:
        L_optimisationCallFnObjectBorrowed:
        {
            m_instruction = pc;
            // The operand is the distance from the stack top down to the function object's slot.
            // Two Int32 arguments give 16: 8 for the arguments and 8 for the slot itself.
            Detail::FnObject* function = Load<Detail::FnObject*>(sp - in.operand);
            const bool owned = in.GetOpcode() == Opcode::CallFnObject;
            // A plain script function's frame on the registers, as a direct call of values
            // sets it up; the object's slot goes with the arguments on return.
            if (const Detail::ScriptFunction* plain = function->plain)
            {
                const Detail::FrameLayout layout{plain->layout};
                const u32 dataSize = layout.GetDataSize();
                // When the frame does not fit, control falls through to CallInternal, whose
                // PushFrame makes the same test and aborts.
                if ((static_cast<u64>(sp - base) + 24u + dataSize + RoomFor(plain->waiting) <= kStackSize) &
                    (m_frameCount < kFrameCount))
                {
                    Store(sp, pc);
                    // Eight extra bytes make the return drop the function object's slot as well as
                    // the arguments.
                    Store(sp + 8, 8u);
                    Store(sp + 12, m_deferMark);
                    m_deferMark = m_deferred.GetSize();
                    Store(sp + 16, plain->layout);
                    F = sp + 24;
                    if (dataSize) std::memcpy(F, layout.GetDefaults(), dataSize);
                    sp = F + dataSize;
                    m_frameFunctions.GetData()[m_frameCount] = plain;
                    m_frameStack.GetData()[m_frameCount++] = F;
                    m_frame = F;
                    pc = plain->body.GetData();
                    // The slot's reference is given up as soon as the frame stands, because the
                    // return drops the slot without releasing it. The size is written back first,
                    // since a release can run a destructor. The code goes on running, as it
                    // belongs to the script function and not to this object.
                    if (owned)
                    {
                        SYNC();
                        function->ReleaseAtomic();
                    }
                    JUMP();
                }
            }
            SYNC();
            // The default is to continue after the call, which suits native and null functions
            // that finish inside CallInternal. A script function replaces it with the start of its
            // body.
            m_next = pc + 1;
            function->CallInternal(*this, owned);
            IF_ABORTED_LEAVE();
            RELOAD();
            pc = m_next;
            JUMP();
        }
        L_Return:
        {
            const Detail::ScriptFunction& function = *in.GetPointer<Detail::ScriptFunction>();
            const u32 n = function.result.type ? function.result.type->stackSize : 0u;
            sp -= n;
            // The result leaves the stack before unwinding, which releases objects and lowers sp
            // to where the arguments began.
            std::memcpy(returnBuffer, sp, n);
            const Instruction* caller = unwind(function);
            // The calling instruction picks the part it wants. For a 4-byte member at offset 8 of
            // a 16-byte result, Byte0 is 8 and Byte1 is 4, and sp ends 4 above the place of the
            // first argument.
            std::memcpy(sp, returnBuffer + caller->GetByte0(), caller->GetByte1());
            sp += caller->GetByte1();
            pc = caller + 1;
            JUMP();
        }
        L_optimisationReturnVoid:
            pc = unwind(*in.GetPointer<Detail::ScriptFunction>()) + 1;
            JUMP();
        L_optimisationReturn8:
            pc = returnSmall(pc, 1);
            JUMP();
        L_optimisationReturn32:
            pc = returnSmall(pc, 4);
            JUMP();
        L_optimisationReturnPointer:
            pc = returnSmall(pc, 8);
            JUMP();
        L_CallExternalFast:
            m_instruction = pc;
            SYNC();
            reinterpret_cast<Detail::FastEntry>(in.operand)(m_stack);
            IF_ABORTED_LEAVE();
            RELOAD();
            NEXT();
        L_CallExternal:
        {
            m_instruction = pc;
            SYNC();
            const Detail::ExternalFunction& native = *in.GetPointer<Detail::ExternalFunction>();
            native.GetBinderEntry()(native, *this);
            // The abort has cut the stack, yet the binder entry may have pushed its result above
            // the cut. That has to be released before leaving.
            if (m_aborted)
            {
                DropAbortedResult(native.result.type.Get());
                return;
            }
            RELOAD();
            NEXT();
        }
        L_CallExternalX:
        {
            m_instruction = pc;
            sp -= 16;
            const Instruction* caller = Load<const Instruction*>(sp);
            SYNC();
            if (in.size == static_cast<u32>(Opcode::CallExternalFast))
            {
                reinterpret_cast<Detail::FastEntry>(in.operand)(m_stack);
            }
            else
            {
                const Detail::ExternalFunction& native = *in.GetPointer<Detail::ExternalFunction>();
                native.GetBinderEntry()(native, *this);
                if (m_aborted) DropAbortedResult(native.result.type.Get());
            }
            IF_ABORTED_LEAVE();
            RELOAD();
            pc = caller + 1;
            JUMP();
        }
        L_ReturnExternalMember:
        {
            const u32 n = in.GetPointer<Detail::ExternalFunction>()->result.type->stackSize;
            sp -= n;
            // Source and target can overlap, hence memmove. With 16 result bytes, Byte0 4 and
            // Byte1 8, bytes 4 to 11 move to the start and 8 of the 16 remain.
            std::memmove(sp, sp + in.GetByte0(), in.GetByte1());
            sp += in.GetByte1();
            NEXT();
        }
        L_Quit:
            // Marks the run as successful and leaves by the common exit, so the stack size is
            // still written back.
            m_success = 1;
            pc = stop;
            JUMP();
        L_intrinsicNullObject:
        {
            Object* null = m_nullByOrdinal[static_cast<u16>(in.operand)];
            // A type without a cached null object is one that cannot be null, so asking for its
            // null ends the run.
            if (!null)
            {
                m_instruction = pc;
                SYNC();
                Abort(NonNullableText().GetView());
                return;
            }
            null->RetainAtomic();
            Store(sp, null);
            sp += 8;
            NEXT();
        }
        L_intrinsicNewObject:
        {
            const Detail::Type& type = *in.GetPointer<const Detail::Type>();
            m_instruction = pc;
            // Creation can run code that uses the context, so the stack size is current before it
            // and the registers are reread after it.
            SYNC();
            // A type without a create function is treated like a failed creation, and both abort.
            Object* object = type.create ? type.create(this, type) : nullptr;
            if (!object)
            {
                Abort("object not created");
                return;
            }
            RELOAD();
            object->SetContextId(m_id);
            // This is the first reference, and the stack slot owns it.
            object->RetainAtomic();
            Store(sp, object);
            sp += 8;
            NEXT();
        }
        L_intrinsicObjectCast:
        {
            const Detail::Type& type = *in.GetPointer<const Detail::Type>();
            Object* object = Load<Object*>(sp - 8);
            // A failed cast is no error: the object is replaced by the null object of the wanted
            // type, or by the shared one if that type has none. The new reference is taken before
            // the old one is dropped.
            if (!object->IsKindOf(*type.objectClass))
            {
                Object* null = GetNull(type);
                if (!null) null = &Strova::Detail::gNullObject;
                null->RetainAtomic();
                Store(sp - 8, null);
                object->ReleaseAtomic();
            }
            NEXT();
        }
        L_intrinsicValueEqual:
        L_intrinsicValueInequal:
        {
            // Two values of n bytes shrink to a single result byte. The comparison is bitwise, so
            // for floats 0 and -0 differ, while two NaNs with the same bits are equal.
            const u32 n = static_cast<u32>(in.operand);
            sp -= 2 * n;
            const bool equal = std::memcmp(sp, sp + n, n) == 0;
            *sp++ = (equal == (in.GetOpcode() == Opcode::intrinsicValueEqual)) ? 1 : 0;
            NEXT();
        }
        L_intrinsicObjectInequal:
        {
            // Compares identity, not content. The result byte overwrites the first pointer, so
            // both are in locals for the releases that follow.
            sp -= 16;
            Object* a = Load<Object*>(sp);
            Object* b = Load<Object*>(sp + 8);
            *sp++ = a != b ? 1 : 0;
            a->ReleaseAtomic();
            b->ReleaseAtomic();
            NEXT();
        }
        L_intrinsicStringEqual:
        {
            sp -= 16;
            Object* a = Load<Object*>(sp);
            // Both pointers are read before the result byte lands on them. The releases wait until
            // the texts have been compared, as a temporary string may die with its release.
            Object* b = Load<Object*>(sp + 8);
            *sp++ = SameString(a, b) ? 1 : 0;
            a->ReleaseAtomic();
            b->ReleaseAtomic();
            NEXT();
        }
        // The address of an Int32 becomes the value after (pre) or before (post) the step.
#define STEP_INT32(delta, pre)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        u8* address = Load<u8*>(sp - 8);                                                                               \
        const u32 before = Load<u32>(address);                                                                         \
        const u32 after = before + static_cast<u32>(delta);                                                            \
        Store(address, after);                                                                                         \
        sp -= 4;                                                                                                       \
        Store(sp - 4, (pre) ? after : before);                                                                         \
    } while (0)
        // An 8-byte address is replaced by a 4-byte value, so sp drops by 4. For a variable
        // holding 5, the pre form leaves 6 on the stack and the post form 5; the variable becomes
        // 6 either way. The arithmetic is unsigned and wraps.
        L_intrinsicPreIncInt32:
            STEP_INT32(1, true);
            NEXT();
        L_intrinsicPreDecInt32:
            STEP_INT32(-1, true);
            NEXT();
        L_intrinsicPostIncInt32:
            STEP_INT32(1, false);
            NEXT();
        L_intrinsicPostDecInt32:
            STEP_INT32(-1, false);
            NEXT();
#undef STEP_INT32
        L_intrinsicInt32LessThan:
        {
            sp -= 8;
            const bool less = Load<s32>(sp) < Load<s32>(sp + 4);
            // A loop's test: the jump that follows takes the result as it is made.
            const Opcode after = pc[1].GetOpcode();
            if (after == Opcode::JumpIfTrue32 || after == Opcode::JumpIfFalse32)
            {
                // From here the current instruction is the jump, whose operand gives the target.
                ++pc;
                // One test covers both jumps. If the comparison is false and the jump is
                // JumpIfFalse32, both sides are false and the jump is taken; with JumpIfTrue32
                // they differ, and control steps past the jump.
                if (less == (after == Opcode::JumpIfTrue32))
                {
                    pc = in.GetPointer<const Instruction>();
                    JUMP();
                }
                NEXT();
            }
            // This result is a 4-byte integer, unlike the single byte of the equality handlers,
            // and pairs with the 32-bit conditional jumps.
            Store<s32>(sp, less ? 1 : 0);
            sp += 4;
            NEXT();
        }
        L_intrinsicAddAssignInt32:
            // Integer arithmetic is done on unsigned values here and below, so overflow wraps
            // instead of being undefined. The low 32 bits are the same as for signed operands.
            AssignThrough<u32>(sp, [](u32 target, u32 v) { return target + v; });
            NEXT();
        L_intrinsicSubtractAssignInt32:
            AssignThrough<u32>(sp, [](u32 target, u32 v) { return target - v; });
            NEXT();
        L_intrinsicMulAssignInt32:
            AssignThrough<u32>(sp, [](u32 target, u32 v) { return target * v; });
            NEXT();
        // "x = a op b" to a local: the result goes to the variable directly.
#define PAIR_INTO_LOCAL(T, expression)                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (pc[1].GetOpcode() == Opcode::optimisationAssignLocal32)                                                    \
        {                                                                                                              \
            sp -= 8;                                                                                                   \
            const T a = Load<T>(sp), b = Load<T>(sp + 4);                                                              \
            Store<T>(F + pc[1].GetOffset(), (expression));                                                             \
            pc += 2;                                                                                                   \
            DISPATCH();                                                                                                \
        }                                                                                                              \
    } while (0)
        L_intrinsicAddInt32Pair:
            // If an assignment to a local follows, the macro pops both operands, stores the sum in
            // the frame, skips the assignment and dispatches. Otherwise control goes on to the
            // plain form below.
            PAIR_INTO_LOCAL(u32, a + b);
            Pair<u32>(sp, [](u32 a, u32 b) { return a + b; });
            NEXT();
        L_intrinsicMulInt32Pair:
            Pair<u32>(sp, [](u32 a, u32 b) { return a * b; });
            NEXT();
        L_intrinsicAddAssignFloat32:
            AssignThrough<float>(sp, [](float target, float v) { return v + target; });
            NEXT();
        L_intrinsicSubtractAssignFloat32:
            AssignThrough<float>(sp, [](float target, float v) { return target - v; });
            NEXT();
        L_intrinsicMulAssignFloat32:
            AssignThrough<float>(sp, [](float target, float v) { return v * target; });
            NEXT();
        L_intrinsicAddFloat32Pair:
            PAIR_INTO_LOCAL(float, a + b);
            Pair<float>(sp, [](float a, float b) { return a + b; });
            NEXT();
        L_intrinsicSubFloat32Pair:
            Pair<float>(sp, [](float a, float b) { return a - b; });
            NEXT();
        L_intrinsicMulFloat32Pair:
            PAIR_INTO_LOCAL(float, a * b);
            Pair<float>(sp, [](float a, float b) { return a * b; });
            NEXT();
#undef PAIR_INTO_LOCAL
        L_intrinsicDivFloat32Pair:
        {
            sp -= 4;
            const float b = Load<float>(sp);
            // A zero divisor counts as 1, so 6 / 0 gives 6 and no infinity arises from it. The
            // comparison also catches -0. A NaN divisor is passed on.
            Store(sp - 4, Load<float>(sp - 4) / (b == 0.0f ? 1.0f : b));
            NEXT();
        }
        L_intrinsicInt32Next:
        {
            sp -= 16;
            // The stack holds a reference to the iterator and, above it, the variable's address.
            // The 1-byte result takes the iterator's place, so the pointer stays in a local until
            // its release.
            Detail::Int32Iterator* iterator = Load<Detail::Int32Iterator*>(sp);
            s32* variable = Load<s32*>(sp + 8);
            s32 value = *variable;
            *sp++ = iterator->Next(value);
            *variable = value;
            iterator->ReleasePlain();
            NEXT();
        }
        L_intrinsicIntegralArrayNext:
        L_optimisationIntegral4ArrayNext:
        L_optimisationIntegral8ArrayNext:
        L_optimisationIntegral24ArrayNext:
        {
            const Opcode op = in.GetOpcode();
            // The three fixed sizes leave Next with a known element size; the general form takes
            // it from the operand. For 12-byte elements, for instance, the general opcode carries
            // 12.
            const u32 n = op == Opcode::optimisationIntegral4ArrayNext   ? 4u
                          : op == Opcode::optimisationIntegral8ArrayNext ? 8u
                          : op == Opcode::optimisationIntegral24ArrayNext
                              ? 24u
                              : static_cast<u32>(in.operand);
            sp -= 16;
            Object* iterator = Load<Object*>(sp);
            // Next gets the variable's address directly and works on elements of n bytes there.
            // The stack's reference to the iterator is dropped after that, without atomic
            // counting.
            const bool more = static_cast<Detail::IntegralArrayIterator*>(iterator)->Next(Load<u8*>(sp + 8), n);
            *sp++ = more ? 1 : 0;
            iterator->ReleasePlain();
            NEXT();
        }
        L_intrinsicObjectArrayNext:
        L_optimisationObjectArrayNextST:
        {
            sp -= 16;
            Object* iterator = Load<Object*>(sp);
            // The variable's slot may lie packed after smaller values: read and write it whole.
            u8* variable = Load<u8*>(sp + 8);
            Object* held = Load<Object*>(variable);
            // The flag tells Next which of the two opcodes is running. The pointer it works on is
            // a local copy, so the variable must be written back afterwards.
            const bool more = static_cast<Detail::ObjectArrayIterator*>(iterator)->Next(
                held, in.GetOpcode() == Opcode::optimisationObjectArrayNextST);
            Store(variable, held);
            *sp++ = more ? 1 : 0;
            iterator->ReleasePlain();
            NEXT();
        }
        L_optimisationPushConst8:
            *sp++ = static_cast<u8>(in.operand);
            NEXT();
        L_optimisationPushConst32:
            // "x = y + constant" into a local: the constant never reaches the stack.
            // "y + constant": added where y lies, or (code ends in a transfer, so the record after
            // a sum exists) stored straight into a local.
#define ADD_CONSTANT(T, constant)                                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        const T sum = Load<T>(sp - 4) + (constant);                                                                    \
        if (pc[2].GetOpcode() == Opcode::optimisationAssignLocal32)                                                    \
        {                                                                                                              \
            Store<T>(F + pc[2].GetOffset(), sum);                                                                      \
            sp -= 4;                                                                                                   \
            pc += 3;                                                                                                   \
            DISPATCH();                                                                                                \
        }                                                                                                              \
        Store<T>(sp - 4, sum);                                                                                         \
        pc += 2;                                                                                                       \
        DISPATCH();                                                                                                    \
    } while (0)
            // The left operand already lies on the stack at sp - 4. A following sum is applied to
            // it there, skipping two records, or it is stored in a local and popped, skipping
            // three. With 2.5 on top and the constant 1, the slot becomes 3.5. The operand holds
            // the bits of the float, which is why it is cast and not converted.
            if (pc[1].GetOpcode() == Opcode::intrinsicAddFloat32Pair)
                ADD_CONSTANT(float, std::bit_cast<float>(static_cast<u32>(in.operand)));
            if (pc[1].GetOpcode() == Opcode::intrinsicAddInt32Pair) ADD_CONSTANT(u32, static_cast<u32>(in.operand));
#undef ADD_CONSTANT
            Store(sp, static_cast<u32>(in.operand));
            sp += 4;
            NEXT();
        L_optimisationPushConst64:
            Store(sp, in.operand);
            sp += 8;
            NEXT();
        L_optimisationPushGlobalByValue32:
            std::memcpy(sp, G + in.GetOffset(), 4);
            sp += 4;
            NEXT();
        L_optimisationPushLocalByValue32:
            // Two locals and what is made of them: a loop's test "a < b" and its jump, compared
            // in place, or "x = a + b" into a local.
            if (pc[1].GetOpcode() == Opcode::optimisationPushLocalByValue32)
            {
                // pc[3] is read only after a comparison or a sum, which never end the code.
                const Opcode third = pc[2].GetOpcode();
                // None of these shortcuts touches the stack. If the records that follow do not
                // match exactly, control reaches the ordinary push at the end, and the second
                // local is pushed by its own instruction.
                if (third == Opcode::intrinsicInt32LessThan)
                {
                    const Opcode after = pc[3].GetOpcode();
                    if (after == Opcode::JumpIfTrue32 || after == Opcode::JumpIfFalse32)
                    {
                        const bool less = Load<s32>(F + in.GetOffset()) < Load<s32>(F + pc[1].GetOffset());
                        // Moves onto the jump itself, so the target is read from its operand and
                        // the step after it lands behind all four records.
                        pc += 3;
                        if (less == (after == Opcode::JumpIfTrue32))
                        {
                            pc = in.GetPointer<const Instruction>();
                            JUMP();
                        }
                        NEXT();
                    }
                }
                else if (third == Opcode::intrinsicAddInt32Pair)
                {
                    if (pc[3].GetOpcode() == Opcode::optimisationAssignLocal32)
                    {
                        // The target may be one of the operands, as in "x = x + y": both loads are
                        // done before the store.
                        Store<u32>(F + pc[3].GetOffset(), Load<u32>(F + in.GetOffset()) + Load<u32>(F + pc[1].GetOffset()));
                        pc += 4;
                        DISPATCH();
                    }
                }
                else if (third == Opcode::intrinsicAddFloat32Pair)
                {
                    if (pc[3].GetOpcode() == Opcode::optimisationAssignLocal32)
                    {
                        Store<float>(F + pc[3].GetOffset(),
                                     Load<float>(F + in.GetOffset()) + Load<float>(F + pc[1].GetOffset()));
                        pc += 4;
                        DISPATCH();
                    }
                }
            }
            // "x = y + constant" of Float32 locals: read and written in place, so y never goes
            // through the stack (a store and a load on a loop's chain, longer than the add). pc[3]
            // is read only after a constant and a sum, which never end the code.
            if (pc[1].GetOpcode() == Opcode::optimisationPushConst32 &&
                pc[2].GetOpcode() == Opcode::intrinsicAddFloat32Pair &&
                pc[3].GetOpcode() == Opcode::optimisationAssignLocal32)
            {
                Store<float>(F + pc[3].GetOffset(),
                             Load<float>(F + in.GetOffset()) + std::bit_cast<float>(static_cast<u32>(pc[1].operand)));
                pc += 4;
                DISPATCH();
            }
            // The plain case. The copy is bytewise, as the stack top need not be aligned to 4.
            std::memcpy(sp, F + in.GetOffset(), 4);
            sp += 4;
            NEXT();
        L_optimisationAssignGlobal32:
            sp -= 4;
            std::memcpy(G + in.GetOffset(), sp, 4);
            NEXT();
        L_optimisationAssignLocal32:
            sp -= 4;
            std::memcpy(F + in.GetOffset(), sp, 4);
            NEXT();
// Works like the other object push but has no shortcut for a following member read. The count goes
// through RetainPlainOrShared instead of RetainAtomic.
#define PUSH_OBJECT_ST(base)                                                                                           \
    do                                                                                                                 \
    {                                                                                                                  \
        Object* object = Load<Object*>((base) + in.GetOffset());                                                       \
        RetainPlainOrShared(object);                                                                                   \
        Store(sp, object);                                                                                             \
        sp += 8;                                                                                                       \
    } while (0)
// Keeps the same order as the other object assignment: the slot gets its new pointer first, then
// the old object is released.
#define ASSIGN_OBJECT_ST(base)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        u8* slot = (base) + in.GetOffset();                                                                            \
        sp -= 8;                                                                                                       \
        Object* old = Load<Object*>(slot);                                                                             \
        std::memcpy(slot, sp, 8);                                                                                      \
        ReleasePlainOrShared(old);                                                                                     \
    } while (0)
        L_optimisationPushGlobalObjectST:
            PUSH_OBJECT_ST(G);
            NEXT();
        L_optimisationPushLocalObjectST:
            // A foreach step over a count (the iterator, the variable's address, the step, the
            // exit test) without the stack: the slot holds the iterator meanwhile.
            if (pc[1].GetOpcode() == Opcode::PushLocalByAdr && pc[2].GetOpcode() == Opcode::intrinsicInt32Next &&
                pc[3].GetOpcode() == Opcode::JumpIfFalse8)
            {
                // Offsets come from the first two records and the exit target from the fourth.
                // Neither the iterator nor the variable's address is pushed, so no reference has
                // to be taken or dropped.
                if (Int32Step(F, in.GetOffset(), pc[1].GetOffset()) == 0)
                {
                    pc = pc[3].GetPointer<const Instruction>();
                    JUMP();
                }
                pc += 4;
                DISPATCH();
            }
            PUSH_OBJECT_ST(F);
            NEXT();
        L_optimisationJumpInt32Step:
        {
            // The loop's end and its step in one dispatch; the step's own instructions (see
            // above) hold the exit.
            const Instruction* step = in.GetPointer<const Instruction>();
            // This is a backward jump, so objects deferred during the last pass are released here,
            // as in the plain jump.
            if (m_deferred.GetSize() > m_deferMark) ReleaseDeferred(m_deferMark);
            // The size field packs two signed frame offsets, the iterator's in the low half and
            // the variable's in the high half. A size of 0x00100008 means the iterator at 8 and
            // the variable at 16. Negative offsets survive through the cast to s16.
            if (Int32Step(F, static_cast<s16>(in.size), static_cast<s16>(in.size >> 16)) == 0)
            {
                // The fourth record of the step is its exit jump, so its operand is the address
                // after the loop.
                pc = step[3].GetPointer<const Instruction>();
                JUMP();
            }
            // Back into the loop: a jump, as a stop must see it.
            pc = step + 4;
            JUMP();
        }
        L_optimisationSumLocalsInt32:
            // Does the work of two pushes, a sum and an assignment. The operands stay in records
            // 0, 1 and 3, and all four are stepped over.
            Store<u32>(F + pc[3].GetOffset(), Load<u32>(F + in.GetOffset()) + Load<u32>(F + pc[1].GetOffset()));
            pc += 4;
            DISPATCH();
        // A conditional jump is never the last instruction, so the one after it is there.
        L_optimisationLessLocalsJumpIfTrue:
            // The jump target is in the fourth record. A taken jump passes the stop checks, while
            // falling through goes straight to the next handler.
            if (Load<s32>(F + in.GetOffset()) < Load<s32>(F + pc[1].GetOffset()))
            {
                pc = pc[3].GetPointer<const Instruction>();
                JUMP();
            }
            pc += 4;
            DISPATCH();
        L_optimisationLessLocalsJumpIfFalse:
            // The negated test jumps on equality too: with both locals at 10 the loop is left.
            if (!(Load<s32>(F + in.GetOffset()) < Load<s32>(F + pc[1].GetOffset())))
            {
                pc = pc[3].GetPointer<const Instruction>();
                JUMP();
            }
            pc += 4;
            DISPATCH();
        L_optimisationSumConstFloat32:
            // The constant is kept as float bits in the second record and the target offset in the
            // fourth. The third, the sum itself, is not read.
            Store<float>(F + pc[3].GetOffset(),
                         Load<float>(F + in.GetOffset()) + std::bit_cast<float>(static_cast<u32>(pc[1].operand)));
            pc += 4;
            DISPATCH();
        L_optimisationIncrementLocal32:
        {
            // Adds one in the frame with wrapping arithmetic and steps over three records, leaving
            // the stack as it was.
            u8* address = F + in.GetOffset();
            Store(address, Load<u32>(address) + 1u);
            pc += 3;
            DISPATCH();
        }
        L_optimisationAssignGlobalObjectST:
            ASSIGN_OBJECT_ST(G);
            NEXT();
        L_optimisationAssignLocalObjectST:
            ASSIGN_OBJECT_ST(F);
            NEXT();
#undef PUSH_OBJECT_ST
#undef ASSIGN_OBJECT_ST
        L_optimisationValueEqual32:
            // Both values are read before the result byte overwrites the first of them. Eight
            // bytes go and one comes back, and the comparison is on bits, as in the general form.
            sp -= 8;
            *sp = Load<u32>(sp) == Load<u32>(sp + 4) ? 1 : 0;
            ++sp;
            NEXT();
        L_optimisationValueInequal32:
            sp -= 8;
            *sp = Load<u32>(sp) != Load<u32>(sp + 4) ? 1 : 0;
            ++sp;
            NEXT();
        L_optimisationValueEqual64:
            // The same for 8-byte values: 16 bytes are popped and 1 is pushed.
            sp -= 16;
            *sp = Load<u64>(sp) == Load<u64>(sp + 8) ? 1 : 0;
            ++sp;
            NEXT();
        L_optimisationValueInequal64:
            sp -= 16;
            *sp = Load<u64>(sp) != Load<u64>(sp + 8) ? 1 : 0;
            ++sp;
            NEXT();
L_Nothing:
    // An instruction with an unused number is passed over like a marker.
    NEXT();

stopped:
    // The instruction about to run becomes the place of the error. The size is written back before
    // Abort, which uses it to decide which temporaries were on the stack.
    m_instruction = pc;
    SYNC();
    Abort("stopped");
    return;

done:
#undef in
#undef NOTHING4
#undef NOTHING16
#undef DISPATCH
#undef NEXT
#undef JUMP
    // Publishes the final stack top. After a DoCall this is where the native caller finds the
    // result.
    SYNC();
#undef SYNC
#undef RELOAD
#undef IF_ABORTED_LEAVE
}
} // namespace Strova::VM
