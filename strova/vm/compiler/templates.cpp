/*
 * Reads template declarations and later compiles their instances. ParseTemplate only records where
 * a declaration's tokens start, in m_state, and registers a callback with the environment. When
 * concrete types are known, InstantiateType or InstantiateTemplateFunction reads the same tokens
 * again in a scope whose aliases map each parameter name to its concrete type. Both callbacks are
 * handed no compiler, so they reach it through st_current and return without effect when that is
 * null.
 */
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"

#include <string>

namespace Strova::VM
{
using Detail::Argument;
using Detail::Type;

// Numbers the implicit parameters: the first becomes "AUTO1", the next "AUTO2". The counter is
// shared by all compilers in the process and atomic, so two of them do not draw the same number at
// once.
std::atomic<u32> g_tidx{1};

namespace
{
// Where a template function's declaration is read: its parameter names stand for placeholders.
class TemplatePlaceholderScope final : public CompilerImpl::SubScope
{
public:
    using SubScope::SubScope;
};

// Instances of template types compiled inside one another (a template that names its own
// instance in its body) end in an error at this depth instead of recursing without end.
constexpr u32 kMaximumTemplateDepth = 16;

// The current source position, taken over by a template body compiled from its own file and
// given back afterwards.
struct SourceOf
{
    CompilerImpl::Source source;
    // The root is stored as a plain pointer, so the caller has to hold the tree while the result
    // is in use. Without a first token the line is 0.
    static CompilerImpl::Source Make(const Reference<Tree>& tree, u8 file, const Token* first)
    {
        CompilerImpl::Source source;
        source.source.file = file;
        source.source.line = first ? first->line : 0;
        source.root = tree.Get();
        return source;
    }
};
} // namespace

// There is one placeholder per name key: templates that both name a parameter T share the object,
// and pointer comparison is enough to recognise it. The stack size is set again on each call and
// tells the two kinds apart: 4 for a declared parameter, 0 for an implicit one.
CompilerImpl::PlaceholderType& CompilerImpl::GetPlaceholder(u32 nameKey, CView name, u8 stackSize)
{
    Reference<PlaceholderType>& held = m_state.placeholders.Retrieve(nameKey);
    if (held.IsNull())
    {
        held = Reference<PlaceholderType>(new (*Strova::Detail::kStandardAllocator) PlaceholderType());
        held->key = MakeKey(kGlobal, nameKey);
        held->name = GetBindings().AquireStaticString(CView(name));
        held->rttid = nameKey;
    }
    held->stackSize = stackSize;
    return *held;
}

// Finding the name key is not enough, since a real type may have the same name as some template's
// parameter. Only the very object held under that key counts; null gives false.
bool CompilerImpl::IsPlaceholder(const Type* type) const
{
    const Reference<PlaceholderType>* held =
        type ? m_state.placeholders.SearchValue(type->GetNameKey()) : nullptr;
    return held && held->Get() == type;
}

// Returns false with the cursor unmoved if there is no "template" keyword, so the caller can try
// something else. Otherwise it returns true past the whole declaration or throws.
bool CompilerImpl::ParseTemplate(Source& source, const Token*& cursor, Scope& scope)
{
    if (!IsKeyword(cursor, kKeyOf<"template">)) return false;
    Consume(source, cursor);
    if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorExpectedBrackets);
    const Token* list = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    Array<const Token*> parameters;
    // An empty list is accepted. Otherwise words and commas alternate, and a comma must be
    // followed by another word.
    if (list)
    {
        if (!IsWord(list)) SyntaxError::Throw(source, kErrorExpectedType);
        parameters.Push(list);
        Consume(source, list);
        while (list)
        {
            if (!IsSymbol(list, kKeyOf<",">)) SyntaxError::Throw(source, kErrorSyntax);
            Consume(source, list);
            if (!IsWord(list)) SyntaxError::Throw(source, kErrorExpectedType);
            parameters.Push(list);
            Consume(source, list);
        }
    }
    if (!cursor) SyntaxError::Throw(source, kErrorSyntax);
    // The records keep pointers to tokens that are read again long after this parse, so each
    // record also holds a reference to the tree they belong to.
    const Reference<Tree> tree(const_cast<Tree*>(source.root));
    TBindings& environment = GetEnvironment();
    const u32 space = DeclareIn(scope.namespaceKey);

