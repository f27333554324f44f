#pragma once
#include "strova/core/allocator.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"

namespace Strova::File::Detail
{
// The class of each ASCII code (bytes of 0x80 and above have none and are invalid where a
// token begins): 0 invalid, 2 symbol, 3 opening bracket, 4 letter, 5 digit, 6 dollar,
// 7 double quote, 8 apostrophe, 9 "#", 10 line feed, 11 blank, 12 closing bracket.
extern u8 kChar2Type[128];
bool InitaliseTokenTable();

class TreeForm;

// The lexical scanner of property sheets and scripts. Texts are bytes; tokens are views into
// the source, which must outlive what the scan hands out.
class Tokeniser : public Object
{
public:
    using View = ArrayViewOfType<const char>;
    // A line (from 0) and a message: what the scan and the sheet reader throw.
    using Failure = Tuple<u32, Array<char>>;

    class Tree;

    // A token of the tree form: 40 bytes, built in the tree's blocks (the tree of a large
    // script is most of what its compile holds).
    class Token
    {
    public:
        enum Type : u8
        {
            kRoot = 0,
            kKeyword = 1,
            kSymbol = 2,
            kScope = 3,
            kWord = 4,
            kInteger = 5,
            kReal = 6,
            kDollarWord = 7,
            kSingleQuoted = 8,
            kDoubleQuoted = 9,
            kDirective = 10,
            kComment = 11,
        };

        // A scope's children, first to last.
        class Children
        {
        public:
            class Iterator
            {
            public:
                explicit Iterator(Token* token) : m_token(token) {}
                Token& operator*() const { return *m_token; }
                Token* operator->() const { return m_token; }
                Iterator& operator++()
                {
                    m_token = m_token->m_next;
                    return *this;
                }
                bool operator==(const Iterator& other) const { return m_token == other.m_token; }

            private:
                Token* m_token;
            };

            explicit Children(Token* first) : m_first(first) {}
            Token* GetFirst() const { return m_first; }
            // Walks the children.
            Token* GetLast() const;
            u32 GetCount() const;
            bool Empty() const { return m_first == nullptr; }
            Iterator begin() const { return Iterator(m_first); }
            Iterator end() const { return Iterator(nullptr); }

        private:
            Token* m_first;
        };

        Token() = default;
        Token(u32 tokenLine, Type tokenType, View tokenText);

        Token* GetNext() const { return m_next; }
        Children GetChildren() const { return Children(m_first); }
        // This token stands for itself and its siblings up to `sibling` (which follows it in
        // the same scope): those leave the scope, and so do this token's children. They stay
        // in the tree's memory, so pointers to them remain valid.
        void Absorb(const Token* sibling)
        {
            m_next = const_cast<Token*>(sibling);
            m_first = nullptr;
        }

        View text;

    private:
        friend class TreeForm;
        friend class Tree;
        Token* m_next = nullptr;
        Token* m_first = nullptr;

    public:
        Key key;
        // Scopes carry the line of their closing bracket; lines past 2^24 - 1 read as that.
        u32 line : 24 = 0;
        Type type : 8 = kRoot;
    };

    // A tree: its root token and the blocks its other tokens live in.
    class Tree final : public Object, public Token
    {
    public:
        // A tree belongs to one thread; its counts need no atomics.
        static constexpr bool kCountsPlainly = true;
        static constexpr u32 kBlockSize = 0x7000;

        Tree() = default;
        Token& Add(u32 tokenLine, Token::Type tokenType, View tokenText);
        // For a reader that is done with the root's children before `child` (one of them) and
        // what they hold: `child` becomes the first, and the blocks that hold only tokens
        // before it are given back. Pointers to those tokens are then invalid.
        void DropBefore(const Token& child);

    private:
        Array<Array<u8>> m_blocks;
        // The blocks before this one have been given back.
        u32 m_kept = 0;
        u8* m_current = nullptr;
        u8* m_end = nullptr;
    };

    // The scan pushed to a client as it goes. The object given to Parse belongs to the
    // caller; every object OnPush returns is held until its scope closes.
    class Callbacks : public Object
    {
    public:
        virtual Reference<Callbacks> OnPush(u32 line, char bracket) = 0;
        // Called on the object that made the scope's object.
        virtual void OnPop(u32 line, char bracket, Callbacks& scope) = 0;
        virtual void OnPreprocessor(u32 line, View text) = 0;
        virtual void OnComment(u32 line, View text) = 0;
        virtual void OnValue(u32 line, Token::Type type, View text) = 0;
        virtual void OnSymbol(u32 line, View text) = 0;

        // The nesting of the scope this object reads; set by the scan.
        u32 depth = 0;
    };

    explicit Tokeniser(Strova::Detail::Allocator& allocator);

    // The tree form: scopes hold the tokens between their brackets, keywords are marked and
    // operators merged. With comments, line comments become tokens.
    Reference<Tree> Parse(View text, bool comments) const;
    // The callback form: nothing is stored; dollar words are values.
    void Parse(View text, Callbacks& callbacks) const;

    [[noreturn]] static void Fail(u32 line, View message);

    // Keys of the words the tree form reports as keywords.
    Sequence<Key> keywords;
};
} // namespace Strova::File::Detail
