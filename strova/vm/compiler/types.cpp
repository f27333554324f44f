/*
 * Turns tokens into names and types for the compiler. A written name is gathered as text, split at
 * its last delimiter and hashed, and the namespaces in use give the ordered list of keys to
 * search. ParseType tries each candidate against the aliases, the registered types and the
 * template types, and calls itself for template arguments. Cursors are passed by reference and
 * move past what was read; when ParseType returns null, the cursor is back on the token it started
 * from, so a caller can try another reading. Malformed input goes to SyntaxError::Throw instead.
 */
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"

namespace Strova::VM
{
using Detail::Type;

// Appends the whole qualified name to text and leaves the cursor on the first token after it. For
// a::b the loop runs twice and pushes a, the delimiter and b. Keywords are accepted as parts.
// After a "::" the loop demands another word, so a name that ends in "::" is a syntax error.
void CompilerImpl::ReadNamespacedSymbol(Source& source, const Token*& cursor, Array<char>& text)
{
    while (true)
    {
        if (!cursor || (cursor->type != Token::kWord && cursor->type != Token::kKeyword))
            SyntaxError::Throw(source, kErrorSyntax);
        text.Push(cursor->text);
        Consume(source, cursor);
        if (!IsSymbol(cursor, kKeyOf<"::">)) return;
        Consume(source, cursor);
        text.Push(kNamespaceDelimiter);
    }
}

// The order of the result is the order of search: the using added last comes first. With usings A,
// B and the prefix X, the keys are those of B::X, A::X and finally X alone.
Array<u32> CompilerImpl::CandidateNamespaces(ArrayViewOfType<const u32> usings, CView prefix) const
{
    Array<u32> keys;
    keys.DoAllocate<false>(usings.size + 1);
    // Without a prefix the usings themselves are the candidates, so the global namespace is
    // searched only if it is among them.
    if (prefix.size == 0)
    {
        for (u32 i = usings.size; i-- > 0;)
            keys.Push(usings[i]);
        return keys;
    }
    for (u32 i = usings.size; i-- > 0;)
    {
        const CView space = GetEnvironment().GetNamespaceString(usings[i]);
        // A namespace with empty text would produce a key that begins with the delimiter; the bare
        // prefix is added once after the loop instead.
        if (space.size == 0) continue;
        Array<char> full(space);
        full.Push(kNamespaceDelimiter);
        full.Push(prefix);
        keys.Push(Djb2(std::string_view(full.GetData(), full.GetSize())));
    }
    keys.Push(Djb2(std::string_view(prefix.data, prefix.size)));
    return keys;
}

CompilerImpl::WrittenName CompilerImpl::ReadWrittenName(Source& source, const Token*& cursor, Scope& scope)
{
    WrittenName written;
    if (cursor && (cursor->type == Token::kWord || cursor->type == Token::kKeyword) &&
        !IsSymbol(cursor->GetNext(), "::"))
    {
        // A plain name, the common case: no text to split.
        written.nameKey = cursor->key;
        Consume(source, cursor);
        written.usings = scope.usings.GetView();
        written.plain = true;
        return written;
    }
    Array<char> text;
    ReadNamespacedSymbol(source, cursor, text);
    // For a::b::c the prefix is a::b and the name is c. Both halves are views, so text has to live
    // until the keys are computed.
    const SplitName split = SplitAtLast(text.GetView());
    written.nameKey = KeyOf(split.name);
    written.spaces = CandidateNamespaces(scope.usings.GetView(), split.prefix);
    return written;
}

namespace
{
// Reads the types of a template type's argument list after its name.
bool ReadTemplateTypeArguments(CompilerImpl& compiler, CompilerImpl::Scope& scope, CompilerImpl::Source& source,
                               const Token*& cursor, Array<Type*>& arguments)
{
    using C = CompilerImpl;
    // Accepts Name@T and Name@(T, U). Without "@" it returns false and consumes nothing, which
    // lets ParseType go on to its next candidate. Empty brackets give an empty list.
    if (!IsSymbol(cursor, kKeyOf<"@">)) return false;
    Consume(source, cursor);
    if (IsScope(cursor, '('))
    {
        const Token* inner = cursor->GetChildren().GetFirst();
        // The outer cursor steps over the whole bracket first; its content is walked with a cursor
        // of its own.
        Consume(source, cursor);
        while (inner)
        {
            Type* type = scope.ParseType(source, inner);
            if (!type) C::SyntaxError::Throw(source, C::kErrorExpectedType);
            arguments.Push(type);
            if (!inner) break;
            if (!IsSymbol(inner, kKeyOf<",">)) C::SyntaxError::Throw(source, C::kErrorSyntax);
            Consume(source, inner);
            // A comma must be followed by another type, so (T,) is refused here.
            if (!inner) C::SyntaxError::Throw(source, C::kErrorExpectedType);
        }
        return true;
    }
    Type* type = scope.ParseType(source, cursor);
    if (!type) C::SyntaxError::Throw(source, C::kErrorExpectedType);
    arguments.Push(type);
    (void)compiler;
    return true;
}
} // namespace

Type* CompilerImpl::Scope::ParseType(Source& source, const Token*& cursor)
{
    if (!cursor) return nullptr;
    const DepthGuard guard(compiler, source);
    if (IsKeyword(cursor, kKeyOf<"typeof">))
    {
        Consume(source, cursor);
        if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorExpectedBrackets);
        const Token* inner = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
        // The expression is compiled only to learn its type. Rolling back to this point drops the
        // instructions it emitted, so typeof leaves no code behind.
        InstructionsRestorePoint point(*instructions);
        Type* type = compiler.ParseExpression(source, *this, inner, nullptr);
        point.Rollback();
        if (!type || type == bindings.voidType) SyntaxError::Throw(source, kErrorExpectedStatement);
        // An optional [n] picks a template argument of the type: for an instance made with (K, V),
        // [0] gives K, [1] gives V and [2] is an error. The index must be a single integer token.
        if (!IsScope(cursor, '[')) return type;
        const Token* index = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
        if (!index || index->type != Token::kInteger || index->GetNext()) SyntaxError::Throw(source, kErrorSyntax);
        const u32 n = static_cast<u32>(ToInt(index->text));
        const TBindings::InstantiatedTemplateType* instance = environment.GetInstantiatedTemplateType(*type);
        if (!instance || n >= instance->arguments.GetSize()) SyntaxError::Throw(source, kErrorSyntax);
        return instance->arguments[n].Get();
    }
    if (cursor->type != Token::kWord) return nullptr;
    const Token* const start = cursor;
    // One candidate namespace: the type found, or whether to try the next.
    Type* found = nullptr;
    // True means try the next namespace. False ends the search even if found is still null, as
    // when a template rejects its arguments.
    auto tryIn = [&](u32 space, u32 nameKey) -> bool
    {
        // Aliases answer only for the global candidate, newest first.
        for (u32 i = aliases.GetSize(); i-- > 0;)
        {
            if (aliases[i].nameKey != nameKey) continue;
            if (space == kGlobal)
            {
                found = aliases[i].type;
                return false;
            }
            break;
        }
        if (Type* type = bindings.SearchType(MakeKey(space, nameKey)))
        {
            found = type;
            return false;
        }
        const u64 templateKey = MakeKey(space, nameKey);
        if (environment.GetTemplateType(templateKey))
        {
            // The instantiate callback is handed the environment but no compiler, so the current
            // one is set before the template is instantiated.
            st_current = &compiler;
            Array<Type*> arguments;
            // A template name without arguments is no type here. Nothing was consumed, so the next
            // candidate sees the same tokens.
            if (!ReadTemplateTypeArguments(compiler, *this, source, cursor, arguments)) return true;
            found = environment.InstantiateTemplateType(templateKey, arguments.GetView());
            // The arguments were already consumed, so a failed instantiation has to rewind to the
            // name.
            if (!found) cursor = start;
            return false;
        }
        return true;
    };
    const Token* const after = cursor->GetNext();
    if (!IsSymbol(after, kKeyOf<"::">))
    {
        // A plain name, the common case: the candidates are the usings, newest first.
        Consume(source, cursor);
        const u32 nameKey = start->key;
        for (u32 i = usings.GetSize(); i-- > 0;)
            if (!compiler.IsEmptyBody(usings[i]) && !tryIn(usings[i], nameKey)) return found;
        cursor = start;
        return nullptr;
    }
    Array<char> text;
    compiler.ReadNamespacedSymbol(source, cursor, text);
    const SplitName split = SplitAtLast(text.GetView());
    const u32 nameKey = Djb2(std::string_view(split.name.data, split.name.size));
    for (u32 space : compiler.CandidateNamespaces(usings.GetView(), split.prefix))
        if (!tryIn(space, nameKey)) return found;
    cursor = start;
    return nullptr;
}

