/*
 * Turns a written call into instructions. ParseCall reads the name and gathers the arguments in a
 * CallInput, each rendered into its own code without knowing the parameter it will meet. Resolve
 * then finds the functions of that name, weighs their conversions and hands the cheapest to
 * ApplyCall, which emits the arguments and the call. An argument that has no type on its own keeps
 * its first token and is read again against a parameter's type. Conversions, readings and spare
 * arrays live in the compiler and are shared by nested calls.
 */
#include "strova/core/debug.h"
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"
#include "strova/vm/log.h"

#include <algorithm>

namespace Strova::VM
{
using Detail::Argument;
using Detail::ExternalFunction;
using Detail::Function;
using Detail::Instruction;
using Detail::Opcode;
using Detail::Type;

namespace
{
// One step of the fold used by SignatureHashOf: from 5381, a type of index 7 gives 5381 × 33 + 7 =
// 177580. The input's hashes are compared with those of function records, so both sides must fold
// alike.
u32 Fold(u32 hash, const Type* type) { return hash * 33u + (type ? type->rttid : 0u); }

// A semicolon ends an argument whether or not it is listed. Words and nested scopes are passed
// over, as their token type is not kSymbol.
bool IsTerminator(const Token* token, std::initializer_list<u32> terminators)
{
    if (token->type != Token::kSymbol) return false;
    if (token->key == Key(";")) return true;
    for (u32 key : terminators)
        if (token->key == key) return true;
    return false;
}

// The kind is tested first because subType shares its byte with an intrinsic's opcode: an
// intrinsic of opcode 1 would otherwise read as variadic.
bool IsVariadic(const Function& function)
{
    return function.kind == Function::kExternal && function.subType == ExternalFunction::kVariadic;
}

// The parameters of a variadic function repeat: with two of them, arguments 0 to 4 meet parameters
// 0, 1, 0, 1, 0. The test of count keeps the modulo from dividing by zero.
u32 ParameterIndex(const Function& function, u32 i)
{
    const u32 count = function.arguments.GetSize();
    return IsVariadic(function) && count ? i % count : i;
}
} // namespace

// Borrows its argument array from the compiler's spares, so that a call seldom has to allocate
// one; the destructor gives it back.
CompilerImpl::CallInput::CallInput(Source& position, Scope& target)
    : source(position), scope(target), arguments(TakeSpare(target.compiler.m_spareArguments))
{
    if (arguments.GetCapacity() < 3) arguments.DoAllocate<false>(3);
}

// Hands the buffers back for later calls. Code arrays above kSpareCodeCapacity are not kept, so
// one huge argument does not pin its memory. The codes are moved out before the array that holds
// them is given away.
CompilerImpl::CallInput::~CallInput()
{
    CompilerImpl& compiler = scope.compiler;
    for (Arg& argument : arguments)
        if (argument.code.GetCapacity() && argument.code.GetCapacity() <= kSpareCodeCapacity)
            GiveBack(compiler.m_spareCode, std::move(argument.code));
    GiveBack(compiler.m_spareArguments, std::move(arguments));
}

// List and hash change together: candidates are filtered by the hash alone, so an argument pushed
// without folding it would make the lookup miss.
void CompilerImpl::CallInput::AddTArg(const Argument& argument)
{
    templateArguments.Push(argument);
    templateHash = Fold(templateHash, argument.type.Get());
}

bool CompilerImpl::CallInput::ParseTArgs(const Token*& cursor)
{
    Array<Argument> written;
    const bool found = scope.compiler.ParseTArgs(source, cursor, scope, written);
    for (const Argument& argument : written)
        AddTArg(argument);
    return found;
}

// An argument with a type but neither code nor first token, as ParseCall adds for a receiver.
// ApplyCall has no instructions of its own to copy for it and adds just the conversion or address
// it needs.
void CompilerImpl::CallInput::Add(Type* type)
{
    Arg& argument = arguments.Push(Arg{});
    argument.type = type;
    argumentHash = Fold(argumentHash, type);
}

// Gives the terminator itself, not the token after it, or null when the tokens run out first.
const Token* CompilerImpl::CallInput::FindEnd(const Token* cursor, std::initializer_list<u32> terminators)
{
    while (cursor && !IsTerminator(cursor, terminators))
        cursor = cursor->GetNext();
    return cursor;
}

// Without a type, or with void, the argument keeps a null type and no code; its first token is
// what lets it be read again later. The hash then folds void as a placeholder, which is why
// FindExact turns such inputs away. Otherwise the code is swapped in, not copied, and the caller's
// array is spent.
void CompilerImpl::CallInput::AddRendered(Type* type, const Token* first, Array<Instruction>& code)
{
    Arg& argument = arguments.Push(Arg{});
    argument.first = first;
    if (type && type != scope.bindings.voidType)
    {
        argument.code.Swap(code);
        argument.type = type;
        argumentHash = Fold(argumentHash, type);
    }
    else
        argumentHash = Fold(argumentHash, scope.bindings.voidType);
}

// Renders one argument and leaves the cursor on its terminator, whose key it returns, or 5381 (the
// hash of no characters) at the end of the tokens.
u32 CompilerImpl::CallInput::Add(const Token*& cursor, std::initializer_list<u32> terminators)
{
    const Token* const first = cursor;
    cursor = FindEnd(cursor, terminators);
    const Token* const end = cursor;
    Type* type = nullptr;
    Array<Instruction> code;
    LayoutTemplateImpl& layout = *scope.layout;
    const u32 outer = layout.peak;
    // Counted from zero, the peak is this argument's own need. ApplyCall later adds the bytes of
    // the arguments before it, so the outer value is put back below.
    layout.peak = 0;
    {
        RenderScope render(scope, code);
        const Token* at = first;
        try
        {
            type = scope.compiler.ParseExpression(source, render, at, nullptr);
        }
        catch (const TypeError&)
        {
            // A type error is not final here: the argument may make sense once a parameter's type
            // is expected of it. Moving to the end lets it pass the test below, while a syntax
            // error still leaves the function.
            type = nullptr;
            at = end;
        }
        // An expression that stopped short of the terminator has tokens left over that belong to
        // nothing.
        if (at != end) SyntaxError::Throw(source, kErrorSyntax);
    }
    AddRendered(type, first, code);
    arguments.GetLast().peak = layout.peak;
    layout.peak = outer;
    return end ? static_cast<u32>(end->key) : 5381u;
}

// Reads a plain list "a, b, c" (false) or pairs "a : 1, b : 2" (true, as the four arguments a, 1,
// b, 2). What follows the first argument decides which. No tokens means no arguments. The cursor
// is left null when all were read.
bool CompilerImpl::CallInput::Build(const Token*& cursor, u32 maximum)
{
    if (!cursor) return false;
    u32 stop = Add(cursor, {Key(","), Key(":")});
    if (stop == Key(","))
    {
        u32 count = 1;
        while (IsSymbol(cursor, kKeyOf<",">))
        {
            Consume(source, cursor);
            // The comma is already consumed here, so a list may end in one: "a," gives one
            // argument. At the maximum, the cursor stays on the token after the comma.
            if (maximum == 1 || !cursor || count >= maximum) break;
            Add(cursor, {Key(",")});
            ++count;
        }
        return false;
    }
    // Neither separator followed: a single argument, with the cursor at the end or on a semicolon.
    if (stop != Key(":")) return false;
    Consume(source, cursor);
    if (!cursor) SyntaxError::Throw(source, kErrorExpectedVariable);
    stop = Add(cursor, {Key(",")});
    while (cursor)
    {
        // Each round needs the whole of ", key : value"; unlike the plain list, pairs may not end
        // in a comma.
        if (stop != Key(",") || !IsSymbol(cursor, kKeyOf<",">)) SyntaxError::Throw(source, kErrorExpectedVariable);
        Consume(source, cursor);
        if (!cursor) SyntaxError::Throw(source, kErrorExpectedVariable);
        if (Add(cursor, {Key(":")}) != Key(":") || !IsSymbol(cursor, kKeyOf<":">)) SyntaxError::Throw(source, kErrorExpectedVariable);
        Consume(source, cursor);
        if (!cursor) SyntaxError::Throw(source, kErrorExpectedVariable);
        stop = Add(cursor, {Key(",")});
    }
    return true;
}

// Gives null, with cursor and line put back, when the tokens are not a name followed by "@" or a
// parenthesis, so that the caller can try another reading. Past that point it is a call, and what
// does not fit is thrown as an error.
Type* CompilerImpl::ParseCall(Source& source, Scope& scope, const Token*& cursor, Type* object)
{
    const Token* const start = cursor;
    const u32 line = source.source.line;
    if (!cursor || !(cursor->type == Token::kWord || IsKeyword(cursor, kKeyOf<"auto">))) return nullptr;
    Array<char> name;
    ReadNamespacedSymbol(source, cursor, name);
    if (!cursor || !(IsSymbol(cursor, kKeyOf<"@">) || IsScope(cursor, '(')))
    {
        cursor = start;
        source.source.line = line;
        return nullptr;
    }
    CallInput input(source, scope);
    input.ParseTArgs(cursor);
    if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorSyntax);
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    // A receiver becomes argument 0: a method call o.f(a) resolves as f(o, a). The flag makes
    // LookupSpaces search the namespaces of its classes too.
    if (object)
    {
        input.Add(object);
        input.receiver = 1;
    }
    input.Build(inner, 0xFFFFFFFFu);
    // Build stops at a semicolon, so "f(a; b)" leaves tokens here and is refused.
    if (inner) SyntaxError::Throw(source, kErrorSyntax);
    const SplitName split = SplitAtLast(name.GetView());
    const u32 nameKey = KeyOf(split.name);
    // Registered functions come first; the built-in names below are tried when no function takes
    // the arguments.
    if (Type* result = Resolve(split.prefix, nameKey, input)) return result;

