/*
 * Parses the bytes of a property sheet into a tree of property objects. The tokeniser drives a
 * stack of scopes: an opening bracket makes a child parser, and the closing one hands it back to
 * its parent, which collects what the child gathered. All scopes share one path of open objects
 * and one key map, while each has its own state and pending values. At the end of an entry those
 * values are turned into one by the format's interface and stored in the innermost open object.
 * Syntax errors are thrown from any depth and caught in OnUnpack, which reports them once the
 * scopes are gone.
 */
#include "strova/core/block_allocator.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/log.h"
#include "strova/file/property_sheet.h"

namespace Strova::File::PropertySheet
{
namespace
{
using Dynamic = Data::Dynamic;
using Tokeniser = Detail::Tokeniser;
using Callbacks = Tokeniser::Callbacks;
using Token = Tokeniser::Token;

// The entry "@type id: -1;" passes through all of these in order: "@" leads to kAfterAt, the type
// to kAfterType, the id to kId, ":" to kValue, "-" to kNegative, the number to kAfterValue, and
// ";" back to kEntry. Array scopes use only the last three.
enum State : u32
{
    kEntry = 0,
    kAfterAt = 1,
    kAfterType = 2,
    kId = 3,
    kValue = 4,
    kNegative = 5,
    kAfterValue = 6,
};

[[noreturn]] void Fail(u32 line, TextView message) { Tokeniser::Fail(line, message); }

// Reals and double-quoted texts are not accepted as the start of an id.
bool CanBeginId(TokenType type)
{
    return type == TokenType::kWord || type == TokenType::kInteger || type == TokenType::kDollarWord ||
           type == TokenType::kSingleQuoted;
}

// Zero means the text had no quotes, so Resolve leaves it alone.
char QuoteOf(TokenType type)
{
    return type == TokenType::kDoubleQuoted ? '"' : type == TokenType::kSingleQuoted ? '\'' : 0;
}

// A slice that runs from the start of one token to the end of a later one.
void GrowTo(TextView& slice, TextView token)
{
    // Both views must point into the same source text. Everything between them joins the slice,
    // spaces included, so "big - red" ends up as one text of 9 characters.
    slice.size = static_cast<u32>(token.data + token.size - slice.data);
}

// Doubled quotes in quoted slices become single ones; copies are kept here while the
// interface reads them.
class Unquoted
{
public:
    // The result views either the given text or a copy held here, so it must not be used after
    // Clear.
    TextView Resolve(TextView text, char quote)
    {
        if (!quote) return text;
        bool doubled = false;
        // Comparing i + 1 with the size also works for an empty text, where size - 1 would wrap
        // around.
        for (u32 i = 0; i + 1 < text.size && !doubled; ++i)
            doubled = text.data[i] == quote && text.data[i + 1] == quote;
        if (!doubled) return text;
        // A single-quoted it''s becomes the copy it's.
        m_copies.Push(Unquote(text, quote));
        return m_copies.GetLast().GetView();
    }
    void Clear() { m_copies.Clear(); }

private:
    Array<Array<char>> m_copies;
};

// What both kinds of scope need: references to the shared path and key map, and the values pending
// in this scope. The lists texts and quotes run in parallel and must always change together.
class CommonParser : public Callbacks
{
public:
    CommonParser(Strova::Detail::Allocator& allocator, const Interface& reader, Array<Dynamic*>& path,
                 Dynamic& keymap, u32 state)
        : allocator(allocator), reader(&reader), path(path), keymap(keymap), state(state)
    {
    }

    void OnPreprocessor(u32, TextView) override {}
    void OnComment(u32, TextView) override {}

    // A view of the shared array, so it is made anew for each call and must not be kept while
    // scopes open or close.
    Path GetPath() const { return Path(path.GetData(), path.GetSize()); }

