/*
 * Turns mouse drags into changes of a ranged value, and adds a variant that also shows the value
 * as text and lets it be typed. A press records the starting value, drags move it relatively, and
 * the release ends the transaction. The running drag state is shared by all these controls, so it
 * is valid only between one press and its release. Value changes pass through Store, and only a
 * change it reports leads to a realign or a transaction step. In the text variant the text is
 * derived from the value and refreshed after each change.
 */
#include "strova/glx/poti.h"
#include "strova/glx/text_edit.h"

#include "strova/core/convert.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"

#include <cmath>

namespace Strova::RAZ
{
const ObjectClass Poti::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Poti>::value, "RAZ::Poti",
                                    Key("RAZ::Poti"));
const ObjectClass DragEdit::kObjectType(&Poti::kObjectType, &RunTimeTypeIndex<DragEdit>::value, "RAZ::DragEdit",
                                        Key("RAZ::DragEdit"));


namespace
{
constexpr Key kSetCircular{"SetCircular"}, kSetSensitivity{"SetSensitivity"}, kDoubleClick{"DoubleClick"};

// The value at the press modulo the step: snapped values keep the press's offset.
float g_poti_offset = 0.0f;

Address ValueAddress(Key key) { return Address(Value::GetTypeIndex(), key); }
Address TextAddress() { return Address(Data::Detail::TypeIndexOf<Text>(), Key()); }
Address TextEditAddress()
{
    return Address(Data::Detail::TypeIndexOf<Detail::AbstractBehaviour>(), Detail::kTextEditKey);
}

// If low lies above high, the result is high.
float Clamp(float x, float low, float high) { return std::min(std::max(x, low), high); }
} // namespace

// The point is relative to the rectangle's corner, and half the width serves as radius and as both
// centre coordinates, so a square is assumed. With width 40, (20, 0) lies on the edge and counts
// as inside; (2, 2) gives 648 > 400 and does not.
bool Detail::InsideCircle(const Rect& rect, const Point& point)
{
    const float r = rect.size.width * 0.5f;
    const float dx = point.x - r, dy = point.y - r;
    return dx * dx + dy * dy <= r * r;
}

Poti::Poti(Key key) : m_key(key)
{
    m_class = &kObjectType;
    SetFlow(kFlowY);
    // The table refers to a member of this object, so the destructor must take the entry out
    // before the member dies. It finds it by m_key, which therefore has to stay unchanged.
    OnStoreObject(ValueAddress(m_key), Reference<Strova::Object>(&value));
    Core::Object::SetMouseCursor(8);
}

Poti::~Poti()
{
    Detail::EndTransaction(*this, false);
    OnRemoveObject(ValueAddress(m_key));
}

Strova::Object& Poti::operator()(Key key, Strova::Object& argument)
{
    if (key == kSetCircular && argument.Is<ObjectOf<u8>>())
    {
        circular = static_cast<ObjectOf<u8>&>(argument).GetValue() != 0;
        return Strova::Detail::gNullObject;
    }
    if (key == kSetSensitivity && argument.Is<ObjectOf<float>>())
    {
        // Kept at 1 or more because the drag divides by it.
        sensitivity = std::max(static_cast<ObjectOf<float>&>(argument).GetValue(), 1.0f);
        return Strova::Detail::gNullObject;
    }
    return RAZ::Object::operator()(key, argument);
}

Core::Return Poti::OnMouseOver(Core::MouseOver kind, u8 flags)
{
    if (circular)
    {
        const Point at = GetMousePosition(*this);
        if (hitRadius <= 0.0f)
        {
            if (!Detail::InsideCircle(GetRect(), at)) return 0;
        }
        else
        {
            // The circle is centred at half the width on both axes, as in InsideCircle, but with a
            // radius that may differ from the widget's size.
            const float c = size.width * 0.5f, dx = at.x - c, dy = at.y - c;
            if (dx * dx + dy * dy > hitRadius * hitRadius) return 0;
        }
    }
    return RAZ::Object::OnMouseOver(kind, flags);
}

bool Poti::Store(float candidate) { return value.Set(candidate); }

bool Poti::SetRange(float minimum, float maximum, float snap)
{
    // Stored before the early return, so the snap can change while the range stays. False then
    // means an unchanged range, not a failure.
    step = snap;
    if (minimum == value.GetMinimum() && maximum == value.GetMaximum()) return false;
    value.SetRange(minimum, maximum);
    value.SetOrigin(0.0f);
    Realign();
    return true;
}

