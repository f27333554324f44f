#include "strova/glx/constants.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/renderer.h"

#include <utility>

namespace Strova::RAZ::Detail
{
System::Colour ToSystem(const Colour& c) { return System::Colour{c.r, c.g, c.b, c.a}; }

Colour ObjectColour(RAZ::Object& object, Key key, bool storeBlack)
{
    const Address at(ObjectOf<Colour>::GetTypeIndex(), key);
    Strova::Object* found = nullptr;
    object.OnQueryObject(at, found);
    if (found && found->Is<ObjectOf<Colour>>()) return static_cast<const ObjectOf<Colour>*>(found)->GetValue();
    if (storeBlack)
        object.OnStoreObject(at, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(kBlack)));
    return storeBlack ? kBlack : kWhite;
}

void KeepGraphic(Reference<System::Graphic>& holder, System::Graphic& graphic)
{
    holder = Reference<System::Graphic>(&graphic);
}

System::Graphic& MakeGraphic(System::Primitive kind, const Points& points)
{
    Array<System::Point<float>> vertices;
    for (const Point& p : points) vertices.Push(System::Point<float>{p.x, p.y});
    return library->renderer->CreatePrimitives(kind, vertices.GetView(), 0, 1.0f);
}

void DrawStretched(Core::Matrix& matrix, const System::Graphic& graphic, const Rect& box, const Colour& colour)
{
    const Point offset = matrix.offset;
    const Scale scale = matrix.scale;
    const u32 word = matrix.word;
    const float opacity = matrix.opacity;
    struct Restore
    {
        Core::Matrix& m;
        Point offset;
        Scale scale;
        u32 word;
        float opacity;
        ~Restore()
        {
            m.offset = offset;
            m.scale = scale;
            m.word = word;
            m.opacity = opacity;
        }
    } restore{matrix, offset, scale, word, opacity};
    matrix.offset = Point(offset.x + scale.x * box.origin.x, offset.y + scale.y * box.origin.y);
    matrix.scale = Scale(scale.x * box.size.width, scale.y * box.size.height);
    graphic.Render(matrix.GetTransform(), ToSystem(colour));
}

namespace
{
using State = DynamicDataEx<System::Graphic>;

State& StateOf(Strova::Object& state) { return static_cast<State&>(state); }

Reference<Strova::Object, false> NewState(const LayerProperties& properties)
{
    return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) State(properties));
}

template <bool b0, bool b1, bool b2> Rect Box(const Size& area, const LayerProperties& p)
{
    return MakeRectBinder<b0, b1, b2>::Call(area, p);
}

void Keep(State& state, System::Graphic& graphic) { KeepGraphic(state.graphic, graphic); }

// ---- Fill
template <bool b0, bool b1, bool b2, bool b3, bool b4> class FillImplementation final : public FillLayer
{
public:
    explicit FillImplementation(const Properties& p) : properties(p) {}

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override { return NewState(properties); }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        State& s = StateOf(*state.GetObject());
        if constexpr (b3) s.GetValue().colour = ObjectColour(object, properties.colourKey, false);
        if constexpr (b4)
        {
            Points& points = TakePointWorkspace();
            AddRoundedFill(points, Box<b0, b1, b2>(object.size, properties), properties.corner,
                           Size(kNormal.x, kNormal.y));
            Keep(s, Triangles(points, true));
        }
    }

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const override
    {
        if constexpr (b4)
        {
            const Colour& c = b3 ? StateOf(state).GetValue().colour : properties.colour;
            StateOf(state).graphic->Render(matrix.GetTransform(), ToSystem(c));
        }
        else
        {
            const LayerProperties& p = b3 ? StateOf(state).GetValue() : static_cast<const LayerProperties&>(properties);
            DrawStretched(matrix, *kSolidRectangle, Box<b0, b1, b2>(size, p), p.colour);
        }
    }

    Properties properties;
};

template <bool b0, bool b1, bool b2, bool b3, bool b4> struct FillBinder
{
    static Layer& Call(const FillLayer::Properties& p)
    {
        auto* layer = new (*Strova::Detail::kStandardAllocator) FillImplementation<b0, b1, b2, b3, b4>(p);
        layer->stateful = b3 || b4;
        return *layer;
    }
};

