#pragma once
#include "strova/glx/object.h"

namespace Strova::RAZ
{
// Caret, selection and blink phase of an edited text, shared by the text editing behaviour
// and the "TextEdit" layer. Positions are character indices; 16 bits bound an edited text
// to kMaxEditLength characters.
class EditableTextState : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    static constexpr u32 kMaxEditLength = 65535;

    // Bound to the null text when none is given.
    explicit EditableTextState(Text* edited = nullptr, bool multi = false);
    ~EditableTextState() override;

    Reference<Text> text;
    bool multiLine = false;
    bool active = false;
    bool caretVisible = false;
    u16 caret = 0;
    u16 selectionStart = 0;
    u16 selectionLength = 0;
};
} // namespace Strova::RAZ
