#pragma once
#include "strova/core/debug.h"

namespace Strova::File
{
// The file subsystem's log channel, "File".
extern Debug::Namespace log;

// A name or path as log lines write it: UTF-8 (the log's own narrowing of wide text drops every
// letter past U+00FF), a stand-in for a byte that is not UTF-8 as U+FFFD.
Array<char> LogText(ArrayViewOfType<const wchar_t> text);
} // namespace Strova::File
