/*
 * Handles a script's directives by compiling the file that one names into the scope it stands in.
 * ParseDirective tokenises the directive's text, accepts an include with a quoted path or a
 * polyfill with a namespace word and a quoted path, and hands a non-empty path to Include. Include
 * resolves it against the folder of the current file or of a locator, checks it against the
 * content folder and runs Compile, with m_state.currentPath saved before and put back after.
 */
#include "strova/core/convert.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"

namespace Strova::VM
{
void CompilerImpl::ParseDirective(Source& source, const Token*& cursor, Scope& scope)
{
    const Token& directive = *cursor;
    Consume(source, cursor);
    if (!scope.global) SyntaxError::Throw(source, kErrorSyntax);
    const auto parse = [&]() -> Reference<Tree>
    {
        try
        {
            return m_directiveTokeniser->Parse(directive.text, true);
        }
        catch (const File::Detail::Tokeniser::Failure&)
        {
            SyntaxError::Throw(source, kErrorSyntax);
        }
    };
    const Reference<Tree> tree = parse();
    // The directive's own tokens count from line 0: errors stay at the directive's line.
    const Token* token = tree->GetChildren().GetFirst();
    // An empty directive is accepted and adds nothing; the cursor has already moved past it.
    if (!token) return;
    CView path;
    if (IsKeyword(token, kKeyOf<"include">))
    {
        token = token->GetNext();
        if (!token || token->type != Token::kDoubleQuoted || token->text.size == 0) SyntaxError::Throw(source, kErrorSyntax);
        path = token->text;
    }
    else if (IsKeyword(token, kKeyOf<"polyfill">))
    {
        token = token->GetNext();
        if (!IsWord(token)) SyntaxError::Throw(source, kErrorSyntax);
        const u32 space = token->key;
        token = token->GetNext();
        if (!token || token->type != Token::kDoubleQuoted) SyntaxError::Throw(source, kErrorSyntax);
        // A polyfill stands in for a namespace that is absent: where the namespace already has a
        // string, path stays empty and the call to Include is skipped.
        if (GetEnvironment().GetNamespaceString(space).size == 0)
        {
            if (token->text.size == 0) SyntaxError::Throw(source, kErrorSyntax);
            path = token->text;
        }
    }
    else
        SyntaxError::Throw(source, kErrorSyntax);
    if (token->GetNext()) SyntaxError::Throw(source, kErrorSyntax);
    if (path.size) Include(source, path, scope);
}

void CompilerImpl::Include(Source& source, CView text, Scope& scope)
{
    const Array<wchar_t> remembered(m_state.currentPath.GetView());
    Array<wchar_t> base(Get<0>(File::SplitFilename(remembered.GetView())));
    CView relative = text;
    bool located = false;
    if (text.size && text[0] == '[')
    {
        // With "[abc]dir/x" close stops at 4, the id is the key of "abc" and relative becomes
        // "dir/x". An id that matches no locator leaves base at the current file's folder.
        for (u32 close = 1; close < text.size; ++close)
        {
            if (text[close] != ']') continue;
            const u32 id = KeyOf(text.Sub(1, close - 1));
            relative = text.Sub(close + 1, text.size - close - 1);
            File::FileSystem& files = m_resources->GetFileSystem();
            for (File::FileSystem::Locator* locator = files.GetList().GetFirst(); locator; locator = locator->GetNext())
            {
                u32 locatorId = 5381;
                locator->OnGetProperty2(Address(Data::Detail::TypeIndexOf<Key>(), Key("id")), &locatorId);
                if (locatorId != id) continue;
                WView folder;
                locator->OnGetProperty2(Address(Data::Detail::TypeIndexOf<WView>(), Key("value")), &folder);
                m_state.scratchPath = folder;
                base = m_state.scratchPath.GetView();
                located = true;
                break;
            }
            break;
        }
    }
    // Sources are UTF-8: widened byte by byte, an accented name would name no file.
    Array<wchar_t> wide;
    DecodeUTF8(relative, wide);
    const Array<wchar_t> resolved = File::ResolveRelativePath(base.GetView(), wide.GetView());
    // A script that came with content reaches nothing outside its content folder.
    const WView content = GetContentFolder();
    // The written path and the resolved one are both tested, as StaysInside sees only the text
    // after a [..] prefix while base may come from a locator.
    if (content.size && (!File::StaysInside(wide.GetView()) || !CompareStart(resolved, content)))
        SyntaxError::Throw(source, kErrorPathNotFound);
    (void)located;
    if (GetExecutable().files.GetSize() > 0xFF) SyntaxError::Throw(source, kErrorTooManyFiles);
    const bool found = Compile(resolved.GetView(), scope);
    // Put back before found is tested, so the path is right on both outcomes.
    m_state.currentPath = remembered.GetView();
    if (!found) SyntaxError::Throw(source, kErrorPathNotFound);
}
} // namespace Strova::VM
