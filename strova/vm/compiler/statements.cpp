/*
 * Compiles statements: ParseScope takes one statement per turn from the cursor until no token is
 * left, testing keywords first, then declarations and blocks, and last a plain expression. Control
 * flow is written as jumps whose operand is a label, and Marker records that place the label.
 * Nested blocks call ParseScope again with a new scope, which shares the outer instructions but
 * drops its names at the end. Break, continue and return are offered to the scopes from the inside
 * out. Errors leave by exception, so a normal return means that the tokens were accepted.
 */
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"

#include <utility>

namespace Strova::VM
{
using Detail::Instruction;
using Detail::Opcode;
using Detail::Type;

namespace
{
// Adds nothing to SubScope; ParseScope gives it the namespace's own key after construction.
class NamespaceScope final : public CompilerImpl::SubScope
{
public:
    using SubScope::SubScope;
};

// A static declaration inside a function: its variables are globals, initialised by the
// global code.
class StaticScope final : public CompilerImpl::Scope
{
public:
    // The parent is the global scope, so an initialiser cannot see the function's locals, and
    // layout and instructions are the global ones. The key is replaced afterwards by that of the
    // function's namespace, without registering it as a using.
    StaticScope(CompilerImpl::Scope& globalScope, u32 space)
        : Scope(globalScope.compiler, globalScope.global, true, &globalScope, *globalScope.layout,
                *globalScope.instructions, globalScope.namespaceKey)
    {
        namespaceKey = space;
    }
    bool OnHandleExit(u32, CompilerImpl::Source&, const Token*&) override { return false; }
};

// Lists the opcodes whose operand is a label. ParseScope relies on it to redirect the jumps that
// leave an if, so a jump missing here would keep a label that no Marker places.
bool IsJump(Opcode op)
{
    return op == Opcode::Jump || op == Opcode::JumpIfFalse8 || op == Opcode::JumpIfTrue8 ||
           op == Opcode::JumpIfFalse32 || op == Opcode::JumpIfTrue32;
}

// The bracket's children, with the cursor moved past the bracket.
const Token* Open(CompilerImpl::Source& source, const Token*& cursor)
{
    const Token* inner = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    return inner;
}
} // namespace

void CompilerImpl::ExpectStatement(Source& source, const Token*& cursor, Scope& scope)
{
    // A lone semicolon is an empty statement. It also takes up the semicolon after forms that
    // leave it unread, such as using and typedef.
    if (IsSymbol(cursor, kKeyOf<";">))
    {
        Consume(source, cursor);
        return;
    }
    Type* type = ParseExpression(source, scope, cursor, GetBindings().voidType);
    if (!type) SyntaxError::Throw(source, kErrorExpectedStatement);
    // A statement must leave the stack as it found it, so an unused result is dropped. A type of
    // size 0 left nothing there.
    if (type->stackSize)
        Detail::Emit(*scope.instructions, source.source,
                     type->IsObjectType() ? Opcode::DiscardObject : Opcode::DiscardVariable, type->stackSize,
                     type->stackSize);
    if (!IsSymbol(cursor, kKeyOf<";">)) SyntaxError::Throw(source, kErrorExpectedSemiColon);
    Consume(source, cursor);
}

namespace
{
// Compiles a loop condition and its jump back to the loop's continue label.
void LoopCondition(CompilerImpl& compiler, CompilerImpl::Source& source, const Token*& cursor,
                   CompilerImpl::Scope& scope, u32 label)
{
    using C = CompilerImpl;
    Detail::Bindings& bindings = compiler.GetBindings();
    // An empty condition, as in "while ()", yields no type and is an error.
    Type* type = cursor ? compiler.ParseExpression(source, scope, cursor, bindings.boolType) : nullptr;
    if (!type || type == bindings.voidType) C::SyntaxError::Throw(source, C::kErrorExpectedBooleanExpression);
    Opcode jump;
    // The jump is chosen by width: value types of 1 and 4 bytes can serve as conditions, while
    // objects and other sizes are rejected.
    if (type == bindings.boolType || (!type->IsObjectType() && type->stackSize == 1))
        jump = Opcode::JumpIfTrue8;
    else if (!type->IsObjectType() && type->stackSize == 4)
        jump = Opcode::JumpIfTrue32;
    else
        C::SyntaxError::Throw(source, C::kErrorExpectedBooleanExpression);
    Detail::Emit(*scope.instructions, source.source, jump, 0, label);
}

// The labels of a loop: its start, where the condition is tested, and the body's top, which
// the condition jumps back to; the loop's code begins with the jump to the start.
std::pair<u32, u32> LoopLabels(CompilerImpl& compiler, CompilerImpl::Source& source, Array<Instruction>& code)
{
    const u32 start = compiler.UniqueLabel(CView("start"));
    const u32 again = compiler.UniqueLabel(CView("continue"));
    // Entering the loop goes straight to the condition, so the body may run zero times. Each later
    // round then needs only the one conditional jump at the end.
    Detail::Emit(code, source.source, Opcode::Jump, 0, start);
    Detail::Emit(code, source.source, Opcode::Marker, 0, again);
    return {start, again};
}

void LoopBody(CompilerImpl& compiler, CompilerImpl::Source& source, const Token*& cursor, CompilerImpl::Scope& scope)
{
    if (IsScope(cursor, '{'))
    {
        const Token* inner = Open(source, cursor);
        // Empty braces need neither a scope nor any code.
        if (!inner) return;
        CompilerImpl::SubScope body(scope);
        compiler.ParseScope(source, inner, body);
        return;
    }
    compiler.ExpectStatement(source, cursor, scope);
}
} // namespace

// Emits the arms of one if statement and leaves the placing of exitLabel to the caller, which may
// be able to do without it. For "if (a) { b(); }" the code is: a, jump if false to else, b, jump
// to exit, marker else.
void CompilerImpl::ParseIf(Source& source, const Token*& cursor, Scope& scope, u32 exitLabel)
{
    Detail::Bindings& bindings = GetBindings();
    const Token* condition = nullptr;
    auto test = [&](u32 target)
    {
        Type* type = condition ? ParseExpression(source, scope, condition, bindings.boolType) : nullptr;
        if (!type || type == bindings.voidType) SyntaxError::Throw(source, kErrorExpectedBooleanExpression);
        Opcode jump;
        if (type == bindings.boolType || (!type->IsObjectType() && type->stackSize == 1))
            jump = Opcode::JumpIfFalse8;
        else if (!type->IsObjectType() && type->stackSize == 4)
            jump = Opcode::JumpIfFalse32;
        else
            SyntaxError::Throw(source, kErrorExpectedBooleanExpression);
        // The condition must use up the whole bracket; a token left over is an error.
        if (condition) SyntaxError::Throw(source, kErrorSyntax);
        Detail::Emit(*scope.instructions, source.source, jump, 0, target);
    };
    // The arms of an "else if" chain follow one another in this loop: a long chain is no
    // deeper than one if.
    for (;;)
    {
        if (!IsScope(cursor, '(')) return;
        condition = Open(source, cursor);
        // An unbraced arm gets no else label: a failed test goes straight to exitLabel, and the
        // chain ends after its one statement.
        if (!IsScope(cursor, '{'))
        {
            test(exitLabel);
            ExpectStatement(source, cursor, scope);
            return;
        }
        // The body's tokens are set aside first, which moves the cursor past the braces; the
        // condition is compiled before them, so its code still comes first.
        const Token* body = Open(source, cursor);
        const u32 otherwise = UniqueLabel(CView("else"));
        test(otherwise);
        if (body)
        {
            SubScope branch(scope);
            ParseScope(source, body, branch);
        }
        // A finished arm skips all later ones. The marker after it is where the next test, the
        // else arm or the end of the statement begins.
        Detail::Emit(*scope.instructions, source.source, Opcode::Jump, 0, exitLabel);
        Detail::Emit(*scope.instructions, source.source, Opcode::Marker, 0, otherwise);
        if (!IsKeyword(cursor, kKeyOf<"else">)) return;
        Consume(source, cursor);
        if (IsKeyword(cursor, kKeyOf<"if">))
        {
            Consume(source, cursor);
            continue;
        }
        if (IsScope(cursor, '{'))
        {
            const Token* other = Open(source, cursor);
            if (other)
            {
                SubScope branch(scope);
                ParseScope(source, other, branch);
            }
        }
        else
        {
            // An unbraced else branch is one statement, run only when the condition fails.
            SubScope branch(scope);
            ExpectStatement(source, cursor, branch);
        }
        return;
    }
}

// Runs until the cursor is null, so a null cursor compiles to nothing. Each branch consumes its
// own tokens and continues, and a form must be tested before ExpectStatement, which throws on
// whatever it cannot read.
Type* CompilerImpl::ParseScope(Source& source, const Token*& cursor, Scope& scope)
{
    const DepthGuard guard(*this, source);
    Detail::Bindings& bindings = GetBindings();
    Array<Instruction>& code = *scope.instructions;
    while (cursor)
    {
        scope.layout->peak = 0;
        // A large file's tokens go as its statements are compiled, unless a template (the
        // only holder of tokens past their statement) keeps the tree.
        if (&cursor == source.top && source.root->GetRetainCount() == 1)
            const_cast<Tree*>(source.root)->DropBefore(*cursor);
        if (cursor->type == Token::kDirective)
        {
            ParseDirective(source, cursor, scope);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"break">) || IsKeyword(cursor, kKeyOf<"continue">) || IsKeyword(cursor, kKeyOf<"return">))
        {
            // The key is saved because Consume moves the cursor on before the handlers are asked.
            const u32 keyword = cursor->key;
            Consume(source, cursor);
            bool handled = false;
            // Walks enclosing, not parent, from the innermost scope: a subscope answers false and
            // passes the keyword on, and the first scope that handles it ends the walk.
            for (Scope* at = &scope; at && !handled; at = at->enclosing)
                handled = at->OnHandleExit(keyword, source, cursor);
            if (!handled) SyntaxError::Throw(source, kErrorInvalidKeywordHere);
            // The rest of an ended scope is left uncompiled.
            if (scope.ended) break;
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"if">))
        {
            Consume(source, cursor);
            const u32 start = code.GetSize();
            const u32 exit = UniqueLabel(CView("exit_if"));
            ParseIf(source, cursor, scope, exit);
            // If the if statement ends in a marker, that marker already stands where exit would.
            // The jumps to exit are pointed at it and no second marker is written: "if (a) { b();
            // }" ends in the else marker, so the jump after b goes there. Only the code from start
            // on can hold jumps to this exit.
            if (!code.Empty() && code.GetLast().GetOpcode() == Opcode::Marker)
            {
                const u64 marker = code.GetLast().operand;
                for (u32 i = start; i < code.GetSize(); ++i)
                    if (IsJump(code[i].GetOpcode()) && code[i].operand == exit) code[i].operand = marker;
            }
            else
                Detail::Emit(code, source.source, Opcode::Marker, 0, exit);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"for">))
        {
            Consume(source, cursor);
            if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorExpectedBrackets);
            const Token* inner = Open(source, cursor);
            // Holds the loop variable, so its name ends with the loop while the body, step and
            // condition can all see it.
            SubScope loop(scope);
            ParseExpression(source, loop, inner, bindings.voidType);
            if (!IsSymbol(inner, kKeyOf<";">)) SyntaxError::Throw(source, kErrorExpectedSemiColon);
            Consume(source, inner);
            // Source order is condition, step, body, but the code order is body, step, condition.
            // The condition's first token is kept here and compiled last.
            const Token* const condition = inner;
            const auto [start, again] = LoopLabels(*this, source, code);
            LoopBody(*this, source, cursor, loop);
            // Finds the semicolon between condition and step by scanning the siblings, without
            // compiling the condition yet. The key alone does not settle it, so the token found
            // must also be a symbol.
            const Token* second = condition ? condition->GetNext() : nullptr;
            while (second && second->key != Key(";"))
                second = second->GetNext();
            if (!second || second->type != Token::kSymbol) SyntaxError::Throw(source, kErrorExpectedSemiColon);
            const Token* step = second->GetNext();
            // The step may be left out; if present, it must use up the rest of the bracket.
            if (step)
            {
                ParseExpression(source, loop, step, bindings.voidType);
                if (step) SyntaxError::Throw(source, kErrorSyntax);
            }
            // The start label stands behind the step, so the first entry skips the step and later
            // rounds run through it. "for (i = 0; i < 3; i = i + 1) f();" becomes: i = 0, jump
            // start, marker continue, f, step, marker start, i < 3, jump if true to continue.
            Detail::Emit(code, source.source, Opcode::Marker, 0, start);
            const Token* test = condition;
            LoopCondition(*this, source, test, loop, again);
            // The condition has to stop exactly at the semicolon found by the scan, otherwise
            // stray tokens would stand between them.
            if (test != second) SyntaxError::Throw(source, kErrorExpectedSemiColon);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"while">))
        {
            Consume(source, cursor);
            if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorExpectedBrackets);
            // The condition's tokens are kept while the cursor moves on to the body, because the
            // condition is compiled after it. It is resolved in the loop's scope, so names
            // declared inside a braced body are not visible to it.
            const Token* condition = Open(source, cursor);
            SubScope loop(scope);
            const auto [start, again] = LoopLabels(*this, source, code);
            LoopBody(*this, source, cursor, loop);
            Detail::Emit(code, source.source, Opcode::Marker, 0, start);
            LoopCondition(*this, source, condition, loop, again);
            if (condition) SyntaxError::Throw(source, kErrorSyntax);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"namespace">))
        {
            Consume(source, cursor);
            if (!scope.global) SyntaxError::Throw(source, kErrorExpectedNamespace);
            Array<char> name;
            if (IsWord(cursor) || IsKeyword(cursor, kKeyOf<"auto">)) ReadNamespacedSymbol(source, cursor, name);
            if (name.Empty()) SyntaxError::Throw(source, kErrorExpectedName);
            if (!IsScope(cursor, '{')) SyntaxError::Throw(source, kErrorSyntax);
            const Token* inner = Open(source, cursor);
            NamespaceScope block(scope);
            // The full name is the outer namespace, the delimiter and the written name; at the top
            // level, where the outer string is empty, it is the written name alone.
            const CView outer = GetEnvironment().GetNamespaceString(scope.namespaceKey);
            Array<char> full;
            if (outer.size)
            {
                full.Push(outer);
                full.Push(kNamespaceDelimiter);
            }
            full.Push(name.GetView());
            block.namespaceKey = GetEnvironment().RegisterNamespace(std::move(full));
            // The constructor has registered only the outer namespace, whose key the block started
            // with. This adds the block's own key behind it, so names of both can be found.
            block.RegisterUsing(block.namespaceKey);
            ParseScope(source, inner, block);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"static">))
        {
            Consume(source, cursor);
            if (scope.global) SyntaxError::Throw(source, kErrorInvalidKeywordHere);
            // The oldest scope on the enclosing chain is the global one, whose code and layout the
            // declaration must use.
            Scope* oldest = &scope;
            while (oldest->enclosing)
                oldest = oldest->enclosing;
            StaticScope declaration(*oldest, scope.namespaceKey);
            // The declaration's value (its last variable) is not wanted.
            Type* type = ParseVariableDeclaration(source, declaration, cursor);
            if (!type) SyntaxError::Throw(source, kErrorExpectedVariable);
            if (type && type->stackSize)
                Detail::Emit(*declaration.instructions, source.source,
                             type->IsObjectType() ? Opcode::DiscardObject : Opcode::DiscardVariable, type->stackSize,
                             type->stackSize);
            if (!IsSymbol(cursor, kKeyOf<";">)) SyntaxError::Throw(source, kErrorExpectedSemiColon);
            Consume(source, cursor);
            // The names stay visible in the statements that follow in the function.
            for (const auto& item : declaration.variables)
            {
                if (scope.variables.Search(item.key) >= 0) SyntaxError::Throw(source, kErrorDuplicateSymbol);
                scope.variables.Insert(item.key, item.value);
            }
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"using">))
        {
            Consume(source, cursor);
            Array<char> name;
            if (IsWord(cursor) || IsKeyword(cursor, kKeyOf<"auto">)) ReadNamespacedSymbol(source, cursor, name);
            if (name.Empty()) SyntaxError::Throw(source, kErrorExpectedNamespace);
            CView written = name.GetView();
            // A leading "::" is removed only before a single name: "::Tools" becomes "Tools",
            // while "::A::B" stays as written. The size test makes sure that something follows the
            // two colons.
            if (written.size > 2 && written[0] == ':' && written[1] == ':' &&
                SplitAtLast(written.Sub(2, written.size - 2)).prefix.size == 0)
                written = written.Sub(2, written.size - 2);
            bool found = false;
            // A candidate counts as existing when its key has a non-empty name; the first such
            // namespace is registered and the others are not tried.
            for (u32 space : CandidateNamespaces(scope.usings.GetView(), written))
                if (GetEnvironment().GetNamespaceString(space).size)
                {
                    scope.RegisterUsing(space);
                    found = true;
                    break;
                }
            if (!found) SyntaxError::Throw(source, kErrorExpectedNamespace);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"typedef">))
        {
            Consume(source, cursor);
            Type* type = scope.ParseType(source, cursor);
            if (!type) SyntaxError::Throw(source, kErrorExpectedType);
            if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorSyntax);
            // The alias belongs to this scope. Scopes made later inside it receive a copy, the
            // surrounding ones do not.
            scope.aliases.Push(Scope::Alias{cursor->key, type});
            Consume(source, cursor);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"foreach">))
        {
            Consume(source, cursor);
            ParseForeach(source, cursor, scope);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"switch">))
        {
            Consume(source, cursor);
            ParseSwitch(source, cursor, scope);
            continue;
        }
        if (IsKeyword(cursor, kKeyOf<"impl">))
        {
            Consume(source, cursor);
            ParseImpl(source, cursor, scope);
            continue;
        }
        // Each of these reports false when the tokens are not its form, and the next is tried.
        // Whatever none of them takes falls through to a block or an expression statement.
        if (ParseTemplate(source, cursor, scope)) continue;
        if (ParseClass(source, scope, cursor, scope.namespaceKey, CView())) continue;
        if (ParseFunction(source, cursor, scope)) continue;
        if (IsScope(cursor, '{'))
        {
            const Token* inner = Open(source, cursor);
            if (inner)
            {
                SubScope block(scope);
                ParseScope(source, inner, block);
            }
            continue;
        }
        ExpectStatement(source, cursor, scope);
    }
    return bindings.voidType;
}
} // namespace Strova::VM
