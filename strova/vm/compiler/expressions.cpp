/*
 * Compiles expressions straight from tokens into stack instructions. ParseExpression reads an
 * operand through ParseOperand and, unless that already settled the type, passes it to ParseRest,
 * which deals with operators, postfix steps, assignment and the final conversion; nested
 * expressions come back through ParseExpression. The parsers append to scope.instructions and
 * return the type of the value they leave on the stack, so the last instruction emitted can still
 * be rewritten by what follows, such as a push by value into a push by address. Operators and most
 * conversions become calls that Resolve looks up by name.
 */
#include "strova/core/convert.h"
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"
#include "strova/vm/string.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace Strova::VM
{
using Detail::Argument;
using Detail::Instruction;
using Detail::Opcode;
using Detail::Type;
using Detail::Variable;

namespace
{
struct OperatorName
{
    Key token;
    const char* name;
};
// Symbols listed here continue an operator chain. "=", "++" and "--" are absent on purpose of the
// flow in ParseRest, which tests for them separately after OperatorOf has returned null.
constexpr OperatorName kOperators[] = {
    {Key("+"), "opAdd"},
    {Key("-"), "opSubtract"},
    {Key("*"), "opMultiply"},
    {Key("/"), "opDivide"},
    {Key("%"), "mod"},
    {Key("&"), "band"},
    {Key("|"), "bor"},
    {Key("<<"), "bshl"},
    {Key(">>"), "bshr"},
    {Key("<"), "opLessThan"},
    {Key(">"), "opGreaterThan"},
    {Key("<="), "opLessThanOrEqual"},
    {Key(">="), "opGreaterThanOrEqual"},
    {Key("=="), "opEqual"},
    {Key("!="), "opInequal"},
    {Key("+="), "opAddAssign"},
    {Key("-="), "opSubtractAssign"},
    {Key("*="), "opMultiplyAssign"},
    {Key("/="), "opDivideAssign"},
};

// Accepts a null token, so the end of the tokens reads as "no operator". The names are string
// literals, which lets a ChainLink keep the bare pointer.
const char* OperatorOf(const Token* token)
{
    if (!token || token->type != Token::kSymbol) return nullptr;
    for (const OperatorName& entry : kOperators)
        if (token->key == entry.token) return entry.name;
    return nullptr;
}

// Compares the text of the name, not the pointer. The answer becomes CallInput::storesFirst, the
// same flag that prefix "++" and "--" set.
bool IsAssigning(const char* name)
{
    for (const char* assigning : {"opAddAssign", "opSubtractAssign", "opMultiplyAssign", "opDivideAssign"})
        if (std::strcmp(name, assigning) == 0) return true;
    return false;
}

// The pushes that an assignment may take back and replace by a store. Object pushes are included
// here but not in ByAddressOf, so an object variable can be assigned with "=" but not stepped with
// "++".
bool IsVariablePush(Opcode op)
{
    switch (op)
    {
    case Opcode::PushGlobalByValue:
    case Opcode::PushLocalByValue:
    case Opcode::PushMemberByValue:
    case Opcode::PushGlobalObject:
    case Opcode::PushLocalObject:
    case Opcode::PushMemberObject:
        return true;
    default:
        return false;
    }
}

// NumOpcode stands for "has no address form"; ParseRest refuses a postfix step on such an
// instruction.
Opcode ByAddressOf(Opcode op)
{
    switch (op)
    {
    case Opcode::PushGlobalByValue: return Opcode::PushGlobalByAdr;
    case Opcode::PushLocalByValue: return Opcode::PushLocalByAdr;
    case Opcode::PushMemberByValue: return Opcode::PushMemberByAdr;
    default: return Opcode::NumOpcode;
    }
}

// The sum (or product) an assigning operator makes, where the language has it as a pair.
Opcode PairOf(Opcode assigning)
{
    // Int32 subtraction and division have no case here, so for them SimplifyUnused finds NumOpcode
    // and leaves the code as it is.
    switch (assigning)
    {
    case Opcode::intrinsicAddAssignInt32: return Opcode::intrinsicAddInt32Pair;
    case Opcode::intrinsicMulAssignInt32: return Opcode::intrinsicMulInt32Pair;
    case Opcode::intrinsicAddAssignFloat32: return Opcode::intrinsicAddFloat32Pair;
    case Opcode::intrinsicSubtractAssignFloat32: return Opcode::intrinsicSubFloat32Pair;
    case Opcode::intrinsicMulAssignFloat32: return Opcode::intrinsicMulFloat32Pair;
    default: return Opcode::NumOpcode;
    }
}

// An expression whose value nobody takes, from instruction `from` on, in the forms the
// interpreter runs fastest: "i++" steps as "++i" does, and "x += v" of a variable and a constant
// or another variable is "x = x + v" (neither can change x before it is read).
void SimplifyUnused(Array<Instruction>& code, u32 from)
{
    const u32 n = code.GetSize();
    // The bound from + 2 keeps both instructions within this expression, so code emitted before it
    // is not touched. The opcode of the step changes while its 4 byte discard stays in place.
    if (n >= from + 2 && n >= 2 && code[n - 1].GetOpcode() == Opcode::DiscardVariable && code[n - 1].operand == 4)
    {
        Instruction& step = code[n - 2];
        if (step.GetOpcode() == Opcode::intrinsicPostIncInt32) step.opcode = static_cast<u8>(Opcode::intrinsicPreIncInt32);
        if (step.GetOpcode() == Opcode::intrinsicPostDecInt32) step.opcode = static_cast<u8>(Opcode::intrinsicPreDecInt32);
        return;
    }
    if (n < from + 3 || n < 3) return;
    const Opcode pair = PairOf(code[n - 1].GetOpcode());
    // Copies, because code[n - 3] is rewritten below while the store still needs the target's
    // original operand. For an int32 local, "x += 2" goes from PushLocalByAdr x, PushConst 2,
    // intrinsicAddAssignInt32 to PushLocalByValue x, PushConst 2, intrinsicAddInt32Pair,
    // AssignLocal x.
    const Instruction target = code[n - 3], value = code[n - 2];
    const bool local = target.GetOpcode() == Opcode::PushLocalByAdr;
    if (pair == Opcode::NumOpcode || (!local && target.GetOpcode() != Opcode::PushGlobalByAdr)) return;
    const Opcode read = value.GetOpcode();
    // The value must be a single 4 byte push. For "x += y * 2" code[n - 2] is no push, so the
    // expression keeps its assigning form.
    if (value.size != 4 || (read != Opcode::PushConst && read != Opcode::PushLocalByValue && read != Opcode::PushGlobalByValue))
        return;
    Instruction& push = code[n - 3];
    push.opcode = static_cast<u8>(local ? Opcode::PushLocalByValue : Opcode::PushGlobalByValue);
    push.size = 4;
    code[n - 1].opcode = static_cast<u8>(pair);
    Instruction store = target;
    store.opcode = static_cast<u8>(local ? Opcode::AssignLocal : Opcode::AssignGlobal);
    store.size = 4;
    code.Push(store);
}

bool IsNullable(const Type& type, const Detail::Bindings& bindings)
{
    if (!type.Has(Detail::kTypeNullable)) return false;
    // The null of a plain value is its default bytes, so a type whose default does not cover its
    // whole stack size has none. An object type needs a registered null object or a way to create
    // one.
    if (!type.IsObjectType()) return type.defaultValue.GetSize() == type.stackSize;
    return bindings.GetNullObject(type) != nullptr || type.create != nullptr;
}

// A value's default bytes, at most 8 per constant.
void PushDefaultBytes(Array<Instruction>& code, const VM::Source& source, const Type& type)
{
    // A type of 12 bytes gives two constants, 8 bytes from offset 0 and 4 from offset 8. If its
    // default held only 10 bytes, the second would copy 2 and leave the other 2 zero, as operand
    // starts at 0.
    for (u32 at = 0; at < type.stackSize; at += 8)
    {
        const u32 n = type.stackSize - at < 8 ? type.stackSize - at : 8;
        u64 operand = 0;
        const u32 have = type.defaultValue.GetSize() > at ? type.defaultValue.GetSize() - at : 0;
        std::memcpy(&operand, type.defaultValue.GetData() + at, have < n ? have : n);
        Detail::Emit(code, source, Opcode::PushConst, n, operand);
    }
}
} // namespace

// Converts the value on top of the stack and returns the type it has afterwards. When no
// conversion is found the result is `from` itself, not an error: callers that need an exact type
// compare the result, as ParseVariableDeclaration does. A null `to` means that no type is wanted.
Type* CompilerImpl::AutoCast(Source& source, Scope& scope, Type* from, Type* to, u32& counter)
{
    if (!to || !from) return from;
    if (from == to) return to;
    // Counted as soon as the types differ, before it is known whether a conversion exists.
    ++counter;
    Detail::Bindings& bindings = GetBindings();
    Array<Instruction>& code = *scope.instructions;
    if (to == bindings.voidType)
    {
        // Conversion to void drops the value; one without stack bytes needs no instruction for
        // that.
        if (from->stackSize)
            Detail::Emit(code, source.source, from->IsObjectType() ? Opcode::DiscardObject : Opcode::DiscardVariable,
                         from->stackSize, from->stackSize);
        return to;
    }
    // castDepth bounds how deep opCast lookups can nest. At 4 the lookup is left out and just the
    // conversions further down are tried. The wanted type travels as a template argument, the
    // value's type as the argument.
    if (m_state.castDepth < 4)
    {
        CallInput input(source, scope);
        input.AddTArg(Detail::ByValue(to));
        input.Add(from);
        input.receiver = 1;
        ++m_state.castDepth;
        Type* result = nullptr;
        try
        {
            result = Resolve(CView(), Key("opCast"), input);
        }
        catch (...)
        {
            // TypeErrors can be caught further up with compiling going on, as in
            // ParseOperatorChain, so a count left raised here would use up the limit for later
            // casts.
            --m_state.castDepth;
            throw;
        }
        --m_state.castDepth;
        if (result) return result;
    }
    if (from->IsObjectType())
    {
        // An object already is each of its ancestors, so this changes the type without emitting
        // code.
        for (Type* ancestor : RetrieveInheritanceInfo(*from))
            if (ancestor == to) return to;
        if (to == bindings.boolType)
        {
            CallInput input(source, scope);
            input.Add(from);
            input.receiver = 1;
            // An object is true when it differs from the null of its own type: that null is pushed
            // as the second argument and opInequal gives the bool.
            Detail::Emit(code, source.source, Opcode::intrinsicNullObject, 0, from->ordinal);
            const u32 pushed = code.GetSize();
            input.Add(from);
            Type* result = Resolve(CView(), Key("opInequal"), input);
            if (result == bindings.boolType) return result;
            // Nothing was added after the null push, so taking one instruction off removes exactly
            // that push and the object is on top again.
            if (code.GetSize() == pushed) code.SetSize(pushed - 1);
        }
        return from;
    }
    if (from == bindings.uint8Type && to == bindings.int32Type)
    {
        // Widens in place by adding three zero bytes above the value: 200 is the byte C8, and C8
        // 00 00 00 read as a little endian int32 is 200 again.
        Detail::Emit(code, source.source, Opcode::PushConst, 3, 0);
        return to;
    }
    return from;
}

// Pushes a literal or a named constant. A null result means the tokens are neither, with the
// cursor and the line as they were, so that ParseOperand can go on to its next reading.
Type* CompilerImpl::ParseConstLiteral(Source& source, Scope& scope, const Token*& cursor)
{
    if (!cursor) return nullptr;
    Detail::Bindings& bindings = GetBindings();
    Array<Instruction>& code = *scope.instructions;
    if (cursor->type == Token::kSingleQuoted)
    {
        Detail::Emit(code, source.source, Opcode::PushConst, 4, static_cast<u32>(cursor->key));
        Consume(source, cursor);
        return bindings.key32Type;
    }
    if (cursor->type == Token::kInteger || cursor->type == Token::kReal)
    {
        const Token& number = *cursor;
        Consume(source, cursor);
        const bool real = number.type == Token::kReal;
        // A word right after a number is taken as its suffix, and an unknown one is an error. "2f"
        // pushes the bits of 2.0f, 0x40000000, while a real number without "f" is refused below.
        if (IsWord(cursor))
        {
            const Key suffix = cursor->key;
            Consume(source, cursor);
            if (suffix == Key("f"))
            {
                const float value = ToFloat(number.text);
                Detail::Emit(code, source.source, Opcode::PushConst, 4, std::bit_cast<u32>(value));
                return bindings.float32Type;
            }
            if (suffix == Key("ub") && !real)
            {
                // The low byte is kept, so 300ub becomes 300 & 0xFF = 44.
                const u32 value = static_cast<u32>(ToInt(number.text)) & 0xFF;
                Detail::Emit(code, source.source, Opcode::PushConst, 1, value);
                return bindings.uint8Type;
            }
            SyntaxError::Throw(source, kErrorInvalidNumberSuffix);
        }
        if (real) SyntaxError::Throw(source, kErrorInvalidNumberSuffix);
        Detail::Emit(code, source.source, Opcode::PushConst, 4, static_cast<u32>(ToInt(number.text)));
        return bindings.int32Type;
    }
    if (!(cursor->type == Token::kWord || IsKeyword(cursor, kKeyOf<"auto">))) return nullptr;
    const Token* const start = cursor;
    const u32 line = source.source.line;
    const WrittenName written = ReadWrittenName(source, cursor, scope);
    // The written name may stand for several namespaces; they are tried in the order of
    // ReadWrittenName and the first with a value constant wins. Constants of object types are
    // passed over.
    for (u32 i = 0; i < written.GetCount(); ++i)
    {
        const u32 space = written[i];
        const TBindings::Constant* constant = GetEnvironment().GetConstValue(MakeKey(space, written.nameKey));
        if (!constant || !constant->type || constant->type->IsObjectType()) continue;
        u64 operand = 0;
        // Reads 8 bytes whatever the type's size, so a constant's storage must hold at least that
        // many. The instruction's size then says how many of them count.
        std::memcpy(&operand, constant->value, 8);
        Detail::Emit(code, source.source, Opcode::PushConst, constant->type->stackSize, operand);
        return constant->type.Get();
    }
    // ReadWrittenName has moved both the cursor and the line; both go back, or the next reading
    // would start in the wrong place and report the wrong line.
    cursor = start;
    source.source.line = line;
    return nullptr;
}

// Applies the [..], .name and (..) that follow a value, one after another, with `now` describing
// what is on the stack after each step. An empty Variable comes back when there was no step, which
// tells the caller to keep its own type and location.
Detail::Variable CompilerImpl::ParseChain(Source& source, Scope& scope, const Token*& cursor, Type* expected,
                                          const Variable& current)
{
    Variable now = current;
    bool stepped = false;
    Array<Instruction>& code = *scope.instructions;
    while (cursor)
    {
        if (IsScope(cursor, '['))
        {
            const Token* inner = cursor->GetChildren().GetFirst();
            Consume(source, cursor);
            CallInput input(source, scope);
            const bool explicitArguments = input.ParseTArgs(inner);
            if (now.type)
            {
                input.Add(now.type.Get());
                input.receiver = 1;
            }
            input.Build(inner, 0xFFFFFFFFu);
            if (inner) SyntaxError::Throw(source, kErrorSyntax);
            Type* result = nullptr;
            // "a[i] = v" is one opSet call taking the object, the index and the value, so the "="
            // must be looked for before an opGet is emitted. The result is the type opSet returns.
            if (IsSymbol(cursor, kKeyOf<"=">))
            {
                Consume(source, cursor);
                input.Add(cursor, {Key(",")});
                result = Resolve(CView(), Key("opSet"), input);
                if (!result) SyntaxError::Throw(source, kErrorOperatorNotFound);
            }
            else if (!expected || explicitArguments)
            {
                result = Resolve(CView(), Key("opGet"), input);
                if (!result) TypeError::Throw(source, kErrorOperatorNotFound);
            }
            else
            {
                // The expected type is first tried as one more template argument, so that an opGet
                // can be chosen by its result. If none fits, the argument is removed and the hash
                // from before it is put back, since the two must agree for the plain lookup that
                // follows.
                const u32 hash = input.templateHash;
                input.AddTArg(Detail::ByValue(expected));
                result = Resolve(CView(), Key("opGet"), input);
                // The expected type is used up by the opGet that accepts it: a later [..] in the
                // same chain is looked up without it.
                if (result)
                    expected = nullptr;
                else
                {
                    input.templateArguments.Remove(input.templateArguments.GetSize() - 1);
                    input.templateHash = hash;
                    result = Resolve(CView(), Key("opGet"), input);
                    if (!result) TypeError::Throw(source, kErrorOperatorNotFound);
                }
            }
            now.type = Detail::TypeReference(result);
            now.location = Variable::MakeLocation(Variable::kMember, 0);
            stepped = true;
            continue;
        }
        if (IsSymbol(cursor, kKeyOf<".">))
        {
            Consume(source, cursor);
            if (!now.type) SyntaxError::Throw(source, kErrorExpectedMemberOrMethod);
            // After a dot a method call is tried before a field. Null means the word was not read
            // as a call, and the same cursor is then read as a member's name.
            if (Type* result = ParseCall(source, scope, cursor, now.type.Get()))
            {
                now.type = Detail::TypeReference(result);
                now.location = 0;
                stepped = true;
                continue;
            }
            if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorExpectedMemberOrMethod);
            const Detail::Member* member = nullptr;
            // The first type in the inheritance list that has the name wins, and the search stops
            // there.
            for (Type* type : RetrieveInheritanceInfo(*now.type))
            {
                for (const Detail::Member& candidate : type->members)
                    if (candidate.nameKey == cursor->key)
                    {
                        member = &candidate;
                        break;
                    }
                if (member) break;
            }
            if (!member || !member->variable.type) SyntaxError::Throw(source, kErrorExpectedMemberOrMethod);
            Consume(source, cursor);
            // With an object on the stack, the member is read by a push of its own. Taking over
            // the member's variable as `now` lets ParseRest replace that push by a store for "a.x
            // = v".
            if (now.type->IsObjectType())
            {
                Detail::AddPushVariable(code, source.source, member->variable, false);
                now = member->variable;
            }
            else
            {
                // A member of a plain value needs no instruction of its own: the one that produced
                // the value is narrowed to the member. That works only for the opcodes below;
                // anything else has no place to take the member from.
                if (code.Empty()) SyntaxError::Throw(source, kErrorCanNotPassTemporaryByRef);
                Instruction& last = code.GetLast();
                const Opcode op = last.GetOpcode();
                const Type& memberType = *member->variable.type;
                const s16 offset = member->variable.GetOffset();
                switch (op)
                {
                case Opcode::PushGlobalByValue:
                case Opcode::PushGlobalByAdr:
                case Opcode::PushLocalByValue:
                case Opcode::PushLocalByAdr:
                case Opcode::PushMemberByValue:
                case Opcode::PushMemberByAdr:
                {
                    // For a local at offset 8 and a member at offset 4 within it, the push now
                    // reads from offset 12 with the member's size. The location below gets the
                    // same sum, as a following "=" drops this push and stores through the
                    // location.
                    last.operand = static_cast<u64>(static_cast<s64>(last.GetOffset() + offset));
                    last.size = memberType.stackSize;
                    const s16 sum = static_cast<s16>(now.GetOffset() + offset);
                    now.type = member->variable.type;
                    now.location = Variable::MakeLocation(now.GetStorage(), sum, member->variable.IsReadOnly());
                    break;
                }
                case Opcode::CallFn:
                case Opcode::CallFnObject:
                case Opcode::ReturnExternalMember:
                    // A call picks the member out of its result itself: byte 0 of size holds the
                    // offset, the bits from 8 up the member's size, and the upper 16 bits are
                    // kept. A 4 byte member at offset 8 gives 0x0408 in the low half. Offsets add
                    // up, so a member at 4 inside one at 8 is taken from 12.
                    last.size = (last.size & ~0xFFFFu) | ((last.GetByte0() + static_cast<u32>(offset)) & 0xFF) |
                                (static_cast<u32>(memberType.stackSize) << 8);
                    // A call's result lives on the stack alone, so a store into a part of it would
                    // change nothing that can be read later.
                    if (IsSymbol(cursor, kKeyOf<"=">)) SyntaxError::Throw(source, kErrorCanNotAssignTemporary);
                    now.type = member->variable.type;
                    now.location = 0;
                    break;
                default:
                    SyntaxError::Throw(source, kErrorCanNotPassTemporaryByRef);
                }
            }
            stepped = true;
            continue;
        }
        if (IsScope(cursor, '('))
        {
            // Calls an object value through opInvoke, with the object going in ahead of the
            // written arguments. Calls by name do not come here; ParseCall reads those.
            if (!now.type || !now.type->IsObjectType()) SyntaxError::Throw(source, kErrorOperatorNotFound);
            const Token* inner = cursor->GetChildren().GetFirst();
            Consume(source, cursor);
            CallInput input(source, scope);
            input.Add(now.type.Get());
            input.receiver = 1;
            input.Build(inner, 0xFFFFFFFFu);
            if (inner) SyntaxError::Throw(source, kErrorSyntax);
            Type* result = Resolve(CView(), Key("opInvoke"), input);
            if (!result) SyntaxError::Throw(source, kErrorOperatorNotFound);
            now.type = Detail::TypeReference(result);
            now.location = 0;
            stepped = true;
            continue;
        }
        break;
    }
    return stepped ? now : Variable{};
}

