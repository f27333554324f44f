/*
 * Answers whether a script's context may read a named file, testing the path against the context's
 * content folder and the caller's folder.
 */
#include "strova/vm/framework/confined_paths.h"

#include "strova/vm/library/host_link.h"

namespace Strova::GLXVM
{
bool MayRead(const VM::Context* context, ArrayViewOfType<const wchar_t> path, ArrayViewOfType<const wchar_t> folder)
{
    if (path.size && path.data[0] == L':') return true;
    const ArrayViewOfType<const wchar_t> own = VM::Detail::GetHostLink().contentFolder(context);
    if (own.size == 0 && folder.size == 0) return true;
    if (path.size == 0 || path.data[0] != L'/') return false;
    // With both folders set, the path must lie inside both.
    for (const ArrayViewOfType<const wchar_t> confining : {own, folder})
        if (confining.size && !VM::Detail::LiesInside(confining, path)) return false;
    return true;
}
} // namespace Strova::GLXVM
