// "Graphic": draws a graphic that code keeps on the object, or that a registered function
// makes, in a colour, shifted, or as a gradient inside the graphic's shape.
#include "strova/glx/graphic_layer.h"

#include "strova/glx/viewport.h"

#include "strova/core/object_of.h"
#include "strova/glx/constants.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/style.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/renderer.h"

namespace Strova::RAZ
{
namespace
{
// The address pairs the wrapper type of the function with the key, so an init and a redraw
// function registered under the same key do not replace each other.
template <class Fn> Address FunctionAddress(Key key) { return Address(ObjectOf<Fn>::GetTypeIndex(), key); }

// Both setters end here. A wrapper already stored gets the new function moved into it; otherwise a
// new wrapper is stored at the address.
template <class Fn> void StoreFunction(RAZ::Object& object, Fn&& fn, Key key)
{
    const Address at = FunctionAddress<Fn>(key);
    // An empty function would be called as if it were one; without it the layer falls back.
    if (fn.IsEmpty())
    {
        object.OnRemoveObject(at);
        return;
    }
    Strova::Object* found = nullptr;
    object.OnQueryObject(at, found);
    if (found && found->Is<ObjectOf<Fn>>())
        static_cast<ObjectOf<Fn>*>(found)->GetValue() = std::move(fn);
    else
        object.OnStoreObject(at, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Fn>(std::move(fn))));
}

// The pointer leads into the stored wrapper, so it is good only until that registration changes.
// CreateState calls or copies the function at once and keeps no pointer.
template <class Fn> const Fn* FindFunction(RAZ::Object& object, Key key)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(FunctionAddress<Fn>(key), found);
    return found && found->Is<ObjectOf<Fn>>() ? &static_cast<ObjectOf<Fn>*>(found)->GetValue() : nullptr;
}
} // namespace

void SetGraphicLayerInitFn(RAZ::Object& object, GraphicLayerInitFn&& init, Key key) { StoreFunction(object, std::move(init), key); }

void SetGraphicLayerRedrawFn(RAZ::Object& object, GraphicLayerRedrawFn&& redraw, Key key)
{
    StoreFunction(object, std::move(redraw), key);
}
} // namespace Strova::RAZ

namespace Strova::RAZ::Detail
{

namespace
{
// Stands in wherever no graphic was found, so the drawing code can render without a null check.
System::Graphic& NullGraphic() { return System::NullGraphic::null.Get(); }
} // namespace

class GraphicLayer : public Layer
{
public:
    // Each bit belongs to the Implementation parameter of the same rank: kDynamic to b0, kShifted
    // to b1, kGradient to b2, kBoundColour to b3. Changing a value here would make Create pick
    // another class than it means to.
    enum : u8
    {
        kDynamic = 0x01,
        kShifted = 0x02,
        kGradient = 0x04,
        kBoundColour = 0x08,
    };
    struct Properties
    {
        // A plain pointer that CreateState reads when it runs the init function, so the style
        // sheet has to outlive a layer made with "oninit".
        const StyleSheet* styleSheet = nullptr;
        Arguments arguments;
        Key initKey;
        Key redrawKey;
        Point offset;
        Key graphicKey;
        Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
        Key colourKey;
        Reference<System::Graphic> gradient{&NullGraphic()};
    };
    // What differs between objects or changes between draws lives here, because the layer's own
    // hooks are const and its properties stay as Create set them.
    class State : public Strova::Object
    {
    public:
        State() { m_class = &kObjectType; }
        static const ObjectClass kObjectType;
        RAZ::Object* object = nullptr;
        Size pixelSize{1.0f, 1.0f};
        Reference<System::Graphic> graphic{&NullGraphic()};
        Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
        GraphicLayerRedrawFn redraw;
        bool dirty = false;
    };
    template <bool b0, bool b1, bool b2, bool b3> class Implementation;
    template <bool b0, bool b1, bool b2, bool b3> struct CreateImplementationBinder
    {
        static Layer& Call(const Properties& p);
    };

    explicit GraphicLayer(const Properties& p) : properties(p) { stateful = true; }
    static Layer& Create(const Style& style, const Arguments& arguments);
    static const Layer::Class kClass;