    if (IsKeyword(cursor, kKeyOf<"object">) || IsKeyword(cursor, kKeyOf<"struct">))
    {
        // Points at the "object" or "struct" keyword itself, because ParseClass starts there when
        // an instance is made.
        const Token* const first = cursor;
        Consume(source, cursor);
        if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorExpectedName);
        const Token& name = *cursor;
        Consume(source, cursor);
        State::TemplateTypeRecord& record = m_state.templateTypes.Retrieve(MakeKey(space, name.key));
        // Declaring the same name again in this namespace starts from an empty record, which also
        // drops the impls collected for the earlier declaration.
        record = State::TemplateTypeRecord{};
        record.tree = tree;
        record.file = source.source.file;
        record.first = first;
        for (const Token* parameter : parameters)
            record.parameters.Push(static_cast<u32>(parameter->key));
        environment.RegisterTemplateType(space, GetBindings().AquireStaticString(CView(name.text)),
                                         parameters.GetSize(), &InstantiateType);
        // The body is a single scope token and is stepped over unread. Mistakes inside it
        // therefore show up when an instance is compiled, not here.
        if (!IsScope(cursor, '{')) SyntaxError::Throw(source, kErrorExpectedBrackets);
        Consume(source, cursor);
        if (!IsSymbol(cursor, kKeyOf<";">)) SyntaxError::Throw(source, kErrorExpectedSemiColon);
        Consume(source, cursor);
        return true;
    }

    if (IsKeyword(cursor, kKeyOf<"impl">))
    {
        Consume(source, cursor);
        // The template type must already be recorded in the same namespace, so its declaration has
        // to be parsed before any of its impls.
        State::TemplateTypeRecord* record =
            IsWord(cursor) ? m_state.templateTypes.SearchValue(MakeKey(space, cursor->key)) : nullptr;
        if (!record) SyntaxError::Throw(source, kErrorExpectedTemplateType);
        Consume(source, cursor);
        // The recorded position is just after the type's name, where ParseMember takes over for
        // each instance.
        record->impls.Push(cursor);
        // An impl may come from a different tree than the type, which then needs a reference of
        // its own. Several impls in a row from one tree add it once.
        if (tree.Get() != record->tree.Get() && (record->implTrees.Empty() || record->implTrees.GetLast().Get() != tree.Get()))
            record->implTrees.Push(tree);
        while (cursor && !IsScope(cursor, '{'))
            Consume(source, cursor);
        if (!cursor) SyntaxError::Throw(source, kErrorSyntax);
        Consume(source, cursor);
        return true;
    }

    // While the signature is read, each declared parameter name resolves to its placeholder, so
    // ParseType accepts it like an ordinary type.
    TemplatePlaceholderScope placeholders(scope);
    for (const Token* parameter : parameters)
        placeholders.aliases.Push(
            Scope::Alias{parameter->key, &GetPlaceholder(parameter->key, parameter->text, 4)});
    const Token* const first = cursor;
    if (IsKeyword(cursor, kKeyOf<"auto">))
        Consume(source, cursor);
    else if (!placeholders.ParseType(source, cursor))
        SyntaxError::Throw(source, kErrorExpectedType);
    if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorExpectedName);
    const Token& name = *cursor;
    Consume(source, cursor);
    if (IsSymbol(cursor, kKeyOf<"::">)) SyntaxError::Throw(source, kErrorTodo);
    Array<Argument> templateArguments;
    ParseTArgs(source, cursor, placeholders, templateArguments);
    if (!IsScope(cursor, '(')) SyntaxError::Throw(source, kErrorExpectedBrackets);
    const Token* argument = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    Array<Argument> arguments;
    // The arguments keep the types as declared, placeholders included, while the pattern is what
    // the environment gets to match calls. For (Int32 n, T x, auto y) the arguments are Int32, T
    // and an AUTO placeholder, and the pattern is Int32 followed by two empty entries.
    Array<Argument> pattern;
    while (argument)
    {
        const Token* const spelled = argument;
        Type* type = nullptr;
        const bool automatic = IsKeyword(argument, kKeyOf<"auto">);
        if (automatic)
            Consume(source, argument);
        else if (!(type = placeholders.ParseType(source, argument)))
            SyntaxError::Throw(source, kErrorSyntax);
        // Besides "auto", a parameter whose type is an instance of a template type takes the other
        // branch and becomes an implicit parameter, decided by the call.
        if (!automatic && !environment.GetTemplateType(type->templateKey))
        {
            arguments.Push(Detail::ByValue(type));
            // A declared parameter stays open: the call's argument decides it.
            pattern.Push(IsPlaceholder(type) ? Argument{} : Detail::ByValue(type));
        }
        else
        {
            const std::string text = "AUTO" + std::to_string(g_tidx.fetch_add(1));
            const CView implicitName = GetBindings().AquireStaticString(
                Array<char>(CView(text.data(), static_cast<u32>(text.size()))));
            const u32 key = KeyOf(implicitName);
            PlaceholderType& placeholder = GetPlaceholder(key, implicitName, 0);
            placeholders.aliases.Push(Scope::Alias{key, &placeholder});
            // The type's tokens become one word naming the implicit parameter, so that the
            // instance reads its concrete type through the parameter's alias.
            // The word keeps the line of the type's last token.
            const Token* last = spelled;
            while (last->GetNext() != argument)
                last = last->GetNext();
            Token* word = const_cast<Token*>(spelled);
            word->line = last->line;
            // This changes the tree itself, so later instantiations meet the single word. The last
            // token's line has to be read before its tokens are absorbed.
            word->Absorb(argument);
            word->type = Token::kWord;
            word->text = implicitName;
            word->key = Key(key);
            arguments.Push(Detail::ByValue(&placeholder));
            pattern.Push(Argument{});
        }
        if (!IsWord(argument)) SyntaxError::Throw(source, kErrorSyntax);
        arguments.GetLast().nameKey = argument->key;
        Consume(source, argument);
        if (!argument) break;
        if (!IsSymbol(argument, kKeyOf<",">)) SyntaxError::Throw(source, kErrorSyntax);
        Consume(source, argument);
    }
    // Every declared parameter must be spelled out after the function's name. Implicit parameters
    // are not counted here.
    if (templateArguments.GetSize() != parameters.GetSize())
        SyntaxError::Throw(source, kErrorExplicitTemplateArgs);
    if (!(IsSymbol(cursor, kKeyOf<";">) || IsScope(cursor, '{'))) SyntaxError::Throw(source, kErrorSyntax);
    Consume(source, cursor);
    environment.RegisterTemplateFunction(space, GetBindings().AquireStaticString(CView(name.text)),
                                         parameters.GetSize(), pattern.GetView(),
                                         &InstantiateTemplateFunction, 0);
    // The record does not store the parameter list, so the names are attached by position;
    // InstantiateTemplateFunction builds its aliases from them.
    for (u32 i = 0; i < templateArguments.GetSize(); ++i)
        templateArguments[i].nameKey = parameters[i]->key;
    State::TemplateFunctionRecord record;
    record.tree = tree;
    record.file = source.source.file;
    record.arguments = std::move(arguments);
    record.templateArguments = std::move(templateArguments);
    record.first = first;
    // Functions are appended rather than replaced, so overloads of one name stay side by side
    // under the same key.
    m_state.templateFunctions.Retrieve(MakeKey(space, name.key)).Push(std::move(record));
    return true;
}

