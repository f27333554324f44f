/*
 * Compiles literals and function objects: brace lists, square lists, anonymous functions and bind
 * expressions. A form's parser returns null and leaves the cursor alone when its opening token is
 * absent; otherwise it moves the cursor past the form, appends instructions to the scope's array
 * and returns the type of the resulting value. Anonymous functions and bind expressions meet in
 * ParseBindApply, which expects the bound values to be pushed already, in the order of the
 * parameters they fill.
 */
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"

namespace Strova::VM
{
using Detail::Argument;
using Detail::Function;
using Detail::Instruction;
using Detail::Opcode;
using Detail::Type;
using Detail::Variable;

namespace
{
// The container kind of a function object by four bits: a value is bound, an object is bound,
// every bound type is thread-safe, every bound type is non-circular.
constexpr u8 kContainerType[16] = {0, 1, 4, 4, 0, 1, 4, 4, 0, 1, 3, 3, 0, 1, 2, 2};
} // namespace

// Searches outwards along parent, so an inner name hides an outer one. A scope that belongs to
// another function's frame is skipped, because its local offsets mean nothing in the current
// frame; scopes without a frame are still searched. Null means that the name was not found.
const Variable* CompilerImpl::FindVariable(Scope& scope, u32 nameKey) const
{
    const Scope* frame = scope.GetFrame();
    for (Scope* at = &scope; at; at = at->parent)
    {
        const Scope* own = at->GetFrame();
        if (own && own != frame) continue;
        if (const Variable* found = at->variables.SearchValue(nameKey)) return found;
    }
    return nullptr;
}

Type* CompilerImpl::ParseBraceList(Source& source, Scope& scope, const Token*& cursor, Type* expected)
{
    if (!IsScope(cursor, '{')) return nullptr;
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    CallInput input(source, scope);
    // Build moves inner along the list, so a token left over afterwards is a syntax error. Its
    // result picks the path: pairs go to the opCreateMap operator, anything else fills the members
    // of the expected type.
    const bool pairs = input.Build(inner, 0xFFFFFFFFu);
    if (inner) SyntaxError::Throw(source, kErrorSyntax);
    if (pairs)
    {
        Type* map = Resolve(CView(), Key("opCreateMap"), input);
        if (!map) SyntaxError::Throw(source, kErrorOperatorNotFound);
        u32 whatever = 0;
        return AutoCast(source, scope, map, expected, whatever);
    }
    // A list without pairs has no type of its own, so the caller must supply one. It has to be a
    // value type with exactly as many members as the list has entries; there is no partial fill.
    if (!expected) TypeError::Throw(source, kErrorCanNotDeduceType);
    if (expected->IsObjectType()) SyntaxError::Throw(source, kErrorCanNotBraceInitaliseObjects);
    if (input.arguments.GetSize() != expected->members.GetSize())
        TypeError::Throw(source, kErrorTypeMismatch);
    Array<Instruction>& code = *scope.instructions;
    const u32 count = input.arguments.GetSize();
    // The earlier members wait on the stack while a later one is pushed.
    bool waiting = false;
    // Starts at 1 because nothing waits while the first member is computed. A later argument
    // without a type counts as one that may abort, since its code does not exist yet. With fewer
    // than two members the loop does not run and waiting stays false.
    for (u32 i = 1; i < count && !waiting; ++i)
        waiting = !input.arguments[i].type || Detail::MayAbort(input.arguments[i].code.GetView());
    u32 sum = 0;
    for (u32 i = 0; i < count; ++i)
    {
        Type* member = expected->members[i].variable.type.Get();
        CallInput::Arg& argument = input.arguments[i];
        // An argument still without a type is compiled here, with the member's type as the
        // expected one. Its code is rendered into a separate array and joins the list's code only
        // once the type has matched.
        if (!argument.type)
        {
            if (!argument.first) TypeError::Throw(source, kErrorTypeMismatch);
            Array<Instruction> value;
            RenderScope render(scope, value);
            const Token* at = argument.first;
            if (ParseExpression(source, render, at, member) != member)
                TypeError::Throw(source, kErrorTypeMismatch);
            code.Push(value.GetView());
        }
        else
        {
            // No conversion is tried for an argument that already has a type: it must be exactly
            // the member's type.
            if (argument.type != member) TypeError::Throw(source, kErrorTypeMismatch);
            code.Push(argument.code.GetView());
        }
        sum += member->stackSize;
        // The last member does not wait for anything, so three members give two of these records,
        // the same count - 1 that EmitTaken receives after the loop.
        if (waiting && i + 1 < count) Detail::EmitWaiting(code, source.source, member->stackSize, false);
    }
    if (waiting) Detail::EmitTaken(code, source.source, count - 1);
    // The members must fill the whole stackSize of the type: members of 4 and 1 bytes in a type of
    // 8 sum to 5, so 3 bytes of padding are pushed.
    if (sum < expected->stackSize)
        Detail::Emit(code, source.source, Opcode::PushPadding, expected->stackSize - sum);
    return expected;
}

Type* CompilerImpl::ParseSquareList(Source& source, Scope& scope, const Token*& cursor)
{
    if (!IsScope(cursor, '[')) return nullptr;
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    Array<Instruction>& code = *scope.instructions;
    // The token after the bracket decides: the end of the tokens or a symbol, as in "[1, 2];",
    // means an array, anything else must go on as an anonymous function.
    if (!cursor || cursor->type == Token::kSymbol)
    {
        CallInput input(source, scope);
        input.ParseTArgs(inner);
        input.Build(inner, 0xFFFFFFFFu);
        if (inner) SyntaxError::Throw(source, kErrorSyntax);
        Type* array = Resolve(CView(), Key("opCreateArray"), input);
        if (!array) SyntaxError::Throw(source, kErrorOperatorNotFound);
        return array;
    }

    // An anonymous function: the captured values are pushed now and bound behind its
    // parameters, under their own names.
    Array<Argument> captures;
    // Values are pushed in the order in which captures records them, because ParseBindApply pairs
    // them with parameters by position. A trailing comma is accepted, as the loop ends when no
    // token is left.
    while (inner)
    {
        const Variable* found = IsWord(inner) ? FindVariable(scope, inner->key) : nullptr;
        if (!found) SyntaxError::Throw(source, kErrorExpectedVariable);
        Detail::AddPushVariable(code, source.source, *found, false);
        captures.Push(Argument{found->type, 0, inner->key});
        Consume(source, inner);
        if (!inner) break;
        if (!IsSymbol(inner, kKeyOf<",">)) SyntaxError::Throw(source, kErrorExpectedVariable);
        Consume(source, inner);
    }
    // The type stays empty when "auto" or no type is written. ParseBindApply reads the function's
    // result after the body was compiled and treats an empty one as void.
    Argument result;
    if (IsKeyword(cursor, kKeyOf<"auto">))
        Consume(source, cursor);
    else if (!IsScope(cursor, '('))
    {
        Type* type = scope.ParseType(source, cursor);
        if (!type) SyntaxError::Throw(source, kErrorExpectedAnonFunction);
        result.type = Detail::TypeReference(type);
    }
    if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorExpectedAnonFunction);
    const Token* parameters = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    AssumeArguments(source, parameters, scope);
    // Captures must come last, since ParseBindApply binds the trailing parameters: capturing a and
    // b with one parameter x gives x, a, b, and only x stays open.
    Array<Argument> arguments(m_arguments.GetView());
    arguments.Push(captures.GetView());
    if (!IsScope(cursor, '{')) SyntaxError::Throw(source, kErrorExpectedAnonFunction);
    const Token* body = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    const CView name = UniqueName(CView("anon"));
    Detail::ScriptFunction& function =
        RetrieveFunction(scope, scope.namespaceKey, name, {}, result, arguments.GetView());
    AssumeBody(source, body, scope, function);
    Array<Type*> bound;
    for (const Argument& capture : captures)
        bound.Push(capture.type.Get());
    Type* type = nullptr;
    // A type mismatch while binding is reported to the user as a malformed anonymous function.
    try
    {
        type = ParseBindApply(source, scope, function, bound.GetView());
    }
    catch (const TypeError&)
    {
        type = nullptr;
    }
    if (!type) SyntaxError::Throw(source, kErrorExpectedAnonFunction);
    return type;
}

