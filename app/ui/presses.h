#pragma once
// Which press a widget acts on, and where a text field's messages come from.
#include "quib/kit/presses.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
// A left press acts on a widget; a right press goes on to the menus.
using Quib::IsLeftPress;
using Quib::SetLeftPressHandler;

// Whether a message comes from the text field: typing edits the field's content, which sends
// the edit's stages itself.
inline bool IsFromField(const Strova::RAZ::Object& source, const Strova::RAZ::TextEdit& field)
{
    return &source == &field || &source == &field.GetContent();
}
} // namespace Tessaline
