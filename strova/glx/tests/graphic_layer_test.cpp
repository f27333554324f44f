// The Graphic layer: stored graphics, bound colours, shifts, gradients inside the graphic's
// shape and the registered init and redraw functions, through the recording renderer.
#include "strova/glx/graphic_layer.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/tests/raz_fixture.h"
#include "testing/captured_channel.h"

#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;
using Testing::RenderCall;

// Fixture that puts triangles into objects and reads back what a layer draws. A graphic is
// recognised by its renderer id, so a test compares the id it stored with the target of the Render
// call.
struct GraphicLayers : RazFixture
{
    static System::Graphic& NewGraphic()
    {
        const System::Point<float> p[3] = {{0, 0}, {4, 0}, {0, 4}};
        return Core::desktop->renderer->CreatePrimitives(System::kPrimitiveTriangles,
                                                         ArrayViewOfType<const System::Point<float>>(p, 3), 0, 1.0f);
    }
    static int IdOf(const System::Graphic& g) { return static_cast<const RecordingRenderer::Graphic&>(g).id; }
    // Puts a new triangle on the object under the key and returns its id. The default is the empty
    // key, the one a Graphic layer looks under when no id is bound. Storing again under the same
    // key replaces what the layer finds there.
    static int Store(RAZ::Object& object, Key key = Key())
    {
        System::Graphic& g = NewGraphic();
        object.OnStoreObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), key), Reference<Strova::Object>(&g));
        return IdOf(g);
    }
    static std::vector<RenderCall> Renders(const std::vector<RenderCall>& calls)
    {
        std::vector<RenderCall> r;
        for (const RenderCall& c : calls)
            if (c.what == "Render") r.push_back(c);
        return r;
    }
    // A layer with its state on one object: align, then draw as often as asked.
    struct Drawn
    {
        // Keeps the layer and state alive, but the object only as a raw pointer, so the object
        // must outlive the Drawn.
        Reference<Layer, false> layer;
        Reference<Strova::Object, false> state;
        RAZ::Object* object;
        void Align()
        {
            float unused = 0;
            layer->OnAlign(*object, state, unused);
        }
        // Clears the shared call list first, so the result holds this draw's Render calls only.
        // The calls are copied out and stay valid after the next clear. The layer must hand the
        // matrix back as it got it: a shift or scale it leaves behind would move whatever is drawn
        // next.
        std::vector<RenderCall> Draw(bool refreshed = false)
        {
            RecordingRenderer::Calls().clear();
            Core::Matrix matrix;
            layer->OnDraw(matrix, object->size, *state, refreshed);
            EXPECT_EQ(matrix.offset, Point(0, 0));
            EXPECT_EQ(matrix.scale, Scale(1, 1));
            return Renders(RecordingRenderer::Calls());
        }
    };
    // The state is created here, so functions the layer binds by key have to be on the object
    // before this call.
    Drawn Make(const std::string& text, RAZ::Object& object)
    {
        Drawn d{MakeLayer(text), {}, &object};
        d.state = d.layer->CreateState(object);
        return d;
    }
};