Type* CompilerImpl::ParseBind(Source& source, Scope& scope, const Token*& cursor)
{
    if (!IsKeyword(cursor, kKeyOf<"bind">)) return nullptr;
    Consume(source, cursor);
    // Taken before ReadNamespacedSymbol moves the cursor; it is used only in the error message.
    const CView word = IsWord(cursor) ? cursor->text : CView();
    Array<char> name;
    ReadNamespacedSymbol(source, cursor, name);
    const SplitName split = SplitAtLast(name.GetView());
    const u32 nameKey = KeyOf(split.name);
    Array<Argument> written;
    ParseTArgs(source, cursor, scope, written);
    // The number of template arguments and their reference marks must agree. A template argument
    // for which the function names no type accepts whatever type was written.
    auto fits = [&](const Function& function)
    {
        if (function.templateArguments.GetSize() != written.GetSize()) return false;
        for (u32 i = 0; i < written.GetSize(); ++i)
        {
            const Argument& own = function.templateArguments[i];
            if (own.type && own.type != written[i].type) return false;
            if (own.byReference != written[i].byReference) return false;
        }
        return true;
    };
    Function* chosen = nullptr;
    const Array<u32> spaces = CandidateNamespaces(scope.usings.GetView(), split.prefix);
    // Script functions of all candidate namespaces are tried before the native ones, so a script
    // function in a later namespace wins over a native one in an earlier namespace. The first fit
    // is taken; parameter types play no part in the choice.
    for (u32 space : spaces)
    {
        for (const Detail::ScriptFunction& function :
             GetExecutable().GetScriptFunctions(Tuple<u32, u32>(space, nameKey)))
            if (fits(function))
            {
                chosen = const_cast<Detail::ScriptFunction*>(&function);
                break;
            }
        if (chosen) break;
    }
    if (!chosen)
        for (u32 space : spaces)
        {
            for (const Detail::ExternalFunction& native :
                 GetBindings().GetExternalFunctions(MakeKey(space, nameKey)))
                if (fits(native))
                {
                    chosen = const_cast<Detail::ExternalFunction*>(&native);
                    break;
                }
            if (chosen) break;
        }
    if (!chosen) MakeCustomError(source, kErrorTemplateUnknownSymbol, word);
    Array<Type*> bound;
    if (IsScope(cursor, '{'))
    {
        const Token* values = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
        while (values)
        {
            Type* type = ParseExpression(source, scope, values, nullptr);
            if (!type || type == GetBindings().voidType) SyntaxError::Throw(source, kErrorExpectedType);
            bound.Push(type);
            if (!values) break;
            if (!IsSymbol(values, kKeyOf<",">)) SyntaxError::Throw(source, kErrorSyntax);
            Consume(source, values);
            // It waits on the stack while the next value is computed.
            if (values)
                Detail::EmitWaiting(*scope.instructions, source.source, type->stackSize,
                                    type->IsObjectType());
        }
        // Each value but the last has waited, so three values give 2 here; a lone value never
        // waited and needs no record.
        if (bound.GetSize() > 1) Detail::EmitTaken(*scope.instructions, source.source, bound.GetSize() - 1);
    }
    return ParseBindApply(source, scope, *chosen, bound.GetView());
}