void CompilerImpl::InstantiateType(TBindings&, u32 namespaceKey, CView name,
                                   ArrayViewOfType<Type* const> arguments)
{
    CompilerImpl* compiler = st_current;
    if (!compiler) return;
    u32 length = 0;
    // The name is that of the instance: "Array@Int32" is cut at the '@' after 5 characters, and
    // "Array" finds the record.
    while (length < name.size && name[length] != '@')
        ++length;
    const CView templateName = name.Sub(0, length);
    const u64 templateKey = MakeKey(namespaceKey, KeyOf(templateName));
    const State::TemplateTypeRecord* found = compiler->m_state.templateTypes.SearchValue(templateKey);
    if (!found || found->parameters.GetSize() != arguments.size) return;
    // The record may move while instances of other templates are made.
    const State::TemplateTypeRecord record = *found;
    Source source = SourceOf::Make(record.tree, record.file, record.first);
    const DepthGuard depth(compiler->m_state.templateDepth, kMaximumTemplateDepth, source);
    Scope& current = *compiler->m_state.current;
    SubScope scope(current);
    for (u32 i = 0; i < arguments.size; ++i)
        scope.aliases.Push(Scope::Alias{record.parameters[i], arguments[i]});
    const Token* cursor = record.first;
    // The class is declared under the full instance name, while the aliases make its body see the
    // concrete types.
    Type* type = compiler->ParseClass(source, scope, cursor, namespaceKey, name);
    if (!type) SyntaxError::Throw(source, kErrorInternalError);
    // ParseTemplate looks this key up to recognise a parameter type as an instance of a template
    // type.
    type->templateKey = templateKey;
    // Inside the impls the bare template name means this instance. The alias can only be added
    // now, as the type did not exist before ParseClass returned.
    scope.aliases.Push(Scope::Alias{KeyOf(templateName), type});
    for (const Token* impl : record.impls)
    {
        if (!type->objectClass) SyntaxError::Throw(source, kErrorStructsCanNotHaveMethods);
        const Token* at = impl;
        // Errors in a member are reported at the impl's line instead of the type's first line.
        if (at) source.source.line = at->line;
        compiler->ParseMember(source, at, scope, *type, kErrorSyntax);
    }
}

