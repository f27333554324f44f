#pragma once
// The slicer's batch import as the import page starts it: the engine library names its kinds
// apart from the editor's menu, so the page reaches it through this one call (kind 0 REX, 1 RMX).
#include "quib/thread_pool.h"
#include "strova/core/array.h"
#include "strova/core/function.h"

namespace Zirv::Detail
{
Strova::Reference<Quib::ThreadPool::Job> StartLoopImport(Strova::u32 kind, const Strova::Array<wchar_t>& source,
                                                         const Strova::Array<wchar_t>& destination, bool embed,
                                                         const Strova::FnOfType<void(bool, const Strova::Array<wchar_t>&)>& done);
} // namespace Zirv::Detail
