/*
 * Turns function, method and constructor declarations into ScriptFunction records and compiles
 * their bodies into instructions. The parsing entry points read the argument list through
 * AssumeArguments, look up or add the record, and end in CompleteFunction, which takes either a
 * prototype or a body. AssumeBody compiles a body inside a FunctionBody scope, which handles
 * return and settles a result type left open by auto. Argument lists pass through the shared
 * member m_arguments, so a caller takes its own copy before another list is parsed.
 */
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"

namespace Strova::VM
{
using Detail::Argument;
using Detail::Opcode;
using Detail::ScriptFunction;
using Detail::Type;
using Detail::Variable;

namespace
{
// The scope of a function body: a frame of its own; it answers return.
class FunctionBody final : public CompilerImpl::Scope
{
public:
    FunctionBody(CompilerImpl::Scope& declaring, LayoutTemplateImpl& frame, ScriptFunction& record, u32 space)
        : Scope(declaring.compiler, false, false, &declaring, frame, record.body, space), function(record)
    {
    }

    bool OnHandleExit(u32 keyword, CompilerImpl::Source& source, const Token*& cursor) override
    {
        if (keyword != Key("return")) return false;
        ExpectReturn(source, cursor);
        return true;
    }

    // A null result type is still open: the first return fixes it and later ones must agree. In an
    // auto function, `return 1;` followed by a bare `return;` throws, because the second one
    // counts as voidType.
    void ExpectReturn(CompilerImpl::Source& source, const Token*& cursor)
    {
        using C = CompilerImpl;
        Detail::Bindings& b = compiler.GetBindings();
        // The return may stand in a scope nested in the body, so names are looked up and code is
        // emitted in the current scope rather than in this one.
        Scope& inner = *compiler.GetState().current;
        Type* expected = function.result.type.Get();
        Type* type = b.voidType;
        if (!IsSymbol(cursor, kKeyOf<";">)) type = compiler.ParseExpression(source, inner, cursor, expected);
        if (!type) type = b.voidType;
        if (expected && type != expected) C::TypeError::Throw(source, C::kErrorTypeMismatch);
        function.result.type = Detail::TypeReference(type);
        if (!IsSymbol(cursor, kKeyOf<";">)) C::SyntaxError::Throw(source, C::kErrorExpectedSemiColon);
        Consume(source, cursor);
        Array<Detail::Instruction>& code = *inner.instructions;
        // A Return directly after another for the same function is not emitted again, so `return;
        // return;` leaves one instruction.
        if (code.Empty() || code.GetLast().GetOpcode() != Opcode::Return ||
            code.GetLast().operand != reinterpret_cast<u64>(&function))
            Detail::Emit(code, source.source, Opcode::Return, 0, reinterpret_cast<u64>(&function));
    }

