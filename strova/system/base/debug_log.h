#pragma once

namespace Strova::System
{
// The platform's debug output. Writes nothing unless a sink is installed.
void DebugLog(const char* text);
// Hooks for a debugger; they do nothing.
void DebugPause();
void DebugBreak(const char* text);

namespace Detail
{
using DebugLogSink = void (*)(const char* text);
void SetDebugLogSink(DebugLogSink sink);
} // namespace Detail
} // namespace Strova::System
