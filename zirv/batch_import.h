#pragma once
#include "quib/thread_pool.h"
#include "strova/core/array.h"
#include "strova/core/function.h"

// Converting whole loop libraries into slicer patches in the background: a folder tree of REX
// loops, or one Stylus RMX loop suite, each loop loaded into a private slicer engine and saved
// as a patch into the output folder.
namespace Zirv
{
enum BatchImport : Strova::u32
{
    kRex = 0,
    kStylus = 1,
};

using BatchCompletion = Strova::FnOfType<void(bool, const Strova::Array<wchar_t>&)>;

// Starts the job and returns at once; main thread. Both folders end in "/"; the patches go to
// destination + the source folder's own name + "/". The caller keeps the job to read its
// progress (0 to 1) and to get the completion: once, on the main thread, true with an empty
// text, or false with the failure text (empty when the job was aborted). Files converted
// before a failure or an abort stay.
Strova::Reference<Quib::ThreadPool::Job> StartBatchImport(BatchImport kind, const Strova::Array<wchar_t>& source,
                                                          const Strova::Array<wchar_t>& destination, bool embed,
                                                          const BatchCompletion& completion);

namespace Detail
{
// The job's work on the calling thread: the run flag is read before each file or loop, the
// progress written after each; false with the failure text in message, or an empty one after
// an abort. Tests call it directly.
bool RunBatchImport(BatchImport kind, const Strova::Array<wchar_t>& source, const Strova::Array<wchar_t>& destination,
                    bool embed, const Strova::System::Task::RunFlagStruct& run, float& progress,
                    Strova::Array<wchar_t>& message);
} // namespace Detail
} // namespace Zirv