    if (split.prefix.size == 0 && nameKey == Key("sizeof"))
    {
        Type* type = scope.ParseType(source, cursor);
        if (!type) TypeError::Throw(source, kErrorExpectedType);
        Detail::Emit(*scope.instructions, source.source, Opcode::PushConst, 4, type->stackSize);
        return GetBindings().int32Type;
    }
    // Changes the type the compiler sees and emits no conversion, hence the demand for equal stack
    // sizes and a target that is not an object type.
    if (split.prefix.size == 0 && nameKey == Key("reinterpret"))
    {
        if (input.templateArguments.GetSize() != 1 || input.arguments.GetSize() != 1)
            SyntaxError::Throw(source, kErrorExpectedType);
        Type* target = input.templateArguments[0].type.Get();
        if (!target || target->IsObjectType()) TypeError::Throw(source, kErrorTypeMismatch);
        CallInput::Arg& argument = input.arguments[0];
        Type* held = argument.type;
        if (held)
            scope.instructions->Push(argument.code.GetView());
        else if (argument.first)
        {
            // Read again straight into the real code, this time with no catch around it, so that
            // the argument's own type error comes out.
            RenderScope render(scope, *scope.instructions);
            const Token* at = argument.first;
            held = ParseExpression(source, render, at, nullptr);
        }
        if (!held || held->stackSize != target->stackSize) TypeError::Throw(source, kErrorTypeMismatch);
        return target;
    }
    MakeCustomError(source, kErrorMatchingFunctionNotFound, name.GetView());
}