Type* CompilerImpl::ParseBindApply(Source& source, Scope& scope, Function& function,
                                   ArrayViewOfType<Type* const> bound)
{
    for (const Argument& parameter : function.arguments)
        if (parameter.byReference) SyntaxError::Throw(source, kErrorCannotBindReference);
    const u32 count = function.arguments.GetSize();
    // Must precede the subtraction, which would wrap around for an unsigned count. With 3
    // parameters and 1 bound value, open is 2 and the value fills the parameter at index 2.
    if (bound.size > count) SyntaxError::Throw(source, kErrorSyntax);
    const u32 open = count - bound.size;
    // A lone value is the last thing pushed, so it can still be converted. With several, the
    // earlier ones lie beneath others, and each type must match exactly.
    if (bound.size == 1)
    {
        u32 counter = 0;
        Type* parameter = function.arguments[open].type.Get();
        if (AutoCast(source, scope, bound[0], parameter, counter) != parameter)
            TypeError::Throw(source, kErrorTypeMismatch);
    }
    else
        for (u32 i = 0; i < bound.size; ++i)
            if (bound[i] != function.arguments[open + i].type.Get())
                TypeError::Throw(source, kErrorTypeMismatch);
    // The result type comes first, then the parameters still open: a function of two parameters
    // with one bound gives Fn the result and the first parameter.
    Array<Type*> signature;
    signature.Push(function.result.type ? function.result.type.Get() : GetBindings().voidType);
    for (u32 i = 0; i < open; ++i)
        signature.Push(function.arguments[i].type.Get());
    Type* type = GetEnvironment().InstantiateTemplateType(MakeKey(kGlobal, Djb2("Fn")), signature.GetView());
    if (!type) TypeError::Throw(source, kErrorTypeMismatch);
    bool anyObject = false, threadSafe = true, nonCircular = true;
    for (u32 i = 0; i < bound.size; ++i)
    {
        const Type& held = *function.arguments[open + i].type;
        anyObject = anyObject || held.IsObjectType();
        threadSafe = threadSafe && held.Has(Detail::kTypeThreadsafe);
        nonCircular = nonCircular && held.Has(Detail::kTypeNonCircular);
    }
    // With nothing bound the index is 12, giving kind 0. One thread-safe, non-circular object
    // gives 1 + 2 + 4 + 8 = 15 and kind 2; the same object without thread safety gives 11 and kind
    // 3.
    const u32 index =
        (bound.size ? 1u : 0u) | (anyObject ? 2u : 0u) | (threadSafe ? 4u : 0u) | (nonCircular ? 8u : 0u);
    Array<Instruction>& code = *scope.instructions;
    // The Data records belong to this instruction and their order is fixed: the object's type, the
    // number of bound values, then the bound types from last to first. The operands are addresses,
    // so the function and the types must stay in place while the records are in use.
    Detail::Emit(code, source.source, Opcode::BindFnObject, kContainerType[index],
                 reinterpret_cast<u64>(&function));
    Detail::Emit(code, source.source, Opcode::Data, 3, reinterpret_cast<u64>(type));
    Detail::Emit(code, source.source, Opcode::Data, 3, bound.size);
    for (u32 i = bound.size; i-- > 0;)
        Detail::Emit(code, source.source, Opcode::Data, 0,
                     reinterpret_cast<u64>(function.arguments[open + i].type.Get()));
    return type;
}
} // namespace Strova::VM