TEST_F(GraphicLayers, StoredGraphicsColoursAndShifts)
{
    Testing::CapturedChannel captured(RAZ::log);
    Reference<RAZ::Object> object = SizedObject(20, 20);
    const int plain = Store(*object), named = Store(*object, Key("sel"));
    // Only "&sel" and the older "{sel}" name a key; a bare "sel" is not a binding and falls back
    // to the empty key. "0,40" reads as grey 0 with alpha 40/255. Nothing is stored under "c", so
    // that layer keeps white.
    struct Case
    {
        const char* layer;
        int graphic;
        System::Colour colour;
        float dx, dy;
    } cases[] = {
        {"Graphic()", plain, {1, 1, 1, 1}, 0, 0},
        {"Graphic(id: sel)", plain, {1, 1, 1, 1}, 0, 0},
        {"Graphic(id: &sel)", named, {1, 1, 1, 1}, 0, 0},
        {"Graphic(id: {sel})", named, {1, 1, 1, 1}, 0, 0},
        {"Graphic(colour: 0,40; offset: 1.5,-1.5)", plain, {0, 0, 0, 40.0f / 255.0f}, 1.5f, -1.5f},
        {"Graphic(colour: &c)", plain, {1, 1, 1, 1}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        Drawn d = Make(c.layer, *object);
        d.Align();
        const std::vector<RenderCall> r = d.Draw();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].target, c.graphic);
        EXPECT_EQ(r[0].colour, c.colour);
        EXPECT_FLOAT_EQ(r[0].transform.offset.x, c.dx);
        EXPECT_FLOAT_EQ(r[0].transform.offset.y, c.dy);
    }
    // Just the braces case logs, so six layers give one message.
    EXPECT_EQ(captured.Count("{id} is deprecated"), 1);
    // The bound colour from the object, "&" alone the empty key.
    object->OnStoreObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key()),
                          Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(Colour(0, 1, 0, 1))));
    Drawn bound = Make("Graphic(colour: &)", *object);
    bound.Align();
    EXPECT_EQ(bound.Draw()[0].colour, (System::Colour{0, 1, 0, 1}));
    // Nothing stored: the null graphic, which draws nothing.
    Reference<RAZ::Object> bare = SizedObject(20, 20);
    Drawn none = Make("Graphic()", *bare);
    none.Align();
    EXPECT_TRUE(none.Draw().empty());
    // The stored graphic is taken at alignment, not at draw.
    const int replaced = Store(*object);
    Drawn later = Make("Graphic()", *object);
    // A graphic is already stored here, yet the draw before the first alignment stays empty.
    EXPECT_TRUE(later.Draw().empty());
    later.Align();
    EXPECT_EQ(later.Draw()[0].target, replaced);
}

TEST_F(GraphicLayers, GradientsFillTheObject)
{
    Testing::CapturedChannel captured(RAZ::log);
    RecordingRenderer::Calls().clear();
    Reference<Layer, false> layer = MakeLayer("Graphic(from: 96; colour: 255,0,0)");
    // Points into the renderer's call list, so it holds only until that list grows or is cleared.
    const RenderCall* quad = nullptr;
    for (const RenderCall& c : RecordingRenderer::Calls())
        if (c.what == "CreatePrimitives") quad = &c;
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->colours.size(), 6u);
    // Grey 96 on the left edge, white on the right, over the unit square.
    for (std::size_t i = 0; i < 6; ++i)
    {
        const float g = quad->points[i].x == 0 ? 96.0f / 255.0f : 1.0f;
        EXPECT_FLOAT_EQ(quad->colours[i].red, g) << i;
        EXPECT_EQ(quad->colours[i].red, quad->colours[i].blue) << i;
        EXPECT_EQ(quad->colours[i].alpha, 1.0f) << i;
    }
    // Copied now because Store below records another call and Draw clears the list, either of
    // which can leave quad dangling.
    const int gradient = quad->target;
    Reference<RAZ::Object> object = SizedObject(30, 20);
    // The object also has a stored graphic, to show that the gradient is drawn instead of it.
    Store(*object);
    Drawn d{layer, layer->CreateState(*object), object.Get()};
    d.Align();
    const std::vector<RenderCall> r = d.Draw();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].target, gradient);
    // The gradient is built once over the unit square and stretched through the matrix, here to 30
    // x 20, so objects of other sizes need no new graphic.
    EXPECT_EQ(r[0].transform.scale.x, 30.0f);
    EXPECT_EQ(r[0].transform.scale.y, 20.0f);
    // The red colour argument does not tint a gradient: it is drawn with plain white.
    EXPECT_EQ(r[0].colour, (System::Colour{1, 1, 1, 1}));
    EXPECT_EQ(captured.Count("GraphicLayer: offset + gradient not supported"), 0);

    RecordingRenderer::Calls().clear();
    MakeLayer("Graphic(from: 96; to: 96,200; axis: y)");
    // The newest call is the gradient just built. The reference must not be used after the next
    // MakeLayer, which may grow the list.
    const RenderCall& vertical = RecordingRenderer::Calls().back();
    // "96,200" is grey 96 with alpha 200, so along y the alpha runs from 1 at the start edge to
    // 200/255 at the far one.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(vertical.colours[i].alpha, vertical.points[i].y == 0 ? 1.0f : 200.0f / 255.0f);
    // The count was 0 after the first gradient, so the one message comes from this combination.
    MakeLayer("Graphic(from: 96; offset: 2)");
    EXPECT_EQ(captured.Count("GraphicLayer: offset + gradient not supported"), 1);
}

