#pragma once
// Seams through which the editor shell reaches classes built beside it; each has a recording
// fake beside the shell's tests. Main thread.
#include "strova/core/array.h"

namespace Tessaline
{
// The audition bar as the preview streamer that it made sees it (app/ui/shell/tests/fake_audition_bar.h).
class AuditionTarget
{
public:
    // 1 auditions as a preview, 2 and 3 open as the module's content, anything else neither.
    virtual Strova::u32 GetMode() const = 0;
    // Plays the sample file at the path, found through the file system and the resource pool.
    virtual void StartAudition(const Strova::Array<wchar_t>& path) = 0;
    // Emits the open-file event with the path.
    virtual void Open(const Strova::Array<wchar_t>& path) = 0;

protected:
    ~AuditionTarget() = default;
};
} // namespace Tessaline
