#pragma once
#include "strova/core/signal.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/rect.h"
#include "strova/glx/text_layer.h"
#include "strova/glx/view.h"

namespace Strova::System
{
class Graphic;
}

namespace Strova::RAZ::Detail
{
// The "TextEdit" layer: an edited text with its selection behind differently coloured
// characters and a caret. The editing behaviour keeps caret and selection; this layer turns
// them into pieces at each alignment and draws those.
class TextEditLayer : public Layer
{
public:
    static const ObjectClass kObjectType;
    static const Class kClass;
    // The field's mask flag (an ObjectOf<bool>).
    static constexpr Key kMaskKey{"text-mask"};
    static constexpr wchar_t kMaskCharacter = 0x25CF;

    struct Piece
    {
        Reference<Strova::Object> owner;
        Reference<System::Graphic> graphic;
        Colour colour;
    };

    class ObjectState : public Strova::Object
    {
    public:
        ObjectState();
        ~ObjectState() override;

        Reference<RAZ::Text> text;
        Reference<EditableTextState> editState;
        Reference<ViewCoordinates> view;
        Array<Piece> pieces;
        Rect textBox;
        Point origin;
        SignalListener<> fontListener;

        void ReleasePieces();
    };

    static Layer& Create(const Style& style, const Arguments& arguments);
    // The layer an object's state stored on it, or null.
    static const TextEditLayer* Find(const RAZ::Object& object);
    // What is laid out for the text: its characters, or as many circles when the object is masked.
    static ArrayViewOfType<const wchar_t> Shown(const RAZ::Object& object, const Array<wchar_t>& text);

    TextEditLayer();

    Reference<Strova::Object, false> CreateState(RAZ::Object& object) const override;
    void OnAccommodate(RAZ::Object& object, Reference<Strova::Object, false>& state, Size& size,
                       bool& wrap) const override;
    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float& required) const override;
    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool changed) const override;

    // Where the first line starts on its baseline in an object of that size (every line starts
    // at this x), as the alignment places it; a multi-line text starts at the top.
    Point GetOrigin(const Size& objectSize, ArrayViewOfType<const wchar_t> shown, bool multiLine) const;
    float GetStep() const { return properties.lineHeight + properties.lineSpacing; }

    TextLayerProperties properties;
    float caretTop = 0.0f;
    float caretHeight = 0.0f;
    Colour textColour{1.0f, 1.0f, 1.0f, 1.0f};
    Colour selectionColour{1.0f, 1.0f, 1.0f, 1.0f};
    Colour selectedTextColour{0.0f, 0.0f, 0.0f, 1.0f};
};

// A line of an edited text: its first character and its length without the break; `next` is
// where the following line starts.
struct EditLine
{
    u32 start;
    u32 length;
    u32 next;
};
// The lines of a text broken at LF, CR LF or a lone CR; at least one.
Array<EditLine> SplitEditLines(ArrayViewOfType<const wchar_t> text);
} // namespace Strova::RAZ::Detail
