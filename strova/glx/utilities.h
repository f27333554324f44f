#pragma once
#include "strova/glx/cstyle.h"
#include "strova/glx/object.h"
#include "strova/glx/rect.h"
#include "strova/glx/renderers.h" // Detail::GetBackgroundColour

namespace Strova::RAZ
{
inline constexpr Key kUsed{"used"};
inline constexpr int kUsedPriority = 4000;

// Texts, flags and states kept in a widget's store, by key (the empty key for its main text).
void ClearText(RAZ::Object& object, Key key = Key());
void SetText(RAZ::Object& object, const Array<wchar_t>& text, Key key = Key());
void SetText(RAZ::Object& object, Array<wchar_t>&& text, Key key = Key());
const Array<wchar_t>& GetText(const RAZ::Object& object, Key key = Key());
void SetTextClip(RAZ::Object& object, Text::Clip clip, Key key = Key());
void SetFlag(RAZ::Object& object, Key key, bool value);

void Enable(RAZ::Object& object, bool enable);
void EnableBranch(RAZ::Object& object, bool enable);
void Select(RAZ::Object& object, bool selected);
void SelectAll(RAZ::Object& object, bool selected);
void SelectBranch(RAZ::Object& object, bool selected);

// Geometry in window coordinates, or in a root's when it is an ancestor.
Point GetAbs(const RAZ::Object& object);
Point GetAbs(const RAZ::Object& root, const RAZ::Object& object);
Rect GetAbsRect(const RAZ::Object& object);
Rect GetAbsRect(const RAZ::Object& root, const RAZ::Object& object);
Point GetMousePosition(const RAZ::Object& object);
Point GetMouseDrag(const RAZ::Object& object, const Point& delta);

// Style-modifier shortcuts under a key.
void EnableDraw(RAZ::Object& object, Key key, bool enable);
void SetOpacity(RAZ::Object& object, Key key, float opacity, Detail::CStyle::Render mode = Detail::CStyle::kRenderAuto);
float GetOpacity(const RAZ::Object& object, Key key);
void ClearOpacity(RAZ::Object& object, Key key);
void SetMagnification(RAZ::Object& object, Key key, float magnification,
                      Detail::CStyle::Render mode = Detail::CStyle::kRenderAuto);
float GetMagnification(const RAZ::Object& object, Key key);
void ClearMagnification(RAZ::Object& object, Key key);
void SetBounds(RAZ::Object& object, Key key, const Size& minimum, const Size& maximum);
Tuple<Size, Size> GetBounds(const RAZ::Object& object, Key key);
void ClearBounds(RAZ::Object& object, Key key);

// On the next UI clock tick, outside any frame: every editor is closed, the function runs,
// and the editors open again, in the instance list's order.
void Restart(const FnOfType<void()>& function);

// One handler per message key on the widget.
void SetEventHandler(RAZ::Object& object, Key key, const FnOfType<bool(RAZ::Object&, Msg&)>& handler);
void SetEventHandlerVoid(RAZ::Object& object, Key key, const FnOfType<void()>& function);

namespace Detail
{
inline constexpr float kHalfPixelDensityToSize[8] = {1.0f,        1.0f / 2.0f,  1.0f / 4.0f,  1.0f / 6.0f,
                                                     1.0f / 8.0f, 1.0f / 10.0f, 1.0f / 14.0f, 1.0f / 16.0f};
inline constexpr Key kHide{"Hide"};

bool IsHidden(const RAZ::Object& object);
// Whether the object holds true under the flag's key (a missing flag reads false).
bool HoldsTrue(const RAZ::Object& object, Key key);
float GetPixelSize(u32 pixelDensity);
} // namespace Detail
} // namespace Strova::RAZ