TEST_F(GraphicLayers, RedrawAndInitFunctions)
{
    Reference<RAZ::Object> object = SizedObject(20, 20);
    int calls = 0, made = 0;
    SetGraphicLayerRedrawFn(
        *object,
        [&](RAZ::Object&) -> System::Graphic& {
            ++calls;
            System::Graphic& g = NewGraphic();
            made = IdOf(g);
            return g;
        },
        Key());
    // Made after the registration, as the state picks the function up when it is created.
    Drawn d = Make("Graphic(onredraw: &)", *object);
    d.Align();
    std::vector<RenderCall> r = d.Draw();
    // The function runs at the first draw after an alignment and its graphic is kept. A plain
    // second draw reuses it, a refreshed draw asks again (2), and a new alignment followed by two
    // draws adds just one more call (3).
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].target, made);
    d.Draw();
    EXPECT_EQ(calls, 1);
    d.Draw(true);
    EXPECT_EQ(calls, 2);
    d.Align();
    d.Draw();
    d.Draw();
    EXPECT_EQ(calls, 3);

    // Registered after the state was made: unused by it.
    Reference<RAZ::Object> late = SizedObject(20, 20);
    Drawn early = Make("Graphic(onredraw: &)", *late);
    SetGraphicLayerRedrawFn(*late, [&](RAZ::Object&) -> System::Graphic& { return NewGraphic(); }, Key());
    early.Align();
    EXPECT_TRUE(early.Draw().empty());

    // The init function runs once per object with the whole argument list and may register
    // the redraw function the same state uses.
    Reference<RAZ::Object> a = SizedObject(20, 20), b = SizedObject(20, 20);
    int inits = 0;
    std::size_t argumentCount = 0;
    // Registers under "r" from inside the init function, so creating the state has to run init
    // before it looks up the redraw function; in the other order both objects would draw nothing.
    auto init = [&](RAZ::Object& o, const StyleSheet&, const Layer::Arguments& args) {
        ++inits;
        argumentCount = args.GetSize();
        SetGraphicLayerRedrawFn(o, [](RAZ::Object&) -> System::Graphic& { return NewGraphic(); }, Key("r"));
    };
    SetGraphicLayerInitFn(*a, init, Key("i"));
    SetGraphicLayerInitFn(*b, init, Key("i"));
    // One layer serves both objects; what differs per object lives in the two states.
    Reference<Layer, false> layer = MakeLayer("Graphic(oninit: &i; onredraw: &r; colour: 9)");
    Drawn da{layer, layer->CreateState(*a), a.Get()};
    Drawn db{layer, layer->CreateState(*b), b.Get()};
    EXPECT_EQ(inits, 2);
    // The arguments oninit, onredraw and colour all reach the function, including those the layer
    // reads itself.
    EXPECT_EQ(argumentCount, 3u);
    da.Align();
    EXPECT_EQ(da.Draw().size(), 1u);
    db.Align();
    EXPECT_EQ(db.Draw().size(), 1u);
    // Aligning and drawing do not run it again.
    EXPECT_EQ(inits, 2);
}

TEST_F(GraphicLayers, AnEmptyRedrawFunctionDrawsNothing)
{
    Reference<RAZ::Object> object = SizedObject(20, 20);
    SetGraphicLayerRedrawFn(*object, [](RAZ::Object&) -> System::Graphic& { return NewGraphic(); }, Key());
    // Registering an empty function takes the registration away: the layer falls back.
    SetGraphicLayerRedrawFn(*object, GraphicLayerRedrawFn(), Key());
    Drawn d = Make("Graphic(onredraw: &)", *object);
    d.Align();
    std::vector<RenderCall> r;
    EXPECT_NO_THROW(r = d.Draw());
    // The fallback is the stored graphic, and this object has none.
    EXPECT_TRUE(r.empty());
    // An empty init function does nothing either.
    SetGraphicLayerInitFn(*object, GraphicLayerInitFn(), Key());
    Drawn i = Make("Graphic(oninit: &)", *object);
    i.Align();
    EXPECT_TRUE(i.Draw().empty());
}
} // namespace
} // namespace RazTest