// Gives the namespaces to search, in order. Matching templates are instantiated on the way, so
// this must run before FindExact or Candidates, which look for the instances among the registered
// functions.
Array<u32> CompilerImpl::LookupSpaces(CView namespaceText, u32 nameKey, CallInput& input)
{
    Scope& scope = input.scope;
    // The usings, and for a method call the namespaces of the receiver's classes.
    Spare<u32> spareKeys(m_spareKeys);
    Array<u32>& keys = spareKeys.array;
    // A namespace listed twice would offer its functions twice, and two equal costs read as an
    // ambiguous call.
    auto addKey = [&keys](u32 key)
    {
        for (u32 k : keys)
            if (k == key) return;
        keys.Push(key);
    };
    const bool method = input.receiver && !input.arguments.Empty() && input.arguments[0].type;
    if (method)
    {
        Type& receiver = *input.arguments[0].type;
        if (keys.GetCapacity() < scope.usings.GetSize() + 2) keys.DoAllocate<false>(scope.usings.GetSize() + 2);
        keys = scope.usings.GetView();
        // A value type has no ancestors: its inheritance list is itself.
        if (receiver.IsObjectType())
            for (Type* ancestor : RetrieveInheritanceInfo(receiver))
                addKey(ancestor->GetNamespaceKey());
        else
            addKey(receiver.GetNamespaceKey());
        // Added last, and so searched first when no prefix is written: with usings A, B and a
        // value type T declared in A, the keys are A, B, T and the search goes T, B, A.
        addKey(receiver.GetNameKey());
    }
    // The candidates in order: without a written prefix, the namespaces newest first.
    const ArrayViewOfType<const u32> usings = method ? keys.GetView() : scope.usings.GetView();
    Array<u32> spaces = TakeSpare(m_spareKeys);
    if (namespaceText.size)
        spaces = CandidateNamespaces(usings, namespaceText);
    else
    {
        if (spaces.GetCapacity() < usings.size) spaces.DoAllocate<false>(usings.size);
        for (u32 i = usings.size; i-- > 0;)
            spaces.Push(usings[i]);
    }
    const u32 argumentCount = input.arguments.GetSize();
    const u32 templateCount = input.templateArguments.GetSize();

    Array<const TBindings::TemplateFunction*> templates;
    // A function body's own namespace mostly holds nothing: it is passed over until it does.
    for (u32 space : spaces)
    {
        if (IsEmptyBody(space)) continue;
        for (const TBindings::TemplateFunction& record : GetEnvironment().GetTemplateFunctions(MakeKey(space, nameKey)))
            if (record.explicitCount == templateCount &&
                (record.arguments.GetSize() == argumentCount || record.subtype != ExternalFunction::kFixed))
                templates.Push(&record);
    }
    // Run after the walk above, so that no instance is made while the template table is being
    // read.
    if (!templates.Empty()) InstantiateTemplates(templates.GetView(), input);
    return spaces;
}

