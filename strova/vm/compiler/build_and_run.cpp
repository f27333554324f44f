/*
 * Chains compile, context creation and global run; the client is stored in between, so that global
 * code can already find it.
 */
#include "strova/vm/compiler/build_and_run.h"

#include "strova/data/dynamic.h"
#include "strova/vm/library.h"

namespace Strova::VM::Detail
{
Reference<Context> BuildAndRunImpl(ArrayViewOfType<const wchar_t> path, Compiler& compiler,
                                   TBindings& environment, IDE::Client& client)
{
    Reference<Executable> executable = compiler.Compile(path, environment, client);
    Reference<Context> context = executable->CreateContext();
    context->OnStoreObject(Address(Data::Detail::TypeIndexOf<IDE::Client>(), Key()),
                           Reference<Object>(&client));
    context->Run();
    // Tested after the run: the context of a failed executable is run too, then released for the
    // null one.
    if (*executable) return context;
    context = Reference<Context>();
    return Reference<Context>(&AquireLibrary()->GetNullContext());
}
} // namespace Strova::VM::Detail
