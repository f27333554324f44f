#pragma once
// Script files and the development environment. Main thread.
#include "app/interface/script_info.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"

namespace Tessaline
{
// Where the environment keeps its "Builder" panel's state (a binary property set).
inline constexpr Strova::Key kBuilderState{Strova::u32(0x57ADB955)};

using ScriptList = Strova::ObjectOf<Strova::Array<ScriptInfo>>;
// The script modules of one category described in a folder (its path ends in "/"): one list
// per folder and category, built at the first request and shared for the rest of the process.
Strova::Reference<ScriptList> GetScriptsOfType(const Strova::Array<wchar_t>& folder, Strova::Key category);
// The key of that list: djb2 over the folder's characters, then the category.
Strova::Key ScriptListKey(Strova::ArrayViewOfType<const wchar_t> folder, Strova::Key category);

// Records the path for the next "Builder" panel and shows it on an open one.
void ShowInIDE(const Strova::Array<wchar_t>& path);
} // namespace Tessaline