// Finds the first function whose signature hash and argument count equal the input's, without
// testing conversions. The namespaces and the three tables are taken in the same order as in
// Candidates, so both settle on the same record.
Function* CompilerImpl::FindExact(ArrayViewOfType<const u32> spaces, u32 nameKey, CallInput& input)
{
    // The hash holds void in place of an argument without a type, so it says nothing about the
    // call's real signature.
    for (const CallInput::Arg& argument : input.arguments)
        if (!argument.type) return nullptr;
    const u32 argumentCount = input.arguments.GetSize();
    // Laid out as in ComputeSignatureHash, arguments above and template arguments below: hashes 2
    // and 5 give 2 × 2^32 + 5 = 8589934597.
    const u64 signature = (static_cast<u64>(input.argumentHash) << 32) | input.templateHash;
    auto exact = [&](const Function& record)
    { return record.signatureHash == signature && record.arguments.GetSize() == argumentCount; };
    Detail::Bindings& bindings = GetBindings();
    for (u32 space : spaces)
    {
        if (IsEmptyBody(space)) continue;
        const u64 key = MakeKey(space, nameKey);
        for (const Detail::ScriptFunction& function : GetExecutable().GetScriptFunctions(Tuple<u32, u32>(space, nameKey)))
            if (exact(function)) return const_cast<Detail::ScriptFunction*>(&function);
        if (const Detail::Intrinsic* intrinsic = bindings.ExactIntrinsic(key, signature, argumentCount))
            return const_cast<Detail::Intrinsic*>(intrinsic);
        for (const ExternalFunction& native : bindings.GetExternalFunctions(key))
            if (exact(native)) return const_cast<ExternalFunction*>(&native);
    }
    return nullptr;
}

// Gathers the functions worth testing: equal template hash, and either the same argument count or
// a variadic record. Types are not compared yet; Matches does that.
Array<Function*> CompilerImpl::Candidates(ArrayViewOfType<const u32> spaces, u32 nameKey, CallInput& input)
{
    const u32 argumentCount = input.arguments.GetSize();
    Array<Function*> candidates = TakeSpare(m_spareCandidates);
    if (candidates.GetCapacity() < 8) candidates.DoAllocate<false>(8);
    Detail::Bindings& bindings = GetBindings();
    // Returns false to end the search, once an exact signature is found. That record goes to the
    // head, in front of those gathered from earlier namespaces.
    auto consider = [&](Function& record) -> bool
    {
        if (static_cast<u32>(record.signatureHash) != input.templateHash) return true;
        if (record.arguments.GetSize() != argumentCount && !IsVariadic(record)) return true;
        if (static_cast<u32>(record.signatureHash >> 32) == input.argumentHash &&
            record.arguments.GetSize() == argumentCount)
        {
            candidates.Insert(0, &record);
            return false;
        }
        candidates.Push(&record);
        return true;
    };
    for (u32 space : spaces)
    {
        if (IsEmptyBody(space)) continue;
        const u64 key = MakeKey(space, nameKey);
        bool more = true;
        for (const Detail::ScriptFunction& function : GetExecutable().GetScriptFunctions(Tuple<u32, u32>(space, nameKey)))
            if (more) more = consider(const_cast<Detail::ScriptFunction&>(function));
        if (more)
            for (const Detail::Intrinsic& intrinsic : bindings.GetIntrinsics(key))
                if (more) more = consider(const_cast<Detail::Intrinsic&>(intrinsic));
        if (more)
            for (const ExternalFunction& native : bindings.GetExternalFunctions(key))
                if (more) more = consider(const_cast<ExternalFunction&>(native));
        if (!more) break;
    }
    return candidates;
}

