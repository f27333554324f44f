/*
 * Runs the tokeniser in its two forms, one that builds a tree of tokens and one that reports to
 * callbacks as it scans, and compares both with expected strings. Tree and Calls turn a scan into
 * such a string, and Outcome does the same for a failure, so one table covers good and bad input.
 * The later tests look at the keys, at how the tree's blocks are allocated and given back, at very
 * deep nesting and at the character table. Line numbers count from zero throughout.
 */
#include "strova/file/tokeniser.h"

#include "testing/counting_allocator.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Strova;
using Strova::File::Detail::Tokeniser;
using Token = Tokeniser::Token;
using View = Tokeniser::View;

// The type's numeric value is the index, so the order of the letters must follow Token::Type.
const char* Letter(Token::Type type)
{
    static const char* const kLetters[] = {"R", "K", "S", "C", "W", "I", "F", "$", "'", "\"", "#", "/"};
    return kLetters[type];
}

std::string Text(View text) { return std::string(text.data, text.size); }

// Each token as its kind, its text and its line; scopes with their children in braces.
std::string Dump(const Token& scope)
{
    std::string out;
    for (const Token& token : scope.GetChildren())
    {
        if (!out.empty()) out += ' ';
        out += Letter(token.type) + ("(" + Text(token.text) + ")") + std::to_string(token.line);
        // Recurses once per level of nesting, so it suits shallow trees only.
        if (token.type == Token::kScope) out += "{" + Dump(token) + "}";
    }
    return out;
}

// Writes each callback into one shared log. The recorder made for a nested scope refers to the
// same string, so entries of all depths stand in the order of the scan; the string must outlive
// every recorder.
class Recorder : public Tokeniser::Callbacks
{
public:
    explicit Recorder(std::string& log) : m_log(log) {}

    Reference<Callbacks> OnPush(u32 line, char bracket) override
    {
        Add("push" + std::string(1, bracket) + std::to_string(line));
        return Reference<Callbacks>(new (*Strova::Detail::kStandardAllocator) Recorder(m_log));
    }
    // The object passed in is the one OnPush returned for the scope now closing, and its depth
    // counts from 1 for an outermost scope: the inner of two scopes logs d2, the outer d1.
    void OnPop(u32 line, char bracket, Callbacks& scope) override
    {
        Add("pop" + std::string(1, bracket) + std::to_string(line) + "d" + std::to_string(scope.depth));
    }
    void OnPreprocessor(u32 line, View text) override { Add("#(" + Text(text) + ")" + std::to_string(line)); }
    void OnComment(u32 line, View text) override { Add("/(" + Text(text) + ")" + std::to_string(line)); }
    void OnValue(u32 line, Token::Type type, View text) override
    {
        Add(std::string(Letter(type)) + "(" + Text(text) + ")" + std::to_string(line));
    }
    void OnSymbol(u32 line, View text) override { Add("S(" + Text(text) + ")" + std::to_string(line)); }

private:
    // Puts exactly one space between entries; the deep nesting test counts entries by these
    // spaces.
    void Add(const std::string& entry) { m_log += (m_log.empty() ? "" : " ") + entry; }
    std::string& m_log;
};

// The outcome of a scan: its dump, or "!" with the failure's line and message.
template <class F> std::string Outcome(F&& scan)
{
    try
    {
        return scan();
    }
    catch (const Tokeniser::Failure& failure)
    {
        return "!" + std::to_string(failure.Get<0>()) + " " + Text(failure.Get<1>().GetView());
    }
}

std::string Tree(const std::string& text, bool comments = false)
{
    Tokeniser tokeniser(*Strova::Detail::kStandardAllocator);
    // Calls adds no keyword, which is why "if" comes out as K(if) here and as W(if) there.
    tokeniser.keywords.Retrieve(Key("if"));
    // The reference Parse returns is a temporary that lasts until Dump has returned, so the tree
    // is still there while it is printed.
    return Outcome([&] { return Dump(*tokeniser.Parse(View(text.data(), u32(text.size())), comments)); });
}

std::string Calls(const std::string& text)
{
    Tokeniser tokeniser(*Strova::Detail::kStandardAllocator);
    return Outcome(
        [&]
        {
            // The log lives inside the lambda, so a failure discards the entries made before it
            // and the outcome is the failure alone.
            std::string log;
            Recorder recorder(log);
            tokeniser.Parse(View(text.data(), u32(text.size())), recorder);
            return log;
        });
}