// Compiles every recorded overload whose two argument counts match, not just the first. Parameter
// types are not compared here.
void CompilerImpl::InstantiateTemplateFunction(TBindings&, u32 namespaceKey, CView name,
                                               ArrayViewOfType<const Argument> templateArguments,
                                               ArrayViewOfType<const Argument> arguments)
{
    CompilerImpl* compiler = st_current;
    if (!compiler || !compiler->m_state.global) return;
    const Array<State::TemplateFunctionRecord>* records =
        compiler->m_state.templateFunctions.SearchValue(MakeKey(namespaceKey, KeyOf(name)));
    if (!records) return;
    // Copies: a compile of one instance may declare further templates.
    const Array<State::TemplateFunctionRecord> list(records->GetView());
    for (const State::TemplateFunctionRecord& record : list)
    {
        if (record.arguments.GetSize() != arguments.size ||
            record.templateArguments.GetSize() != templateArguments.size)
            continue;
        // Instances live in the template's namespace, below the compile's first scope.
        SubScope scope(*compiler->m_state.global);
        scope.namespaceKey = namespaceKey;
        scope.RegisterUsing(namespaceKey);
        for (u32 i = 0; i < arguments.size; ++i)
        {
            const Type* parameter = record.arguments[i].type.Get();
            // Only implicit parameters, known by their stack size of 0, take their type from the
            // call's arguments. Declared ones get theirs from the template arguments below. With T
            // given as Int32 and a String passed for an "auto", the aliases are AUTO to String and
            // T to Int32.
            if (parameter && compiler->IsPlaceholder(parameter) && parameter->stackSize == 0)
                scope.aliases.Push(Scope::Alias{parameter->GetNameKey(), arguments[i].type.Get()});
        }
        for (u32 i = 0; i < templateArguments.size; ++i)
            scope.aliases.Push(
                Scope::Alias{record.templateArguments[i].nameKey, templateArguments[i].type.Get()});
        Source source = SourceOf::Make(record.tree, record.file, record.first);
        const Token* cursor = record.first;
        compiler->ParseFunction(source, cursor, scope);
    }
}
} // namespace Strova::VM