// LookupSpaces has to finish first, since the instances it makes are among the functions
// Candidates gathers.
Array<Function*> CompilerImpl::Lookup(CView namespaceText, u32 nameKey, CallInput& input)
{
    Spare<u32> spaces(m_spareKeys, LookupSpaces(namespaceText, nameKey, input));
    return Candidates(spaces.array.GetView(), nameKey, input);
}

namespace
{
// Whether a candidate takes the input's arguments, and at what cost.
bool Matches(CompilerImpl& compiler, CompilerImpl::CallInput& input, const Function& function, u32& cost)
{
    using C = CompilerImpl;
    cost = 0;
    const bool variadic = IsVariadic(function);
    // With no parameters there is nothing to repeat, and ParameterIndex would point outside the
    // empty list.
    if (variadic && function.arguments.Empty()) return false;
    const u32 count = variadic ? input.arguments.GetSize() : function.arguments.GetSize();
    C::State& state = compiler.GetState();
    for (u32 i = 0; i < count; ++i)
    {
        Type* parameter = function.arguments[ParameterIndex(function, i)].type.Get();
        C::CallInput::Arg& argument = input.arguments[i];
        Type* held = argument.type;
        if (!held)
        {
            if (!argument.first) return false;
            // An argument without a type gets one by being read with this parameter as the
            // expected type, so its type may differ from one candidate to the next.
            held = compiler.ReadForCandidate(input, argument.first, parameter);
        }
        // A parameter without a type accepts just an argument that has none either.
        if (!parameter)
        {
            if (held) return false;
            continue;
        }
        if (!held) return false;
        // Target above, source below: a parameter of index 3 and an argument of index 7 give 3 ×
        // 2^32 + 7 = 12884901895. Failed conversions are stored as well, so a pair of types is
        // tried once.
        const u64 key = (static_cast<u64>(parameter->rttid) << 32) | held->rttid;
        C::Conversion* known = state.conversions.SearchValue(key);
        if (!known)
        {
            u32 counter = 0;
            // AutoCast writes its conversion into the live code. Only its result and cost are
            // wanted here, so the instructions are taken off again; ApplyCall emits them for the
            // function chosen.
            C::InstructionsRestorePoint point(*input.scope.instructions);
            Type* result = compiler.AutoCast(input.source, input.scope, held, parameter, counter);
            point.Rollback();
            known = &state.conversions.Insert(key, C::Conversion{result, counter});
        }
        if (known->result != parameter) return false;
        // Costs add up over the arguments: conversions of 1 and 2 make 3, and 0 means that they
        // fit as they are.
        cost += known->cost;
    }
    return true;
}

void ResolveTemporaryReference(CompilerImpl& compiler, CompilerImpl::Source& source, CompilerImpl::Scope& scope,
                               Type& type, bool stored)
{
    using C = CompilerImpl;
    // A nested scope may hold no code yet because the value was pushed by an enclosing one, as
    // with a receiver. The walk stops at the nearest scope with instructions, whose last one is
    // taken as the push of this value.
    C::Scope* holder = &scope;
    while (holder->instructions->Empty() && holder->subScope && holder->parent)
        holder = holder->parent;
    Array<Instruction>& code = *holder->instructions;
    if (code.Empty()) C::TypeError::Throw(source, C::kErrorInternalError);
    Instruction& last = code.GetLast();
    const Opcode op = last.GetOpcode();
    // Rewrites the push in place: the operand still names the same variable or member, and the
    // size is cleared because an address push carries none.
    auto byAddress = [&last](Opcode to)
    {
        last.opcode = static_cast<u8>(to);
        last.size = 0;
    };
    if (op == Opcode::PushGlobalByAdr || op == Opcode::PushLocalByAdr || op == Opcode::PushMemberByAdr) return;
    if (!type.IsObjectType())
    {
        const bool push = op == Opcode::PushGlobalByValue || op == Opcode::PushLocalByValue || op == Opcode::PushMemberByValue;
        // The push must cover the whole value; one of another size goes through the temporary
        // below.
        if (push && last.size == type.stackSize)
        {
            byAddress(op == Opcode::PushGlobalByValue  ? Opcode::PushGlobalByAdr
                      : op == Opcode::PushLocalByValue ? Opcode::PushLocalByAdr
                                                       : Opcode::PushMemberByAdr);
            return;
        }
    }
    else if (op == Opcode::PushGlobalObject || op == Opcode::PushLocalObject || op == Opcode::PushMemberObject)
    {
        byAddress(op == Opcode::PushGlobalObject  ? Opcode::PushGlobalByAdr
                  : op == Opcode::PushLocalObject ? Opcode::PushLocalByAdr
                                                  : Opcode::PushMemberByAdr);
        return;
    }
    // Any other value (a constant, a call's or an operator's result) goes through a
    // temporary whose address is passed. A value stored there would be lost (an object's own
    // changes are not).
    if (stored && !type.IsObjectType()) C::SyntaxError::Throw(source, C::kErrorCanNotAssignTemporary);
    const CView name = compiler.UniqueName(CView("temp"));
    // Registered in the scope whose code is extended, so that variable and instructions stay
    // together.
    const Detail::Variable& temporary = holder->RegisterVariable(source, name, type);
    Detail::AddAssignVariable(code, source.source, temporary);
    Detail::AddPushVariable(code, source.source, temporary, true);
}
} // namespace

