/*
 * Splits text into tokens in one pass and hands each token to one of two forms. Scan drives the
 * pass: it picks a branch by the class of the current byte in kChar2Type, finds where the token
 * ends, and calls a method of the form with the line and a view into the source. TreeForm links
 * the tokens into a Tree and marks keywords, while CallbackForm passes them to client objects, one
 * for each open scope. Both forms keep their own stack of open brackets and report a mismatch
 * through Fail, which throws. The table has to be filled before the first scan.
 */
#include "strova/file/tokeniser.h"

#include "strova/core/key.h"
#include "strova/file/null_object.h"
#include "strova/system/null_object.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace Strova::File::Detail
{
namespace
{
using View = Tokeniser::View;
using Token = Tokeniser::Token;
using Callbacks = Tokeniser::Callbacks;

enum Class : u8
{
    kInvalid = 0,
    kSymbolClass = 2,
    kOpen = 3,
    kLetter = 4,
    kDigit = 5,
    kDollar = 6,
    kDoubleQuote = 7,
    kSingleQuote = 8,
    kHash = 9,
    kLineFeed = 10,
    kBlank = 11,
    kClose = 12,
};

// Starts from all invalid, so a character that no line below names, such as a backslash, a
// backquote or a form feed, makes Scan fail where a token would begin. Inside quotes, comments and
// directives such characters are accepted, because Scan searches those for their end without
// asking for a class.
void FillTable(u8* table)
{
    for (int c = 0; c < 128; ++c)
        table[c] = kInvalid;
    for (const char* s = "!%&*+,-./:;<=>?@^|~"; *s; ++s)
        table[u8(*s)] = kSymbolClass;
    for (const char* s = "([{"; *s; ++s)
        table[u8(*s)] = kOpen;
    for (const char* s = ")]}"; *s; ++s)
        table[u8(*s)] = kClose;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = kLetter;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = kLetter;
    table[u8('_')] = kLetter;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = kDigit;
    table[u8('$')] = kDollar;
    table[u8('"')] = kDoubleQuote;
    table[u8('\'')] = kSingleQuote;
    table[u8('#')] = kHash;
    table[u8('\n')] = kLineFeed;
    table[u8(' ')] = kBlank;
    table[u8('\t')] = kBlank;
    table[u8('\r')] = kBlank;
}

struct TableInitialiser
{
    TableInitialiser() { InitaliseTokenTable(); }
};
// The table is zero until this constructor runs, and zero is kInvalid, so nothing but comments
// could be scanned before that point.
STROVA_FILE_NULL_PRIORITY TableInitialiser g_table;

constexpr View kEndComment("*/");

inline u8 ClassOf(char c)
{
    // The cast comes first because char may be signed: a byte such as 0xC3 would otherwise be a
    // negative index. It becomes 195, fails the range test and is kInvalid.
    u8 b = static_cast<u8>(c);
    return b < 128 ? kChar2Type[b] : u8(kInvalid);
}

inline bool IsWordPart(char c)
{
    u8 k = ClassOf(c);
    return k == kLetter || k == kDigit;
}

char Partner(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

Key KeyOf(View text) { return Key(Djb2(std::string_view(text.data, text.size))); }

// Blanks, control characters and the space at both ends go; bytes of 0x80 and above stay,
// so UTF-8 text keeps its last character.
View Span(const char* from, const char* to) { return View(from, static_cast<u32>(to - from)); }

View Trim(const char* from, const char* to)
{
    while (from < to && static_cast<u8>(*from) <= 32)
        ++from;
    while (to > from && static_cast<u8>(to[-1]) <= 32)
        --to;
    return Span(from, to);
}

const char* FindByte(const char* from, const char* end, char c)
{
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : nullptr;
}

// Text from editors of every system: a line ends at LF, at CR LF, or at a CR alone.
inline bool IsLoneReturn(const char* p, const char* end) { return *p == '\r' && (p + 1 == end || p[1] != '\n'); }

// The LF or lone CR that ends the line, or the end of the text. The CR of a CR LF stays in the
// line, as it always has.
const char* LineEnd(const char* from, const char* end)
{
    const char* feed = FindByte(from, end, '\n');
    if (!feed) feed = end;
    // The test is given the end of the whole text, not feed: in "a\r\n" the CR stands right before
    // feed and would otherwise pass for the last byte of the text, hence for a lone return.
    for (const char* r = FindByte(from, feed, '\r'); r; r = FindByte(r + 1, feed, '\r'))
        if (IsLoneReturn(r, end)) return r;
    return feed;
}

const char* WordEnd(const char* from, const char* end)
{
    while (from < end && IsWordPart(*from))
        ++from;
    return from;
}

const char* FindEndComment(const char* from, const char* end)
{
    while (from + kEndComment.size <= end)
    {
        const char* star = FindByte(from, end, '*');
        if (!star || star + 1 >= end) return nullptr;
        if (star[1] == '/') return star;
        from = star + 1;
    }
    return nullptr;
}

// The line ends in [from, to); end is the end of the whole text.
u32 LineFeeds(const char* from, const char* to, const char* end)
{
    // LF is counted by itself and CR only when alone, so a CR LF counts once: "a\r\nb\rc" gives 1
    // + 1 = 2.
    u32 lines = static_cast<u32>(std::count(from, to, '\n'));
    for (const char* r = FindByte(from, to, '\r'); r; r = FindByte(r + 1, to, '\r'))
        lines += IsLoneReturn(r, end);
    return lines;
}

// The UTF-8 byte-order mark some editors put first.
constexpr View kByteOrderMark("\xEF\xBB\xBF");

// One scan for both forms; the form decides what a token becomes. Scopes are kept on the
// form's own stack rather than the machine's, so deep nesting cannot exhaust it.
template <class Form> void Scan(View text, Form& form)
{
    const char* p = text.data;
    const char* const end = text.data + text.size;
    if (text.size >= kByteOrderMark.size && std::memcmp(p, kByteOrderMark.data, kByteOrderMark.size) == 0)
        p += kByteOrderMark.size;
    u32 line = 0;
    while (p < end)
    {
        const char c = *p;
        if (c == '/' && end - p >= 2)
        {
            if (p[1] == '*')
            {
                // The search starts behind the opening pair, so its star cannot also serve as the
                // closing one.
                const char* close = FindEndComment(p + 2, end);
                if (!close) Tokeniser::Fail(line, "error");
                // Counted, so that what follows a comment of several lines names its own line.
                line += LineFeeds(p + 2, close, end);
                p = close + kEndComment.size;
                continue;
            }
            if (p[1] == '/')
            {
                const char* to = LineEnd(p + 2, end);
                form.Comment(line, Trim(p + 2, to));
                // The line end is left in place for the switch below, which counts it.
                p = to;
                continue;
            }
        }
        switch (ClassOf(c))
        {
        case kBlank:
            line += IsLoneReturn(p, end);
            ++p;
            break;
        case kLineFeed:
            ++p;
            ++line;
            break;
        case kSymbolClass:
            form.Symbol(line, View(p, 1));
            ++p;
            break;
        case kLetter:
        {
            const char* q = WordEnd(p + 1, end);
            form.Word(line, Span(p, q));
            p = q;
            break;
        }
        case kDigit:
        {
            // Takes any run of digits and dots: "1.2.3" is one real, "12ab" an integer and then a
            // word, and ".5" a symbol and then an integer. Whether the text is a valid number is
            // left to whoever reads the token.
            const char* q = p + 1;
            bool real = false;
            while (q < end && (ClassOf(*q) == kDigit || *q == '.'))
            {
                real |= *q == '.';
                ++q;
            }
            form.Value(line, real ? Token::kReal : Token::kInteger, Span(p, q));
            p = q;
            break;
        }
        case kDoubleQuote:
        case kSingleQuote:
        {
            const Token::Type type = c == '"' ? Token::kDoubleQuoted : Token::kSingleQuoted;
            const char* from = p + 1;
            // The same quote character closes the text, so the other kind may stand inside; a
            // backslash has no meaning here. The view leaves out both quotes. Without a closing
            // quote the value is empty and the rest of the text is consumed.
            const char* close = FindByte(from, end, c);
            if (close)
            {
                form.Value(line, type, Span(from, close));
                p = close + 1;
            }
            else
            {
                form.Value(line, type, View(from, 0));
                p = end;
            }
            // Lines inside the quotes are added after the call, so the token carries the line of
            // its opening quote.
            line += LineFeeds(from, p, end);
            break;
        }
        case kHash:
        {
            const char* to = LineEnd(p + 1, end);
            form.Directive(line, Span(p + 1, to));
            p = to;
            break;
        }
        case kDollar:
        {
            const char* q = WordEnd(p + 1, end);
            form.Dollar(line, Span(p + 1, q));
            p = q;
            break;
        }
        case kOpen:
            form.Open(line, View(p, 1));
            ++p;
            break;
        case kClose:
            form.Close(line, c);
            ++p;
            break;
        default:
            Tokeniser::Fail(line, "error");
        }
    }
    form.Finish(line);
}

// first is the first character of the symbol so far, not its last. "<<=" therefore grows in two
// steps: "<" meets "<", then "<<" meets "=" with first still "<". "->" stays two symbols, and so
// does "%=", since "%" is not in the list for "=".
bool Merges(char first, char next)
{
    if (next == '=') return std::strchr("!*+-/<=>", first) != nullptr;
    return first == next && std::strchr("&+-.:<>|", first) != nullptr;
}

} // namespace

// Builds the tree: each open scope with its last child, so that a token joins its scope in
// one step.
class TreeForm
{
public:
    TreeForm(const Tokeniser& tokeniser, Tokeniser::Tree& root, bool comments)
        : m_tokeniser(tokeniser), m_root(root), m_comments(comments)
    {
        // The bottom frame is the root, so GetLast is valid at every call and a size of 1 means
        // that no bracket is open.
        m_scopes.Push(Frame{&root, nullptr});
        for (u32 i = 0; i < tokeniser.keywords.GetSize(); ++i)
            Mark(tokeniser.keywords.GetKey(i));
    }

    void Comment(u32 line, View text)
    {
        if (m_comments) Add(line, Token::kComment, text);
    }
    void Symbol(u32 line, View text)
    {
        // Symbols are joined only when their views touch in the source, so "= =" stays two.
        // Growing the view changes the text, so the key is computed anew.
        Token* previous = m_scopes.GetLast().last;
        if (previous && previous->type == Token::kSymbol &&
            previous->text.data + previous->text.size == text.data &&
            Merges(previous->text.data[0], text.data[0]))
        {
            ++previous->text.size;
            previous->key = KeyOf(previous->text);
            return;
        }
        Add(line, Token::kSymbol, text);
    }
    void Word(u32 line, View text)
    {
        // The filter can say yes for a word that is no keyword, so Search has the final say. It
        // never says no for a keyword that was in the list when the form was built.
        Token& token = Add(line, Token::kWord, text);
        if (Marked(token.key) && m_tokeniser.keywords.Search(token.key) >= 0) token.type = Token::kKeyword;
    }
    void Value(u32 line, Token::Type type, View text) { Add(line, type, text); }
    void Directive(u32 line, View text) { Add(line, Token::kDirective, text); }
    void Dollar(u32 line, View) { Tokeniser::Fail(line, "error"); }
    // Add runs before Push, so the scope token joins the scope around it and then becomes the one
    // that later tokens join.
    void Open(u32 line, View bracket) { m_scopes.Push(Frame{&Add(line, Token::kScope, bracket), nullptr}); }
    void Close(u32 line, char bracket)
    {
        Token& scope = *m_scopes.GetLast().scope;
        // The size is tested first because the root is not a bracket and has none to compare.
        if (m_scopes.GetSize() == 1 || Partner(scope.text.data[0]) != bracket)
            Tokeniser::Fail(line, "scope mismatch");
        scope.line = LineOf(line);
        m_scopes.Remove(m_scopes.GetSize() - 1);
    }
    void Finish(u32 line)
    {
        if (m_scopes.GetSize() > 1) Tokeniser::Fail(line, "scope mismatch");
    }

    static u32 LineOf(u32 line) { return line < kLastLine ? line : kLastLine; }

private:
    static constexpr u32 kLastLine = (1u << 24) - 1;

    // A filter of the keywords' keys by their low 8 bits: most words are no keyword, and
    // are told so without a search.
    void Mark(Key key) { m_keywordBits[(key.value >> 6) & 3] |= u64(1) << (key.value & 63); }
    // Bits 6 and 7 of the key pick one of the four words and bits 0 to 5 the bit in it: low bits
    // of 133 mean bit 5 of word 2.
    bool Marked(Key key) const { return (m_keywordBits[(key.value >> 6) & 3] >> (key.value & 63)) & 1; }

    struct Frame
    {
        Token* scope;
        Token* last;
    };

    Token& Add(u32 line, Token::Type type, View text)
    {
        Token& token = m_root.Add(LineOf(line), type, text);
        Frame& open = m_scopes.GetLast();
        (open.last ? open.last->m_next : open.scope->m_first) = &token;
        open.last = &token;
        return token;
    }

    const Tokeniser& m_tokeniser;
    Tokeniser::Tree& m_root;
    bool m_comments;
    Array<Frame> m_scopes;
    u64 m_keywordBits[4] = {};
};

namespace
{
class CallbackForm
{
public:
    explicit CallbackForm(Callbacks& root) : m_root(root) {}

    void Comment(u32 line, View text) { Current().OnComment(line, text); }
    void Symbol(u32 line, View text) { Current().OnSymbol(line, text); }
    void Word(u32 line, View text) { Current().OnValue(line, Token::kWord, text); }
    void Value(u32 line, Token::Type type, View text) { Current().OnValue(line, type, text); }
    void Directive(u32 line, View text) { Current().OnPreprocessor(line, text); }
    void Dollar(u32 line, View text) { Current().OnValue(line, Token::kDollarWord, text); }
    void Open(u32 line, View bracket)
    {
        Callbacks& current = Current();
        // OnPush is asked of the innermost object, and the object it returns receives everything
        // up to the closing bracket. Depth counts from the caller's object: with its depth at 0,
        // the objects for "([" get 1 and 2.
        Reference<Callbacks> scope = current.OnPush(line, bracket.data[0]);
        scope->depth = current.depth + 1;
        m_scopes.Push(std::move(scope));
        m_brackets.Push(bracket.data[0]);
    }
    void Close(u32 line, char bracket)
    {
        u32 n = m_scopes.GetSize();
        if (n == 0 || Partner(m_brackets.GetLast()) != bracket) Tokeniser::Fail(line, "scope mismatch");
        // The maker is one below the top, or the caller's object when the closing scope is the
        // outermost. OnPop runs before Remove, which lets go of the scope's reference.
        Callbacks& maker = n > 1 ? *m_scopes[n - 2] : m_root;
        maker.OnPop(line, bracket, *m_scopes[n - 1]);
        m_scopes.Remove(n - 1);
        m_brackets.Pop();
    }
    void Finish(u32 line)
    {
        if (m_scopes.GetSize() != 0) Tokeniser::Fail(line, "scope mismatch");
    }

private:
    Callbacks& Current() { return m_scopes.GetSize() ? *m_scopes.GetLast() : m_root; }

    Callbacks& m_root;
    // Released innermost first when a failure unwinds the scan.
    Array<Reference<Callbacks>> m_scopes;
    Array<char> m_brackets;
};

STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<Tokeniser::Tree, Tokeniser::Tree> g_nullTree;
} // namespace

u8 kChar2Type[128] = {};

bool InitaliseTokenTable()
{
    FillTable(kChar2Type);
    return true;
}

Tokeniser::Token::Token(u32 tokenLine, Type tokenType, View tokenText)
    : text(tokenText), key(KeyOf(tokenText)), line(tokenLine), type(tokenType)
{
}

Tokeniser::Token* Tokeniser::Token::Children::GetLast() const
{
    Token* last = m_first;
    while (last && last->m_next)
        last = last->m_next;
    return last;
}

u32 Tokeniser::Token::Children::GetCount() const
{
    u32 count = 0;
    for (Token* token = m_first; token; token = token->m_next)
        ++count;
    return count;
}

Tokeniser::Token& Tokeniser::Tree::Add(u32 tokenLine, Token::Type tokenType, View tokenText)
{
    static_assert(std::is_trivially_destructible_v<Token>, "tokens are given back only with their blocks");
    static_assert(sizeof(Token) == 40, "the size the tree form was laid out for");
    // Both pointers start as null, so the first call takes a block. A block of 28672 bytes holds
    // 716 tokens of 40 bytes; the last 32 bytes are too few for another and stay unused.
    if (static_cast<std::size_t>(m_end - m_current) < sizeof(Token))
    {
        // Tokens are built over it, so its bytes need no clearing.
        Array<u8> block;
        block.SetSizeForOverwrite(kBlockSize);
        m_blocks.Push(std::move(block));
        m_current = m_blocks.GetLast().GetData();
        m_end = m_current + kBlockSize;
    }
    Token* token = ::new (m_current) Token(tokenLine, tokenType, tokenText);
    m_current += sizeof(Token);
    return *token;
}

void Tokeniser::Tree::DropBefore(const Token& child)
{
    // Tokens are laid out in the order of the text, so every block before the child's holds
    // only what comes before it.
    const u8* at = reinterpret_cast<const u8*>(&child);
    // Stops at the last block at the latest, as m_current points into it and Add goes on there.
    while (m_kept + 1 < m_blocks.GetSize())
    {
        Array<u8>& block = m_blocks[m_kept];
        if (at >= block.GetData() && at < block.GetData() + block.GetSize()) break;
        block = Array<u8>();
        ++m_kept;
    }
    m_first = const_cast<Token*>(&child);
}

Tokeniser::Tokeniser(Strova::Detail::Allocator& allocator) : keywords(allocator) {}

void Tokeniser::Fail(u32 line, View message) { throw Failure(line, Array<char>(message)); }

Reference<Tokeniser::Tree> Tokeniser::Parse(View text, bool comments) const
{
    Tree* root = new (*Strova::Detail::kStandardAllocator) Tree();
    // hold is set up before the scan, so that a Failure thrown by it releases the tree.
    Reference<Tree> hold(root);
    TreeForm form(*this, *root, comments);
    Scan(text, form);
    return hold;
}

void Tokeniser::Parse(View text, Callbacks& callbacks) const
{
    CallbackForm form(callbacks);
    Scan(text, form);
}
} // namespace Strova::File::Detail