struct Case
{
    const char* text;
    const char* tree;
    const char* calls;
};

// The two columns differ where the forms do. The tree joins some runs into one symbol, such as
// <<=, === and &&&, but not -> or %=, while the callbacks get single characters. Comments reach
// the callbacks but not the tree, unless it is asked to keep them. A text with $abc fails for the
// tree, yet reaches the callbacks as a value without its $.
TEST(Tokeniser, ScansBothFormsAsTheLanguageSays)
{
    const Case cases[] = {
        {"", "", ""},
        {"a//x\nb", "W(a)0 W(b)1", "W(a)0 /(x)0 W(b)1"},
        {"/* a\nb */c", "W(c)1", "W(c)1"},
        {"/*\n\n*/\n`", "!3 error", "!3 error"},
        {"\"a\\\"", "\"(a\\)0", "\"(a\\)0"},
        {"x = -1.5e3", "W(x)0 S(=)0 S(-)0 F(1.5)0 W(e3)0", "W(x)0 S(=)0 S(-)0 F(1.5)0 W(e3)0"},
        {"1.2.3 0x1F .5", "F(1.2.3)0 I(0)0 W(x1F)0 S(.)0 I(5)0", "F(1.2.3)0 I(0)0 W(x1F)0 S(.)0 I(5)0"},
        {"a<<=b", "W(a)0 S(<<=)0 W(b)0", "W(a)0 S(<)0 S(<)0 S(=)0 W(b)0"},
        {"a < = b", "W(a)0 S(<)0 S(=)0 W(b)0", "W(a)0 S(<)0 S(=)0 W(b)0"},
        {"=== ... &&& -> %= &= ^=", "S(===)0 S(...)0 S(&&&)0 S(-)0 S(>)0 S(%)0 S(=)0 S(&)0 S(=)0 S(^)0 S(=)0",
         "S(=)0 S(=)0 S(=)0 S(.)0 S(.)0 S(.)0 S(&)0 S(&)0 S(&)0 S(-)0 S(>)0 S(%)0 S(=)0 S(&)0 S(=)0 S(^)0 "
         "S(=)0"},
        {"#propertysheet\na: 1;", "#(propertysheet)0 W(a)1 S(:)1 I(1)1 S(;)1",
         "#(propertysheet)0 W(a)1 S(:)1 I(1)1 S(;)1"},
        {"'it\"s' \"new\nline\" x", "'(it\"s)0 \"(new\nline)0 W(x)1", "'(it\"s)0 \"(new\nline)0 W(x)1"},
        {"a \"open", "W(a)0 \"()0", "W(a)0 \"()0"},
        {"if iffy", "K(if)0 W(iffy)0", "W(if)0 W(iffy)0"},
        {"a\n\n{\nb\n(c)\n\n}", "W(a)0 C({)6{W(b)3 C(()4{W(c)4}}",
         "W(a)0 push{2 W(b)3 push(4 W(c)4 pop)4d2 pop}6d1"},
        {"a/", "W(a)0 S(/)0", "W(a)0 S(/)0"},
        {"$abc $ x", "!0 error", "$(abc)0 $()0 W(x)0"},
        {"(a]", "!0 scope mismatch", "!0 scope mismatch"},
        {"a)", "!0 scope mismatch", "!0 scope mismatch"},
        {"(a\n", "!1 scope mismatch", "!1 scope mismatch"},
        {"a\n/* never closed", "!1 error", "!1 error"},
        {"a\n/*", "!1 error", "!1 error"},
        {"x\n\\", "!1 error", "!1 error"},
        {"`", "!0 error", "!0 error"},
        {"caf\xc3\xa9", "!0 error", "!0 error"},
        {"\x01", "!0 error", "!0 error"},
        // What editors write: a byte-order mark first, lines ended by CR alone or CR LF.
        {"\xEF\xBB\xBF" "a", "W(a)0", "W(a)0"},
        {"a \xEF\xBB\xBF", "!0 error", "!0 error"},
        {"a\rb//c\rd\r#x\re", "W(a)0 W(b)1 W(d)2 #(x)3 W(e)4", "W(a)0 W(b)1 /(c)1 W(d)2 #(x)3 W(e)4"},
        {"a\r\nb//c\r\n#x\r\ny", "W(a)0 W(b)1 #(x\r)2 W(y)3", "W(a)0 W(b)1 /(c)1 #(x\r)2 W(y)3"},
        {"a\n\r\n\r`", "!3 error", "!3 error"},
        {"/*\r*/a \"b\rc\" d\r(\r)", "W(a)1 \"(b\rc)1 W(d)2 C(()4{}",
         "W(a)1 \"(b\rc)1 W(d)2 push(3 pop)4d1"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Tree(c.text), c.tree) << c.text;
        EXPECT_EQ(Calls(c.text), c.calls) << c.text;
    }
}

