#pragma once
#include "strova/file/resource_pool.h"
#include "strova/vm/environment.h"

namespace Strova::FileVM
{
// The namespaces "File" and "System": paths, file contents, UTF-8, data formats, standard
// folders, volumes, dialogs, file operations and child programs. After DataVM::Bind, given
// its Dynamic type. With a content folder ("/" at its end) the bindings are a content
// script's: no child programs, and every file function refuses paths outside the folder
// (links, "." and ".." resolved first), answering its failure value and logging the refusal.
void Bind(File::ResourcePool& pool, VM::TBindings& environment, const VM::Detail::Type* dynamic,
          ArrayViewOfType<const wchar_t> content = {});
} // namespace Strova::FileVM

namespace Strova::SystemVM
{
// Whether the calling thread runs a script thread's worker: the panels are the main
// thread's, so the dialogs answer the null String there.
bool IsScriptThread();
void SetScriptThread(bool on);
} // namespace Strova::SystemVM
