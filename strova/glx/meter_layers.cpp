// "BarGraph" (one bar per value of a list the object holds, optionally over tracks) and
// "BoxGrid" (a lattice of lines one unit apart, built once per object size).
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/data/dynamic.h"
#include "strova/glx/constants.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/renderer.h"

#include <cmath>

namespace Strova::RAZ::Detail
{
namespace
{

template <class T> T* FindOn(RAZ::Object& object, Address at)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(at, found);
    return found && found->Is<T>() ? static_cast<T*>(found) : nullptr;
}


using Values = ObjectOf<Array<float>>;
} // namespace

class BarGraph : public Layer
{
public:
    enum : u8
    {
        kVertical = 0x10,
        kBackground = 0x20,
    };
    struct Properties : LayerProperties
    {
        Key valueKey;
        bool autofit = false;
        float barWidth = 1.0f;
        float gap = 1.0f;
        Colour background{0.0f, 0.0f, 0.0f, 0.0f};
    };
    class ObjectData : public ObjectOf<LayerProperties>
    {
    public:
        explicit ObjectData(const LayerProperties& p) : ObjectOf<LayerProperties>(p) { m_class = &kObjectType; }
        static const ObjectClass kObjectType;
        float pitch = 0.0f;
        Reference<System::Graphic> background;
        Reference<Values> values;
        float reciprocal = 1.0f;
    };
    template <bool f0, bool f1, bool f2, bool f3, bool f4> class Implementation;
    template <bool f0, bool f1, bool f2, bool f3, bool f4> class ColourImplementation;
    template <bool f0, bool f1, bool f2, bool f3, bool f4, bool f5> struct CreateImplementationBinder
    {
        static Layer& Call(const Properties& p);
    };

    explicit BarGraph(const Properties& p) : properties(p) { stateful = true; }
    template <bool kUnused> static Layer& Create(const Style& style, const Layer::Arguments& arguments);
    static const Layer::Class kClass;

    Properties properties;
};

template <bool f0, bool f1, bool f2, bool f3, bool f4> class BarGraph::Implementation : public BarGraph
{
public:
    using BarGraph::BarGraph;

    void OnAccommodate(RAZ::Object& object, Reference<Strova::Object, false>& state, Size& measured, bool&) const override
    {
        Reference<ObjectData> data(new (*Strova::Detail::kStandardAllocator) ObjectData(properties));
        object.OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectData>(), Key()), Reference<Strova::Object>(data.Get()));
        state = Reference<Strova::Object, false>(data.Get());
        const Address at(Values::GetTypeIndex(), properties.valueKey);
        Values* values = FindOn<Values>(object, at);
        if (!values)
        {
            values = new (*Strova::Detail::kStandardAllocator) Values();
            object.OnStoreObject(at, Reference<Strova::Object>(values));
        }
        data->values = Reference<Values>(values);
        const float n = float(values->GetValue().GetSize());
        data->reciprocal = 1.0f / std::max(n, 1.0f);
        if (!properties.autofit) return;
        const float run = (properties.gap + properties.barWidth) * n;
        if constexpr (f4)
            measured = Size(properties.size.width, std::max(run, properties.size.height));
        else
            measured = Size(std::max(run, properties.size.width), properties.size.height);
        if constexpr (f0)
            measured = Size(measured.width + properties.indent.left + properties.indent.right,
                            measured.height + properties.indent.top + properties.indent.bottom);
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        if (ObjectData* data = DataOf(*state)) Align(object, *data, true);
    }

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const override
    {
        if (const ObjectData* data = DataOf(state)) DrawBars(matrix, size, *data);
    }

protected:
    static ObjectData* DataOf(Strova::Object& state)
    {
        return state.Is<ObjectData>() ? static_cast<ObjectData*>(&state) : nullptr;
    }
    Rect BoxOf(const Size& area) const { return MakeRect(area, properties); }
    static float Extent(const Rect& box) { return f4 ? box.size.height : box.size.width; }

    void Align(RAZ::Object& object, ObjectData& data, bool storeBlack) const
    {
        data.pitch = std::floor(Extent(BoxOf(object.size)) * data.reciprocal);
        if constexpr (f3) data.GetValue().colour = ObjectColour(object, properties.colourKey, storeBlack);
    }

    // Slot i's rectangle of the given length along the axis.
    Rect Slot(const Rect& box, float start, float pitch, float length) const
    {
        if constexpr (f4)
            return Rect(box.origin.x, box.origin.y + start, length, pitch - properties.gap);
        else
            return Rect(box.origin.x + start, box.origin.y + box.size.height - length, pitch - properties.gap, length);
    }

    void DrawBars(Core::Matrix& matrix, const Size& size, const ObjectData& data) const
    {
        const Rect box = BoxOf(size);
        const Colour& colour = f3 ? data.GetValue().colour : properties.colour;
        const float across = f4 ? box.size.width : box.size.height;
        const Array<float>& values = data.values->GetValue();
        float start = 0.0f;
        for (u32 i = 0; i < values.GetSize(); ++i, start += data.pitch)
            DrawStretched(matrix, *kSolidRectangle, Slot(box, start, data.pitch, std::nearbyint(values[i] * across)),
                          colour);
    }
};

