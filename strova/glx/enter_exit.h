#pragma once
#include "strova/glx/object.h"

namespace Strova::RAZ
{
// Flag bits of Enter.
enum : u8
{
    kEnterFade = 1,
    kEnterSize = 2,
    // Ignored with kEnterSize.
    kEnterZoom = 4,
    kEnterNoClip = 8,
};

// Under this key live an object's enter/exit record, its running transition, the modifier the
// transitions write and the state set while one runs.
inline constexpr Key kEnterExitKey{0xDB2CC601u};

// Shows the object with a fade, a growth along its parent's axis or a zoom, from wherever a
// running exit has brought it.
void Enter(RAZ::Object& object, u8 flags);
// Runs the last Enter's transitions backwards, then detaches the object or hides it.
void Exit(RAZ::Object& object, bool detach);
void SkipEnter(RAZ::Object& object, u8 flags);
void SkipExit(RAZ::Object& object, bool detach);
bool HasEntered(const RAZ::Object& object);
bool HasExited(const RAZ::Object& object);

// A frame that limits its content to its inner extent along its flow axis (flag 2) and keeps
// it inside its padding (flag 1).
RAZ::Object& CreateClipFrame(u8 flags);
// A frame that scales its last child down to fit its own extent along its flow axis.
RAZ::Object& CreateZoomFrame();

namespace Detail
{
// Parks the object's style and makes it invisible and sizeless; twice is once.
void Hide(RAZ::Object& object);
// Gives the parked style back.
void Show(RAZ::Object& object);
} // namespace Detail
} // namespace Strova::RAZ
