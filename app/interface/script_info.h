#pragma once
// One script file as the views list it: where it is, the name shown, and its entry texts.
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/sequence.h"

namespace Tessaline
{
struct ScriptInfo
{
    ScriptInfo() = default;
    ScriptInfo(ScriptInfo&&) = default;
    ScriptInfo& operator=(ScriptInfo&&) = default;

    Strova::Array<wchar_t> path;
    // The file name without folder and extension.
    Strova::Array<wchar_t> name;
    // Entry texts by entry identifier.
    Strova::Sequence<Strova::Key, Strova::Array<wchar_t>> texts;
};
} // namespace Tessaline
