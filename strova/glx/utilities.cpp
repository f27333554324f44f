/*
 * Reads and changes what a widget keeps: texts and flags in its store, style modifiers by key,
 * enabled and selected states, and its place among its parents. Store access goes through Query
 * and OnStoreObject with an address made of a type index and a key, and the setters then ask the
 * object to lay itself out again. Modifier setters look up the current style, build another from
 * it and set that under the key. Geometry comes from one walk up the parents, shared by the
 * position, rectangle and mouse functions.
 */
#include "strova/glx/utilities.h"

#include "strova/glx/message.h"
#include "strova/glx/window.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/osx/osx_app.h"

#include <bit>
#include <vector>

namespace Strova::RAZ
{
namespace
{
using Flag = ObjectOf<bool>;

// The type index is half of the address, which is what makes the static_cast valid: an object must
// be stored only under the index of its own type. The result stays null when the object answers
// with nothing.
template <class T> T* Query(const RAZ::Object& object, Key key)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), key), found);
    return static_cast<T*>(found);
}

// Returns the text under the key, first storing an empty one if there is none. The raw pointer is
// still used after `stored` is moved away, so the store has to keep the text alive.
Text& AquireText(RAZ::Object& object, Key key)
{
    if (Text* text = Query<Text>(object, key)) return *text;
    Text* text = new (*Strova::Detail::kStandardAllocator) Text();
    Reference<Strova::Object> stored(text);
    object.OnStoreObject(Address(Data::Detail::TypeIndexOf<Text>(), key), std::move(stored));
    return *text;
}

// The state belongs to the object, not to a key: of the calls here, the last text set or cleared
// decides it, whichever key it used.
void MarkUsed(RAZ::Object& object, bool used)
{
    if (used)
        object.SetState(kUsed, kUsedPriority);
    else
        object.ClearState(kUsed);
}