// Creates an object of `type` from the arguments at the cursor and returns &type, or null with the
// cursor back at its start when there is no way to create it. A null cursor is allowed and asks
// for creation without arguments.
Type* CompilerImpl::ParseConstructor(Source& source, Scope& scope, const Token*& cursor, Type& type)
{
    const Token* const start = cursor;
    InstructionsRestorePoint point(*scope.instructions);
    SubScope sub(scope);
    // Makes the type's own namespace visible for the opCreate lookup, for the length of this call.
    sub.RegisterUsing(type.GetNamespaceKey());
    const Token* arguments = nullptr;
    if (IsScope(cursor, '{'))
    {
        arguments = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
    }
    if (IsScope(cursor, '('))
    {
        arguments = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
    }
    CallInput input(source, sub);
    input.Build(arguments, 0xFFFFFFFFu);
    if (arguments) SyntaxError::Throw(source, kErrorSyntax);
    input.AddTArg(Detail::ByValue(&type));
    // The type is handed over as a template argument, and an opCreate that returns some other type
    // does not count as a match.
    if (Resolve(CView(), Key("opCreate"), input) == &type) return &type;
    // Arguments and a call may have been emitted by now; they must go before the plain creation
    // below adds its single instruction, or before the caller tries something else.
    point.Rollback();
    // Plain creation takes no arguments, so it is open only where none were written. The
    // instruction carries the address of the type, which therefore has to outlive the code.
    if (input.arguments.Empty() && type.create && type.Has(Detail::kTypeDefaultCtr))
    {
        Detail::Emit(*scope.instructions, source.source, Opcode::intrinsicNewObject, 0, reinterpret_cast<u64>(&type));
        return &type;
    }
    cursor = start;
    return nullptr;
}