TEST(Tokeniser, KeepsCommentsOnlyWhenAsked)
{
    EXPECT_EQ(Tree("a//x\nb", true), "W(a)0 /(x)0 W(b)1");
    // Blanks, tabs and the CR of a CR LF are trimmed from both ends of the comment.
    EXPECT_EQ(Tree("a //  spaced  \t\r\nb", true), "W(a)0 /(spaced)0 W(b)1");
}

TEST(Tokeniser, CommentTrimmingKeepsTrailingUtf8)
{
    // "é" ends in 0xA9, a byte the signed comparison used to trim.
    EXPECT_EQ(Calls("// caf\xc3\xa9 \n"), "/(caf\xc3\xa9)0");
    // All three bytes are above 0x7F, and here the comment is ended by the end of the text instead
    // of a line end.
    EXPECT_EQ(Calls("// \xe2\x80\x94"), "/(\xe2\x80\x94)0");
}

TEST(Tokeniser, TokensCarryTheKeysOfTheirTexts)
{
    Tokeniser tokeniser(*Strova::Detail::kStandardAllocator);
    Reference<Tokeniser::Tree> root = tokeniser.Parse(View("abc <<= {"
                                                 "}"),
                                            false);
    const Token* word = root->GetChildren().GetFirst();
    EXPECT_EQ(root->key, Key(""));
    EXPECT_EQ(root->type, Token::kRoot);
    EXPECT_EQ(word->key, Key("abc"));
    EXPECT_EQ(word->GetNext()->key, Key("<<="));
    // A scope's key is that of its opening bracket alone, whatever it contains.
    EXPECT_EQ(word->GetNext()->GetNext()->key, Key("{"));
}

TEST(Tokeniser, LargeTreesSpanBlocksAndAllComeBack)
{
    Testing::CountingAllocator counting;
    Strova::Detail::Allocator* standard = Strova::Detail::kStandardAllocator;
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "(a, b) ";
    {
        Strova::Detail::kStandardAllocator = &counting;
        Tokeniser tokeniser(counting);
        Reference<Tokeniser::Tree> root = tokeniser.Parse(View(text.data(), u32(text.size())), false);
        u32 count = 0;
        for (const Token& token : root->GetChildren())
            count += 1 + token.GetChildren().GetCount();
        // Each "(a, b) " makes four tokens, the scope and its children a, comma and b, so 1000 of
        // them make 4000.
        EXPECT_EQ(count, 4000u);
        std::size_t blocks = 0;
        for (u64 size : counting.GetSizes())
            blocks += size == 0x7000;
        EXPECT_GT(blocks, 1u);
        // The tree has to go while the counting allocator is still in place. The count must then
        // be zero although the tokeniser is alive, so neither may keep an allocation.
        root = Reference<Tokeniser::Tree>();
        Strova::Detail::kStandardAllocator = standard;
        EXPECT_EQ(counting.GetLive(), 0u);
    }
    Strova::Detail::kStandardAllocator = standard;
}