    Properties properties;
};

const ObjectClass GraphicLayer::State::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<State>::value,
                                                  "RAZ::Detail::GraphicLayer::State",
                                                  Key("RAZ::Detail::GraphicLayer::State"));

template <bool b0, bool b1, bool b2, bool b3> class GraphicLayer::Implementation final : public GraphicLayer
{
public:
    explicit Implementation(const Properties& p) : GraphicLayer(p)
    {
        // The gradient branch of OnDraw does not read the offset, so with both arguments the
        // gradient is drawn unshifted.
        if constexpr (b1 && b2) Log(Debug::LogType(1), "GraphicLayer: offset + gradient not supported");
    }

    Reference<Strova::Object, false> CreateState(RAZ::Object& object) const override
    {
        State* state = new (*Strova::Detail::kStandardAllocator) State();
        Reference<Strova::Object, false> held(state);
        if constexpr (b0)
        {
            // OnDraw is not given the object, so the redraw call needs this pointer. It holds no
            // reference: the object must outlive its state.
            state->object = &object;
            // Init runs before the redraw function is looked up, so it may itself register the
            // function that this state then picks up.
            if (const GraphicLayerInitFn* init = FindFunction<GraphicLayerInitFn>(object, properties.initKey))
                (*init)(object, *properties.styleSheet, properties.arguments);
            // The state takes a copy, so a later registration leaves it alone. The fallback
            // captures a plain pointer to the state that owns it; a counted reference there would
            // form a cycle and keep the state alive forever.
            if (const GraphicLayerRedrawFn* redraw = FindFunction<GraphicLayerRedrawFn>(object, properties.redrawKey))
                state->redraw = *redraw;
            else
                // No function: the state's own graphic, the null one.
                state->redraw = [state](RAZ::Object&) -> System::Graphic& { return *state->graphic; };
        }
        return held;
    }

    // Looks up what OnDraw needs, so that drawing does no queries. A graphic or bound colour
    // exchanged on the object therefore shows after the next alignment.
    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& slot, float&) const override
    {
        if (!slot->Is<State>()) return;
        State& state = static_cast<State&>(*slot);
        // Content units per screen point of the view that holds the object; (1, 1) outside any.
        state.pixelSize = GetContainingView(object).GetPixelSize();
        // Only marks the graphic as due. Several alignments before one draw then cost a single
        // call of the redraw function.
        if constexpr (b0)
            state.dirty = true;
        else
        {
            Strova::Object* found = nullptr;
            // A missing entry or one of another type gives the null graphic, so a graphic taken
            // off the object is no longer drawn after the next alignment.
            object.OnQueryObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), properties.graphicKey), found);
            state.graphic = Reference<System::Graphic>(found && found->Is<System::Graphic>()
                                                           ? static_cast<System::Graphic*>(found)
                                                           : &NullGraphic());
        }
        if constexpr (b3) state.colour = ObjectColour(object, properties.colourKey, false);
    }

    void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& slot, bool refreshed) const override
    {
        if (!slot.Is<State>()) return;
        State& state = static_cast<State&>(slot);
        if constexpr (b0)
            if (refreshed || state.dirty)
            {
                // The state holds a reference to the returned graphic, because later draws reuse
                // it without calling the function again.
                state.graphic = Reference<System::Graphic>(&state.redraw(*state.object));
                state.dirty = false;
            }
        if constexpr (b2)
        {
            System::Renderer& renderer = *library->renderer;
            // The mask must take the transform before the scale changes below: the graphic keeps
            // its own size and only the gradient is stretched.
            renderer.SetMask(*state.graphic, matrix.GetTransform(), false);
            // Puts the scale back and clears the mask on leaving the block; otherwise both would
            // carry over to whatever is drawn next.
            struct Restore
            {
                Core::Matrix& m;
                Scale scale;
                System::Renderer& r;
                ~Restore()
                {
                    m.scale = scale;
                    r.ClearMask();
                }
            } restore{matrix, matrix.scale, renderer};
            // Create builds the gradient over the square from 0 to 1, so scaling by the size makes
            // it cover the object: 200 by 50 at scale 1 becomes scale (200, 50).
            matrix.scale = Scale(matrix.scale.x * size.width, matrix.scale.y * size.height);
            properties.gradient->Render(matrix.GetTransform(), ToSystem(kWhite));
        }
        else
        {
            const Colour& colour = b3 ? state.colour : properties.colour;
            if constexpr (b1)
            {
                struct Restore
                {
                    Core::Matrix& m;
                    Point offset;
                    ~Restore() { m.offset = offset; }
                } restore{matrix, matrix.offset};
                // The offset counts in screen points, and the pixel size cancels the view's zoom:
                // an offset of 4 at matrix scale 2 and pixel size 0.5 shifts by 4 * 2 * 0.5 = 4.
                matrix.offset = Point(matrix.offset.x + properties.offset.x * matrix.scale.x * state.pixelSize.width,
                                      matrix.offset.y + properties.offset.y * matrix.scale.y * state.pixelSize.height);
                state.graphic->Render(matrix.GetTransform(), ToSystem(colour));
            }
            else
                state.graphic->Render(matrix.GetTransform(), ToSystem(colour));
        }
    }
};

