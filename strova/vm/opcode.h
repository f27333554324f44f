#pragma once
#include "strova/core/types.h"

namespace Strova::VM::Detail
{
// Instruction numbers: 0 to 37 base instructions, 38 to 64 intrinsics (registered with the
// bindings and emitted in place of calls), 65 to 95 produced only by the linker. Numbers from
// kNumOpcode on do nothing when executed.
enum class Opcode : u8
{
    PushConst = 0,
    PushExternalObject,
    PushPadding,
    PushGlobalByValue,
    PushGlobalByAdr,
    PushGlobalObject,
    AssignGlobal,
    AssignGlobalObject,
    PushLocalByValue,
    PushLocalByAdr,
    PushLocalObject,
    AssignLocal,
    AssignLocalObject,
    PushMemberByValue,
    PushMemberByAdr,
    PushMemberObject,
    AssignMember,
    AssignMemberObject,
    DiscardVariable,
    DiscardObject,
    Marker,
    Jump,
    JumpIfFalse8,
    JumpIfTrue8,
    JumpIfFalse32,
    JumpIfTrue32,
    Switch8,
    Switch32,
    BindFnObject,
    CallFn,
    CallFnObject,
    Return,
    CallExternalFast,
    CallExternal,
    CallExternalX,
    ReturnExternalMember,
    Data,
    Quit,
    intrinsicNullObject = 38,
    intrinsicNewObject,
    intrinsicObjectCast,
    intrinsicValueEqual,
    intrinsicValueInequal,
    intrinsicObjectInequal,
    intrinsicStringEqual,
    intrinsicPreIncInt32,
    intrinsicPreDecInt32,
    intrinsicPostIncInt32,
    intrinsicPostDecInt32,
    intrinsicInt32LessThan,
    intrinsicAddAssignInt32,
    intrinsicSubtractAssignInt32,
    intrinsicMulAssignInt32,
    intrinsicAddInt32Pair,
    intrinsicMulInt32Pair,
    intrinsicAddAssignFloat32,
    intrinsicSubtractAssignFloat32,
    intrinsicMulAssignFloat32,
    intrinsicAddFloat32Pair,
    intrinsicSubFloat32Pair,
    intrinsicMulFloat32Pair,
    intrinsicDivFloat32Pair,
    intrinsicInt32Next,
    intrinsicIntegralArrayNext,
    intrinsicObjectArrayNext,
    optimisationPushConst8 = 65,
    optimisationPushConst32,
    optimisationPushConst64,
    optimisationPushGlobalByValue32,
    optimisationAssignGlobal32,
    optimisationPushLocalByValue32,
    optimisationAssignLocal32,
    optimisationPushGlobalObjectST,
    optimisationAssignGlobalObjectST,
    optimisationPushLocalObjectST,
    optimisationAssignLocalObjectST,
    optimisationValueEqual32,
    optimisationValueInequal32,
    optimisationValueEqual64,
    optimisationValueInequal64,
    optimisationCallFnOfValues,
    optimisationReturnVoid,
    optimisationReturn8,
    optimisationReturn32,
    optimisationReturnPointer,
    optimisationIntegral4ArrayNext,
    optimisationIntegral8ArrayNext,
    optimisationIntegral24ArrayNext,
    optimisationObjectArrayNextST,
    // CallFnObject of an object read from a local variable without a reference of its own.
    optimisationCallFnObjectBorrowed,
    // The jump back of a foreach over a count, with the loop's step: the operand is the step,
    // the size the iterator's and the variable's frame offsets (16 bits each).
    optimisationJumpInt32Step,
    // "x = a + b" of Int32 locals: the first of its four instructions, which stay in place.
    optimisationSumLocalsInt32,
    // A loop's test "a < b" of Int32 locals and its jump (if true, if false), "x = y + c" of
    // a Float32 local and constant, and "++i;": the first of each run, which stays in place.
    optimisationLessLocalsJumpIfTrue,
    optimisationLessLocalsJumpIfFalse,
    optimisationSumConstFloat32,
    optimisationIncrementLocal32,
    NumOpcode = 96,
    // Compile time only: what the earlier arguments of a call leave on the stack while a later
    // one is pushed (see PendingObjects). The linker takes these records out of the code.
    PendingMark = 0xF0,
};

static_assert(static_cast<u8>(Opcode::intrinsicObjectArrayNext) == 64 && static_cast<u8>(Opcode::optimisationObjectArrayNextST) == 88);

// The names of the opcodes by number; the last entry, "NumOpcode", is the count.
extern const char* const kOpcodes[static_cast<u32>(Opcode::NumOpcode) + 1];

// The instructions during which a run can abort: calls, and the creation of an object or of
// a null that a context may lack.
constexpr bool MayAbort(Opcode opcode)
{
    switch (opcode)
    {
    case Opcode::BindFnObject:
    case Opcode::CallFn:
    case Opcode::CallFnObject:
    case Opcode::CallExternalFast:
    case Opcode::CallExternal:
    case Opcode::CallExternalX:
    case Opcode::intrinsicNullObject:
    case Opcode::intrinsicNewObject:
    case Opcode::optimisationCallFnOfValues:
    case Opcode::optimisationCallFnObjectBorrowed:
        return true;
    default:
        return false;
    }
}

// A PendingMark's size: a value of that many bytes was pushed (its operand 1 when it is an
// object reference the stack owns), or kPendingTaken: the next instruction takes the last
// operand values.
inline constexpr u32 kPendingTaken = 0xFFFFFFFFu;

// One instruction: 16 bytes. `line` holds the low 16 bits of the line (`LineOf` gives the whole
// one). `size` is a byte count, a flag or two packed bytes (byte 0 and
// byte 1), `operand` a constant, an offset in its low half, a label or a pointer, per opcode.
struct Instruction
{
    u16 line = 0;
    u8 file = 0;
    u8 opcode = 0;
    u32 size = 0;
    u64 operand = 0;

    Opcode GetOpcode() const { return static_cast<Opcode>(opcode); }
    u8 GetByte0() const { return static_cast<u8>(size); }
    u8 GetByte1() const { return static_cast<u8>(size >> 8); }
    s32 GetOffset() const { return static_cast<s32>(static_cast<u32>(operand)); }
    template <class T> T* GetPointer() const { return reinterpret_cast<T*>(operand); }
};
static_assert(sizeof(Instruction) == 16);

// An instruction from its parts; a pointer operand is passed as its address.
constexpr Instruction MakeInstruction(Opcode opcode, u32 size = 0, u64 operand = 0, u32 line = 0, u8 file = 0)
{
    return Instruction{static_cast<u16>(line), file, static_cast<u8>(opcode), size, operand};
}
} // namespace Strova::VM::Detail