// Tells the type an argument has when this parameter is expected; the code goes to a scratch array
// and is dropped. Results are kept because calls nest: with three candidates on each of four
// levels, the innermost argument could otherwise be read 3^4 = 81 times.
Type* CompilerImpl::ReadForCandidate(CallInput& input, const Token* first, Type* parameter)
{
    Source& source = input.source;
    const u32 line = source.source.line;
    // The outermost reading owns the record; a template instance compiled meanwhile is
    // other code and keeps none (see InstantiateTemplates).
    Array<Reading> own;
    const ReadingsRecord record(*this, m_readings ? m_readings : &own);
    if (const Reading* kept = KeptReading(first, parameter, line, false))
    {
        // A kept reading must act like a fresh one: the line moves on as it did then, and a
        // failure is thrown again.
        source.source.line = kept->lineAfter;
        if (kept->failed) throw kept->error;
        return kept->result;
    }
    Array<Instruction> scratch;
    RenderScope render(input.scope, scratch);
    const Token* at = first;
    // A failure is kept by ParseExpression itself.
    Reading reading;
    reading.first = first;
    reading.parameter = parameter;
    reading.line = line;
    reading.result = ParseExpression(source, render, at, parameter);
    reading.lineAfter = source.source.line;
    m_readings->Push(reading);
    return reading.result;
}

// The line is part of the match because a reading also restores the line it ended on. The pointer
// leads into the record array, so use it before another reading is pushed.
const CompilerImpl::Reading* CompilerImpl::KeptReading(const Token* first, Type* parameter, u32 line, bool failedOnly) const
{
    if (m_readings)
        for (const Reading& kept : *m_readings)
            if (kept.first == first && kept.parameter == parameter && kept.line == line && (kept.failed || !failedOnly))
                return &kept;
    return nullptr;
}

// Gives null when no function takes the arguments and throws when the two cheapest cost the same.
// A candidate of cost 0 is applied at once, so among several of those the first in search order
// wins and no ambiguity is raised.
Type* CompilerImpl::Resolve(CView namespaceText, u32 nameKey, CallInput& input)
{
    Spare<u32> spaces(m_spareKeys, LookupSpaces(namespaceText, nameKey, input));
    // The exact match heads the candidates whenever there is one, and is tried first: found
    // alone, the other candidates (a long list under a key such as "opEqual") are gathered
    // only when it does not take the arguments as they are.
    Function* const exact = FindExact(spaces.array.GetView(), nameKey, input);
    u32 exactCost = 0;
    const bool exactMatches = exact && Matches(*this, input, *exact, exactCost);
    if (exactMatches && exactCost == 0) return ApplyCall(input, *exact);
    Spare<Function*> spare(m_spareCandidates, Candidates(spaces.array.GetView(), nameKey, input));
    const Array<Function*>& candidates = spare.array;
    if (candidates.Empty()) return nullptr;
    Sequence<u32, Function*> ranking;
    for (Function* candidate : candidates)
    {
        u32 cost = 0;
        // The exact record has been tested above; its outcome is reused.
        const bool known = exact && candidate == exact;
        if (!(known ? exactMatches : Matches(*this, input, *candidate, cost))) continue;
        if (known) cost = exactCost;
        if (cost == 0) return ApplyCall(input, *candidate);
        ranking.Insert(cost, candidate);
    }
    if (ranking.Empty()) return nullptr;
    // The ranking is sorted by cost, so comparing the first two is enough: costs 1, 1, 3 are
    // ambiguous, while 1, 3, 3 pick the first.
    if (ranking.GetSize() >= 2 && !(ranking.GetKey(0) < ranking.GetKey(1)))
        TypeError::Throw(input.source, kErrorAmbiguousCall);
    return ApplyCall(input, *ranking.GetValue(0));
}