    void AddText(TextView text, TokenType type)
    {
        texts.Push(text);
        quotes.Push(QuoteOf(type));
    }
    void DropTexts()
    {
        texts.Clear();
        quotes.Clear();
    }
    // The pending texts as the interface is to see them.
    const Array<TextView>& ResolvedTexts()
    {
        // Replaces the texts in place, so it may run only once per batch: a second pass would turn
        // four quotes, by then two, into one.
        for (u32 i = 0; i < texts.GetSize(); ++i)
            texts[i] = unquoted.Resolve(texts[i], quotes[i]);
        return texts;
    }

    Strova::Detail::Allocator& allocator;
    const Interface* reader;
    Array<Dynamic*>& path;
    Dynamic& keymap;
    u32 state;
    // The kind of the last item begun; it is passed on for the whole series.
    TokenType valueType = TokenType::kRoot;
    Array<TextView> texts;
    Array<char> quotes;
    Array<Value> objects;
    Unquoted unquoted;
};

class ArrayParser;

class DynamicParser final : public CommonParser
{
public:
    DynamicParser(Strova::Detail::Allocator& allocator, const Interface& reader, Array<Dynamic*>& path,
                  Dynamic& keymap, Value&& value)
        : CommonParser(allocator, reader, path, keymap, kEntry), object(std::move(value))
    {
        Object* held = object.Get<0>().GetObject();
        // Whatever the interface made, entries inside go to a property object.
        path.Push(held->Is<Dynamic>() ? static_cast<Dynamic*>(held)
                                      : Strova::Detail::NullInstance<Dynamic>::instance);
    }
    // Undoes the constructor's push, also when an error unwinds the scopes. Scopes must therefore
    // end in the reverse order of their opening, or the wrong object would leave the path.
    ~DynamicParser() override { path.Remove(path.GetSize() - 1); }

    Reference<Callbacks> OnPush(u32 line, char bracket) override;
    void OnPop(u32 line, char bracket, Callbacks& scope) override;
    void OnValue(u32 line, TokenType type, TextView text) override;
    void OnSymbol(u32 line, TextView text) override;

    Value object;

private:
    void StoreEntry();

    TextView m_typeName;
    TextView m_id;
    TokenType m_idType = TokenType::kRoot;
    // Copies for the type name and id. They last until ";", while the copies for values are
    // dropped after every store.
    Unquoted m_names;
};

class ArrayParser final : public CommonParser
{
public:
    ArrayParser(Strova::Detail::Allocator& allocator, const Interface& reader, Array<Dynamic*>& path,
                Dynamic& keymap)
        : CommonParser(allocator, reader, path, keymap, kValue)
    {
    }

