// Scans outside text in both forms: a scan either ends or fails with a line no greater than
// the text's line count, and every token lies inside the text.
#include "strova/file/tokeniser.h"

#include <cstdlib>

using namespace Strova;
using File::Detail::Tokeniser;

namespace
{
const char* g_begin = nullptr;
const char* g_end = nullptr;
u32 g_lines = 0;

void Check(Tokeniser::View text)
{
    if (text.size && (text.data < g_begin || text.data + text.size > g_end)) std::abort();
}

// A walk without recursion: trees can be as deep as the tokeniser allows.
void CheckTree(const Tokeniser::Token& root)
{
    Array<const Tokeniser::Token*> pending;
    pending.Push(root.GetChildren().GetFirst());
    while (pending.GetSize() != 0)
    {
        const Tokeniser::Token* token = pending.GetLast();
        if (!token)
        {
            pending.Remove(pending.GetSize() - 1);
            continue;
        }
        pending.GetLast() = token->GetNext();
        Check(token->text);
        if (token->line > g_lines || token->key != Key(std::string_view(token->text))) std::abort();
        pending.Push(token->GetChildren().GetFirst());
    }
}

class Callbacks final : public Tokeniser::Callbacks
{
public:
    Reference<Tokeniser::Callbacks> OnPush(u32, char) override
    {
        return Reference<Tokeniser::Callbacks>(new (*Strova::Detail::kStandardAllocator) Callbacks());
    }
    void OnPop(u32 line, char, Tokeniser::Callbacks& scope) override
    {
        if (line > g_lines || scope.depth != depth + 1) std::abort();
    }
    void OnPreprocessor(u32, Tokeniser::View text) override { Check(text); }
    void OnComment(u32, Tokeniser::View text) override { Check(text); }
    void OnValue(u32, Tokeniser::Token::Type, Tokeniser::View text) override { Check(text); }
    void OnSymbol(u32, Tokeniser::View text) override { Check(text); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    Tokeniser::View text(reinterpret_cast<const char*>(data), static_cast<u32>(size));
    g_begin = text.data;
    g_end = text.data + text.size;
    // A line ends at LF and at a CR that no LF follows.
    g_lines = 0;
    for (u32 i = 0; i < text.size; ++i)
    {
        const char c = text.data[i];
        g_lines += c == '\n' || (c == '\r' && (i + 1 == text.size || text.data[i + 1] != '\n'));
    }
    Tokeniser tokeniser(*Strova::Detail::kStandardAllocator);
    tokeniser.keywords.Retrieve(Key("if"));
    for (bool comments : {false, true})
    {
        try
        {
            CheckTree(*tokeniser.Parse(text, comments));
        }
        catch (const Tokeniser::Failure& failure)
        {
            if (failure.Get<0>() > g_lines) std::abort();
        }
    }
    try
    {
        Callbacks callbacks;
        tokeniser.Parse(text, callbacks);
    }
    catch (const Tokeniser::Failure& failure)
    {
        if (failure.Get<0>() > g_lines + 1) std::abort();
    }
    return 0;
}
