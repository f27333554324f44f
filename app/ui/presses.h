#pragma once
// Which press a widget acts on, and where a text field's messages come from.
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
// A left press: a "MouseDown" whose "rmb" is absent or false. A right press goes on to the menus.
inline bool IsLeftPress(const Strova::RAZ::Msg& message)
{
    return message.key == Strova::RAZ::Keys::kMouseDown &&
           !Strova::RAZ::ReadArgument<bool>(message, Strova::RAZ::Keys::kRmb, false);
}

// The object's "MouseDown" handler for a button: the action runs on a left press; a right press is
// not handled, so it goes on to the menus.
inline void SetLeftPressHandler(Strova::RAZ::Object& button, const Strova::FnOfType<void()>& action)
{
    Strova::RAZ::SetEventHandler(button, Strova::RAZ::Keys::kMouseDown,
                                 [action](Strova::RAZ::Object&, Strova::RAZ::Msg& message)
                                 {
                                     if (!IsLeftPress(message)) return false;
                                     action();
                                     return true;
                                 });
}

// Whether a message comes from the text field: typing edits the field's content, which sends
// the edit's stages itself.
inline bool IsFromField(const Strova::RAZ::Object& source, const Strova::RAZ::TextEdit& field)
{
    return &source == &field || &source == &field.GetContent();
}
} // namespace Tessaline
