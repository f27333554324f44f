#pragma once
// The press the kit's buttons act on.
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace Quib
{
// A left press: a "MouseDown" whose "rmb" is absent or false.
inline bool IsLeftPress(const Strova::RAZ::Msg& message)
{
    return message.key == Strova::RAZ::Keys::kMouseDown &&
           !Strova::RAZ::ReadArgument<bool>(message, Strova::RAZ::Keys::kRmb, false);
}

// The button's "MouseDown" handler: the action runs on a left press; a right press is not
// handled, so it goes on to whatever holds the button.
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
} // namespace Quib
