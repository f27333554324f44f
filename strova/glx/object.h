#pragma once
#include "strova/core/function.h"
#include "strova/glx/core_object.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/style.h"

namespace Strova::RAZ
{
// The widget: the concrete node of every tree. Adds an id, styles, the mouse bits, the
// layout and alignment bytes and a delegate table to the core object. Main thread only.
class Object : public Core::Object
{
public:
    static const ObjectClass kObjectType;

    using Delegate = FnOfType<bool(RAZ::Object&, Msg&)>;
    using DelegateTable = Sequence<Key, Delegate, StandardCompare, false>;

    // The hit-test answer by mouse bits.
    static constexpr u8 st_mouseover[4] = {0, 1, 3, 2};

    Object();
    ~Object() override;

    Strova::Object& operator()(Key key, Strova::Object& value) override;

    // Mouse.
    void EnableMouse(bool takes, bool cutChildren);
    Tuple<bool, bool> MouseEnabled() const;
    Core::Return OnMouseOver(Core::MouseOver, u8) override { return st_mouseover[mouse & 3]; }

    // Layout bytes; each marks even when nothing changes.
    void SetFlow(u8 flow);
    void SetAxis(bool y, bool invert, bool center, bool wrap);
    void EnableAutoFit(bool x, bool y, bool unused);
    void SetAlignment(u8 positioning, u8 horizontal, u8 vertical);
    void SetAlignFlags(u8 flags);

    void SetID(Key key) { id = key.value; }
    Key GetID() const { return Key(static_cast<u32>(id)); }

    // Style.
    const Style& GetStyle() const { return *style; }
    const Style& GetAppliedStyle() const { return *appliedStyle; }
    void SetStyle(const Style& newStyle);
    u8 ApplyStyle();
    virtual void OnSetStyle(const Style&) {}

    // States: (priority, key) pairs choosing state sub-styles, in ascending priority.
    void SetState(Key key, int priority);
    void ClearState(Key key);
    bool CheckState(Key key) const;
    void Activate(bool active);
    void Select(bool selected);
    // Style modifiers, merged over the compiled style in key order at each rebuild.
    void SetMod(Key key, Detail::CStyle& modifier);
    void ClearMod(Key key);
    const Detail::CStyle& SearchMod(Key key) const;
    // Shows a style (a transition's steps end here): OnSetStyle and a rebuild.
    void ShowStyle(const Style& shown);

    // Delegates.
    void SetDelegate(Key key, const Delegate& function);
    void ClearDelegate(Key key);
    const Delegate* SearchDelegate(Key key) const;

    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    bool OnMessage(RAZ::Object&, Msg&) override { return false; }

    // Input handlers: each turns the window's call into a message and remembers who handled
    // a press, an enter, a focus or a key, so that its follow-up reaches the same object.
    void OnFocus() override;
    void OnLoseFocus() override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    u8 OnMouseClick(u8 flags) override;
    void OnMouseDrag(const Point& delta) override;
    void OnMouseRelease() override;
    void OnMouseWheel(const Point& delta) override;
    bool OnKeyPress(System::KeyCode code, bool repeat) override;
    void OnKeyRelease(System::KeyCode code) override;
    bool OnCharacter(wchar_t character) override;
    bool OnDragOver(RAZ::Object& source) override;
    void OnDragEnter(RAZ::Object& source) override;
    void OnDragLeave(RAZ::Object& source) override;
    void OnDragDrop(RAZ::Object& source) override;
    bool OnDropExternal(const Strova::Object& data) override;

    // Routing: Emit walks up from this widget and gives the one that handled the message
    // (the null object when nobody did); Send asks the target alone.
    RAZ::Object& Emit(Msg& message);
    bool Send(Msg& message, RAZ::Object& target);

    u64 id = 5381;
    const Style* style;
    const Style* appliedStyle;
    const Style* shownStyle;
    u8 mouse = 1;
    Detail::LayoutSelector layoutSelector = &Detail::GetStandardLayout;
    Detail::LayoutData layoutData;

    static constexpr Key kDisabled{"disabled"}, kHover{"hover"}, kFocused{"focused"}, kSelected{"selected"};

    // The debug tokens of the live objects, newest first.
    RAZ::Object* tokenNext = nullptr;
    RAZ::Object* tokenPrevious = nullptr;
    static RAZ::Object* st_tokens;

private:
    void ApplyState();
};

// A text value: a wide string and a clip mode.
class Text : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    using Clip = u8;

    Text();
    ~Text() override;

    // Grows the buffer to exactly the text's length, never shrinks it.
    virtual void SetValue(const Array<wchar_t>& text);
    // Takes the argument's buffer; the argument gets the old one (zeroed and empty when the
    // text is secret).
    virtual void SetValue(Array<wchar_t>&& text);
    // Nothing is re-measured: SetTextClip on the object does that.
    void SetClip(Clip mode) { clip = mode; }
    // Zeroes the characters and empties the text, keeping the buffer.
    void Wipe();

    Array<wchar_t> value;
    Clip clip = 0;
    // A secret text (a masked field's) zeroes every character it lets go of, and its own when
    // it goes.
    bool secret = false;
};

// A text shown with its line breaks: carriage returns are dropped when it is stored.
class MultiLineText : public Text
{
public:
    static const ObjectClass kObjectType;
    MultiLineText();

    void SetValue(const Array<wchar_t>& text) override;
    void SetValue(Array<wchar_t>&& text) override;
};

// A plain object that owns one text and stores it as its text property.
class Label : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    Label(const ArrayViewOfType<const wchar_t>& value, Text::Clip clip);
    Label(Array<wchar_t>&& value, Text::Clip clip);
    ~Label() override;

    virtual void OnClearValue() {}
    virtual void OnSetValue(const Array<wchar_t>&) {}

    Text text;

private:
    void StoreText();
};
} // namespace Strova::RAZ