template <bool f0, bool f1, bool f2, bool f3, bool f4>
class BarGraph::ColourImplementation final : public BarGraph::Implementation<f0, f1, f2, f3, f4>
{
    using Base = BarGraph::Implementation<f0, f1, f2, f3, f4>;

public:
    using Base::Base;

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        ObjectData* data = Base::DataOf(*state);
        if (!data) return;
        Base::Align(object, *data, false);
        const Rect box = Base::BoxOf(object.size);
        Points& points = TakePointWorkspace();
        const u32 n = data->values->GetValue().GetSize();
        float start = 0.0f;
        for (u32 i = 0; i < n; ++i, start += data->pitch)
        {
            const Rect slot = Base::Slot(box, start, data->pitch, f4 ? box.size.width : box.size.height);
            AddRectFill(points, slot);
        }
        KeepGraphic(data->background, Triangles(points, false));
    }

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const override
    {
        const ObjectData* data = Base::DataOf(state);
        if (!data) return;
        data->background->Render(matrix.GetTransform(), ToSystem(this->properties.background));
        Base::DrawBars(matrix, size, *data);
    }
};

const ObjectClass BarGraph::ObjectData::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<ObjectData>::value,
                                                    "RAZ::Detail::BarGraph::ObjectData",
                                                    Key("RAZ::Detail::BarGraph::ObjectData"));

template <bool f0, bool f1, bool f2, bool f3, bool f4, bool f5>
Layer& BarGraph::CreateImplementationBinder<f0, f1, f2, f3, f4, f5>::Call(const Properties& p)
{
    BarGraph* made;
    if constexpr (f5)
        made = new (*Strova::Detail::kStandardAllocator) ColourImplementation<f0, f1, f2, f3, f4>(p);
    else
        made = new (*Strova::Detail::kStandardAllocator) Implementation<f0, f1, f2, f3, f4>(p);
    return *made;
}

template <bool kUnused> Layer& BarGraph::Create(const Style&, const Layer::Arguments& arguments)
{
    Properties p;
    if (const ByteView* a = FindArgument(arguments, Key("autofit"))) p.autofit = ParseBool(*a);
    if (const ByteView* a = FindArgument(arguments, Key("axis"))) p.flags = ParseAxis(*a) ? kVertical : 0;
    if (const ByteView* a = FindArgument(arguments, Key("width"))) p.barWidth = ToFloat(*a);
    if (const ByteView* a = FindArgument(arguments, Key("gap"))) p.gap = ToFloat(*a);
    if (const ByteView* a = FindArgument(arguments, Key("bg-colour")))
    {
        ParseColour(*a, p.background);
        p.flags |= kBackground;
    }
    if (const ByteView* a = FindArgument(arguments, Key("value"))) ParseBoundName(*a, p.valueKey);
    ParseIndent(arguments, p);
    ParseSize(arguments, p, KeyTable(kAlignmentKeys, 9));
    ParseColour(arguments, p);
    return Strova::Detail::TBinder<CreateImplementationBinder, 6>::kFunctions[p.flags & 0x3F](p);
}

const Layer::Class BarGraph::kClass(ArrayViewOfType<const char>("BarGraph"), &BarGraph::Create<true>);

class BoxGridLayer : public Layer
{
public:
    enum : u8
    {
        kBoundUnit = 0x02,
    };
    struct Properties : LayerProperties
    {
        Key unitKey;
        Size unit;
        bool dotted = false;
    };
    // Kept on the object under the unit key; layers with one key share it.
    class DynamicData : public Strova::Object
    {
    public:
        DynamicData() { m_class = &kObjectType; }
        static const ObjectClass kObjectType;
        Size unit;
        Size cached;
        Reference<System::Graphic> graphic;
    };
    template <bool b0, bool b1> class Implementation;
    template <bool b0, bool b1> struct CreateImplementationBinder
    {
        static Layer& Call(const Properties& p);
    };