TEST(Tokeniser, DroppingTheRootsFirstChildrenGivesBackTheirBlocksOnly)
{
    Testing::CountingAllocator counting;
    Strova::Detail::Allocator* standard = Strova::Detail::kStandardAllocator;
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "(a" + std::to_string(i) + ") ";
    {
        Strova::Detail::kStandardAllocator = &counting;
        Tokeniser tokeniser(counting);
        Reference<Tokeniser::Tree> root = tokeniser.Parse(View(text.data(), u32(text.size())), false);
        // Blocks of 40-byte tokens in the order of the text; the child is token 3000.
        const std::size_t whole = counting.GetLive();
        // Each "(aN) " makes two tokens, scope first, so child 1500 is token 3000. Rounding down
        // matches blocks that are filled completely: with blocks of 0x7000 bytes this is 716.
        const std::size_t perBlock = Tokeniser::Tree::kBlockSize / 40;
        Token* at = root->GetChildren().GetFirst();
        for (int i = 0; i < 1500; ++i)
            at = at->GetNext();
        // A second drop at the same child gives back nothing more; the rest reads as before.
        for (int pass = 0; pass < 2; ++pass)
        {
            root->DropBefore(*at);
            // Only blocks lying wholly before the child go back, and GetLive counts allocations,
            // not bytes. With 716 tokens to a block, 3000 / 716 = 4 blocks are returned and the
            // fifth, which holds the child, stays.
            EXPECT_EQ(counting.GetLive(), whole - 3000 / perBlock);
            EXPECT_EQ(root->GetChildren().GetFirst(), at);
            EXPECT_EQ(root->GetChildren().GetCount(), 500u);
            EXPECT_EQ(Text(at->GetChildren().GetFirst()->text), "a1500");
            EXPECT_EQ(Text(root->GetChildren().GetLast()->GetChildren().GetFirst()->text), "a1999");
        }
        // The block that holds the child stays.
        root->DropBefore(*root->GetChildren().GetLast());
        // The last child, number 1999, is token 3998, and the total is again measured from the
        // full tree, so the blocks returned earlier are included.
        EXPECT_EQ(counting.GetLive(), whole - 3998 / perBlock);
        root = Reference<Tokeniser::Tree>();
        Strova::Detail::kStandardAllocator = standard;
        EXPECT_EQ(counting.GetLive(), 0u);
    }
    Strova::Detail::kStandardAllocator = standard;
}

TEST(Tokeniser, DeepNestingNeitherOverflowsNorLeaks)
{
    // With 200000 levels, a parser or a tree destructor that used a stack frame per level would
    // risk running out of stack.
    std::string text(200000, '(');
    text += std::string(200000, ')');
    Tokeniser tokeniser(*Strova::Detail::kStandardAllocator);
    Reference<Tokeniser::Tree> root = tokeniser.Parse(View(text.data(), u32(text.size())), false);
    EXPECT_EQ(root->GetChildren().GetCount(), 1u);
    std::string log;
    Recorder recorder(log);
    tokeniser.Parse(View(text.data(), u32(text.size())), recorder);
    // Starts at 1 because spaces stand between entries: 200000 pushes and as many pops leave
    // 399999 spaces.
    std::size_t entries = 1;
    for (char c : log)
        entries += c == ' ';
    EXPECT_EQ(entries, 400000u);
    EXPECT_EQ(log.substr(log.size() - 7), "pop)0d1");
}

TEST(Tokeniser, FailureInsideAScopeReleasesTheScopeObjects)
{
    Tokeniser tokeniser(*Strova::Detail::kStandardAllocator);
    std::string log;
    Reference<Tokeniser::Callbacks> held;
    // Keeps a second reference to the object handed out for the scope, so its count can be read
    // after the parse has failed.
    class Holding : public Recorder
    {
    public:
        Holding(std::string& log, Reference<Callbacks>& held) : Recorder(log), m_held(held) {}
        Reference<Callbacks> OnPush(u32 line, char bracket) override
        {
            m_held = Recorder::OnPush(line, bracket);
            return m_held;
        }

    private:
        Reference<Callbacks>& m_held;
    } holding(log, held);
    EXPECT_THROW(tokeniser.Parse(View("{ a ]"), holding), Tokeniser::Failure);
    // The mismatched bracket throws while the scope is open. A count of 1 means that held is the
    // last owner; a reference left behind by the tokeniser would make it 2.
    EXPECT_EQ(held->GetRetainCount(), 1u);
}

TEST(Tokeniser, TableMatchesTheCharacterClasses)
{
    using Strova::File::Detail::kChar2Type;
    EXPECT_TRUE(Strova::File::Detail::InitaliseTokenTable());
    // Ranges are sampled at their ends, such as A and z or 0 and 9. Class 0 holds characters that
    // begin no token, like the backquote, which fails with "error" in the table of scans above.
    const std::pair<const char*, u8> classes[] = {{"!%&*+,-./:;<=>?@^|~", 2},
                                                  {"([{", 3},
                                                  {"Az_", 4},
                                                  {"09", 5},
                                                  {"$", 6},
                                                  {"\"", 7},
                                                  {"'", 8},
                                                  {"#", 9},
                                                  {"\n", 10},
                                                  {" \t\r", 11},
                                                  {")]}", 12},
                                                  {"\\`\x7f\x01", 0}};
    for (const auto& [chars, type] : classes)
        for (const char* c = chars; *c; ++c)
            EXPECT_EQ(kChar2Type[u8(*c)], type) << int(*c);
}
} // namespace