    ScriptFunction& function;
};

// The arguments' hash takes the high half and the template arguments' hash the low half: hashes 1
// and 2 give 0x0000000100000002. Different lists may share a value, so RetrieveExisting still
// compares the types one by one.
u64 SignatureOf(ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments)
{
    return (static_cast<u64>(Detail::SignatureHashOf(arguments)) << 32) | Detail::SignatureHashOf(templateArguments);
}

ScriptFunction* RetrieveExisting(ExecutableImpl& executable, u64 key, ArrayViewOfType<const Argument> templateArguments,
                                 const Argument& result, u64 signature, ArrayViewOfType<const Argument> arguments)
{
    for (const ScriptFunction& function :
         executable.GetScriptFunctions(Tuple<u32, u32>(NamespaceKeyOf(key), NameKeyOf(key))))
    {
        if (function.signatureHash != signature || function.result.byReference != result.byReference) continue;
        // A null result type, as auto leaves it, accepts a record whatever its result type is.
        if (result.type && function.result.type != result.type) continue;
        if (function.templateArguments.GetSize() != templateArguments.size ||
            function.arguments.GetSize() != arguments.size)
            continue;
        bool same = true;
        for (u32 i = 0; i < templateArguments.size && same; ++i)
            same = function.templateArguments[i].type == templateArguments[i].type;
        for (u32 i = 0; i < arguments.size && same; ++i)
            same = function.arguments[i].type == arguments[i].type;
        if (same) return const_cast<ScriptFunction*>(&function);
    }
    return nullptr;
}
} // namespace

// Replaces the contents of m_arguments with the list the cursor starts. A null cursor, as for
// empty brackets, leaves it empty. Names are optional: `int a, float` gives two entries, the
// second without a name key being set.
void CompilerImpl::AssumeArguments(Source& source, const Token* cursor, Scope& scope)
{
    m_arguments.Clear();
    while (cursor)
    {
        Argument& argument = m_arguments.Push(Argument{});
        Type* type = scope.ParseType(source, cursor);
        if (!type) SyntaxError::Throw(source, kErrorExpectedType);
        argument.type = Detail::TypeReference(type);
        if (!cursor) break;
        if (IsSymbol(cursor, kKeyOf<",">))
        {
            Consume(source, cursor);
            continue;
        }
        if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorExpectedName);
        argument.nameKey = cursor->key;
        Consume(source, cursor);
        if (!cursor) break;
        if (!IsSymbol(cursor, kKeyOf<",">)) SyntaxError::Throw(source, kErrorSyntax);
        Consume(source, cursor);
    }
}

// Declaring the same signature again returns the existing record unchanged, which is how a
// prototype and its later body come to share one ScriptFunction.
ScriptFunction& CompilerImpl::RetrieveFunction(Scope&, u32 namespaceKey, CView name,
                                               ArrayViewOfType<const Argument> templateArguments,
                                               const Argument& result, ArrayViewOfType<const Argument> arguments)
{
    const u64 key = MakeKey(namespaceKey, KeyOf(name));
    const u64 signature = SignatureOf(templateArguments, arguments);
    if (ScriptFunction* found = RetrieveExisting(GetExecutable(), key, templateArguments, result, signature, arguments))
        return *found;
    ScriptFunction& function =
        GetExecutable().AddFunction(DeclareIn(namespaceKey), GetBindings().AquireStaticString(CView(name)));
    function.templateArguments = templateArguments;
    function.result = result;
    function.arguments = arguments;
    function.signatureHash = signature;
    // AssumeBody places the arguments relative to this total, so both must add up the same
    // stackSize values. The sum is kept in 16 bits.
    u32 size = 0;
    for (const Argument& argument : arguments)
        size += argument.type ? argument.type->stackSize : 0u;
    function.argumentSize = static_cast<u16>(size);
    return function;
}

void CompilerImpl::CompleteFunction(Source& source, const Token*& cursor, Scope& scope, ScriptFunction& function)
{
    if (IsScope(cursor, '{'))
    {
        // A record that holds instructions already has its body. Repeated prototypes pass, since
        // they take the other branch and leave the record alone.
        if (!function.body.Empty()) SyntaxError::Throw(source, kErrorDuplicateSymbol);
        const Token* inner = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
        AssumeBody(source, inner, scope, function);
        return;
    }
    if (!IsSymbol(cursor, kKeyOf<";">)) SyntaxError::Throw(source, kErrorExpectedSemiColon);
    Consume(source, cursor);
}