    explicit BoxGridLayer(const Properties& p) : properties(p) { stateful = true; }
    static Layer& Create(const Style& style, const Layer::Arguments& arguments);
    static const Layer::Class kClass;

    // The object's grid data, made when it has none.
    DynamicData& DataOn(RAZ::Object& object) const
    {
        const Address at(Data::Detail::TypeIndexOf<DynamicData>(), properties.unitKey);
        if (DynamicData* found = FindOn<DynamicData>(object, at)) return *found;
        DynamicData* made = new (*Strova::Detail::kStandardAllocator) DynamicData();
        object.OnStoreObject(at, Reference<Strova::Object>(made));
        return *made;
    }

    Properties properties;
};

const ObjectClass BoxGridLayer::DynamicData::kObjectType(&Strova::Object::kObjectType,
                                                         &RunTimeTypeIndex<DynamicData>::value,
                                                         "RAZ::Detail::BoxGridLayer::DynamicData",
                                                         Key("RAZ::Detail::BoxGridLayer::DynamicData"));

template <bool b0, bool b1> class BoxGridLayer::Implementation final : public BoxGridLayer
{
public:
    using BoxGridLayer::BoxGridLayer;

    void OnAccommodate(RAZ::Object& object, Reference<Strova::Object, false>& state, Size&, bool&) const override
    {
        DynamicData& data = DataOn(object);
        state = Reference<Strova::Object, false>(&data);
        data.cached = Size(0, 0);
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        if (!state->Is<DynamicData>()) state = Reference<Strova::Object, false>(&DataOn(object));
        DynamicData& data = static_cast<DynamicData&>(*state);
        const Size size = object.size;
        if (size.width == data.cached.width && size.height == data.cached.height) return;
        data.cached = size;
        const Size unit = b1 ? data.unit : properties.unit;
        const Margin m = b0 ? properties.indent : Margin();
        // Without an indent the lines run to the far edge plus half a pixel; with one they
        // stop half a pixel inside it.
        const float inset = b0 ? -0.5f : 0.5f;
        const float left = m.left + 0.5f, top = m.top + 0.5f;
        const float right = size.width - m.right + 0.5f, bottom = size.height - m.bottom + 0.5f;
        Points& points = TakePointWorkspace();
        auto line = [&](const Point& a, const Point& b) {
            if (properties.dotted)
                AddDottedLine(points, a, b, Size(1, 1));
            else
                AddLine(points, a, b, Size(1, 1));
        };
        // A step that is not a positive number would never end: no lines along that axis.
        if (unit.width > 0 && std::isfinite(unit.width))
            for (float x = left + unit.width; x < right; x += unit.width)
                line(Point(x, top), Point(x, size.height - m.bottom + inset));
        if (unit.height > 0 && std::isfinite(unit.height))
            for (float y = top + unit.height; y < bottom; y += unit.height)
                line(Point(left, y), Point(size.width - m.right + inset, y));
        KeepGraphic(data.graphic, MakeGraphic(properties.dotted ? System::kPrimitivePoints : System::kPrimitiveLines, points));
    }

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        if (!state.Is<DynamicData>()) return;
        static_cast<DynamicData&>(state).graphic->Render(matrix.GetTransform(), ToSystem(properties.colour));
    }
};

template <bool b0, bool b1> Layer& BoxGridLayer::CreateImplementationBinder<b0, b1>::Call(const Properties& p)
{
    return *new (*Strova::Detail::kStandardAllocator) Implementation<b0, b1>(p);
}

Layer& BoxGridLayer::Create(const Style&, const Layer::Arguments& arguments)
{
    Properties p;
    if (const ByteView* a = FindArgument(arguments, Key("indent")))
    {
        p.flags = 1;
        ParseMargin(*a, p.indent);
    }
    if (const ByteView* a = FindArgument(arguments, Key("unit")))
    {
        if (ParseBoundName(*a, p.unitKey))
            p.flags |= kBoundUnit;
        else
            p.unit = ParseSize(*a, Size(0, 0));
    }
    else
        p.unit = Size(32, 32);
    if (const ByteView* a = FindArgument(arguments, Key("colour"))) ParseColour(*a, p.colour);
    if (const ByteView* a = FindArgument(arguments, Key("dotted"))) p.dotted = ParseBool(*a);
    return Strova::Detail::TBinder<CreateImplementationBinder, 2>::kFunctions[p.flags & 0x03](p);
}

const Layer::Class BoxGridLayer::kClass(ArrayViewOfType<const char>("BoxGrid"), &BoxGridLayer::Create);
} // namespace Strova::RAZ::Detail