// Emits the arguments from first to last, each converted to its parameter, then the call, and
// gives the call's result type.
Type* CompilerImpl::ApplyCall(CallInput& input, Function& function)
{
    Scope& scope = input.scope;
    Source& source = input.source;
    const u32 count = input.arguments.GetSize();
    // The earlier arguments wait on the stack while a later one may abort (it calls, or its
    // conversion or its code is made only now).
    bool waiting = false;
    // Starts at the second argument, since nothing waits while the first is made.
    for (u32 i = 1; i < count && !waiting; ++i)
    {
        const CallInput::Arg& argument = input.arguments[i];
        waiting = !argument.type ||
                  argument.type != function.arguments[ParameterIndex(function, i)].type.Get() ||
                  argument.mayAbort || Detail::MayAbort(argument.code.GetView());
    }
    // No push is tested: the frame's code keeps room for the most its calls push at once.
    LayoutTemplateImpl& layout = *scope.layout;
    // Kept in 64 bits so that the sums cannot wrap before they are clamped below.
    u64 bytes = 0, peak = 0;
    for (u32 i = 0; i < count; ++i)
    {
        const Argument& parameter = function.arguments[ParameterIndex(function, i)];
        CallInput::Arg& argument = input.arguments[i];
        Array<Instruction>& code = *scope.instructions;
        const u32 outer = layout.peak;
        layout.peak = 0;
        if (i + 1 == count) input.lastAt = code.GetSize();
        // Empty for an argument without a type, which is read into the live code further down, now
        // that its parameter is known.
        code.Push(argument.code.GetView());
        Type* pushed = argument.type;
        if (argument.type)
        {
            u32 whatever = 0;
            pushed = AutoCast(source, scope, argument.type, parameter.type.Get(), whatever);
        }
        else if (argument.first)
        {
            const Token* at = argument.first;
            pushed = ParseExpression(source, scope, at, parameter.type.Get());
        }
        const bool address = parameter.byReference && parameter.type;
        if (address) ResolveTemporaryReference(*this, source, scope, *parameter.type, i == 0 && input.storesFirst);
        // An address takes 8 bytes whatever the size of the value behind it.
        const u32 size = address ? 8u : (pushed ? pushed->stackSize : 0u);
        // The earlier arguments lie beneath this one: with 12 bytes below, an argument of 4 bytes
        // that needs 20 while being made gives a peak of 32, and leaves 16 bytes for the next.
        peak = std::max(peak, bytes + std::max<u64>({size, argument.peak, layout.peak}));
        bytes += size;
        layout.peak = outer;
        // The last argument is left out: nothing is evaluated between it and the call.
        if (waiting && i + 1 < count)
            Detail::EmitWaiting(*scope.instructions, source.source, size, !address && pushed && pushed->IsObjectType());
    }
    Array<Instruction>& code = *scope.instructions;
    // Matches the marks made in the loop, one for each argument but the last; waiting implies at
    // least two arguments.
    if (waiting) Detail::EmitTaken(code, source.source, count - 1);
    // The callee's parameter list does not tell how many arguments came, so their number goes on
    // top of them, in 4 bytes.
    if (IsVariadic(function)) Detail::Emit(code, source.source, Opcode::PushConst, 4, count);
    peak = std::min<u64>(std::max(peak, bytes + (IsVariadic(function) ? 4u : 0u)), ~0u);
    layout.peak = std::max(layout.peak, static_cast<u32>(peak));
    layout.waiting = std::max(layout.waiting, layout.peak);
    EmitCall(source, code, function);
    return function.result.type.Get();
}

void CompilerImpl::EmitCall(Source& source, Array<Instruction>& code, Function& function)
{
    Type* result = function.result.type.Get();
    switch (function.kind)
    {
    case Function::kIntrinsic:
    {
        const Detail::Intrinsic& intrinsic = static_cast<const Detail::Intrinsic&>(function);
        Detail::Emit(code, source.source, static_cast<Opcode>(intrinsic.opcode), intrinsic.sizeField, intrinsic.operand);
        break;
    }
    case Function::kExternal:
    {
        const ExternalFunction& native = static_cast<const ExternalFunction&>(function);
        // A fast entry needs nothing but the stack, so its own address is the operand. A binder
        // entry also reads its record, so the record's address is emitted and has to stay valid as
        // long as the code.
        if (native.fast)
            Detail::Emit(code, source.source, Opcode::CallExternalFast, 0, reinterpret_cast<u64>(native.function));
        else
            Detail::Emit(code, source.source, Opcode::CallExternal, 0, reinterpret_cast<u64>(&native));
        // A value type with members needs this second step after the call. Its size sits above the
        // low byte: 16 bytes give 16 << 8 = 4096.
        if (result && !result->IsObjectType() && !result->members.Empty())
            Detail::Emit(code, source.source, Opcode::ReturnExternalMember, static_cast<u32>(result->stackSize) << 8,
                         reinterpret_cast<u64>(&native));
        break;
    }
    default:
        Detail::Emit(code, source.source, Opcode::CallFn, result ? static_cast<u32>(result->stackSize) << 8 : 0u,
                     reinterpret_cast<u64>(&function));
        break;
    }
}

