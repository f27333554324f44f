/*
 * Passes the import page's request on to the library's batch import, turning the page's kind
 * number into the library's own.
 */
#include "app/zirv/batch_start.h"
#include "zirv/batch_import.h"

namespace Zirv::Detail
{
Strova::Reference<Quib::ThreadPool::Job> StartLoopImport(Strova::u32 kind, const Strova::Array<wchar_t>& source,
                                                         const Strova::Array<wchar_t>& destination, bool embed,
                                                         const Strova::FnOfType<void(bool, const Strova::Array<wchar_t>&)>& done)
{
    // Only 0 selects kRex; any other number, not just 1, gives kStylus.
    return StartBatchImport(kind == 0 ? kRex : kStylus, source, destination, embed, done);
}
} // namespace Zirv::Detail
