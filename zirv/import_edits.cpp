/*
 * Loads samples under the file system's lock and turns trim, position and shift edits into
 * transactions that are created and given their value in one statement.
 */
#include "zirv/import_edits.h"

#include "strova/file/file_system.h"
#include "zirv/slice_transactions.h"

namespace Zirv
{
Strova::Reference<DSP::Sample, false> RetrieveSample(const Zove::Module& module, const Strova::Array<wchar_t>& path)
{
    const Strova::File::FileSystem::Lock lock(module.GetTopNetwork().GetFileSystem());
    // The returned reference is constructed before the lock's destructor runs, so the retain
    // happens under the lock.
    return Strova::Reference<DSP::Sample, false>(const_cast<DSP::Sample*>(&DSP::Sample::Retrieve(path)));
}

void SetTrimRange(EngineImpl& engine, s32 start, s32 length)
{
    Engine::TrimTransaction::Create(engine)->SetValue(start, length);
}

void SetSlicePosition(EngineImpl&, Sampler::Group& group, s32 frame)
{
    Engine::SliceTransaction::Create(group, Engine::SliceTransaction::kPosition)->SetValue(frame, 0);
}

void SetSliceShift(EngineImpl&, Sampler::Group& group, s32 frames)
{
    Engine::SliceTransaction::Create(group, Engine::SliceTransaction::kShift)->SetValue(frames, 0);
}
} // namespace Zirv