// Works out one type per argument for each template and instantiates it once for each combination
// of types. A template that does not fit is skipped without an error; Resolve reports nothing
// found if no other function serves.
void CompilerImpl::InstantiateTemplates(ArrayViewOfType<const TBindings::TemplateFunction* const> templates,
                                        CallInput& input)
{
    for (const TBindings::TemplateFunction* record : templates)
    {
        const u32 parameters = record->arguments.GetSize();
        // Nothing could be deduced, and the remainders below would divide by zero.
        if (parameters == 0) continue;
        Array<Argument> deduced;
        bool rejected = false;
        for (u32 i = 0; i < input.arguments.GetSize() && !rejected; ++i)
        {
            u32 p = i;
            if (record->subtype == ExternalFunction::kFixed)
            {
                if (i >= parameters) break;
            }
            else if (record->subtype == ExternalFunction::kVariadic)
                p = i % parameters;
            else
                p = i % 2;
            if (p >= parameters)
            {
                rejected = true;
                break;
            }
            Type* parameter = record->arguments[p].type.Get();
            CallInput::Arg& argument = input.arguments[i];
            Type* held = argument.type;
            if (parameter && held)
            {
                const u64 key = (static_cast<u64>(parameter->rttid) << 32) | held->rttid;
                Conversion* known = m_state.conversions.SearchValue(key);
                if (!known)
                {
                    u32 counter = 0;
                    InstructionsRestorePoint point(*input.scope.instructions);
                    Type* result = AutoCast(input.source, input.scope, held, parameter, counter);
                    point.Rollback();
                    known = &m_state.conversions.Insert(key, Conversion{result, counter});
                }
                if (known->result != parameter) rejected = true;
                // The instance is made for the declared type, not the argument's; the conversion
                // itself is emitted when the call is applied.
                held = parameter;
            }
            else if (parameter || argument.first)
            {
                Array<Instruction> scratch;
                RenderScope render(input.scope, scratch);
                const Token* at = argument.first;
                Type* result = nullptr;
                try
                {
                    result = at ? ParseExpression(input.source, render, at, parameter) : nullptr;
                }
                catch (const TypeError&)
                {
                    // Here a type error means that this template does not fit, not that the script
                    // is wrong.
                    result = nullptr;
                }
                if (parameter)
                {
                    if (result != parameter) rejected = true;
                    held = parameter;
                }
                else
                {
                    // A parameter without a type takes whatever the argument yields, but void or
                    // nothing is no type to instantiate with.
                    if (!result || result == GetBindings().voidType) rejected = true;
                    held = result;
                }
            }
            else
                rejected = !held;
            if (!rejected) deduced.Push(Detail::ByValue(held));
        }
        if (rejected) continue;
        const u64 hashes = (static_cast<u64>(Detail::SignatureHashOf(deduced.GetView())) << 32) |
                           Detail::SignatureHashOf(input.templateArguments.GetView());
        const u64 instanceKey = hashes * 33u + record->key;
        u32& uses = m_state.instances.Retrieve(instanceKey);
        // Counted before the instance is made, so a call to the same instance from within its own
        // code does not start it again. Combinations that fail the test below are counted too and
        // not tried twice.
        if (uses++ != 0) continue;
        const u32 n = deduced.GetSize();
        // A repeating template needs complete rounds: with two parameters, six arguments fit and
        // five do not.
        const bool fits = record->subtype == ExternalFunction::kFixed ? n == parameters : (n % parameters) == 0;
        if (!fits) continue;
        // The instantiate function is not handed a compiler, so the current one is set before it
        // runs.
        st_current = this;
        const ReadingsRecord none(*this, nullptr);
        record->instantiate(GetEnvironment(), NamespaceKeyOf(record->key), record->name,
                            input.templateArguments.GetView(), deduced.GetView());
    }
}
} // namespace Strova::VM
