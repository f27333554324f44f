#pragma once
// The code editor of the development environment: a multi-line text with caret, selection,
// clipboard and undo, the UTF-8 bytes of what is shown, a marked error line, and Control+S
// (Command+S on a Mac) turned into a "Save" event for whoever holds it.
#include "strova/core/array.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/object.h"

namespace Strova::RAZ
{
class EditableTextState;
}

namespace Strova::IDE
{
class TextEditor : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    static constexpr Key kSaveEvent{"Save"};

    TextEditor();
    ~TextEditor() override;

    // Disabled: dimmed and deaf to the mouse.
    void Enable(bool enabled);
    void ClearContent();
    // Nothing happens when the bytes equal the content, so caret and undo stay.
    void SetContent(Array<u8>&& bytes);
    const Array<u8>& GetContent() const { return m_content; }
    // The content decoded, kept so that a search step does not decode the whole text again.
    const Array<wchar_t>& GetContentText() const { return m_contentText; }
    void ClearError();
    // Selects the characters at the position and scrolls them into view.
    void Reveal(u32 position, u32 length);
    // Marks the line (0 the first) and puts the caret at its start when the text has it.
    void SetError(u32 line);
    // Scrolls the marked line into view again: room taken from the scroller hides it otherwise.
    void RevealError();
    bool HasError() const { return m_errorMode != 0; }
    u32 GetErrorLine() const { return m_errorLine; }

    RAZ::EditableTextState& AquireState();
    RAZ::Detail::AbstractBehaviour& GetBehaviour() const { return *m_behaviour; }

    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnSetLayout(Strova::Object& layoutData, RAZ::Core::LayoutFunction& accommodateFunction,
                     RAZ::Core::LayoutFunction& alignFunction) override;

private:
    static void OnAlign(RAZ::Object& object, Strova::Object& layoutData);

    RAZ::Detail::AbstractBehaviour* m_behaviour;
    Array<u8> m_content;
    Array<wchar_t> m_contentText;
    u32 m_errorLine = 0;
    s16 m_errorMode = 0;
    RAZ::Core::LayoutFunction m_standardAlign = nullptr;
};

namespace Detail
{
// The first index from `from` at which the needle occurs in the text; -1 for none. An empty
// needle matches at `from` while it is inside the text.
s64 FindText(ArrayViewOfType<const wchar_t> text, ArrayViewOfType<const wchar_t> needle, s64 from);
} // namespace Detail
} // namespace Strova::IDE
