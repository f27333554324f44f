#pragma once
#include "strova/core/function.h"
#include "strova/data/history.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/viewport.h"

namespace Strova::RAZ
{
// The text field: a scrolling viewport whose content carries the text, its editing state
// and the text editing behaviour. Its style's "content" child styles the content.
class TextEdit : public ViewPort
{
public:
    static const ObjectClass kObjectType;

    explicit TextEdit(bool multiLine);
    ~TextEdit() override;

    void OnSetStyle(const Style& style) override;
    void OnDetachWindow() override;

    // Owned by the content's store.
    Detail::AbstractBehaviour* behaviour;
};

// The key the text editing behaviour is stored and called under.
inline constexpr Key kTextEditBehaviourKey{"TextEdit"};
// Calls the behaviour answers (Detail::CallState records): "Update" (void) takes up a text
// set from outside, "Reveal" (void) scrolls the caret into view, kTabIndentCall (void, bool)
// lets Tab indent lines of a multi-line text, "line" (Tuple<float, float>, u32) and
// "highlight" (Rect, u16, u16) answer line geometry.
inline constexpr Key kTabIndentCall{1175156104u};

// Makes an object editable: its text (an empty one is added when it has none) is edited in
// place. Editing starts at once when the object has the keyboard focus. The host owns the
// behaviour.
Detail::AbstractBehaviour& CreateTextEditBehaviour(RAZ::Object& host);
// Shows the field's characters as circles; the text itself is unchanged. A field once masked
// holds a secret: it records no undo steps, zeroes every copy of its text it lets go of, and
// zeroes its text when it leaves its window (its page closes) or goes.
void EnableMask(TextEdit& field, bool on);

namespace Detail
{
// The undo history of a text editing behaviour (for tests and tools).
Data::History& GetTextEditHistory(AbstractBehaviour& behaviour);

// Lays a single-line field styled by style over parent (drawn above its children, covering
// its box), filled with text, whole text selected and focused, so that typing replaces it.
// onChange hears every change of the text (also each step Escape undoes); the edit ends
// with exactly one of onEnd (Return, or the focus went elsewhere: the final text) and
// onCancel (Escape). The field then removes itself from parent. Returns the field, which
// parent owns.
TextEdit& BeginTextEdit(RAZ::Object& parent, const Style& style, const ArrayViewOfType<const wchar_t>& text,
                        const FnOfType<void(const Array<wchar_t>&)>& onEnd,
                        const FnOfType<void(const Array<wchar_t>&)>& onChange, const FnOfType<void()>& onCancel);
} // namespace Detail
} // namespace Strova::RAZ