// Declares variables and leaves the value of the last one pushed, so a declaration is an
// expression with a type of its own: "int a = 1, b = 2" leaves 2. Null means there is no type at
// the cursor, and ParseOperand goes on with other readings.
Type* CompilerImpl::ParseVariableDeclaration(Source& source, Scope& scope, const Token*& cursor)
{
    Array<Instruction>& code = *scope.instructions;
    if (IsKeyword(cursor, kKeyOf<"auto">))
    {
        Consume(source, cursor);
        if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorExpectedName);
        const Token& name = *cursor;
        Consume(source, cursor);
        if (!IsSymbol(cursor, kKeyOf<"=">)) SyntaxError::Throw(source, kErrorExpectedAssignmentOperator);
        Consume(source, cursor);
        Type* type = ParseExpression(source, scope, cursor, nullptr);
        if (!type) SyntaxError::Throw(source, kErrorSyntax);
        // Registered after its value has been compiled: the type comes from that value, and a use
        // of the same name inside it cannot mean the new variable. The typed form below registers
        // first, so there it can.
        const Variable& variable = scope.RegisterVariable(source, name.text, *type);
        Detail::AddAssignVariable(code, source.source, variable);
        Detail::AddPushVariable(code, source.source, variable, false);
        return type;
    }
    Type* type = scope.ParseType(source, cursor);
    if (!type) return nullptr;
    const Variable* last = nullptr;
    while (true)
    {
        if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorExpectedName);
        const Token& name = *cursor;
        Consume(source, cursor);
        const Variable& variable = scope.RegisterVariable(source, name.text, *type);
        last = &variable;
        if (IsSymbol(cursor, kKeyOf<"=">))
        {
            Consume(source, cursor);
            // ParseExpression already converts to the wanted type where it can, so a different
            // result means that no conversion was found.
            if (ParseExpression(source, scope, cursor, type) != type) TypeError::Throw(source, kErrorTypeMismatch);
            Detail::AddAssignVariable(code, source.source, variable);
        }
        else if (type->IsObjectType())
        {
            // An object declared without "=" is created on the spot, from arguments after the name
            // or else without arguments. A plain value in the same position gets no code.
            if (!ParseConstructor(source, scope, cursor, *type))
            {
                const Token* none = nullptr;
                if (!ParseConstructor(source, scope, none, *type)) SyntaxError::Throw(source, kErrorNonNewableType);
            }
            Detail::AddAssignVariable(code, source.source, variable);
        }
        if (!IsSymbol(cursor, kKeyOf<",">)) break;
        Consume(source, cursor);
    }
    Detail::AddPushVariable(code, source.source, *last, false);
    return type;
}

