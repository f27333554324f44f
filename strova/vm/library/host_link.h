#pragma once
#include "strova/core/array.h"
#include "strova/core/debug.h"
#include "strova/vm/bindings.h"

namespace Strova::VM
{
class Error;

// The script log, "VM/Script": what Print and PrintType write.
extern Debug::Namespace scriptLog;

namespace Detail
{
class FnObject;

// What the library needs of the program a context runs and of the host that started it. The
// executable and the script component install it; until then a stand-in serves (no sources,
// no bindings, full file access).
struct HostLink
{
    // The executable's recorded source paths; index 0 is the file it was compiled from.
    ArrayViewOfType<const Array<wchar_t>> (*sources)(const Context* context);
    // The index of the source that holds the instruction being executed.
    u32 (*currentSource)(const Context* context);
    // The bindings the executable was compiled against, or null.
    const Bindings* (*bindings)(const Context* context);
    // The content folder of a script that came with content ("/" at its end); empty for the
    // user's own scripts, which may write anywhere.
    ArrayViewOfType<const wchar_t> (*contentFolder)(const Context* context);
    // A widget's callback (clock, message, animation) stopped the context: nothing else
    // returns to the host, so it is told here. Null: nobody listens.
    void (*stopped)(Context& context, const Error& error) = nullptr;
};

const HostLink& GetHostLink();
// Returns the link it replaces.
HostLink SetHostLink(const HostLink& link);

// Calls the function object on the context; a call that stopped the context tells the host.
bool CallTellingStop(FnObject& function, Context& context);

// Whether a script of the context may write the file: always for the user's own scripts;
// for content scripts only inside their content folder, symbolic links resolved first. A
// context the host does not know (a script thread's) is confined as its bindings are.
bool MayWriteFile(const Context* context, ArrayViewOfType<const wchar_t> path);
// Confines every program compiled against the bindings to the folder ("/" at its end), for
// the natives that ask MayWriteFile; the file bindings of a confined environment set it.
void ConfineBindings(Bindings& bindings, ArrayViewOfType<const wchar_t> folder);
ArrayViewOfType<const wchar_t> ConfinementOf(const Bindings& bindings);
// Whether the path, links resolved, lies below the folder, links resolved.
bool LiesInside(ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> path);

// "[" + the file name of the executable's first source + "] ".
Array<char> PrintPrefix(const Context* context);
} // namespace Detail
} // namespace Strova::VM
