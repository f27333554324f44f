#pragma once
#include <cstddef>
#include "strova/core/convert.h"
#include "strova/core/key.h"
#include "strova/vm/compiler/compiler_impl.h"

// Token tests by kind and key, and the step that consumes a token.
namespace Strova::VM
{
inline void Consume(CompilerImpl::Source& source, const Token*& cursor)
{
    source.source.line = cursor->line;
    cursor = cursor->GetNext();
}

// The key of a literal text, made while compiling the compiler: a keyword or symbol test then
// hashes nothing at run time.
template <std::size_t N> struct LiteralText
{
    char text[N];
    consteval LiteralText(const char (&literal)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = literal[i];
    }
};
template <LiteralText kText> inline constexpr Key kKeyOf = Key(std::string_view(kText.text, sizeof(kText.text) - 1));

inline bool IsSymbol(const Token* token, Key key) { return token && token->type == Token::kSymbol && token->key == key; }
inline bool IsKeyword(const Token* token, Key key) { return token && token->type == Token::kKeyword && token->key == key; }
inline bool IsWord(const Token* token) { return token && token->type == Token::kWord; }
inline bool IsScope(const Token* token, char bracket)
{
    const char text[2] = {bracket, 0};
    return token && token->type == Token::kScope && token->key == Key(std::string_view(text, 1));
}

struct SplitName
{
    CView prefix;
    CView name;
};

// Splits "A::B::c" at its last "::".
inline SplitName SplitAtLast(CView text)
{
    for (u32 i = text.size; i-- > 1;)
        if (text[i] == ':' && text[i - 1] == ':') return SplitName{text.Sub(0, i - 1), text.Sub(i + 1, text.size - i - 1)};
    return SplitName{CView(), text};
}

inline u32 KeyOf(CView text) { return Djb2(std::string_view(text.data, text.size)); }
} // namespace Strova::VM
