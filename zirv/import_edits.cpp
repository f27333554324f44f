#include "zirv/import_edits.h"

#include "zirv/slice_transactions.h"

namespace Zirv
{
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
