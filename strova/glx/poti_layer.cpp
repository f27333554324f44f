// "Poti": a knob's background arc over three quarters of a turn, its value arc from the
// origin and a dot at the value's angle, rebuilt at each alignment.
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/glx/constants.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/value.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/graphic.h"

#include <cmath>

namespace Strova::RAZ::Detail
{
namespace
{
// Both are fractions of a full turn: the arcs start an eighth of a turn in and run for three
// quarters, which leaves a quarter turn open.
constexpr float kTravelStart = 0.125f;
constexpr float kTravel = 0.75f;
} // namespace

class PotiLayer : public Layer
{
public:
    // The bits select the template arguments of Implementation: 0x02 becomes b1 and 0x04 becomes
    // b2. Bit 0x01 is left to the shared layer properties.
    enum : u8
    {
        kBoundBackground = 0x02,
        kBoundColour = 0x04,
    };
    struct Properties : LayerProperties
    {
        Key valueKey;
        float width = 1.5f;
        float dotSize = 0.125f;
        float dotPosition = 0.25f;
        Key backgroundKey;
        Colour background{1.0f, 1.0f, 1.0f, 1.0f};
    };
    // The per-object state. It starts as a copy of the layer's properties, because one const layer
    // can't hold colours that differ between the objects it draws. OnAlign fills it and OnDraw
    // only reads it.
    class ObjectProperties : public ObjectOf<Properties>
    {
    public:
        explicit ObjectProperties(const Properties& p) : ObjectOf<Properties>(p) {}
        Reference<System::Graphic> backgroundArc;
        Reference<System::Graphic> valueArc;
        Rect dotBox;
        Colour dotColour{0.0f, 0.0f, 0.0f, 1.0f};
    };
    template <bool b0, bool b1, bool b2> class Implementation;
    template <bool b0, bool b1, bool b2> struct CreateImplementationBinder
    {
        static Layer& Call(const Properties& p);
    };

    explicit PotiLayer(const Properties& p) : properties(p) { stateful = true; }
    static Layer& Create(const Style& style, const Layer::Arguments& arguments);
    static const Layer::Class kClass;