// ---- Gradient
template <bool b0, bool b1, bool b2, bool b3> class GradientImplementation final : public GradientLayer
{
public:
    explicit GradientImplementation(const Properties& p) : properties(p), graphic(properties.graphic.Get()) {}

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override { return NewState(properties); }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        if constexpr (b3)
        {
            const Rect box = Box<b0, b1, b2>(object.size, properties);
            Points& points = TakePointWorkspace();
            ColourPoints& coloured = TakeColourPointWorkspace();
            AddRoundedFill(points, box, properties.corner, Size(kNormal.x, kNormal.y));
            ApplyGradient(coloured, properties.from, properties.to, properties.axisY, points, box);
            Keep(StateOf(*state.GetObject()), ColouredTriangles(coloured, true));
        }
    }

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const override
    {
        if constexpr (b3)
            StateOf(state).graphic->Render(matrix.GetTransform(), ToSystem(kWhite));
        else
            DrawStretched(matrix, *graphic, Box<b0, b1, b2>(size, properties), kWhite);
    }

    Properties properties;
    const System::Graphic* graphic;
};

template <bool b0, bool b1, bool b2, bool b3> struct GradientBinder
{
    static Layer& Call(const GradientLayer::Properties& p)
    {
        auto* layer = new (*Strova::Detail::kStandardAllocator) GradientImplementation<b0, b1, b2, b3>(p);
        layer->stateful = b3;
        return *layer;
    }
};

// ---- Border
template <bool b0, bool b1, bool b2, bool b3> class BorderImplementation final : public BorderLayer
{
public:
    explicit BorderImplementation(const Properties& p) : properties(p) {}

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override { return NewState(properties); }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        State& s = StateOf(*state.GetObject());
        Points& points = TakePointWorkspace();
        if constexpr (b3) s.GetValue().colour = ObjectColour(object, s.GetValue().colourKey, false);
        const Rect box = Box<b0, b1, b2>(object.size, properties);
        const Size normal(kNormal.x, kNormal.y);
        const bool rounded = (properties.flags & kHasCorner) != 0;
        if (rounded)
            AddRoundedOutline(points, box, properties.width, properties.corner, normal);
        else
            AddRectOutline(points, box, properties.width, normal);
        Keep(s, Triangles(points, rounded));
    }

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        const State& s = StateOf(state);
        s.graphic->Render(matrix.GetTransform(), ToSystem(s.GetValue().colour));
    }

    Properties properties;
};

template <bool b0, bool b1, bool b2, bool b3> struct BorderBinder
{
    static Layer& Call(const BorderLayer::Properties& p)
    {
        auto* layer = new (*Strova::Detail::kStandardAllocator) BorderImplementation<b0, b1, b2, b3>(p);
        layer->stateful = true;
        return *layer;
    }
};

template <template <bool...> class Binder, std::size_t... I>
constexpr auto Table5(std::index_sequence<I...>)
{
    return std::array<FillLayer::CreateFunction, sizeof...(I)>{
        &Binder<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0, (I & 16) != 0>::Call...};
}
template <class F, template <bool...> class Binder, std::size_t... I> constexpr auto Table4(std::index_sequence<I...>)
{
    return std::array<F, sizeof...(I)>{&Binder<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0>::Call...};
}

const Layer::Class kFillClass(ArrayViewOfType<const char>("Fill"), &FillLayer::Create);
const Layer::Class kGradientClass(ArrayViewOfType<const char>("Gradient"), &GradientLayer::Create);
const Layer::Class kBorderClass(ArrayViewOfType<const char>("Border"), &BorderLayer::Create);

struct Installer
{
    Installer() { InstallFillLayers(); }
} g_installer;
} // namespace

void ApplyGradient(ColourPoints& output, const Colour& from, const Colour& to, bool vertical, const Points& points,
                   const Rect& box)
{
    if (points.GetSize() == 0) return;
    const float start = vertical ? box.origin.y : box.origin.x;
    const float extent = std::max(1.0f, vertical ? box.size.height : box.size.width);
    const float scale = 1.0f / extent;
    for (const Point& p : points)
    {
        const float t = ((vertical ? p.y : p.x) - start) * scale;
        const Colour c{from.r * (1 - t) + to.r * t, from.g * (1 - t) + to.g * t, from.b * (1 - t) + to.b * t,
                       from.a * (1 - t) + to.a * t};
        output.Push(Tuple<Point, Colour>(p, c));
    }
}

void InstallFillLayers()
{
    FillLayer::st_variants = Table5<FillBinder>(std::make_index_sequence<32>());
    GradientLayer::st_variants = Table4<GradientLayer::CreateFunction, GradientBinder>(std::make_index_sequence<16>());
    BorderLayer::st_variants = Table4<BorderLayer::CreateFunction, BorderBinder>(std::make_index_sequence<16>());
}
} // namespace Strova::RAZ::Detail
