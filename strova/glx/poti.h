#pragma once
#include "strova/core/function.h"
#include "strova/core/tuple.h"
#include "strova/glx/object.h"
#include "strova/glx/value.h"

namespace Strova::RAZ
{
// A knob or fader: the user drags it with a captured, relative pointer (Shift for fine mode),
// optionally snapping to steps; a double click or an unhandled right click restores the
// default. Every user change is a "Transaction" (index 0). The style's "Poti" and "Slider"
// layers draw the value it keeps in its store under its key. Main thread only.
class Poti : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;

    explicit Poti(Key key);
    // An open drag ends first, so that owners hear its end.
    ~Poti() override;

    Strova::Object& operator()(Key key, Strova::Object& value) override;
    Core::Return OnMouseOver(Core::MouseOver kind, u8 flags) override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;

    void SetCircular(bool on) { circular = on; }
    void SetSensitivity(float units) { sensitivity = units; }
    void SetDefault(float value) { defaultValue = value; }
    float GetDefault() const { return defaultValue; }
    Tuple<float, float> GetRange() const { return Tuple<float, float>(value.GetMinimum(), value.GetMaximum()); }
    float GetValue() const { return value.Get(); }
    // The step is always taken; false when the ends are the current ones.
    bool SetRange(float minimum, float maximum, float snap);
    // Clamped; no transaction.
    bool SetValue(float newValue);
    // To the default, as one transaction when that changes the value.
    void Reset();

    bool circular = false;
    // The radius a circular poti takes the pointer within, centred in its width; 0 is half the
    // width. An owner that draws around a smaller face gives the rest to what lies beneath.
    float hitRadius = 0.0f;
    // Pointer units that run through the whole range.
    float sensitivity = 128.0f;
    float step = 0.0f;
    float defaultValue = 0.0f;
    RAZ::Value value;

    // One drag at a time: the unsnapped value and the axis delta of the previous message.
    static inline float st_value = 0.0f;
    static inline float st_dragz = 0.0f;
    static constexpr float st_direction[2] = {-1.0f, 1.0f};

protected:
    // Stores a clamped value and its normalised form; false when it is the current value.
    bool Store(float candidate);

private:
    Key m_key;
};

// A number shown as text that drags like a poti; a double click turns it into a text field
// so that a value can be typed (Return or a focus change commits, Escape cancels).
class DragEdit : public Poti
{
public:
    static const ObjectClass kObjectType;
    using ToText = FnOfType<Array<wchar_t>(float)>;
    using ToValue = FnOfType<float(const Array<wchar_t>&)>;

    DragEdit();
    ~DragEdit() override;

    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnSetStyle(const Style&) override {}

    void SetTextConverter(const ToText& toText, const ToValue& toValue);
    // 0 to 3 decimals; more are taken as 3.
    void SetPrecision(u32 decimals);
    // The drag span as a multiple of the range's size.
    void SetSensitivity(float relative);
    bool SetRange(float minimum, float maximum, float snap);
    bool SetValue(float newValue);
    // Disabled: no mouse, and the state "disabled".
    void Enable(bool enable);

    ToText valueToText;
    ToValue textToValue;
    float relativeSensitivity = 2.0f;
    // The shown text, under the empty key, where the "Text" layer and a text editor find it.
    Text text;

    struct Private;
};

namespace Detail
{
// With r half the rectangle's width: whether (p.x - r)^2 + (p.y - r)^2 <= r^2, for a point in
// the rectangle's own coordinates.
bool InsideCircle(const Rect& rect, const Point& point);

// The key a text editing behaviour is attached under.
inline constexpr Key kTextEditKey{"TextEdit"};

} // namespace Detail
} // namespace Strova::RAZ