// Compiles one expression and returns its type. `expected` is a wish: ParseRest tries to convert
// to it but may return another type, so callers that depend on it check. A void `expected` means
// the value is not used.
Type* CompilerImpl::ParseExpression(Source& source, Scope& scope, const Token*& cursor, Type* expected)
{
    const DepthGuard guard(*this, source);
    // Inside a candidate's reading all code is scratch: an expression that failed there fails
    // the same way again (its partial code is never used), so only its error is repeated.
    const Token* const first = cursor;
    const u32 line = source.source.line;
    // A kept failure applies only to the same first token, expected type and line.
    if (const Reading* kept = KeptReading(first, expected, line, true))
    {
        // The line moves to where the failed reading left it, as if the tokens had been read
        // again.
        source.source.line = kept->lineAfter;
        throw kept->error;
    }
    ++m_expressionsRead;
    auto parse = [&]
    {
        Operand operand;
        // Marks where this expression's code begins, so that SimplifyUnused rewrites nothing
        // emitted before it. ParseOperand takes `expected` by reference, so a type written with
        // "@" also decides the conversion in ParseRest and the void test below.
        const u32 start = scope.instructions->GetSize();
        ParseOperand(source, scope, cursor, expected, operand);
        Type* const type = operand.done ? operand.type : ParseRest(source, scope, cursor, expected, operand);
        if (expected == GetBindings().voidType) SimplifyUnused(*scope.instructions, start);
        return type;
    };
    // Without a list of readings there is nowhere to keep a failure, and the error simply passes
    // through.
    if (!m_readings) return parse();
    try
    {
        return parse();
    }
    catch (const TypeError& error)
    {
        Reading failure;
        failure.first = first;
        failure.parameter = expected;
        failure.line = line;
        failure.lineAfter = source.source.line;
        failure.failed = true;
        failure.error = error;
        m_readings->Push(failure);
        throw;
    }
}