// Reads explicit template arguments into sink, each as a by-value argument, and swallows one ":"
// after them. Unlike the argument list of a template type, empty brackets are an error here.
bool CompilerImpl::ParseTArgs(Source& source, const Token*& cursor, Scope& scope, Array<Detail::Argument>& sink)
{
    if (!IsSymbol(cursor, kKeyOf<"@">)) return false;
    Consume(source, cursor);
    if (IsScope(cursor, '('))
    {
        const Token* inner = cursor->GetChildren().GetFirst();
        Consume(source, cursor);
        if (!inner) SyntaxError::Throw(source, kErrorSyntax);
        while (true)
        {
            // After a trailing comma inner is null, for which ParseType returns null, so the next
            // line rejects it.
            Type* type = scope.ParseType(source, inner);
            if (!type) SyntaxError::Throw(source, kErrorSyntax);
            sink.Push(Detail::ByValue(type));
            if (!inner) break;
            if (!IsSymbol(inner, kKeyOf<",">)) SyntaxError::Throw(source, kErrorSyntax);
            Consume(source, inner);
        }
    }
    else
    {
        Type* type = scope.ParseType(source, cursor);
        if (!type) SyntaxError::Throw(source, kErrorSyntax);
        sink.Push(Detail::ByValue(type));
    }
    if (IsSymbol(cursor, kKeyOf<":">)) Consume(source, cursor);
    return true;
}

// Lists the type itself first, then its ancestors from the nearest parent up to the root. Parent
// classes that are not registered as object types are passed over without ending the walk.
Array<Type*> CompilerImpl::RetrieveInheritanceInfo(Type& type)
{
    Array<Type*> list;
    list.Push(&type);
    if (!type.IsObjectType()) return list;
    for (const ObjectClass* parent = type.objectClass->parent; parent; parent = parent->parent)
        if (Type* ancestor = GetBindings().GetTypeByRTTID(parent->GetTypeIndex()))
            if (ancestor != &type && ancestor->IsObjectType()) list.Push(ancestor);
    return list;
}
} // namespace Strova::VM