// Sends no transaction: setting from code is not reported as an edit, unlike a drag or Reset.
bool Poti::SetValue(float newValue)
{
    if (!Store(newValue)) return false;
    Realign();
    return true;
}

void Poti::Reset()
{
    if (!Store(defaultValue)) return;
    // Performed and ended at once, so a reset is one complete edit.
    Detail::PerformTransaction(*this, 0);
    Detail::EndTransaction(*this, false);
    Realign();
}

bool Poti::OnMessage(RAZ::Object& source, Msg& message)
{
    if (&source != this) return false;
    const u8 axis = layoutData.layoutFlags & 1;
    if (message.key == Keys::kMouseDown)
    {
        if (ReadArgument<bool>(message, Keys::kRmb, false))
        {
            EnableCapture(message, false, false);
            // A handler up the tree may destroy this widget, so it is tested before Reset touches
            // it. The reset happens only when no parent handled the click, for instance with a
            // context menu.
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            Reference<Msg> copy(message.Clone());
            const bool handled = &GetParent().Emit(*copy) != Strova::Detail::NullInstance<RAZ::Object>::instance;
            if (!handled && self.IsAlive()) static_cast<Poti&>(*self).Reset();
            return true;
        }
        if (ReadArgument<bool>(message, Keys::kDbl, false))
        {
            EnableCapture(message, false, false);
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            // Reset is the fallback for an unhandled double click. DragEdit handles it by opening
            // its editor, and so is not reset.
            if (!Event::Emit(*this, kDoubleClick, Data::Dynamic()) && self.IsAlive()) static_cast<Poti&>(*self).Reset();
            return true;
        }
        const float now = value.Get();
        st_value = now;
        g_poti_offset = 0.0f;
        if (step != 0.0f)
        {
            // With a value of 7.3 and a step of 2 the offset is 1.3, so the drag snaps to 5.3,
            // 7.3, 9.3 and not to even numbers.
            g_poti_offset = now - std::floor(now / step) * step;
            if (g_poti_offset < 0.0f) g_poti_offset += step;
        }
        st_dragz = 0.0f;
        EnableCapture(message, true, true);
        return true;
    }
    if (const Point* delta = IsDrag(message))
    {
        // The distance counts from the press; subtracting the last one kept in st_dragz gives the
        // movement since the previous message.
        const float z = axis ? delta->y : delta->x;
        const bool fine = (System::GetModifierKeys() & System::kModifierShift) != 0;
        const float low = value.GetMinimum(), high = value.GetMaximum();
        // Shift makes the same movement count a thirtieth as much, and also turns snapping off
        // below.
        const float s = fine ? sensitivity * 30.0f : sensitivity;
        // st_value stays unsnapped, so movements smaller than a step add up. Clamping it lets a
        // drag that overran an end respond as soon as it turns back. With range 0 to 1 and
        // sensitivity 200, 10 units change it by 0.05.
        st_value = Clamp(st_value + (high - low) * st_direction[axis] * (st_dragz - z) / s, low, high);
        float candidate = st_value;
        // The first message after the press moves freely, so that a drag starts at once.
        if (step != 0.0f && !fine && st_dragz != 0.0f) candidate = std::nearbyint(st_value / step) * step + g_poti_offset;
        if (Store(candidate))
        {
            Detail::PerformTransaction(*this, 0);
            Realign();
        }
        // Updated even when the value stayed the same, or the next message would count this
        // movement twice.
        st_dragz = z;
        return true;
    }
    if (message.key == Keys::kMouseUp)
    {
        Detail::EndTransaction(*this, false);
        return true;
    }
    return false;
}

// The standard value-to-text formats: N decimals, rounded in float through a multiplier one
// unit below the power of ten at N = 3, as the shipped views expect.
struct DragEdit::Private
{
    static constexpr float kMultiply[4] = {1.0f, 10.0f, 100.0f, 1.0f / 0.001f};
    static constexpr float kDivide[4] = {1.0f, 0.1f, 0.01f, 0.001f};

    // Rounds before formatting: for N = 2, 1.236 becomes 123.6, then 124, then 1.24.
    template <u32 N> static Array<wchar_t> Value2Text(float x)
    {
        const float rounded = static_cast<float>(std::nearbyint(x * kMultiply[N])) * kDivide[N];
        return ToWString(rounded, N);
    }
    static float Text2Value(const Array<wchar_t>& text)
    {
        const Array<char> narrow = ToCString(text);
        return ToFloat(ArrayViewOfType<const char>(narrow.GetData(), narrow.GetSize()));
    }
    static constexpr Array<wchar_t> (*kFormats[4])(float) = {&Value2Text<0>, &Value2Text<1>, &Value2Text<2>,
                                                              &Value2Text<3>};
};