// Reads one operand and stops before an operator. operand.done tells the caller that the type is
// final and ParseRest must not run. operand.location is filled in for variables, external objects,
// calls and chained steps, and ParseRest needs it to turn a push into a store.
void CompilerImpl::ParseOperand(Source& source, Scope& scope, const Token*& cursor, Type*& expected, Operand& operand)
{
    // An early end gives the whole expression's type.
    auto finish = [&operand](Type* type)
    {
        operand.type = type;
        operand.done = true;
    };
    Detail::Bindings& bindings = GetBindings();
    Array<Instruction>& code = *scope.instructions;
    if (IsSymbol(cursor, kKeyOf<"@">))
    {
        // A type after "@", with an optional ":", replaces what the surroundings expect of this
        // expression.
        Consume(source, cursor);
        Type* type = scope.ParseType(source, cursor);
        if (!type) SyntaxError::Throw(source, kErrorExpectedType);
        if (IsSymbol(cursor, kKeyOf<":">)) Consume(source, cursor);
        expected = type;
    }
    if (!cursor) return finish(bindings.voidType);

    Type*& type = operand.type;
    Variable& location = operand.location;
    bool chainable = false;
    auto prefix = [&](const char* name, bool stores)
    {
        Consume(source, cursor);
        // The operand is read as a call argument, which ends at "," or ":" and not at an operator,
        // so "-a + b" inverts the sum of a and b.
        CallInput input(source, scope);
        input.storesFirst = stores;
        input.Add(cursor, {Key(","), Key(":")});
        Type* result = Resolve(CView(), KeyOf(MakeView(name)), input);
        if (!result) SyntaxError::Throw(source, kErrorOperatorNotFound);
        return result;
    };

    if (IsScope(cursor, '('))
    {
        const Token* inner = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
        // Empty parentheses are void. What is left over after one expression is an error, so "(a,
        // b)" is refused.
        Type* group = inner ? ParseExpression(source, scope, inner, expected) : bindings.voidType;
        if (inner) SyntaxError::Throw(source, kErrorSyntax);
        if (!group) group = bindings.voidType;
        Variable value;
        value.type = Detail::TypeReference(group);
        Variable chained = ParseChain(source, scope, cursor, expected, value);
        type = chained.type ? chained.type.Get() : group;
        // The location is set only after a chained step. "(x) = 1" therefore finds no location in
        // ParseRest and is refused as an assignment to a temporary.
        if (chained.type) location = chained;
    }
    else if (IsSymbol(cursor, kKeyOf<"++">))
        type = prefix("opPreInc", true);
    else if (IsSymbol(cursor, kKeyOf<"--">))
        type = prefix("opPreDec", true);
    else if (IsSymbol(cursor, kKeyOf<"-">))
        type = prefix("invert", false);
    else if (IsSymbol(cursor, kKeyOf<"!">))
    {
        Consume(source, cursor);
        // Reads a whole expression, operators included: "!a == b" is the negation of a == b.
        Type* operand = ParseExpression(source, scope, cursor, bindings.boolType);
        // The conversion to bool may have failed and left another type, so the size decides: 1
        // byte goes to the bool form of "not", 4 bytes to the int32 form, and other sizes are
        // refused.
        if (!operand || operand->IsObjectType() || operand->stackSize == 0 || operand->stackSize > 4)
            SyntaxError::Throw(source, kErrorExpectedBooleanExpression);
        if (operand->stackSize == 2 || operand->stackSize == 3) SyntaxError::Throw(source, kErrorOperatorNotFound);
        CallInput input(source, scope);
        input.Add(operand->stackSize == 1 ? bindings.boolType : bindings.int32Type);
        type = Resolve(CView(), Key("not"), input);
        if (type != bindings.boolType) SyntaxError::Throw(source, kErrorOperatorNotFound);
    }
    else
    {
        // A pass that ends without a type has consumed at least one token, such as a bare null, so
        // the loop comes to an end at the latest when the cursor is null.
        while (!type)
        {
            if (!cursor) return finish(bindings.voidType);
            // Declarations are tried first, since a type's name is a plain word too and would
            // otherwise be looked up as a constant, variable or call.
            if (cursor->type == Token::kWord || IsKeyword(cursor, kKeyOf<"auto">) || IsKeyword(cursor, kKeyOf<"typeof">))
                if ((type = ParseVariableDeclaration(source, scope, cursor))) break;
            if (IsKeyword(cursor, kKeyOf<"new">))
            {
                Consume(source, cursor);
                // "new" without a name takes the expected type: in "Foo a = new(1)" that is Foo.
                // With neither there is nothing to create.
                Type* created = expected;
                if (IsWord(cursor))
                {
                    created = scope.ParseType(source, cursor);
                    if (!created) SyntaxError::Throw(source, kErrorExpectedType);
                }
                else if (!created)
                    TypeError::Throw(source, kErrorTypeMismatch);
                if (!ParseConstructor(source, scope, cursor, *created)) SyntaxError::Throw(source, kErrorNonNewableType);
                type = created;
                break;
            }
            if (IsKeyword(cursor, kKeyOf<"null">))
            {
                Consume(source, cursor);
                Type* nulled = scope.ParseType(source, cursor);
                if (!nulled) nulled = expected;
                // Without a type the keyword stands for nothing: what follows is the expression.
                if (!nulled) continue;
                if (!IsNullable(*nulled, bindings)) SyntaxError::Throw(source, kErrorNonNullableType);
                // An object's null is found through its type's ordinal, while a plain value's null
                // is its default bytes, whose full length IsNullable has checked above.
                if (nulled->IsObjectType())
                    Detail::Emit(code, source.source, Opcode::intrinsicNullObject, 0, nulled->ordinal);
                else
                    PushDefaultBytes(code, source.source, *nulled);
                type = nulled;
                break;
            }
            if (cursor->type == Token::kSingleQuoted)
            {
                type = ParseConstLiteral(source, scope, cursor);
                break;
            }
            if (cursor->type == Token::kDoubleQuoted)
            {
                const CView text = cursor->text;
                Consume(source, cursor);
                // Literals with the same hash share one String. The first use creates it and
                // registers it as a global external object under a unique name; later uses find
                // the stored key and emit just the push.
                const u64 hash = Djb2Of64(std::string_view(text.data, text.size));
                StringLiteral* literal = m_state.stringLiterals.SearchValue(hash);
                if (!literal)
                {
                    // Literals are UTF-8: the string holds (and is keyed over) the characters.
                    Array<wchar_t> characters;
                    DecodeUTF8(text, characters);
                    String* object = new (*Strova::Detail::kStandardAllocator) String(characters.GetView());
                    // Holds the new object from the start, and the copy stored with the literal
                    // goes on holding it after this block.
                    Reference<Object> held(object);
                    const CView name = UniqueName(CView("string"));
                    bindings.RegisterExternalObject(*bindings.stringType, kGlobal, name, *object, true);
                    literal = &m_state.stringLiterals.Insert(hash, StringLiteral{MakeKey(kGlobal, name), held});
                }
                Detail::Emit(code, source.source, Opcode::PushExternalObject, 0, literal->key);
                type = bindings.stringType;
                break;
            }
            if ((type = ParseBind(source, scope, cursor))) break;
            // Keywords that can begin an expression have been tried by now, ParseBind included, so
            // one that is still here is misplaced.
            if (cursor->type == Token::kKeyword) SyntaxError::Throw(source, kErrorInvalidKeywordHere);
            if ((type = ParseConstLiteral(source, scope, cursor))) break;
            if (IsScope(cursor, '{')) return finish(ParseBraceList(source, scope, cursor, expected));
            if (IsScope(cursor, '['))
            {
                // At the end of the tokens or before a symbol the brackets are a list, which is
                // converted to the expected type. Before anything else the type is returned
                // without conversion.
                const bool literal = !cursor->GetNext() || cursor->GetNext()->type == Token::kSymbol;
                Type* made = ParseSquareList(source, scope, cursor);
                if (!literal) return finish(made);
                u32 whatever = 0;
                return finish(AutoCast(source, scope, made, expected, whatever));
            }
            if (cursor->type != Token::kWord) return finish(bindings.voidType);

            // A variable: this function's own scopes and the globals, never another function's locals.
            if (!IsSymbol(cursor->GetNext(), "::"))
                if (const Variable* found = FindVariable(scope, cursor->key))
                {
                    Consume(source, cursor);
                    type = Detail::AddPushVariable(code, source.source, *found, false);
                    // Remembers where the value lives. The push alone would do for reading, but an
                    // assignment or a member's offset needs the variable.
                    location = *found;
                    chainable = true;
                    break;
                }
            {
                const Token* const start = cursor;
                const u32 line = source.source.line;
                const WrittenName written = ReadWrittenName(source, cursor, scope);
                for (u32 i = 0; i < written.GetCount(); ++i)
                {
                    const u64 key = MakeKey(written[i], written.nameKey);
                    Detail::KeyRange<Detail::Bindings::ExternalObjects> found = bindings.GetExternalObjects(key);
                    // The range found can begin at another key, so being non-empty is not enough
                    // and its first key is compared as well.
                    if (found.Empty() || found.GetKey(0) != key) continue;
                    Detail::Emit(code, source.source, Opcode::PushExternalObject, 0, key);
                    type = found[0].type.Get();
                    location.type = found[0].type;
                    location.location = Variable::MakeLocation(Variable::kExternalObject, 0);
                    chainable = true;
                    break;
                }
                if (type) break;
                // The name was no external object: the cursor and the line go back so that
                // ParseCall sees the whole name, namespaces included.
                cursor = start;
                source.source.line = line;
            }
            if ((type = ParseCall(source, scope, cursor, nullptr)))
            {
                chainable = true;
                location = Variable{};
                location.type = Detail::TypeReference(type);
                break;
            }
            const CView word = cursor->text;
            Consume(source, cursor);
            MakeCustomError(source, kErrorTemplateUnknownSymbol, word);
        }
        if (chainable)
        {
            Variable chained = ParseChain(source, scope, cursor, expected, location);
            if (chained.type)
            {
                type = chained.type.Get();
                location = chained;
            }
        }
    }
}