// Returns null with the cursor and line put back when the tokens do not form a function head. `int
// x;` is read up to the name, then `;` is neither `@` nor `(`, so the attempt is undone. Once the
// argument bracket is found, mistakes throw instead of restoring.
ScriptFunction* CompilerImpl::ParseFunction(Source& source, const Token*& cursor, Scope& scope)
{
    const Token* const start = cursor;
    const u32 line = source.source.line;
    auto restore = [&]() -> ScriptFunction*
    {
        cursor = start;
        source.source.line = line;
        return nullptr;
    };
    if (IsKeyword(cursor, kKeyOf<"inline">)) Consume(source, cursor);
    Argument result;
    // auto leaves result.type null: the lookup then ignores the result type, and the body's
    // returns decide it.
    if (IsKeyword(cursor, kKeyOf<"auto">))
        Consume(source, cursor);
    else if (Type* type = scope.ParseType(source, cursor))
        result.type = Detail::TypeReference(type);
    else
        return restore();
    if (!(IsWord(cursor) || IsKeyword(cursor, kKeyOf<"auto">))) return restore();
    Array<char> name;
    ReadNamespacedSymbol(source, cursor, name);
    if (!IsSymbol(cursor, kKeyOf<"@">) && !IsScope(cursor, '(')) return restore();
    Array<Argument> templateArguments;
    ParseTArgs(source, cursor, scope, templateArguments);
    if (!IsScope(cursor, '(')) return restore();
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    AssumeArguments(source, inner, scope);
    const Array<Argument> arguments(m_arguments.GetView());
    const SplitName split = SplitAtLast(name.GetView());
    ScriptFunction* function = nullptr;
    // A name with a prefix can only complete a function declared earlier with the same signature;
    // it never adds a record. An unprefixed name is looked up in the scope's own namespace and
    // added when absent.
    if (split.prefix.size)
    {
        const u64 key = MakeKey(KeyOf(split.prefix), KeyOf(split.name));
        function = RetrieveExisting(GetExecutable(), key, templateArguments.GetView(), result,
                                    SignatureOf(templateArguments.GetView(), arguments.GetView()), arguments.GetView());
        if (!function) SyntaxError::Throw(source, kErrorNamespacedFunction);
    }
    else
        function = &RetrieveFunction(scope, scope.namespaceKey, split.name, templateArguments.GetView(), result,
                                     arguments.GetView());
    CompleteFunction(source, cursor, scope, *function);
    return function;
}

// A method becomes an ordinary function whose first argument is the object, named this: `int f(int
// a)` in type T is stored with arguments T and int. The owning type is thus part of the signature,
// which keeps equal methods of two types apart.
ScriptFunction* CompilerImpl::ParseMethod(Source& source, const Token*& cursor, Scope& scope, Type& type)
{
    const Token* const start = cursor;
    Type* returned = scope.ParseType(source, cursor);
    if (!returned || !IsWord(cursor) || !IsScope(cursor->GetNext(), '('))
    {
        cursor = start;
        return nullptr;
    }
    const CView name = cursor->text;
    Consume(source, cursor);
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    AssumeArguments(source, inner, scope);
    Array<Argument> arguments;
    arguments.Push(Argument{Detail::TypeReference(&type), 0, Key("this")});
    arguments.Push(m_arguments.GetView());
    ScriptFunction& function =
        RetrieveFunction(scope, scope.namespaceKey, name, {}, Detail::ByValue(returned), arguments.GetView());
    CompleteFunction(source, cursor, scope, function);
    return &function;
}

// Constructors share the name opCreate and have no this argument. The constructed type is the
// single template argument, so two types that both construct from one int differ in the low half
// of the signature.
ScriptFunction* CompilerImpl::AssumeConstructor(Source& source, const Token*& cursor, Scope& scope, Type& type)
{
    if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorExpectedBrackets);
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    AssumeArguments(source, inner, scope);
    const Array<Argument> arguments(m_arguments.GetView());
    const Argument templateArguments[1] = {Detail::ByValue(&type)};
    ScriptFunction& function = RetrieveFunction(scope, scope.namespaceKey, CView("opCreate"), templateArguments,
                                                Detail::ByValue(&type), arguments.GetView());
    CompleteFunction(source, cursor, scope, function);
    return &function;
}

