#pragma once
#include "strova/system/base/types.h"

namespace Strova::System
{
// Maps in, in one call, the whole pages of a block the caller is about to write in full (a loaded
// sample's frames), instead of one page fault per page as the writes reach them; the whole 2 MiB
// pages inside the block are asked for as huge pages, which the kernel maps in one step each. The
// contents are kept; where the system cannot do it, the writes fault the pages in as usual.
// Thread: any thread
void PrepareForWriting(void* block, u64 size);
} // namespace Strova::System