// Applies what follows an operand: an operator chain, one postfix step or an assignment, and then
// the conversion to `expected`. Without any of these only the conversion is left.
Type* CompilerImpl::ParseRest(Source& source, Scope& scope, const Token*& cursor, Type* expected, Operand& operand)
{
    Detail::Bindings& bindings = GetBindings();
    Array<Instruction>& code = *scope.instructions;
    Type* type = operand.type;
    const Variable& location = operand.location;
    if (OperatorOf(cursor))
        type = ParseOperatorChain(source, scope, cursor, type);
    else if (IsSymbol(cursor, kKeyOf<"++">) || IsSymbol(cursor, kKeyOf<"--">))
    {
        const bool increment = IsSymbol(cursor, kKeyOf<"++">);
        // A step must write to the variable, so the push just emitted is turned into a push of its
        // address: for "i++" PushLocalByValue becomes PushLocalByAdr. After a call or an object's
        // push there is no address form and the step is refused.
        if (code.Empty() || ByAddressOf(code.GetLast().GetOpcode()) == Opcode::NumOpcode)
            SyntaxError::Throw(source, kErrorSyntax);
        Instruction& last = code.GetLast();
        last.opcode = static_cast<u8>(ByAddressOf(last.GetOpcode()));
        last.size = 0;
        Consume(source, cursor);
        CallInput input(source, scope);
        input.Add(type);
        input.receiver = 1;
        Type* result = Resolve(CView(), increment ? Key("opPostInc") : Key("opPostDec"), input);
        if (!result) SyntaxError::Throw(source, kErrorOperatorNotFound);
        type = result;
    }
    else if (IsSymbol(cursor, kKeyOf<"=">))
    {
        Consume(source, cursor);
        // Only a variable's own push can become its store: anything else is a temporary.
        if (!location.type || location.GetStorage() > Variable::kMember || code.Empty() ||
            !IsVariablePush(code.GetLast().GetOpcode()))
            SyntaxError::Throw(source, kErrorCanNotAssignTemporary);
        // The variable is to be written, not read, so its push is taken back and a store to the
        // same location follows the value.
        code.SetSize(code.GetSize() - 1);
        Variable target = location;
        target.type = Detail::TypeReference(type);
        // A member's object waits on the stack while the value is computed.
        const bool member = location.GetStorage() == Variable::kMember;
        if (member) Detail::EmitWaiting(code, source.source, 8, true);
        // The right side is a whole expression and must come out as exactly the variable's type.
        // Since an assignment itself is void, "a = b = c" ends in a TypeError here.
        if (ParseExpression(source, scope, cursor, type) != type) TypeError::Throw(source, kErrorTypeMismatch);
        // Ends what EmitWaiting began: the two must enclose the value's code and be emitted under
        // the same condition.
        if (member) Detail::EmitTaken(code, source.source, 1);
        Detail::AddAssignVariable(code, source.source, target);
        return bindings.voidType;
    }
    // The count of conversions is not wanted here (a local: compiles run on several threads).
    u32 whatever = 0;
    return AutoCast(source, scope, type, expected, whatever);
}