template <bool b0, bool b1, bool b2, bool b3>
Layer& GraphicLayer::CreateImplementationBinder<b0, b1, b2, b3>::Call(const Properties& p)
{
    return *new (*Strova::Detail::kStandardAllocator) Implementation<b0, b1, b2, b3>(p);
}

Layer& GraphicLayer::Create(const Style& style, const Arguments& arguments)
{
    Properties p;
    const Style& root = style.GetRoot();
    // A root that is not a style sheet is replaced by the library's null sheet, so the init
    // function can be handed a reference in either case.
    p.styleSheet = root.Is<StyleSheet>() ? static_cast<const StyleSheet*>(&root) : &library->nullStyleSheet;
    u8 flags = 0;
    // The arguments are kept only in this case, since the init call is their one reader after
    // Create.
    if (const ByteView* a = FindArgument(arguments, Key("oninit")))
    {
        p.arguments = arguments;
        ParseBoundName(*a, p.initKey);
        flags |= kDynamic;
    }
    // Either function alone makes the layer dynamic. The graphic then comes from the redraw
    // function, and the key parsed from "id" is not looked up.
    if (const ByteView* a = FindArgument(arguments, Key("onredraw")))
    {
        ParseBoundName(*a, p.redrawKey);
        flags |= kDynamic;
    }
    if (const ByteView* a = FindArgument(arguments, Key("id"))) ParseBoundName(*a, p.graphicKey);
    if (const ByteView* a = FindArgument(arguments, Key("offset")))
    {
        p.offset = ParsePoint(*a, Point(0, 0));
        flags |= kShifted;
    }
    // "from" decides the colouring: "to" and "axis" are read only with it, and "colour" only
    // without it.
    if (const ByteView* from = FindArgument(arguments, Key("from")))
    {
        Colour first(0, 0, 0, 1), second(0, 0, 0, 1);
        ParseColour(*from, first);
        const ByteView* to = FindArgument(arguments, Key("to"));
        ParseColour(to ? *to : ByteView("", 0), second);
        const ByteView* axis = FindArgument(arguments, Key("axis"));
        ColourPoints& points = TakeColourPointWorkspace();
        AddGradient(points, first, second, 0, 0, 1, 1, axis && ParseAxis(*axis));
        p.gradient = Reference<System::Graphic>(&ColouredTriangles(points, false));
        flags |= kGradient;
    }
    else if (const ByteView* a = FindArgument(arguments, Key("colour")))
    {
        // A bound name is resolved for each object when it is aligned; a literal colour is parsed
        // once, here, and kept in the layer's properties.
        if (ParseBoundName(*a, p.colourKey))
            flags |= kBoundColour;
        else
            ParseColour(*a, p.colour);
    }
    // The flags are the table index: an offset with a bound colour gives 2 + 8 = 10, the class
    // with b1 and b3 set. Indexes 12 to 15 are not reached, as a gradient excludes a bound colour.
    return Strova::Detail::TBinder<CreateImplementationBinder, 4>::kFunctions[flags](p);
}

const Layer::Class GraphicLayer::kClass(ArrayViewOfType<const char>("Graphic"), &GraphicLayer::Create);
} // namespace Strova::RAZ::Detail