// GetParent returns a reference, so the top of a tree is recognised by the address of the shared
// null object; Place ends its walk on it.
bool IsNull(const RAZ::Object& object) { return &object == Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Position and accumulated scale of an object up to (not including) the root, or to the top.
struct Placement
{
    Point position;
    Scale scale;
};
// Each ancestor scales the position gathered so far and then adds its own. An object at 5 with
// scale 0.5, in a parent at 10 with scale 2, gets position 5 * 2 + 10 = 20 and scale 1. The root's
// own position and scale are left out, and a root that is not met on the way up lets the walk run
// to the top.
Placement Place(const RAZ::Object* root, const RAZ::Object& object)
{
    Placement p{object.position, object.scale};
    for (const RAZ::Object* a = &object.GetParent(); !IsNull(*a) && a != root; a = &a->GetParent())
    {
        p.position = Point(p.position.x * a->scale.x + a->position.x, p.position.y * a->scale.y + a->position.y);
        p.scale = Scale(p.scale.x * a->scale.x, p.scale.y * a->scale.y);
    }
    return p;
}
Rect PlaceRect(const RAZ::Object* root, const RAZ::Object& object)
{
    const Placement p = Place(root, object);
    return Rect(p.position, Size(object.size.width * p.scale.x, object.size.height * p.scale.y));
}

// The settings a modifier records, apart from the named ones.
constexpr u16 kSettings = Detail::CStyle::kPropMin | Detail::CStyle::kPropMax | Detail::CStyle::kPropOpacity |
                          Detail::CStyle::kPropScale | Detail::CStyle::kPropRender;
// A key without a modifier reads the library's null style, which records render `false` for the
// null objects' sake; as a modifier it carries nothing.
bool IsNeutral(const Detail::CStyle& m) { return &m == Strova::Detail::NullInstance<Detail::CStyle>::instance; }
// Tells whether anything would be lost by dropping the whole modifier. With opacity and a minimum
// recorded and opacity named, the minimum is left over and the answer is true.
bool CarriesBesides(const Detail::CStyle& m, u16 named)
{
    return !IsNeutral(m) && (m.properties & kSettings & ~named) != 0;
}

void StoreBounds(RAZ::Object& object, Key key, const Size& minimum, const Size& maximum)
{
    const Detail::CStyle& m = object.SearchMod(key);
    Detail::CStyle& copy = Detail::CStyle::Create(m, Tuple<Size, Size>(minimum, maximum));
    // The test has to look at `m`, since the null style is known by its address and `copy` has
    // another. Without this step, bounds set under a fresh key would also bring in the null
    // style's render `false`.
    if (IsNeutral(m))
    {
        copy.properties &= static_cast<u16>(~Detail::CStyle::kPropRender);
        copy.render = Detail::CStyle::kRenderAuto;
    }
    object.SetMod(key, copy);
}

void StoreShown(RAZ::Object& object, Key key, float magnification, float opacity, Detail::CStyle::Render mode)
{
    object.SetMod(key, Detail::CStyle::Create(object.SearchMod(key), magnification, opacity, mode));
}

// Neutral value in place when the modifier records more, else the modifier goes.
void ClearShown(RAZ::Object& object, Key key, u16 named, float magnification, float opacity)
{
    // With opacity named, a modifier that also records a minimum stays and gets the neutral
    // opacity; one that records opacity alone is removed.
    if (CarriesBesides(object.SearchMod(key), named))
        StoreShown(object, key, magnification, opacity, Detail::CStyle::kRenderAuto);
    else
        object.ClearMod(key);
}

// Parent first, then children. The next sibling is read after the call on a child, so `f` must not
// unlink or destroy the object it is given.
void ForBranch(RAZ::Object& object, void (*f)(RAZ::Object&, bool), bool value)
{
    f(object, value);
    for (Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        ForBranch(static_cast<RAZ::Object&>(*c), f, value);
}
} // namespace

void ClearText(RAZ::Object& object, Key key)
{
    // Only the characters go: the text object stays in the store, and a key that has none is not
    // given one.
    if (Text* text = Query<Text>(object, key)) text->value.Clear();
    MarkUsed(object, false);
    object.Accommodate();
}

void SetText(RAZ::Object& object, const Array<wchar_t>& text, Key key)
{
    Text& stored = AquireText(object, key);
    MarkUsed(object, text.GetSize() != 0);
    stored.SetValue(text);
    object.Accommodate();
}

void SetText(RAZ::Object& object, Array<wchar_t>&& text, Key key)
{
    Text& stored = AquireText(object, key);
    // The size is read before the array is moved from.
    MarkUsed(object, text.GetSize() != 0);
    stored.SetValue(std::move(text));
    object.Accommodate();
}

const Array<wchar_t>& GetText(const RAZ::Object& object, Key key)
{
    // Gives a missing text something to refer to after the return. A text that exists is returned
    // by reference into the store, so later changes show through it.
    static const Array<wchar_t> kEmpty;
    if (const Text* text = Query<Text>(object, key)) return text->value;
    return kEmpty;
}

void SetTextClip(RAZ::Object& object, Text::Clip clip, Key key)
{
    // Creates an empty text when the key has none, so the clip can be chosen before any text is
    // set.
    AquireText(object, key).SetClip(clip);
    object.Accommodate();
}

bool Detail::HoldsTrue(const RAZ::Object& object, Key key)
{
    const Flag* flag = Query<Flag>(object, key);
    return flag && flag->GetValue();
}

void SetFlag(RAZ::Object& object, Key key, bool value)
{
    const Address address(Data::Detail::TypeIndexOf<Flag>(), key);
    Flag* flag = Query<Flag>(object, key);
    // A missing flag is stored as false before it gets its value. `flag` is used after this block,
    // which relies on the store holding it.
    if (!flag)
    {
        flag = new (*Strova::Detail::kStandardAllocator) Flag(false);
        Reference<Strova::Object> first(flag);
        object.OnStoreObject(address, std::move(first));
    }
    flag->GetValue() = value;
    // Stored again so that a store that mirrors flags sees every change.
    Reference<Strova::Object> again(flag);
    object.OnStoreObject(address, std::move(again));
    object.Realign();
}

void Enable(RAZ::Object& object, bool enable)
{
    object.EnableMouse(enable, false);
    object.Activate(enable);
}

void EnableBranch(RAZ::Object& object, bool enable) { ForBranch(object, &Enable, enable); }

void Select(RAZ::Object& object, bool selected) { object.Select(selected); }

// Reaches the direct children only; SelectBranch takes the object itself and all its descendants.
void SelectAll(RAZ::Object& object, bool selected)
{
    for (Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        static_cast<RAZ::Object&>(*c).Select(selected);
}

void SelectBranch(RAZ::Object& object, bool selected)
{
    ForBranch(object, [](RAZ::Object& o, bool s) { o.Select(s); }, selected);
}

Point GetAbs(const RAZ::Object& object) { return Place(nullptr, object).position; }
Point GetAbs(const RAZ::Object& root, const RAZ::Object& object) { return Place(&root, object).position; }
Rect GetAbsRect(const RAZ::Object& object) { return PlaceRect(nullptr, object); }
Rect GetAbsRect(const RAZ::Object& root, const RAZ::Object& object) { return PlaceRect(&root, object); }

// Undoes Place: a mouse at 30 over an object at 20 with accumulated scale 2 is at 5 in the
// object's own units.
Point GetMousePosition(const RAZ::Object& object)
{
    const Placement p = Place(nullptr, object);
    const Point& mouse = object.GetWindow().GetMousePosition();
    return Point((mouse.x - p.position.x) / p.scale.x, (mouse.y - p.position.y) / p.scale.y);
}

// A drag is a difference between two points, so the position drops out and only the scale is
// undone: 10 at scale 2 becomes 5.
Point GetMouseDrag(const RAZ::Object& object, const Point& delta)
{
    const Placement p = Place(nullptr, object);
    return Point(delta.x / p.scale.x, delta.y / p.scale.y);
}

// Disabling stores opacity 0 with render `false`, and does nothing if the opacity is already 0.
// Enabling gives up the recorded opacity. The scale is passed through both ways so that a
// magnification under the same key survives.
void EnableDraw(RAZ::Object& object, Key key, bool enable)
{
    const Detail::CStyle& m = object.SearchMod(key);
    if (enable)
        ClearShown(object, key, Detail::CStyle::kPropOpacity, m.scale, 1.0f);
    else if (m.opacity != 0.0f)
        StoreShown(object, key, m.scale, 0.0f, Detail::CStyle::kRenderFalse);
}

void SetOpacity(RAZ::Object& object, Key key, float opacity, Detail::CStyle::Render mode)
{
    const Detail::CStyle& m = object.SearchMod(key);
    // `mode` takes effect only together with a change of opacity.
    if (opacity != m.opacity) StoreShown(object, key, m.scale, opacity, mode);
}

float GetOpacity(const RAZ::Object& object, Key key) { return object.SearchMod(key).opacity; }

void ClearOpacity(RAZ::Object& object, Key key)
{
    ClearShown(object, key, Detail::CStyle::kPropOpacity, object.SearchMod(key).scale, 1.0f);
}

void SetMagnification(RAZ::Object& object, Key key, float magnification, Detail::CStyle::Render mode)
{
    // The opacity held under the same key is not carried over.
    if (magnification != object.SearchMod(key).scale) StoreShown(object, key, magnification, 1.0f, mode);
}

float GetMagnification(const RAZ::Object& object, Key key) { return object.SearchMod(key).scale; }

void ClearMagnification(RAZ::Object& object, Key key)
{
    // The held opacity is passed on, so it is kept if the modifier stays.
    ClearShown(object, key, Detail::CStyle::kPropScale, 1.0f, object.SearchMod(key).opacity);
}

void SetBounds(RAZ::Object& object, Key key, const Size& minimum, const Size& maximum)
{
    const Detail::CStyle& m = object.SearchMod(key);
    // Compares bit patterns rather than numbers, so 0 and -0 count as different and identical NaNs
    // as equal.
    auto same = [](const Size& a, const Size& b)
    { return std::bit_cast<u64>(a) == std::bit_cast<u64>(b); };
    if (same(minimum, m.min) && same(maximum, m.max)) return;
    StoreBounds(object, key, minimum, maximum);
}

Tuple<Size, Size> GetBounds(const RAZ::Object& object, Key key)
{
    const Detail::CStyle& m = object.SearchMod(key);
    return Tuple<Size, Size>(m.min, m.max);
}

void ClearBounds(RAZ::Object& object, Key key)
{
    const Detail::CStyle& m = object.SearchMod(key);
    if (CarriesBesides(m, Detail::CStyle::kPropMin | Detail::CStyle::kPropMax))
        StoreBounds(object, key, kSmall, kLarge);
    else
        object.ClearMod(key);
}

// The record lives on the heap because it must outlast this call; Call deletes it after the one
// run.
void Restart(const FnOfType<void()>& function)
{
    struct Record
    {
        FnOfType<void()> function;
        Reference<System::Common::Callback> listener;

        static void Call(void* data)
        {
            auto* record = static_cast<Record*>(data);
            // The hosts close and open through their own calls, so that each drops and takes
            // its editor window along with its client's OnCloseEditor and OnOpenEditor.
            std::vector<Reference<System::AudioPlugin>> closed;
            for (System::Instance& instance : System::Instance::GetList())
            {
                auto& host = static_cast<System::AudioPlugin&>(instance);
                host.CloseEditor();
                // The references keep the hosts alive while the function runs, and fix which ones
                // are opened again.
                closed.emplace_back(&host);
            }
            record->function();
            // Once only: the record goes with its listener.
            delete record;
            for (auto& host : closed) host->OpenEditor();
        }
    };
    // The listener needs the record's address and the record owns the listener, so the record is
    // made first with an empty reference.
    auto* record = new Record{function, Reference<System::Common::Callback>()};
    record->listener = System::CreateListener(System::kNotificationClock, record, &Record::Call);
}

void SetEventHandler(RAZ::Object& object, Key key, const FnOfType<bool(RAZ::Object&, Msg&)>& handler)
{
    // Key and handler are captured by value, as the delegate outlives this call. A message with
    // another key returns false without reaching the handler.
    object.SetDelegate(key, [key, handler](RAZ::Object& self, Msg& message)
                       { return message.key == key && handler(self, message); });
}

// The function has no result to pass on, so a message with the right key is always reported as
// handled.
void SetEventHandlerVoid(RAZ::Object& object, Key key, const FnOfType<void()>& function)
{
    object.SetDelegate(key, [key, function](RAZ::Object&, Msg& message)
                       {
                           if (message.key != key) return false;
                           function();
                           return true;
                       });
}

namespace Detail
{
// The presence of a style under the key is enough; its contents are not looked at.
bool IsHidden(const RAZ::Object& object) { return Query<Style>(object, kHide) != nullptr; }

// Bit 0 is dropped and the next three bits pick the entry: 2 and 3 both give 1/2, 4 gives 1/4, and
// 16 wraps round to entry 0.
float GetPixelSize(u32 pixelDensity) { return kHalfPixelDensityToSize[(pixelDensity >> 1) & 7]; }
} // namespace Detail
} // namespace Strova::RAZ