// Inserts the held value, spread over links i to the last, into `target` at index `at`. The links
// must not be empty, and for each j from i up to the last but one, links[j + 1].at must be an
// index into links[j].code.
void CompilerImpl::PlaceRightValue(Array<ChainLink>& links, u32 i, Array<Detail::Instruction>& target, u32 at)
{
    // Link j's code holds, around the place noted in link j + 1, the calls that wrap the value;
    // the last link's code is the innermost operand. Each has given its last instruction away.
    const u32 last = links.GetSize() - 1;
    // Take a + b + c with one instruction per push and add. Target is a, add, add with `at` 1;
    // link 0 holds b, c and link 1 is empty with its place at 1. What follows a is set aside, b
    // comes from before the place, c from after it, and the result is a, b, c, add, add.
    Array<Detail::Instruction> after(target.GetView().Sub(at, target.GetSize() - at));
    target.SetSize(at);
    for (u32 j = i; j < last; ++j)
        target.Push(links[j].code.GetView().Sub(0, links[j + 1].at));
    target.Push(links[last].code.GetView());
    // The parts after the places close in reverse order, innermost first. The test comes before
    // the decrement, so the loop does not run when i is the last link and works for i = 0 with an
    // unsigned j.
    for (u32 j = last; j-- > i;)
    {
        const Array<Detail::Instruction>& code = links[j].code;
        target.Push(code.GetView().Sub(links[j + 1].at, code.GetSize() - links[j + 1].at));
    }
    target.Push(after.GetView());
}