DragEdit::DragEdit()
    : Poti(Key()), valueToText(&Private::Value2Text<0>), textToValue(&Private::Text2Value)
{
    m_class = &kObjectType;
    OnStoreObject(TextAddress(), Reference<Strova::Object>(&text));
    Update();
}

DragEdit::~DragEdit()
{
    // Typing holds the text, which goes with this object: its editor and state go first.
    OnRemoveObject(Address(Data::Detail::TypeIndexOf<Detail::AbstractBehaviour>(), Detail::kTextEditKey));
    OnRemoveObject(Address(Data::Detail::TypeIndexOf<EditableTextState>(), Key()));
    OnRemoveObject(TextAddress());
    // A style's text layer keeps the text as well: the open edit ends and the store goes while
    // the text still lives.
    Detail::EndTransaction(*this, false);
    Data::Dynamic::Clear();
}

// Rebuilds the text from the value, so anything typed and not stored is overwritten here.
void DragEdit::OnUpdate()
{
    text.SetValue(valueToText(GetValue()));
    Realign();
}

void DragEdit::SetTextConverter(const ToText& toText, const ToValue& toValue)
{
    valueToText = toText;
    textToValue = toValue;
    Update();
}

void DragEdit::SetPrecision(u32 decimals)
{
    // More than 3 decimals are treated as 3, the last entry of the table. The parser set for typed
    // text stays as it is.
    valueToText = Private::kFormats[std::min(decimals, 3u)];
    Update();
}

void DragEdit::SetSensitivity(float relative)
{
    relativeSensitivity = relative;
    // The range cancels out in the drag formula, so one unit of drag changes the value by 1 /
    // relative whatever the range. A range of -50 to 50 with relative 2 gives 200, and 200 units
    // cross all of it.
    sensitivity = std::fabs(value.GetMaximum() - value.GetMinimum()) * relative;
}

bool DragEdit::SetRange(float minimum, float maximum, float snap)
{
    // Computed from the arguments, since the value still has its old range at this point.
    sensitivity = std::fabs(maximum - minimum) * relativeSensitivity;
    if (!Poti::SetRange(minimum, maximum, snap)) return false;
    Update();
    return true;
}

bool DragEdit::SetValue(float newValue)
{
    if (!Poti::SetValue(newValue)) return false;
    Update();
    return true;
}

void DragEdit::Enable(bool enable)
{
    // Replaces the two low mouse bits and keeps the others: both set gives hit answer 2, both
    // clear gives 0.
    mouse = static_cast<u8>((mouse & 0xFC) | (enable ? 3 : 0));
    if (enable)
        ClearState(kDisabled);
    else
        SetState(kDisabled, -1);
}

bool DragEdit::OnMessage(RAZ::Object& source, Msg& message)
{
    if (&source != this) return Poti::OnMessage(source, message);
    Strova::Object* editor = nullptr;
    OnQueryObject(TextEditAddress(), editor);
    if (message.key == Keys::kTransaction)
    {
        // Without an editor the transaction comes from a drag or a reset, and the text just
        // follows the value.
        if (!editor)
        {
            Update();
            return Poti::OnMessage(source, message);
        }
        const Transaction stage = IsTransaction(message);
        // While typing goes on, the value is left alone; only the end of the edit reads the text.
        if (stage == kTransactionBegin || stage == kTransactionPerform) return true;
        // The behaviour lives on until its running call returns.
        Reference<Strova::Object> keep(editor);
        // The editor goes before the value's own transaction is sent, because that one arrives
        // here again and must take the branch without an editor. Any stage other than the end
        // discards the typing and keeps the value.
        static_cast<Detail::AbstractBehaviour*>(editor)->Discard();
        if (stage == kTransactionEnd && Store(textToValue(text.value)))
        {
            Realign();
            Detail::PerformTransaction(*this, 0);
            Detail::EndTransaction(*this, false);
        }
        // Typed text that kept the value (unreadable, past an end, written otherwise) must not
        // stay standing for it: the field shows what it holds.
        Update();
        return true;
    }
    if (message.key == kDoubleClick)
    {
        CreateTextEditBehaviour(*this);
        // Counts as handled, which keeps Poti from resetting the value.
        return true;
    }
    if (message.key == Keys::kFocus) return true;
    return Poti::OnMessage(source, message);
}
} // namespace Strova::RAZ
