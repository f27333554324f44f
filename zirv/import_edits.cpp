#include "zirv/import_edits.h"

namespace Zirv
{
void SetTrimRange(EngineImpl& engine, s32 start, s32 length)
{
    Engine::Transaction edit(engine, WView(L"Set Trim"));
    const auto record = engine.GetSampleRef().Begin();
    engine.GetSampleRef().SetTrim(start, length);
}

void SetSlicePosition(EngineImpl& engine, Sampler::Group& group, s32 frame)
{
    engine.SetSliceProperty(group, Property::kPosition, frame, WView(L"Set Position"));
}

void SetSliceShift(EngineImpl& engine, Sampler::Group& group, s32 frames)
{
    engine.SetSliceProperty(group, Property::kShift, frames, WView(L"Set Shift"));
}
} // namespace Zirv