// Compiles the operators after `left`, whose code is already in scope.instructions; the cursor
// must stand on an operator. A first loop reads the operands from left to right into links of
// their own, and a second resolves the calls from the right. With right grouping, 10 - 4 - 3 is 10
// - (4 - 3) = 9.
Type* CompilerImpl::ParseOperatorChain(Source& source, Scope& scope, const Token*& cursor, Type* left)
{
    // Operators have no precedence and group to the right (a + b + c is a + (b + c)), yet a flat
    // chain is no nesting: its operands are read one after another, each as the argument of its
    // operator would be, and the calls resolved from the right, so a chain's length costs
    // neither depth nor stack.
    using Link = ChainLink;
    Spare<Link> spareLinks(m_spareLinks);
    Array<Link>& links = spareLinks.array;
    // Every operand is pushed before the first operator runs: each call's peak counts the
    // operands waiting under it.
    LayoutTemplateImpl& layout = *scope.layout;
    // The token at which the whole chain has to stop. It is found once here, as a failed operand
    // needs it to skip what is left.
    const Token* const end = CallInput::FindEnd(cursor->GetNext(), {Key(","), Key(":")});
    for (bool more = true; more;)
    {
        const char* name = OperatorOf(cursor);
        Consume(source, cursor);
        links.Push(Link{name, cursor, nullptr, TakeSpare(m_spareCode)});
        Link& link = links.GetLast();
        // Sends the operand's code to the link instead of the surrounding code, since it is not
        // yet known what the call will do with it.
        RenderScope render(scope, link.code);
        const Token* at = cursor;
        more = false;
        // The peak is set to 0 so that link.peak measures this operand alone; the surrounding peak
        // is put back afterwards.
        const u32 outer = layout.peak;
        layout.peak = 0;
        try
        {
            // Lives for one pass, so operands that follow one another do not add up in depth,
            // while nesting inside an operand does.
            const DepthGuard level(*this, source);
            Operand operand;
            Type* wanted = nullptr;
            ParseOperand(source, render, at, wanted, operand);
            // An operand that is done or followed by another operator is complete as it is. Only
            // the last one goes through ParseRest, which reads a postfix step such as the one in
            // "a + b++".
            if (operand.done)
                link.type = operand.type;
            else if (OperatorOf(at))
            {
                link.type = operand.type;
                more = true;
            }
            else
                link.type = ParseRest(source, render, at, wanted, operand);
        }
        catch (const TypeError&)
        {
            // As a call argument's: a mistyped operand is void and ends the chain.
            link.type = nullptr;
            // Skips the rest of the chain, so the check below holds and the links read so far can
            // still be resolved.
            at = end;
        }
        link.peak = layout.peak;
        layout.peak = outer;
        if (!more && at != end) SyntaxError::Throw(source, kErrorSyntax);
        cursor = at;
    }
    // The last operand is the first right-hand value; each operator before it takes its own
    // left operand and the value so far.
    Type* value = links.GetLast().type;
    // A bare null compared with an object is the null of that object's own type, so that a
    // variable holding its type's null equals null (as it tests false).
    {
        Link& last = links.GetLast();
        Type* compared = links.GetSize() == 1 ? left : links[links.GetSize() - 2].type;
        const bool equality =
            std::strcmp(last.name, "opEqual") == 0 || std::strcmp(last.name, "opInequal") == 0;
        // With no type wanted, a bare null emits nothing and ends as void. The tests for a single
        // token and for empty code make sure that the operand is just that; "x == null" then gets
        // the null of x's type as its right value.
        if (equality && compared && compared->IsObjectType() && IsKeyword(last.first, kKeyOf<"null">) &&
            last.first->GetNext() == end && last.code.Empty() && IsNullable(*compared, GetBindings()))
        {
            Detail::Emit(last.code, source.source, Opcode::intrinsicNullObject, 0, compared->ordinal);
            value = compared;
        }
    }
    u32 valuePeak = links.GetLast().peak;
    // Each call is given only the last instruction of the right-hand value (which it may turn
    // into a push by address) and notes where it went; the rest of the value is laid out once
    // at the end, so a long chain is not copied again at every operator. A value that is not
    // passed as code (none, void) ends that: from there on calls take the whole value.
    const auto passed = [this](Type* type) { return type && type != GetBindings().voidType; };
    // `held` means that the right-hand value is kept in the links, with only its last instruction
    // given to the call. It is decided once, at the rightmost operand, and after that it can only
    // be cleared.
    bool held = false;
    bool heldAborts = false;
    for (u32 i = links.GetSize(); i-- > 0;)
    {
        const bool outermost = i == 0;
        Link& right = links[i];
        std::optional<RenderScope> render;
        // An inner call is emitted behind the code of its own left operand, in the link before.
        // That link's code then is the complete right-hand value for the next round, apart from
        // what is held.
        if (!outermost) render.emplace(scope, links[i - 1].code);
        Array<Detail::Instruction>& target = outermost ? *scope.instructions : links[i - 1].code;
        CallInput input(source, outermost ? scope : *render);
        input.Add(outermost ? left : links[i - 1].type);
        if (!outermost) input.arguments.GetLast().peak = links[i - 1].peak;
        input.receiver = 1;
        Array<Detail::Instruction> tail;
        if (i + 1 == links.GetSize()) held = passed(value) && !right.code.Empty();
        if (held)
        {
            // The call sees just the last instruction, so whether the code kept back may abort is
            // gathered separately, over the links passed so far, and told to the call below.
            heldAborts = heldAborts || Detail::MayAbort(right.code.GetView());
            // Moves the last instruction to `tail`; right.code keeps what PlaceRightValue will lay
            // out later.
            tail.Push(right.code.GetLast());
            right.code.SetSize(right.code.GetSize() - 1);
        }
        input.AddRendered(value, right.first, held ? tail : right.code);
        input.arguments.GetLast().peak = valuePeak;
        input.arguments.GetLast().mayAbort = held && heldAborts;
        input.storesFirst = IsAssigning(right.name);
        const u32 outer = layout.peak;
        layout.peak = 0;
        // Where the call stopped, the held value is laid out as the call would have had it.
        const auto place = [&]
        {
            if (!held) return;
            held = false;
            // A call that stopped before placing its last argument has no position for the held
            // code, and none is inserted.
            if (input.lastAt != CallInput::kNotPlaced) PlaceRightValue(links, i, target, input.lastAt);
        };
        try
        {
            try
            {
                value = Resolve(CView(), KeyOf(MakeView(right.name)), input);
                if (!value) SyntaxError::Throw(source, kErrorOperatorNotFound);
            }
            catch (...)
            {
                // Runs for errors of either kind, before the handler below decides whether the
                // error goes on, so the code is complete up to where the call stopped.
                place();
                throw;
            }
        }
        catch (const TypeError&)
        {
            // A mistyped inner call becomes a void value for the operator to its left, as a
            // mistyped operand does. The leftmost call has no operator to pass it to, so its error
            // goes on to the caller.
            if (outermost) throw;
            value = nullptr;
        }
        // The held code is laid out now when this was the last call, when the result cannot be
        // held further or when no position was noted. An empty target counts too, since the next
        // round takes that target's last instruction. Otherwise noting the position is enough.
        if (held && (outermost || !passed(value) || input.lastAt == CallInput::kNotPlaced || target.Empty()))
            place();
        else if (held)
            right.at = input.lastAt;
        // This call's peak becomes that of the right-hand value in the next round, while the
        // layout keeps the larger of it and the surrounding peak.
        valuePeak = layout.peak;
        layout.peak = std::max(outer, valuePeak);
    }
    return value;
}
} // namespace Strova::VM
