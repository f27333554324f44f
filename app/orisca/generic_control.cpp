/*
 * Sets a button's text and its selected state from one flag, so the two agree.
 */
#include "app/orisca/generic_control.h"

namespace SamplerV3::Detail
{
void Enable(ButtonControl& control, bool on)
{
    Strova::RAZ::Button& button = control.GetWidget();
    Strova::RAZ::SetText(button, Strova::Array<wchar_t>(Strova::MakeView(on ? L"On" : L"Off")));
    button.Select(on);
}
} // namespace SamplerV3::Detail