    Reference<Callbacks> OnPush(u32 line, char bracket) override;
    void OnPop(u32 line, char bracket, Callbacks& scope) override;
    void OnValue(u32 line, TokenType type, TextView text) override;
    void OnSymbol(u32 line, TextView text) override;
};

// Deeper sheets are refused: their trees could not even be freed safely.
constexpr u32 kMaxDepth = 1024;

// The scope openings both parsers share; the braced object's type and id are the entry's.
Reference<Callbacks> Push(CommonParser& parser, u32 line, char bracket, TextView type, TextView id)
{
    Strova::Detail::Allocator& allocator = parser.allocator;
    if (parser.depth >= kMaxDepth) Fail(line, "too deep");
    // A "(" follows a word already taken as a value, so it needs the state after one, whereas "["
    // and "{" need a place where a value may begin.
    if (bracket == '(')
    {
        if (parser.state != kAfterValue) Fail(line + 1, kErrorExpectedDelimiter);
        if (parser.texts.Empty() || parser.valueType != TokenType::kWord)
            Fail(line + 1, "Expected function name");
        // The arguments are read as entries of a temporary object; the interface sees them only at
        // the closing bracket.
        Value contents(Reference<Object>(new (*Strova::Detail::kStandardAllocator) Dynamic()),
                       Data::Detail::TypeIndexOf<Dynamic>());
        return Reference<Callbacks>(new (allocator) DynamicParser(allocator, *parser.reader, parser.path,
                                                                  parser.keymap, std::move(contents)));
    }
    if (parser.state != kValue) Fail(line + 1, kErrorExpectedValue);
    // Set before the child reads anything, so the parent is ready for a delimiter as soon as the
    // child closes.
    parser.state = kAfterValue;
    if (bracket == '[')
        return Reference<Callbacks>(new (allocator)
                                        ArrayParser(allocator, *parser.reader, parser.path, parser.keymap));
    // The object is made at its opening bracket, so that inner entries can be stored straight into
    // it. It also decides which interface reads its inside.
    Value made = parser.reader->CreateObject(parser.GetPath(), type, id);
    const Interface& inside = parser.reader->GetInterface(made);
    return Reference<Callbacks>(
        new (allocator) DynamicParser(allocator, inside, parser.path, parser.keymap, std::move(made)));
}

Value ObjectOfChild(DynamicParser& child) { return child.object; }

Reference<Callbacks> DynamicParser::OnPush(u32 line, char bracket)
{
    return Push(*this, line, bracket, m_typeName, m_id);
}

void DynamicParser::OnPop(u32 line, char bracket, Callbacks& scope)
{
    (void)line;
    if (bracket == ')')
    {
        // The casts here rest on Push having made the scope: "(" and "{" open a DynamicParser, "["
        // an ArrayParser.
        auto& child = static_cast<DynamicParser&>(scope);
        TextView name = texts.GetLast();
        auto* contents = static_cast<Dynamic*>(child.object.Get<0>().GetObject());
        // The child scope is still open at this point, so the path passed on ends with the
        // contents object itself.
        objects.Push(reader->CreateObject(GetPath(), m_typeName, name, std::move(*contents)));
        // The word was the function's name. Left pending, it would make StoreEntry take the entry
        // for a text and pass over the object.
        DropTexts();
    }
    else if (bracket == ']')
    {
        auto& child = static_cast<ArrayParser&>(scope);
        // Plain texts cannot stand before a bracketed list in one entry: "a, [b]" fails here. An
        // empty list with a type name goes to the CreateArray for texts, as the name may be that
        // of a value type.
        if (!texts.Empty()) Fail(line + 1, kErrorParseError);
        // A typed entry's array of objects is still made of its objects.
        if (!child.texts.Empty() || (!m_typeName.Empty() && child.objects.Empty()))
            objects.Push(
                reader->CreateArray(GetPath(), m_typeName, child.valueType, child.ResolvedTexts(), true));
        else
            objects.Push(reader->CreateArray(GetPath(), m_typeName, child.objects));
    }
    else
    {
        objects.Push(ObjectOfChild(static_cast<DynamicParser&>(scope)));
    }
    state = kAfterValue;
}

void DynamicParser::OnValue(u32 line, TokenType type, TextView text)
{
    switch (state)
    {
    case kEntry:
    case kAfterType:
        if (!CanBeginId(type)) Fail(line, kErrorExpectedID);
        // Kept as a raw slice, because later tokens may still extend it; its quotes are dealt with
        // in StoreEntry.
        m_id = text;
        m_idType = type;
        state = kId;
        break;
    case kAfterAt:
        // Can be resolved at once, since the next token starts the id and nothing extends a type
        // name.
        m_typeName = m_names.Resolve(text, QuoteOf(type));
        state = kAfterType;
        break;
    case kId:
        GrowTo(m_id, text);
        break;
    case kValue:
        valueType = type;
        AddText(text, type);
        state = kAfterValue;
        break;
    case kNegative:
        // Only a number may follow the sign. The sign is already pending as a text, so growing it
        // gives "-5" as one item.
        if (type != TokenType::kInteger && type != TokenType::kReal) Fail(line + 1, kErrorExpectedValue);
        valueType = type;
        GrowTo(texts.GetLast(), text);
        state = kAfterValue;
        break;
    default:
        // Further tokens extend the text without changing its kind: "12 px" is one text that still
        // counts as an integer token.
        if (!texts.Empty()) GrowTo(texts.GetLast(), text);
        break;
    }
}

void DynamicParser::OnSymbol(u32 line, TextView text)
{
    const char c = text.data[0];
    switch (state)
    {
    case kEntry:
        if (c != '@') Fail(line, kErrorUnexpectedSymbol);
        state = kAfterAt;
        break;
    case kAfterType:
        // A colon directly after the type leaves the id empty.
        if (c != ':') Fail(line + 1, kErrorUnexpectedSymbol);
        state = kValue;
        break;
    case kId:
        if (c == '-')
            GrowTo(m_id, text);
        else if (c == ':')
            state = kValue;
        else
            Fail(line, "expected :");
        break;
    case kValue:
        if (c != '-') Fail(line, kErrorUnexpectedSymbol);
        AddText(text, TokenType::kSymbol);
        state = kNegative;
        break;
    case kAfterValue:
        if (c == ',' || c == '>')
        {
            state = kValue;
        }
        else if (c == '-' || c == '.')
        {
            // Keeps something like "a-b.c" together as one text.
            if (!texts.Empty()) GrowTo(texts.GetLast(), text);
        }
        else if (c == ';')
        {
            // The type and id must still be set while the entry is stored, so they are reset only
            // afterwards.
            StoreEntry();
            m_typeName = TextView();
            m_id = TextView();
            m_idType = TokenType::kRoot;
            m_names.Clear();
            state = kEntry;
        }
        else if (c == '|')
        {
            // A bar stores the value and waits for another under the same id: "a: 1 | 2;" calls
            // Store twice with "a". Entries with a type name may not do so.
            if (!m_typeName.Empty()) Fail(line + 1, kErrorExpectedDelimiter);
            StoreEntry();
            state = kValue;
        }
        else
        {
            Fail(line, kErrorUnexpectedSymbol);
        }
        break;
    default:
        Fail(line, kErrorUnexpectedSymbol);
    }
}

void DynamicParser::StoreEntry()
{
    Value value;
    // Pending texts take precedence: one becomes a value, several become an unbracketed array. A
    // bracketed list has already been made into a value and sits in objects, so "[1, 2]" takes the
    // next branch as it is. Several objects separated by commas are gathered into an array.
    if (!texts.Empty())
    {
        const Array<TextView>& resolved = ResolvedTexts();
        value = resolved.GetSize() == 1
                    ? reader->CreateValue(GetPath(), m_typeName, valueType, resolved[0])
                    : reader->CreateArray(GetPath(), m_typeName, valueType, resolved, false);
    }
    else if (objects.GetSize() == 1)
    {
        value = std::move(objects[0]);
    }
    else
    {
        value = reader->CreateArray(GetPath(), m_typeName, objects);
    }
    TextView id = m_names.Resolve(m_id, QuoteOf(m_idType));
    // Records the name in the key map, where writing can find it again for the key.
    PropertySheet::Format::RegisterKey(keymap, id);
    reader->Store(GetPath(), m_idType, id, std::move(value));
    // Cleared only after the interface has run, because the resolved texts may point into the
    // copies dropped two lines on.
    DropTexts();
    objects.Clear();
    unquoted.Clear();
}

Reference<Callbacks> ArrayParser::OnPush(u32 line, char bracket)
{
    // Objects within an array have no type or id of their own.
    return Push(*this, line, bracket, {}, {});
}

void ArrayParser::OnPop(u32 line, char bracket, Callbacks& scope)
{
    if (state != kAfterValue) Fail(line + 1, kErrorExpectedDelimiter);
    if (bracket == ')')
    {
        auto& child = static_cast<DynamicParser&>(scope);
        auto* contents = static_cast<Dynamic*>(child.object.Get<0>().GetObject());
        objects.Push(reader->CreateObject(GetPath(), TextView(), texts.GetLast(), std::move(*contents)));
        // Only the function's name is taken away; items read before it stay, and quotes is
        // shortened to match.
        texts.Remove(texts.GetSize() - 1);
        quotes.Pop();
    }
    else if (bracket == ']')
    {
        auto& child = static_cast<ArrayParser&>(scope);
        // The inner array's items take the place of this one's, so "[[1, 2]]" reads like "[1, 2]".
        // The texts are still raw slices of the source here, so no copies have to move with them,
        // but their quotes do.
        texts.Swap(child.texts);
        quotes.Swap(child.quotes);
        objects.Swap(child.objects);
        valueType = child.valueType;
    }
    else
    {
        objects.Push(ObjectOfChild(static_cast<DynamicParser&>(scope)));
    }
}

void ArrayParser::OnValue(u32 line, TokenType type, TextView text)
{
    if (state == kAfterValue)
    {
        // Adjacent tokens form one item until a comma comes.
        if (!texts.Empty()) GrowTo(texts.GetLast(), text);
    }
    else if (state == kNegative)
    {
        if (type != TokenType::kInteger && type != TokenType::kReal) Fail(line + 1, kErrorExpectedValue);
        valueType = type;
        GrowTo(texts.GetLast(), text);
    }
    else
    {
        valueType = type;
        AddText(text, type);
    }
    state = kAfterValue;
}

// Stricter than in an entry: a "-" or "." symbol after an item is an error here, so texts
// containing them need quotes within brackets. A comma before the closing bracket passes, as
// neither OnPop looks at the state of the array being closed.
void ArrayParser::OnSymbol(u32 line, TextView text)
{
    const char c = text.data[0];
    if (state == kValue && c == '-')
    {
        AddText(text, TokenType::kSymbol);
        state = kNegative;
    }
    else if (state == kAfterValue && c == ',')
    {
        state = kValue;
    }
    else
    {
        Fail(line, kErrorUnexpectedSymbol);
    }
}

} // namespace

bool FormatImpl::OnUnpack(ArrayViewOfType<const u8> bytes, Dynamic& root, const ErrorHandler& errors) const
{
    Reference<Dynamic> keymap(&PropertySheet::Format::InitaliseKeyMap(root));
    Tokeniser tokeniser(*Strova::Detail::kStandardAllocator);
    const double start = Debug::Detail::GetHighResTime();
    // Path and parsers live in this allocator, so it is declared outside the block whose end
    // destroys them.
    Reference<Strova::Detail::Allocator> allocator(&Strova::Detail::CreateAllocator(Key("Recycle")));
    bool ok = false;
    bool failed = false;
    // Outlives the block as well, so the error can be reported after all scopes are gone.
    Tokeniser::Failure failure;
    {
        Array<Dynamic*> path(*allocator);
        // The root is the first object on the path, which is how Store knows it from a path of
        // size 1. The path is declared before the parser, whose destructor still shortens it.
        Value rootValue(Reference<Object>(&root), Data::Detail::TypeIndexOf<Dynamic>());
        Reference<DynamicParser> parser(
            new (*allocator) DynamicParser(*allocator, *m_reader, path, *keymap, std::move(rootValue)));
        if (!m_reader->Begin(root))
        {
            failure = Tokeniser::Failure(0u, Array<char>(kErrorUnsupportedType));
            failed = true;
        }
        else
        {
            // The store takes over the reference it is given, and the parsers need the key map
            // throughout, so a second reference is handed in.
            Reference<Object> alias(keymap.Get());
            root.OnStoreObject(Address(Data::Detail::TypeIndexOf<Reference<Dynamic>>(), Key("keymap")),
                               std::move(alias));
            try
            {
                // Ids and texts are slices of these bytes, which must therefore stay in place
                // until parsing ends.
                TextView text(reinterpret_cast<const char*>(bytes.data), bytes.size);
                tokeniser.Parse(text, *parser);
                // Reached only when the whole text was parsed. After a failure the root keeps the
                // entries stored up to then, and the result is false.
                m_reader->End(root);
                ok = true;
            }
            catch (Tokeniser::Failure& thrown)
            {
                failure = std::move(thrown);
                failed = true;
            }
        }
    }
    Debug::Print(log, "Parse PropertySheet", ToCString(Debug::Detail::GetHighResTime() - start, 3));
    if (failed) DeliverError(errors, failure.Get<0>(), failure.Get<1>().GetView());
    return ok;
}
} // namespace Strova::File::PropertySheet