    Properties properties;
};

template <bool b0, bool b1, bool b2> class PotiLayer::Implementation final : public PotiLayer
{
public:
    using PotiLayer::PotiLayer;

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override
    {
        return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) ObjectProperties(properties));
    }

    // Found at each alignment, never held: the value is usually a member of the knob, and the
    // renderer holding this state outlives the knob's members.
    const Value& FindValue(RAZ::Object& object) const
    {
        // A missing key, or an object that is not a Value, gives the shared null value, so OnAlign
        // always has something to read.
        Strova::Object* found = nullptr;
        object.OnQueryObject(Address(Value::GetTypeIndex(), properties.valueKey), found);
        return found && found->Is<Value>() ? *static_cast<Value*>(found) : *kNullGLXValue;
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        if (!state->Is<ObjectOf<Properties>>()) return;
        ObjectProperties& s = static_cast<ObjectProperties&>(*state);
        Properties& own = s.GetValue();
        // Bound colours are looked up here and kept in the state, so a changed colour shows only
        // after the next alignment.
        if constexpr (b1) own.background = ObjectColour(object, properties.backgroundKey, false);
        if constexpr (b2) own.colour = ObjectColour(object, properties.colourKey, false);
        const RAZ::Value& value = FindValue(object);
        const float n = value.GetNormalised(), z = value.GetNormalisedOrigin();
        const float W = object.size.width, H = object.size.height;
        const Rect box(0, 0, W, H);
        const Size unit(1, 1);
        Points& background = TakePointWorkspace();
        AddPieOutline(background, box, properties.width, kTravelStart, kTravel, unit);
        KeepGraphic(s.backgroundArc, Triangles(background, false));
        Points& arc = TakePointWorkspace();
        // The value arc starts at the origin and its sweep carries a sign. With origin 0.5 and
        // value 0.25 it starts at 0.125 + 0.375 = 0.5 and sweeps -0.1875, back towards the
        // minimum.
        AddPieOutline(arc, box, properties.width, kTravelStart + kTravel * z, kTravel * (n - z), unit);
        KeepGraphic(s.valueArc, Triangles(arc, false));

        // The dot's angle is counted from half a turn further on than the arcs', hence 0.625 and
        // not 0.125. At n = 1 the sum is 1.375 and wraps to 0.375.
        float u = 0.625f + kTravel * n;
        if (u > 1.0f) u -= 1.0f;
        const float theta = 3.14159f - 6.28318f * u;
        const float ds = properties.dotSize, dp = properties.dotPosition;
        const float m = 0.5f * std::sin(theta) + 0.5f, q = 0.5f * std::cos(theta) + 0.5f;
        // The dot's centre runs from dp to 1 - dp of each side. With W = H = 64, ds = 0.125, dp =
        // 0.25 and n = 0.5, m is 0.5 and q is 0, so the box is 8 wide at (28, 12), centred on (32,
        // 16).
        s.dotBox = Rect(((dp - 0.5f * ds) + m - m * 2 * dp) * W, ((dp - 0.5f * ds) + q - q * 2 * dp) * H, ds * W, ds * H);
        // At exactly the origin the value arc has no sweep, and the dot takes the background
        // colour to match.
        s.dotColour = value.Get() == value.GetOrigin() ? (b1 ? own.background : properties.background)
                                                       : (b2 ? own.colour : properties.colour);
    }

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        if (!state.Is<ObjectOf<Properties>>()) return;
        const ObjectProperties& s = static_cast<const ObjectProperties&>(state);
        const Properties& own = s.GetValue();
        s.backgroundArc->Render(matrix.GetTransform(), ToSystem(b1 ? own.background : properties.background));
        s.valueArc->Render(matrix.GetTransform(), ToSystem(b2 ? own.colour : properties.colour));
        DrawStretched(matrix, *kSolidCircle[1], s.dotBox, s.dotColour);
    }
};

template <bool b0, bool b1, bool b2> Layer& PotiLayer::CreateImplementationBinder<b0, b1, b2>::Call(const Properties& p)
{
    return *new (*Strova::Detail::kStandardAllocator) Implementation<b0, b1, b2>(p);
}

Layer& PotiLayer::Create(const Style&, const Layer::Arguments& arguments)
{
    Properties p;
    ParseIndent(arguments, p);
    // Only the low bit survives from ParseIndent, since the next two are set below and all three
    // index the binder's table.
    p.flags &= 0x01;
    if (const ByteView* a = FindArgument(arguments, Key("value"))) ParseBoundName(*a, p.valueKey);
    // A colour argument is tried as a bound name first and parsed as a literal colour only when
    // that fails.
    if (const ByteView* a = FindArgument(arguments, Key("bg-colour")))
    {
        if (ParseBoundName(*a, p.backgroundKey))
            p.flags |= kBoundBackground;
        else
            ParseColour(*a, p.background);
    }
    if (const ByteView* a = FindArgument(arguments, Key("colour")))
    {
        if (ParseBoundName(*a, p.colourKey))
            p.flags |= kBoundColour;
        else
            ParseColour(*a, p.colour);
    }
    if (const ByteView* a = FindArgument(arguments, Key("width"))) p.width = ToFloat(*a);
    if (const ByteView* a = FindArgument(arguments, Key("dot-size"))) p.dotSize = ToFloat(*a);
    // The default follows the dot's size, so it must be set after "dot-size" is read and before
    // "dot-position" can replace it: a size of 0.1 alone gives 0.2.
    p.dotPosition = 2 * p.dotSize;
    if (const ByteView* a = FindArgument(arguments, Key("dot-position"))) p.dotPosition = ToFloat(*a);
    return Strova::Detail::TBinder<CreateImplementationBinder, 3>::kFunctions[p.flags & 0x07](p);
}

const Layer::Class PotiLayer::kClass(ArrayViewOfType<const char>("Poti"), &PotiLayer::Create);
} // namespace Strova::RAZ::Detail