void CompilerImpl::AssumeBody(Source& source, const Token* cursor, Scope& scope, ScriptFunction& function)
{
    LayoutTemplateImpl layout;
    // Declared before the body scope and therefore destroyed after it, this closes the namespace
    // on every way out, including an exception from ParseScope.
    struct Closer
    {
        CompilerImpl& compiler;
        u32 space;
        ~Closer() { compiler.CloseBodyNamespace(space); }
    } const closer{*this, OpenBodyNamespace()};
    if (function.body.GetCapacity() < 16) function.body.DoAllocate<false>(16);
    // The cursor is the body's first token; the source has moved past the body already.
    function.line = cursor && cursor->line < source.source.line ? cursor->line : source.source.line;
    FunctionBody body(scope, layout, function, closer.space);
    s32 offset = 0;
    for (const Argument& argument : function.arguments)
    {
        Variable variable;
        variable.type = argument.type;
        // Arguments lie below the frame in declaration order. With stack sizes 4 and 8,
        // argumentSize is 12 and the locations are -36 and -32, so the last argument ends at -24.
        variable.location = Variable::MakeLocation(
            Variable::kLocalSlot, static_cast<s16>(offset - static_cast<s32>(function.argumentSize) - 24));
        body.variables.Insert(argument.nameKey, std::move(variable));
        offset += argument.type ? argument.type->stackSize : 0;
    }
    ParseScope(source, cursor, body);
    Detail::Bindings& bindings = GetBindings();
    const bool closed = !function.body.Empty() && function.body.GetLast().GetOpcode() == Opcode::Return;
    // Tested after parsing, because a return inside the body may have just set the type. Only a
    // void function may run off its end; it gets its Return here.
    if (function.result.type)
    {
        if (!closed)
        {
            if (function.result.type.Get() != bindings.voidType) SyntaxError::Throw(source, kErrorExpectedReturn);
            Detail::Emit(function.body, source.source, Opcode::Return, 0, reinterpret_cast<u64>(&function));
        }
    }
    else
    {
        // The type is still null only if no return was parsed, so the function becomes void and
        // needs a Return without checking closed.
        function.result.type = Detail::TypeReference(bindings.voidType);
        Detail::Emit(function.body, source.source, Opcode::Return, 0, reinterpret_cast<u64>(&function));
    }
    // The body is complete: what the link would take out of it goes now, and it keeps no room
    // to grow (a large file holds thousands of them).
    GetExecutable().FinishCode(function);
    function.waiting = layout.waiting;
    if (function.body.GetCapacity() > function.body.GetSize()) function.body.DoAllocate<false>(function.body.GetSize());
    if (layout.frame.slots.Empty())
        function.flags |= Detail::kFunctionOfValues;
    else
        function.flags &= static_cast<u8>(~Detail::kFunctionOfValues);
    // The frame is complete too: packed now, it waits for the link in a few bytes.
    Array<Array<u8>>& blocks = m_state.packedLayouts;
    // The room wanted for the packed frame: 10 bytes of defaults and 3 slots need 4 + 10 + 12 =
    // 26.
    const u32 bytes = 4u + layout.frame.defaults.GetSize() + 4u * layout.frame.slots.GetSize();
    if (blocks.Empty() || blocks.GetLast().GetCapacity() - blocks.GetLast().GetSize() < bytes)
    {
        // packedBytes totals the used bytes of the blocks before the last, not their capacity. If
        // a 65536-byte block holds 65530 bytes and 26 are needed, a new block starts and this
        // layout's position is 65530.
        if (!blocks.Empty()) m_state.packedBytes += blocks.GetLast().GetSize();
        constexpr u32 kBlockBytes = 64 * 1024;
        blocks.Push(Array<u8>()).DoAllocate<false>(bytes > kBlockBytes ? bytes : kBlockBytes);
    }
    // Must be taken before Pack appends to the block, as it marks where this layout begins.
    function.packedLayout = m_state.packedBytes + blocks.GetLast().GetSize();
    layout.frame.Pack(blocks.GetLast());
}
} // namespace Strova::VM
