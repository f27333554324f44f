#pragma once
// The on-screen piano keyboard: 128 keys in content units of the viewport around it (one unit
// a semitone along the keys, one unit the key length across). It only sends messages; the
// owning view makes the sound. Main thread only.
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"
#include "strova/glx/view.h"
#include "strova/glx/viewport.h"
#include "strova/system/gl/graphic.h"

namespace Tessaline
{
using PlayNoteMsg =
    Strova::RAZ::MsgType<Strova::Key("PlayNote").value, bool, Strova::Key("play").value, Strova::u8, Strova::Key("note").value>;

class Keyboard : public Strova::RAZ::Object
{
public:
    struct Private;

    Keyboard();
    ~Keyboard() override;

    // Value 1 marks the key in its own shape; any other value v a full-length band of v
    // semitones from the note's left edge.
    void Select(Strova::u8 note, Strova::u8 value);
    void Deselect(Strova::u8 note);
    void ClearSelection();

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    Strova::u8 OnMouseClick(Strova::u8 flags) override;
    void OnMouseDrag(const Strova::RAZ::Point& delta) override;
    void OnMouseRelease() override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    // One gesture at a time across all keyboards.
    static bool st_rmb;
    static Strova::u8 st_key;

    Strova::RAZ::Colour whiteColour;
    Strova::RAZ::Colour blackColour;
    Strova::RAZ::Colour selectedWhiteColour{0.0f, 1.0f, 0.0f, 1.0f};
    Strova::RAZ::Colour selectedBlackColour{0.0f, 1.0f, 0.0f, 1.0f};
    Strova::RAZ::Colour outlineColour{0.0f, 0.0f, 0.0f, 64.0f / 255.0f};
    Strova::Reference<Strova::RAZ::ViewPort::View> view;
    Strova::Sequence<Strova::u8, Strova::u8> selection;
    Strova::Reference<Strova::System::Graphic> separators;
    Strova::Reference<Strova::System::Graphic> blackKeys;
    Strova::Reference<Strova::System::Graphic> whiteSelection;
    Strova::Reference<Strova::System::Graphic> blackSelection;
};
} // namespace Tessaline
