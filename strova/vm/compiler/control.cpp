/*
 * Turns foreach and switch statements into instructions in one pass over the token tree, appending
 * to the scope's instruction array and linking control flow through unique labels that Jump and
 * Marker instructions share. A foreach is resolved first: a begin function and a matching next
 * function are chosen by trial, and the loop is emitted after that, with a scope object adding the
 * closing jump when it is destroyed. A switch emits its dispatch instruction early with the
 * address of a table, then fills that table as each case body is compiled.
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

namespace
{
using C = CompilerImpl;

// The children are read before Consume because Consume moves the cursor off the group. Callers
// take a null result to mean an empty group.
const Token* Open(C::Source& source, const Token*& cursor)
{
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    return inner;
}

// The loop's scope: it closes the loop. Break and continue go to the enclosing scopes.
class ForeachScope final : public C::SubScope
{
public:
    ForeachScope(C::Scope& parent, C::Source& position) : SubScope(parent), source(position) {}
    // Runs when ParseForeach leaves the loop's block, so the back jump lands after the whole body.
    // While done still holds its initial 5381, no label has been set and nothing is emitted, as
    // when an error unwinds early. The base destructor runs after this body, so anything it
    // emitted would follow the done marker.
    ~ForeachScope() override
    {
        if (done == 5381) return;
        Detail::Emit(*instructions, source.source, Opcode::Jump, 0, again);
        Detail::Emit(*instructions, source.source, Opcode::Marker, 0, done);
    }

    C::Source& source;
    u32 again = 5381;
    u32 done = 5381;
};

// One case body of the content form: break ends it (its statements stop); a break inside a nested statement of the
// body leaves the switch; return is the function's.
class SwitchScope final : public C::Scope
{
public:
    SwitchScope(C::Scope& parent, u32 exitLabel)
        : Scope(parent.compiler, parent.global, true, &parent, *parent.layout, *parent.instructions,
                parent.namespaceKey),
          exit(exitLabel)
    {
    }

    // Tells a break or return directly in the case body from one in an inner scope by comparing
    // the compiler's current scope with this one. Keywords other than these two are refused.
    bool OnHandleExit(u32 keyword, C::Source& source, const Token*& cursor) override
    {
        const bool nested = compiler.GetState().current != this;
        if (keyword == Key("break"))
        {
            if (!IsSymbol(cursor, kKeyOf<";">)) C::SyntaxError::Throw(source, C::kErrorExpectedSemiColon);
            Consume(source, cursor);
            if (!nested)
            {
                // No jump is needed here: after the body ParseSwitch emits its own jump to exit,
                // or the exit marker itself follows.
                ended = 1;
                return true;
            }
            // The rest of the case body is still compiled after a nested break, so leaving it
            // takes an explicit jump.
            Detail::Emit(*instructions, source.source, Opcode::Jump, 0, exit);
            return true;
        }
        if (keyword == Key("return"))
        {
            bool handled = false;
            // Starts at the enclosing scope, since starting at this one would call the same
            // handler again without end.
            for (Scope* at = enclosing; at && !handled; at = at->enclosing)
                handled = at->OnHandleExit(keyword, source, cursor);
            if (!handled) C::SyntaxError::Throw(source, C::kErrorInvalidKeywordHere);
            // A nested return may be conditional, so it does not count as the end that compileCase
            // demands.
            if (!nested) ended = 1;
            return true;
        }
        C::SyntaxError::Throw(source, C::kErrorInvalidKeywordHere);
    }

    u32 exit;
};
} // namespace

// For "(a, b : c) body" the emitted order is: c, opBegin, store iterator, marker again, push
// iterator, a and b, opNext, JumpIfFalse8 to done, body, then jump to again and marker done from
// ForeachScope. The variables' types are unknown until opNext has been chosen.
void CompilerImpl::ParseForeach(Source& source, const Token*& cursor, Scope& scope)
{
    Detail::Bindings& bindings = GetBindings();
    Array<Instruction>& code = *scope.instructions;
    CallInput input(source, scope);
    input.ParseTArgs(cursor);
    if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorOperatorNotFound);
    const Token* inner = Open(source, cursor);
    struct LoopVariable
    {
        CView name;
        Argument argument;
    };
    Array<LoopVariable> variables;
    while (true)
    {
        if (!IsWord(inner)) SyntaxError::Throw(source, kErrorExpectedBrackets);
        variables.Push(LoopVariable{GetBindings().AquireStaticString(CView(inner->text)),
                                    Argument{Detail::TypeReference(), 1, inner->key}});
        Consume(source, inner);
        if (!IsSymbol(inner, kKeyOf<",">)) break;
        Consume(source, inner);
    }
    if (!IsSymbol(inner, kKeyOf<":">)) SyntaxError::Throw(source, kErrorExpectedColon);
    Consume(source, inner);
    // The container's code is emitted here and becomes the argument of opBegin, so whatever is
    // tried before that call must leave the instruction array as it was.
    Type* container = inner ? ParseExpression(source, scope, inner, nullptr) : nullptr;
    if (!container || container == bindings.voidType) SyntaxError::Throw(source, kErrorOperatorNotFound);
    if (inner) SyntaxError::Throw(source, kErrorSyntax);
    input.Add(container);
    input.receiver = 1;
    // With exactly one template argument, the iterator type keyed by the container's name combined
    // with "Iterator" is instantiated before the lookup of opBegin.
    if (input.templateArguments.GetSize() == 1)
    {
        Type* const arguments[1] = {input.templateArguments[0].type.Get()};
        GetEnvironment().InstantiateTemplateType(MakeKey(KeyOf(container->name), Djb2("Iterator")),
                                                 ArrayViewOfType<Type* const>(arguments, 1));
    }
    const Array<Function*> begins = Lookup(CView(), Key("opBegin"), input);
    if (begins.Empty()) SyntaxError::Throw(source, kErrorOperatorNotFound);
    Function* begin = nullptr;
    Function* next = nullptr;
    for (Function* candidate : begins)
    {
        Type* iterator = candidate->result.type.Get();
        if (!iterator || candidate->arguments.Empty()) continue;
        // Lookup matches by count alone: an "opBegin" the container cannot be handed is no candidate.
        {
            // AutoCast can append instructions, so this is a trial: the rollback comes before the
            // verdict, and a rejected candidate leaves no code behind. The chosen one is converted
            // again further down, for good.
            u32 counter = 0;
            Type* wanted = candidate->arguments[0].type.Get();
            InstructionsRestorePoint point(code);
            Type* converted = AutoCast(source, scope, container, wanted, counter);
            point.Rollback();
            if (converted != wanted) continue;
        }
        CallInput step(source, scope);
        for (const Argument& argument : input.templateArguments)
            step.AddTArg(argument);
        step.Add(iterator);
        step.receiver = 1;
        // The void types are placeholders that bring the argument count up: two variables give
        // three arguments, iterator included. Their real types are read from the match afterwards.
        for (u32 i = 0; i < variables.GetSize(); ++i)
            step.Add(bindings.voidType);
        for (Function* record : Lookup(CView(), Key("opNext"), step))
        {
            // The loop branches on this result, so a function that returns anything but bool
            // cannot drive it.
            if (record->result.type.Get() != bindings.boolType) continue;
            if (record->arguments.GetSize() != variables.GetSize() + 1)
                SyntaxError::Throw(source, kErrorInternalError);
            if (record->arguments[0].type.Get() != iterator) continue;
            next = record;
            break;
        }
        // The first opBegin that has a fitting opNext wins; later candidates are not tried.
        if (next)
        {
            begin = candidate;
            break;
        }
    }
    if (!begin || begin->arguments.Empty()) SyntaxError::Throw(source, kErrorOperatorNotFound);
    for (u32 i = 0; i < variables.GetSize(); ++i)
        variables[i].argument.type = next->arguments[i + 1].type;

    u32 counter = 0;
    Type* wanted = begin->arguments[0].type.Get();
    // The same conversion succeeded in the trial, so a different outcome now is reported as an
    // internal error.
    if (AutoCast(source, scope, container, wanted, counter) != wanted)
        SyntaxError::Throw(source, kErrorInternalError);
    ForeachScope loop(scope, source);
    Type& iteratorType = *begin->result.type;
    // The generated unique name keeps iterators of nested loops apart.
    const Detail::Variable& iterator =
        loop.RegisterVariable(source, UniqueName(CView("iterator")), iteratorType);
    EmitCall(source, code, *begin);
    Detail::AddAssignVariable(code, source.source, iterator);
    // Setting the labels arms the destructor of ForeachScope. The again marker must follow the
    // iterator's assignment, or each round would begin the iteration anew.
    loop.again = UniqueLabel(CView("continue"));
    loop.done = UniqueLabel(CView("done"));
    Detail::Emit(code, source.source, Opcode::Marker, 0, loop.again);
    // Pushes follow opNext's parameter order: the iterator first, by reference if the parameter
    // asks for it, then the variables by reference so that opNext can fill them.
    Detail::AddPushVariable(code, source.source, iterator, next->arguments[0].byReference != 0);
    for (const LoopVariable& variable : variables)
    {
        const Detail::Variable& declared =
            loop.RegisterVariable(source, variable.name, *variable.argument.type);
        Detail::AddPushVariable(code, source.source, declared, true);
    }
    EmitCall(source, code, *next);
    Detail::Emit(code, source.source, Opcode::JumpIfFalse8, 0, loop.done);
    if (IsScope(cursor, '{'))
    {
        const Token* body = Open(source, cursor);
        if (body)
        {
            // The cast selects the constructor that takes a parent scope; without it, overload
            // resolution would prefer copying loop as a SubScope. The block is destroyed before
            // loop, so it closes ahead of the back jump.
            SubScope block(static_cast<Scope&>(loop));
            ParseScope(source, body, block);
        }
    }
    else
        ExpectStatement(source, cursor, loop);
}

// Accepts two forms: "case 1: case 2: ... break;", whose body must end in break or return, and
// "case (1): statement", which needs no such end. Either way each value gets its own marker and
// table entry.
void CompilerImpl::ParseSwitch(Source& source, const Token*& cursor, Scope& scope)
{
    Detail::Bindings& bindings = GetBindings();
    Array<Instruction>& code = *scope.instructions;
    if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorSyntax);
    const Token* value = Open(source, cursor);
    const u32 exit = UniqueLabel(CView("marker"));
    Type* type = value ? ParseExpression(source, scope, value, nullptr) : nullptr;
    if (value) SyntaxError::Throw(source, kErrorSyntax);
    if (type == bindings.stringType)
    {
        // The switch compares keys: the string's key takes the reference's place on the stack.
        u32 counter = 0;
        type = AutoCast(source, scope, type, bindings.key32Type, counter);
    }
    // Empty parentheses leave type null, which must be refused here before stackSize is read
    // below.
    if (!(type == bindings.int32Type || type == bindings.uint8Type || type == bindings.boolType ||
          type == bindings.key32Type))
        SyntaxError::Throw(source, kErrorExpectedConstant);
    Reference<Detail::SwitchTable> held(new (*Strova::Detail::kStandardAllocator) Detail::SwitchTable());
    // The instruction stores this object's raw address, so the table is taken from what
    // AddConstant returns, and entries added later are reached through the same address.
    Detail::SwitchTable& table = static_cast<Detail::SwitchTable&>(GetExecutable().AddConstant(*held));
    table.code = &code;
    Detail::Emit(code, source.source, type->stackSize == 4 ? Opcode::Switch32 : Opcode::Switch8, 0,
                 reinterpret_cast<u64>(&table));
    if (!IsScope(cursor, '{')) SyntaxError::Throw(source, kErrorSyntax);
    const Token* body = Open(source, cursor);

    // Lets the literal emit its code, takes the value from the operand, then rolls back, so case
    // labels leave no instructions. For "case 7:" one instruction with operand 7 appears, 7 is
    // pushed to values and the instruction is dropped. A literal that needs more than one
    // instruction is refused.
    auto readValue = [&](const Token*& at, Array<u32>& values)
    {
        InstructionsRestorePoint point(code);
        Type* constant = ParseConstLiteral(source, scope, at);
        if (!constant || code.GetSize() != point.count + 1)
            SyntaxError::Throw(source, kErrorExpectedConstant);
        const u64 raw = code.GetLast().operand;
        point.Rollback();
        if (constant->stackSize == 4)
            values.Push(static_cast<u32>(raw));
        else if (constant->stackSize == 1)
            values.Push(static_cast<u32>(raw & 0xFF));
    };
    // Set by a parenthesised label and kept from then on: default has no parentheses to show its
    // form, so it follows the cases before it.
    bool statementForm = false;
    auto compileCase = [&](const Token*& at, u32 caseValue)
    {
        const u32 label = UniqueLabel(CView("marker"));
        Detail::Emit(code, source.source, Opcode::Marker, 0, label);
        table.entries.Push(Detail::SwitchTable::Entry{caseValue, label});
        if (statementForm)
        {
            if (IsScope(at, '{'))
            {
                const Token* inner = Open(source, at);
                if (inner)
                {
                    // This is a plain SubScope, not a SwitchScope, so a break inside it is not
                    // taken as the end of the case.
                    SubScope block(scope);
                    ParseScope(source, inner, block);
                }
            }
            else
                ExpectStatement(source, at, scope);
            return;
        }
        SwitchScope block(scope, exit);
        // Parses on through the switch's own token list until a break or return sets ended.
        // Running out of tokens first is an error, so a body cannot fall through into the next.
        ParseScope(source, at, block);
        if (!block.ended) SyntaxError::Throw(source, kErrorExpectedBreak);
    };

    while (IsKeyword(body, kKeyOf<"case">))
    {
        Array<u32> values;
        while (true)
        {
            Consume(source, body);
            if (IsScope(body, '('))
            {
                const Token* inner = Open(source, body);
                readValue(inner, values);
                if (inner) SyntaxError::Throw(source, kErrorSyntax);
                if (!IsSymbol(body, kKeyOf<":">)) SyntaxError::Throw(source, kErrorSyntax);
                Consume(source, body);
                statementForm = true;
                break;
            }
            readValue(body, values);
            if (!IsSymbol(body, kKeyOf<":">)) SyntaxError::Throw(source, kErrorSyntax);
            Consume(source, body);
            if (!IsKeyword(body, kKeyOf<"case">)) break;
        }
        const Token* end = body;
        // The body is compiled once per value, from the same start token: "case 1: case 2:" yields
        // two copies with labels of their own. Parsing resumes after the last copy.
        for (u32 caseValue : values)
        {
            const Token* at = body;
            compileCase(at, caseValue);
            // Keeps control from running into the next copy or case, and serves as the jump for a
            // break directly in the body.
            Detail::Emit(code, source.source, Opcode::Jump, 0, exit);
            end = at;
        }
        body = end;
    }
    if (IsKeyword(body, kKeyOf<"default">))
    {
        Consume(source, body);
        if (!IsSymbol(body, kKeyOf<":">)) SyntaxError::Throw(source, kErrorSyntax);
        Consume(source, body);
        // 0xFFFFFFFF is the table value of the default entry. No jump follows because the exit
        // marker comes next.
        compileCase(body, 0xFFFFFFFFu);
    }
    else
        table.entries.Push(Detail::SwitchTable::Entry{0xFFFFFFFFu, exit});
    Detail::Emit(code, source.source, Opcode::Marker, 0, exit);
    // Tokens left at this point, such as a case after default, are a syntax error; default has to
    // come last.
    if (body) SyntaxError::Throw(source, kErrorSyntax);
}
} // namespace Strova::VM
