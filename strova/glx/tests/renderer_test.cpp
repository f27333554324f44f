/*
 * Tests how a compiled style picks a renderer for an object and what that renderer draws, by
 * comparing recorded calls with expected ones. Apply asks the style for a renderer and sets it on
 * the object; Draw runs it with a matrix over a 200 by 100 canvas, and layers, children and
 * graphics calls land in two shared logs, LayerCalls and RecordingRenderer::Calls. Both logs
 * outlive a draw, so they are cleared before the step being measured. Renderers with layer states
 * need OnAlign before their layers are drawn. Fixtures that widen the global kCreateRendererFlags
 * to 255 put 127 back in TearDown, because later tests rely on it.
 */
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/tests/raz_fixture.h"
#include "testing/recording_layer.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace RazTest
{
namespace
{
using Testing::LayerCall;
using Testing::LayerCalls;
using Testing::RecordingLayer;
using Testing::RenderCall;
using Testing::RecordingRenderer;
namespace D = Strova::RAZ::Detail;

struct RendererTest : RazFixture
{
    // The renderers and layout passes are installed before a style or object of the test can ask
    // for one. The canvas is a raw pointer retained by hand, so TearDown has to release it.
    void SetUp() override
    {
        RazFixture::SetUp();
        D::InstallRenderers();
        D::InstallLayoutPasses();
        LayerCalls().clear();
        canvas = Core::desktop->renderer->CreateCanvas(nullptr);
        Strova::Detail::Retain<Strova::Object>(canvas);
        canvas->SetSize(System::Size<int>{200, 100}, 1);
        matrix = std::make_unique<Core::Matrix>();
        matrix->SetCanvas(*canvas);
        matrix->Reset();
        style = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
        // Comes last so that graphics calls recorded while the canvas and matrix are set up do not
        // count in a test.
        RecordingRenderer::Calls().clear();
    }
    // Goes roughly backwards through SetUp: children and style first, then the matrix that refers
    // to the canvas, then the canvas itself, and the base fixture last.
    void TearDown() override
    {
        kept.clear();
        style = nullptr;
        matrix.reset();
        Strova::Detail::Release<Strova::Object>(canvas);
        RazFixture::TearDown();
    }
    // A layer the style owns; the test keeps a pointer to tune it.
    RecordingLayer& AddLayer(D::CStyle& s, bool background, int id, bool stateful = false)
    {
        // Layers draw in the order they are pushed. Add a stateful layer before the renderer is
        // created, because the renderer makes its layer states at creation.
        RecordingLayer* layer = new (*Strova::Detail::kStandardAllocator) RecordingLayer(id, stateful);
        (background ? s.background : s.foreground).Push(Reference<D::Layer, false>(layer));
        return *layer;
    }
    // Applies the style's renderer as ApplyStyle does.
    static Core::Renderer& Apply(const D::CStyle& s, RAZ::Object& o)
    {
        // The result need not be new: the style may hand back the renderer the object already has,
        // or one it shares with another object.
        Core::Renderer& r = s.CreateRenderer(o);
        o.SetRenderer(r, s.zindex);
        return r;
    }
    // Attaches a child whose renderer logs "child" with this id when drawn. The renderer is set
    // directly, without a style, and z goes to SetRenderer, which also settles the parent's
    // z-order flag. The entry in kept holds the child until TearDown, beyond the local reference.
    RAZ::Object& Kid(RAZ::Object& parent, int id, s8 z = 0)
    {
        Reference<RAZ::Object> child = Make();
        child->SetParent(parent);
        auto* r = new (*Strova::Detail::kStandardAllocator) Testing::RecordingChildRenderer(id);
        child->SetRenderer(*r, z);
        kept.push_back(Reference<Strova::Object, false>(child.Get()));
        return *child;
    }
    // Ids of the children drawn since the log was last cleared. Layers write to the same log,
    // hence the filter on "child".
    static std::vector<int> ChildOrder()
    {
        std::vector<int> ids;
        for (const LayerCall& c : LayerCalls())
            if (c.what == "child") ids.push_back(c.id);
        return ids;
    }
    // Copies the matching calls in the order they were made, so the result stays valid when the
    // log is cleared afterwards.
    static std::vector<RenderCall> Of(const std::string& what)
    {
        std::vector<RenderCall> out;
        for (const RenderCall& c : RecordingRenderer::Calls())
            if (c.what == what) out.push_back(c);
        return out;
    }
    // Uses whichever renderer was applied last. With refreshed false, renderers may reuse what
    // they built earlier, such as a z-order list or a cached bitmap.
    void Draw(RAZ::Object& o, bool refreshed = true) { o.renderer->Draw(*matrix, o, refreshed); }

    System::Canvas* canvas = nullptr;
    std::unique_ptr<Core::Matrix> matrix;
    Reference<D::CStyle, false> style;
    std::vector<Reference<Strova::Object, false>> kept;
};

// Walks the whole creation table. Bits 7 and 0 together select the cached renderer (64 indices);
// otherwise bit 6 selects the one with state (128 less 32, so 96); the rest are standard (96). The
// cached variant keeps just bits 4 and 5: index 0xB1 gives 1 + 2 = 3. The other two kinds keep the
// low six bits.
TEST_F(RendererTest, SelectionOverAllIndices)
{
    int standard = 0, withState = 0, cached = 0;
    for (unsigned i = 0; i < 256; ++i)
    {
        Reference<RAZ::Object, false> o = Make();
        Core::Renderer& r = D::CStyleImpl::st_createrenderer[i](*style, *o);
        // Holds the new renderer for this pass of the loop, since it is not set on an object.
        Reference<Strova::Object, false> keep(&r);
        SCOPED_TRACE(i);
        EXPECT_EQ(r.madeFor, style.Get());
        if ((i & 0x81) == 0x81)
        {
            ++cached;
            EXPECT_EQ(r.key, Key(0x20767351u));
            EXPECT_EQ(r.variant, ((i >> 4) & 1) + 2 * ((i >> 5) & 1));
        }
        else if (i & 0x40)
        {
            ++withState;
            EXPECT_EQ(r.key, Key(0x7E51D439u));
            EXPECT_EQ(r.variant, i & 63);
        }
        else
        {
            ++standard;
            EXPECT_EQ(r.key, Key(0x45C4DEEDu));
            EXPECT_EQ(r.variant, i & 63);
        }
    }
    EXPECT_EQ(standard, 96);
    EXPECT_EQ(withState, 96);
    EXPECT_EQ(cached, 64);
    // Without "TX" the library's mask keeps every request off the cached renderer.
    EXPECT_EQ(D::kCreateRendererFlags, 127);
    Reference<RAZ::Object, false> o = Make();
    // These values have bit 7 set, which a mask of 127 removes. 0xF8, for example, is left with
    // bit 6 and ends at the renderer with state.
    for (u8 bits : {0x80, 0x88, 0xB8, 0xF8})
    {
        style->rendererBits = bits;
        Core::Renderer& r = style->CreateRenderer(*o);
        Reference<Strova::Object, false> keep(&r);
        EXPECT_NE(r.key, Key(0x20767351u)) << int(bits);
    }
}

// Follows one style over two objects. An object keeps its renderer while it still fits, a second
// object with the same flags shares it through rendererCache, and a differing clip makes a new
// renderer that takes over the cache slot.
TEST_F(RendererTest, ReuseAndTheStyleCache)
{
    Reference<RAZ::Object, false> a = Make(), b = Make();
    Core::Renderer& ra = Apply(*style, *a);
    EXPECT_EQ(&style->CreateRenderer(*a), &ra);
    EXPECT_EQ(&Apply(*style, *b), &ra);
    b->EnableClip(true, false);
    Core::Renderer& rb = Apply(*style, *b);
    EXPECT_NE(&rb, &ra);
    EXPECT_EQ(style->rendererCache, &rb);
    // Dropping b releases the last reference to rb. The cache slot then returns to the null
    // instance, so it does not keep a renderer alive, and ra does not come back into it although a
    // still uses it.
    b = nullptr;
    EXPECT_EQ(style->rendererCache, Strova::Detail::NullInstance<Core::Renderer>::instance);
    // A clip change shows at the next application only.
    a->EnableClip(true, true);
    EXPECT_EQ(a->renderer, &ra);
    // Variant 7 is bit 0 for a visible object plus bits 1 and 2 for clipping in x and y.
    EXPECT_EQ(Apply(*style, *a).variant, 7u);

    // A per-object renderer is the same while style and flags stay.
    Reference<D::CStyle, false> stateful = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
    // 0x50 is bit 6, the renderer with state, plus bit 4, background layers.
    stateful->rendererBits = 0x50;
    AddLayer(*stateful, true, 1, true);
    Core::Renderer& first = Apply(*stateful, *a);
    EXPECT_EQ(&Apply(*stateful, *a), &first);
    Reference<D::CStyle, false> other = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
    other->rendererBits = 0x50;
    // The bits are equal but the style is not. A renderer belongs to the style it was made for, so
    // the object's present one cannot be reused.
    EXPECT_NE(&Apply(*other, *a), &first);
}

TEST_F(RendererTest, StandardFrameLayersAndOpacity)
{
    // Sets up one background colour, one background layer and one foreground layer, which
    // correspond to bits 3, 4 and 5, together 0x38.
    style->hasBackgroundColour = true;
    style->backgroundColour = Colour(1, 0, 0, 0.5f);
    style->opacity = 0.5f;
    style->rendererBits = 0x38;
    AddLayer(*style, true, 1);
    AddLayer(*style, false, 2);
    Reference<RAZ::Object, false> o = Make();
    o->position = Point(10, 20);
    o->scale = Scale(2, 2);
    o->size = Size(30, 40);
    Apply(*style, *o);
    matrix->opacity = 0.5f;
    Draw(*o);
    const int solid = static_cast<RecordingRenderer::Graphic*>(D::kSolidRectangle)->id;
    const std::vector<RenderCall> renders = Of("Render");
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].target, solid);
    // The background is a unit rectangle stretched by size times scale: 30 * 2 = 60 and 40 * 2 =
    // 80. Matrix and style opacity multiply to 0.5 * 0.5 = 0.25, while the colour keeps its own
    // alpha of 0.5.
    EXPECT_EQ(renders[0].transform.offset, (System::Point<float>{10, 20}));
    EXPECT_EQ(renders[0].transform.scale, (System::Point<float>{60, 80}));
    EXPECT_EQ(renders[0].transform.opacity, 0.25f);
    EXPECT_EQ(renders[0].colour.alpha, 0.5f);
    ASSERT_EQ(LayerCalls().size(), 2u);
    for (const LayerCall& c : LayerCalls())
    {
        // Layers receive the object's plain scale, not scale times size as the rectangle does.
        // Without layer states, the state passed is the shared null object.
        EXPECT_EQ(c.transform.offset, (System::Point<float>{10, 20}));
        EXPECT_EQ(c.transform.scale, (System::Point<float>{2, 2}));
        EXPECT_EQ(c.state, &Strova::Detail::gNullObject);
        EXPECT_TRUE(c.refreshed);
    }
    EXPECT_EQ(LayerCalls()[0].id, 1);
    // The matrix is shared by the whole draw, so the renderer must put back offset, scale and the
    // caller's opacity of 0.5 before it returns.
    EXPECT_EQ(matrix->offset, Point(0, 0));
    EXPECT_EQ(matrix->scale, Scale(1, 1));
    EXPECT_EQ(matrix->opacity, 0.5f);

    // Opacity 0 draws nothing and leaves the children's refreshed bits.
    style->opacity = 0.0f;
    // The style is changed in place after it made a renderer, so the cache is emptied by hand to
    // keep the earlier renderer from being picked up again.
    style->rendererCache = Strova::Detail::NullInstance<Core::Renderer>::instance;
    RAZ::Object& kid = Kid(*o, 9);
    // Set by hand so that the check at the end can tell whether the draw reached the children: a
    // refreshed draw clears this bit on those it visits.
    kid.renderFlags |= Core::kRenderChanged;
    Apply(*style, *o);
    LayerCalls().clear();
    RecordingRenderer::Calls().clear();
    Draw(*o);
    EXPECT_TRUE(LayerCalls().empty());
    EXPECT_TRUE(RecordingRenderer::Calls().empty());
    EXPECT_TRUE(kid.renderFlags & Core::kRenderChanged);
}

TEST_F(RendererTest, ZOrderedChildren)
{
    Reference<RAZ::Object, false> o = Make();
    Apply(*style, *o);
    // The z values are 0, 1, 0, -1, 2 for ids 0 to 4. Equal values keep child order and negatives
    // go last, which gives 0, 2, 1, 4, 3.
    std::vector<RAZ::Object*> kids;
    const s8 z[] = {0, 1, 0, -1, 2};
    for (int i = 0; i < 5; ++i)
        kids.push_back(&Kid(*o, i, z[i]));
    ASSERT_TRUE(o->renderFlags & Core::kRenderZOrdered);
    // The first draw builds the list although it is not a refreshed one.
    Draw(*o, false);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{0, 2, 1, 4, 3}));
    // z -1 at position 3 keys as 0xFFFF0003, after every non-negative key.
    D::ZOrderList& list = D::RetrieveZOrderList(*o, Key());
    ASSERT_EQ(list.GetSize(), 5u);
    EXPECT_EQ(list.GetKey(4), 0xFFFF0003u);
    // The high half of a key is z and the low half the child's position, so z 2 at position 4 is
    // 0x00020004. The position breaks ties between equal z values.
    EXPECT_EQ(list.GetKey(3), 0x00020004u);
    // Moves child 0 from z 0 to z 3. An unrefreshed draw goes on using the list already built; the
    // refreshed one rebuilds it and puts child 0 after z 2 and before z -1.
    kids[0]->SetRenderer(*kids[0]->renderer, 3);
    LayerCalls().clear();
    Draw(*o, false);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{0, 2, 1, 4, 3}));
    LayerCalls().clear();
    Draw(*o, true);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{2, 1, 4, 0, 3}));
    EXPECT_EQ(kids[0]->renderFlags & Core::kRenderChanged, 0);
}

// Checks how clip edges turn into whole pixels and how they stay inside the canvas. An axis
// without clipping keeps the full canvas extent.
TEST_F(RendererTest, ClipEdges)
{
    style->rendererBits = 0x10;
    AddLayer(*style, true, 1);
    Reference<RAZ::Object, false> o = Make();
    o->size = Size(10, 10);
    struct Case
    {
        const char* name;
        bool x, y;
        Point at;
        int l, t, w, h;
    };
    // A left edge of 2.99995 counts as 3, being within a small tolerance of it, and the right edge
    // 12.99995 as 13, so the width is 10. The top of -0.5 is held at 0 and the bottom of 9.5 drops
    // to 9, so the height is 9. At x 300 both edges are held at 200, which leaves width 0.
    for (const Case& c : {Case{"both", true, true, {2.99995f, -0.5f}, 3, 0, 10, 9},
                          Case{"x alone", true, false, {2.99995f, -0.5f}, 3, 0, 10, 100},
                          Case{"outside", true, false, {300, 10}, 200, 0, 0, 100}})
    {
        SCOPED_TRACE(c.name);
        o->EnableClip(c.x, c.y);
        o->position = c.at;
        Apply(*style, *o);
        RecordingRenderer::Calls().clear();
        LayerCalls().clear();
        Draw(*o);
        const std::vector<RenderCall> clips = Of("SetClip");
        // One call sets the object's clip and one restores the full canvas.
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ((std::vector<int>{clips[0].x, clips[0].y, clips[0].w, clips[0].h}),
                  (std::vector<int>{c.l, c.t, c.w, c.h}));
        EXPECT_EQ((std::vector<int>{clips[1].x, clips[1].y, clips[1].w, clips[1].h}),
                  (std::vector<int>{0, 0, 200, 100}));
        // Even the case with an empty clip still calls the layer; clipping does not skip the draw.
        EXPECT_EQ(LayerCalls().size(), 1u);
    }
}

// An exception from a layer must leave the matrix as the caller had it, because the same matrix
// may be used for the next draw.
TEST_F(RendererTest, MatrixBackAfterAThrowingLayer)
{
    style->rendererBits = 0x18;
    style->hasBackgroundColour = true;
    style->opacity = 0.5f;
    AddLayer(*style, true, 1).throws = true;
    Reference<RAZ::Object, false> o = Make();
    o->position = Point(5, 6);
    o->scale = Scale(3, 3);
    o->size = Size(10, 10);
    o->EnableClip(true, true);
    Apply(*style, *o);
    // An arbitrary marker, so that a restored word can be told from one that was merely reset.
    matrix->word = 77;
    RecordingRenderer::Calls().clear();
    EXPECT_THROW(Draw(*o), std::runtime_error);
    EXPECT_EQ(matrix->offset, Point(0, 0));
    EXPECT_EQ(matrix->scale, Scale(1, 1));
    EXPECT_EQ(matrix->word, 77u);
    EXPECT_EQ(matrix->opacity, 1.0f);
    EXPECT_EQ(matrix->clip.right, 200);
    EXPECT_EQ(matrix->clip.bottom, 100);
    // The clip is restored on the graphics side as well as in the matrix fields.
    EXPECT_EQ(Of("SetClip").back().w, 200);
}

TEST_F(RendererTest, LayerStates)
{
    style->rendererBits = 0x50;
    AddLayer(*style, true, 1);
    RecordingLayer& stateful = AddLayer(*style, true, 2, true);
    AddLayer(*style, true, 3);
    Reference<RAZ::Object, false> o = Make();
    Core::Renderer& r = Apply(*style, *o);
    // The cast is unchecked, so the template arguments must match the renderer chosen: visible, no
    // clip, no background colour, background layers, no foreground.
    auto& withState = static_cast<D::RendererWithState<true, false, false, false, true, false>&>(r);
    // Of three layers just the stateful one has an entry, so an index into layerStates is not an
    // index into the style's layers.
    ASSERT_EQ(withState.states.layerStates.size(), 1u);
    Draw(*o);
    EXPECT_TRUE(LayerCalls().empty()) << "drawn before its first alignment";

    r.OnAlign(*o, o->layoutData);
    // Cleared after OnAlign so that the draw alone is checked.
    LayerCalls().clear();
    Draw(*o);
    std::vector<LayerCall> draws;
    for (const LayerCall& c : LayerCalls())
        if (c.what == "draw") draws.push_back(c);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].state, &Strova::Detail::gNullObject);
    EXPECT_EQ(draws[1].state, withState.states.layerStates[0].state.GetObject());
    EXPECT_NE(draws[1].state, &Strova::Detail::gNullObject);
    EXPECT_EQ(draws[2].state, &Strova::Detail::gNullObject);

    // A state replaced while aligning is the one drawn next.
    stateful.replaceState = true;
    // OnAlign swaps the state of layer 2. The draw must read it from layerStates afresh; a pointer
    // remembered from before the alignment would be stale.
    const Strova::Object* before = withState.states.layerStates[0].state.GetObject();
    r.OnAlign(*o, o->layoutData);
    LayerCalls().clear();
    Draw(*o);
    EXPECT_NE(LayerCalls()[1].state, before);
    EXPECT_EQ(LayerCalls()[1].state, withState.states.layerStates[0].state.GetObject());
}

TEST_F(RendererTest, LayerStateMeasuringAligningAndZOrder)
{
    style->rendererBits = 0x50;
    RecordingLayer& a = AddLayer(*style, true, 1, true);
    RecordingLayer& b = AddLayer(*style, true, 2, true);
    RecordingLayer& c = AddLayer(*style, true, 3, true);
    a.reportSize = Size(10, 4);
    b.reportSize = Size(6, 9);
    c.reportSize = Size(-3, 2);
    b.reportWrap = true;
    b.reportHeight = 40;
    Reference<RAZ::Object, false> o = Make();
    Core::Renderer& r = Apply(*style, *o);
    D::LayoutData& d = o->layoutData;
    r.OnAccommodate(*o, d);
    // The measured size is the largest per axis: width from 10, 6 and -3, height from 4, 9 and 2.
    // One wrapping layer is enough to set wrap.
    EXPECT_EQ(d.measured, Size(10, 9));
    EXPECT_EQ(d.wrap, 1);
    // Alignment raises the height to what a wrapping layer requires, here from 25 to 40. It does
    // not lower it: the later requirement of 10 leaves 40 in place.
    d.measured.height = 25;
    r.OnAlign(*o, d);
    EXPECT_EQ(d.measured.height, 40.0f);
    b.reportHeight = 10;
    r.OnAlign(*o, d);
    EXPECT_EQ(d.measured.height, 40.0f);

    RAZ::Object& first = Kid(*o, 0, 0);
    Kid(*o, 1, 1);
    Kid(*o, 2, -1);
    Kid(*o, 3, 0);
    // A renderer with state builds its z-order list while aligning, whereas the standard renderer
    // builds it while drawing. Hence the alignment after the children are attached.
    r.OnAlign(*o, d);
    LayerCalls().clear();
    Draw(*o);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{0, 3, 1, 2}));
    // A child attached after the alignment waits for the next one.
    Kid(*o, 4, 0);
    LayerCalls().clear();
    Draw(*o);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{0, 3, 1, 2}));
    r.OnAlign(*o, d);
    LayerCalls().clear();
    Draw(*o);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{0, 3, 4, 1, 2}));
    (void)first;
}

// A wrapped text's required height is its content's: the object's padding comes on top, and a
// layer that requires nothing leaves the height alone.
TEST_F(RendererTest, ARequiredHeightTakesThePaddingOnTop)
{
    style->rendererBits = 0x50;
    style->padding = Margin(5, 3, 7, 2);
    RecordingLayer& text = AddLayer(*style, true, 1, true);
    text.reportWrap = true;
    text.reportHeight = 40;
    Reference<RAZ::Object, false> o = Make();
    Core::Renderer& r = Apply(*style, *o);
    D::LayoutData& d = o->layoutData;
    // Apply goes no further than the renderer, so the style is put into the layout data by hand.
    d.cstyle = Reference<D::CStyle>(style.Get());
    r.OnAccommodate(*o, d);
    d.measured.height = 5;
    r.OnAlign(*o, d);
    // Only the vertical padding counts: 40 + 3 + 2 = 45.
    EXPECT_EQ(d.measured.height, 45.0f);
    text.reportHeight = 0;
    d.measured.height = 5;
    r.OnAlign(*o, d);
    EXPECT_EQ(d.measured.height, 5.0f);
}

TEST_F(RendererTest, AStateThatCannotBeMadeUnwindsTheRenderer)
{
    style->rendererBits = 0x50;
    AddLayer(*style, true, 1, true);
    AddLayer(*style, true, 2, true).stateThrows = true;
    Reference<RAZ::Object, false> o = Make();
    // Taken before the attempt, so the comparison shows that a half-made renderer gives up its
    // hold on the style. The first layer's state already exists when the second one throws.
    const u32 count = style->GetRetainCount();
    EXPECT_THROW(style->CreateRenderer(*o), std::runtime_error);
    EXPECT_EQ(style->GetRetainCount(), count);
    EXPECT_EQ(o->renderer, Strova::Detail::NullInstance<Core::Renderer>::instance);
}

TEST_F(RendererTest, ClearedZOrderFallsBackToChildOrder)
{
    style->rendererBits = 0x40;
    Reference<RAZ::Object, false> o = Make();
    Core::Renderer& r = Apply(*style, *o);
    RAZ::Object& late = Kid(*o, 0, 1);
    Kid(*o, 1, 0);
    r.OnAlign(*o, o->layoutData);
    Draw(*o);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{1, 0}));
    // With z back at 0 no child has a z of its own, so the parent loses kRenderZOrdered. The flag,
    // not the presence of a list, decides whether the draw uses z order.
    late.SetRenderer(*late.renderer, 0);
    ASSERT_FALSE(o->renderFlags & Core::kRenderZOrdered);
    r.OnAlign(*o, o->layoutData);
    LayerCalls().clear();
    Draw(*o);
    EXPECT_EQ(ChildOrder(), (std::vector<int>{0, 1}));
    EXPECT_EQ(D::RetrieveZOrderList(*o, D::kLayerZOrderKey).GetSize(), 2u) << "the old list stays";
}

struct CachedTest : RendererTest
{
    // A cached object of the given render mode and scale, aligned and drawn once.
    RAZ::Object& Cached(u8 mode, float scale, Size size, Margin pad = Margin(), float opacity = 1.0f)
    {
        // Bit 7 asks for the cached renderer, and a non-zero opacity supplies bit 0, which is
        // needed as well. The list styles holds the style until TearDown.
        Reference<D::CStyle, false> s = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
        s->rendererBits = 0x80;
        s->render = mode;
        s->scale = scale;
        s->renderPad = pad;
        s->opacity = opacity;
        styles.push_back(s);
        Reference<RAZ::Object> o = Make();
        o->size = size;
        // Attached before the renderer is applied and aligned, so that the background of root can
        // be taken into account.
        o->SetParent(*root);
        Core::Renderer& r = Apply(*s, *o);
        EXPECT_EQ(r.key, Key("CachedRendererWithState"));
        r.OnAlign(*o, o->layoutData);
        return *o;
    }
    void SetUp() override
    {
        RendererTest::SetUp();
        // Lets bit 7 through, without which the cached renderer is out of reach.
        D::kCreateRendererFlags = 255;
        root = Make();
        Apply(*style, *root);
    }
    void TearDown() override
    {
        root = nullptr;
        styles.clear();
        // The mask is global; left at 255 it would change which renderers later tests get.
        D::kCreateRendererFlags = 127;
        RendererTest::TearDown();
    }
    std::vector<Reference<D::CStyle, false>> styles;
    Reference<RAZ::Object, false> root;
};

TEST_F(CachedTest, DensityRule)
{
    struct Case
    {
        const char* name;
        u8 mode;
        float scale;
        u8 display;
        int density;
    };
    // The density is the mode's factor times the scale, raised to a power of two and held between
    // 1 and 8. So 4 * 1.5 = 6 becomes 8, 16 is held at 8, 3 becomes 4 and 0.5 becomes 1. The
    // automatic mode takes the display's density instead of a factor.
    for (const Case& c : {Case{"x4", 4, 1, 1, 4}, Case{"x4 at 1.5", 4, 1.5f, 1, 8}, Case{"x16", 6, 1, 1, 8},
                          Case{"x1 at 3", 2, 3, 1, 4}, Case{"x1 at 0.5", 2, 0.5f, 1, 1}, Case{"auto at 2", 0, 1, 2, 2}})
    {
        SCOPED_TRACE(c.name);
        Library::kRenderDensity[0] = Library::kRenderDensity[1] = c.display;
        RecordingRenderer::Calls().clear();
        RAZ::Object& o = Cached(c.mode, c.scale, Size(10, 10));
        Draw(o);
        const std::vector<RenderCall> sizes = Of("SetSize");
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].x, c.density);
    }
    // These entries are global and go back to 1 for the tests that follow.
    Library::kRenderDensity[0] = Library::kRenderDensity[1] = 1;
}

TEST_F(CachedTest, SizeRule)
{
    RAZ::Object& o = Cached(4, 1, Size(100.4f, 50), Margin(2, 2, 2, 2));
    o.position = Point(10, 20);
    Draw(o, false);
    const std::vector<RenderCall> sizes = Of("SetSize");
    ASSERT_EQ(sizes.size(), 1u);
    // The canvas gets whole units, 100.4 + 2 + 2 giving 104, while the texture points and the
    // drawn quad keep the exact 104.4. The quad starts at 8, 18 because the padding extends past
    // the object's position of 10, 20.
    EXPECT_EQ(sizes[0].w, 104);
    EXPECT_EQ(sizes[0].h, 54);
    const RenderCall texture = Of("CreateTextures").at(0);
    EXPECT_EQ(texture.points.at(1), (System::Point<float>{100.4f + 4.0f, 54}));
    const RenderCall shown = Of("Render").at(0);
    EXPECT_EQ(shown.transform.offset, (System::Point<float>{8, 18}));
    EXPECT_EQ(shown.transform.scale, (System::Point<float>{100.4f + 4.0f, 54}));

    // A width just under 100 counts as 100 instead of losing a unit, and a side is limited to
    // 8191.
    for (auto [width, side] : {std::pair{99.99995f, 100}, std::pair{8200.0f, 8191}})
    {
        RecordingRenderer::Calls().clear();
        Draw(Cached(4, 1, Size(width, 10)), false);
        EXPECT_EQ(Of("SetSize").at(0).w, side) << width;
    }
}

TEST_F(CachedTest, CallSequences)
{
    // An opaque ancestor background: an opaque bitmap cleared with it, everything blended.
    Reference<D::CStyle, false> painted = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
    painted->hasBackgroundColour = true;
    painted->backgroundColour = Colour(0, 0, 1, 1);
    painted->rendererBits = 0x08;
    Apply(*painted, *root);
    RecordingRenderer::Calls().clear();
    // Made after root has its opaque background, since Cached aligns the object and the choice of
    // bitmap depends on what lies behind it.
    RAZ::Object& faded = Cached(0, 1, Size(10, 10), Margin(), 0.5f);
    Draw(faded);
    std::vector<std::string> order;
    for (const RenderCall& c : RecordingRenderer::Calls())
        order.push_back(c.what);
    // The bitmap is made, sized and filled first; then the caller's canvas becomes current again,
    // its clip is set and the result is drawn as one quad.
    EXPECT_EQ(order, (std::vector<std::string>{"CreateBitmap", "SetSize", "CreateTextures", "SetCurrent", "Clear",
                                               "EnableBlend", "EnableBlend", "Flush", "SetCurrent", "SetClip",
                                               "Render"}));
    EXPECT_EQ(Of("CreateBitmap")[0].x, 0);
    EXPECT_EQ(Of("CreateBitmap")[0].y, 1);
    EXPECT_EQ(Of("Clear")[0].colour.blue, 1.0f);
    EXPECT_EQ(Of("EnableBlend")[0].x, 1);
    // The style's opacity is applied to the finished quad, so the content fades as a whole.
    EXPECT_EQ(Of("Render")[0].colour.alpha, 0.5f);

    // An own translucent background: a bitmap with alpha, the first layer unblended.
    Reference<D::CStyle, false> own = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
    own->hasBackgroundColour = true;
    own->backgroundColour = Colour(1, 1, 1, 0.5f);
    own->rendererBits = 0x90;
    own->render = 1;
    AddLayer(*own, true, 1);
    AddLayer(*own, true, 2);
    // Has no parent, so no ancestor background lies behind it.
    Reference<RAZ::Object, false> o = Make();
    o->size = Size(5, 5);
    Core::Renderer& r = Apply(*own, *o);
    r.OnAlign(*o, o->layoutData);
    RecordingRenderer::Calls().clear();
    LayerCalls().clear();
    Draw(*o);
    EXPECT_EQ(Of("CreateBitmap")[0].x, 1);
    const std::vector<RenderCall> blends = Of("EnableBlend");
    ASSERT_EQ(blends.size(), 2u);
    EXPECT_EQ(blends[0].x, 0);
    EXPECT_EQ(blends[1].x, 1);
    ASSERT_EQ(LayerCalls().size(), 2u);
    // The switch comes between the first layer and the second.
    EXPECT_EQ(LayerCalls()[0].id, 1);

    // Not refreshed: one quad, no canvas switch, whatever the subtree.
    for (int i = 0; i < 1000; ++i)
        Kid(*o, i);
    RecordingRenderer::Calls().clear();
    LayerCalls().clear();
    Draw(*o, false);
    EXPECT_EQ(Of("Render").size(), 1u);
    EXPECT_TRUE(Of("SetCurrent").empty());
    EXPECT_TRUE(LayerCalls().empty());

    // A new renderer at the same integer size keeps the bitmap.
    Reference<D::CStyle, false> again = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
    again->CopyValues(*own);
    again->scale = 2;
    Core::Renderer& next = Apply(*again, *o);
    // The old renderer is still set on the object while the new one is created, so differing
    // addresses do mean two renderers. The bitmap survives the change because the object's size is
    // still 5 by 5.
    EXPECT_NE(&next, &r);
    next.OnAlign(*o, o->layoutData);
    RecordingRenderer::Calls().clear();
    Draw(*o, false);
    EXPECT_TRUE(Of("CreateBitmap").empty());
    EXPECT_TRUE(Of("SetSize").empty());
}

TEST_F(CachedTest, TranslucentBackgroundAtTheSameSizeGetsANewCanvasSized)
{
    Reference<D::CStyle, false> painted = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
    painted->hasBackgroundColour = true;
    painted->backgroundColour = Colour(0, 0, 1, 1);
    painted->rendererBits = 0x08;
    Apply(*painted, *root);
    RAZ::Object& o = Cached(1, 1, Size(10, 10));
    Draw(o);
    Reference<D::CStyle, false> glass = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
    glass->CopyValues(*painted);
    glass->backgroundColour = Colour(0, 0, 1, 0.5f);
    Apply(*glass, *root);
    // Changing the style of root does not align its child, so this is done by hand to pick up the
    // translucent background.
    o.renderer->OnAlign(o, o.layoutData);
    RecordingRenderer::Calls().clear();
    Draw(o);
    std::vector<std::string> order;
    for (const RenderCall& c : RecordingRenderer::Calls())
        if (c.what == "CreateBitmap" || c.what == "SetSize" || c.what == "CreateTextures") order.push_back(c.what);
    // The size is still 10 by 10, but the opaque bitmap cannot be kept. The new canvas starts
    // without size or textures, so an unchanged size must not skip those two steps.
    EXPECT_EQ(order, (std::vector<std::string>{"CreateBitmap", "SetSize", "CreateTextures"}));
    EXPECT_EQ(Of("CreateBitmap")[0].x, 1);
}

TEST_F(CachedTest, ThrowingChildLeavesTheCallersCanvasCurrent)
{
    RAZ::Object& o = Cached(1, 1, Size(10, 10));
    RAZ::Object& kid = Kid(o, 1);
    static_cast<Testing::RecordingChildRenderer*>(kid.renderer)->throws = true;
    RecordingRenderer::Calls().clear();
    EXPECT_THROW(Draw(o), std::runtime_error);
    const std::vector<RenderCall> current = Of("SetCurrent");
    // One switch goes to the bitmap and one comes back while the exception unwinds.
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current.back().target, static_cast<RecordingRenderer::Canvas*>(canvas)->id);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
struct StyleSelectionTest : RendererTest
{
    void TearDown() override
    {
        Strova::RAZ::Detail::kCreateRendererFlags = 127;
        RendererTest::TearDown();
    }
};

TEST_F(StyleSelectionTest, StylePropertiesChooseTheRenderer)
{
    namespace D = Strova::RAZ::Detail;
    D::kCreateRendererFlags = 255;
    struct Case
    {
        const char* name;
        std::function<void(Style&)> fill;
        Key key;
        bool visible;
    };
    // The type of value selects the Setter, so numbers must be passed as float and words as Key.
    auto put = [](Style& s, const char* name, auto value) {
        Data::Detail::Setter<decltype(value)>::Store(s, Key(std::string_view(name)), value);
    };
    // Opacity below 1, a scale or a render mode leads to the cached renderer, and render false
    // overrides that. Padding alone is no reason to cache. Opacity 0 wins even over render true,
    // since nothing would be drawn.
    const std::vector<Case> cases = {
        {"opacity 0.5", [&](Style& s) { put(s, "opacity", 0.5f); }, D::kCachedRendererKey, true},
        {"opacity 0.5, render false", [&](Style& s) { put(s, "opacity", 0.5f); put(s, "render", Key("false")); },
         D::kStandardRendererKey, true},
        {"scale 2", [&](Style& s) { put(s, "scale", 2.0f); }, D::kCachedRendererKey, true},
        {"render x4", [&](Style& s) { put(s, "render", Key("x4")); }, D::kCachedRendererKey, true},
        {"render-pad alone", [&](Style& s) { put(s, "render-pad", Array<float>{2}); }, D::kStandardRendererKey, true},
        {"opacity 0, render true", [&](Style& s) { put(s, "opacity", 0.0f); put(s, "render", Key("true")); },
         D::kStandardRendererKey, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reference<Style, false> s(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        c.fill(*s);
        Reference<D::CStyle, false> compiled(&D::CStyle::Create(*s));
        Reference<RAZ::Object, false> o = Make();
        Core::Renderer& r = compiled->CreateRenderer(*o);
        Reference<Strova::Object, false> keep(&r);
        EXPECT_EQ(r.key, c.key);
        // Bit 0 of the variant means visible for the standard renderer; the cached renderer's
        // variant numbers other bits, so it is not checked there.
        if (r.key == D::kStandardRendererKey)
        {
            EXPECT_EQ((r.variant & 1) != 0, c.visible);
        }
    }
}
} // namespace
} // namespace RazTest

#include "testing/allocation_guard.h"
#include "testing/fake_clock.h"
#include "strova/system/osx/window.h"

namespace RazTest
{
namespace
{
// The fake clock is in place before the base fixture starts and goes after it has ended. Windows
// are dropped before the platform windows they were built on.
struct LaidOutFrameTest : RendererTest
{
    void SetUp() override
    {
        clock = std::make_unique<Testing::FakeClock>(1700000000, 5000.0);
        RendererTest::SetUp();
    }
    void TearDown() override
    {
        windows.clear();
        platforms.clear();
        RendererTest::TearDown();
        clock.reset();
    }
    std::unique_ptr<Testing::FakeClock> clock;
    std::vector<Reference<System::Window>> platforms;
    std::vector<Reference<RAZ::Window>> windows;
};

TEST_F(LaidOutFrameTest, AQuietFrameOfALaidOutTreeAllocatesNothing)
{
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    platforms.push_back(platform);
    windows.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject));
    RAZ::Window& w = *windows.back();
    std::vector<Reference<RAZ::Object>> branches;
    // 100 branches with 99 leaves each make 10,000 objects, so even one allocation per object
    // would show clearly.
    for (int i = 0; i < 100; ++i)
    {
        branches.push_back(Make());
        branches.back()->SetParent(*w.container);
        for (int k = 0; k < 99; ++k)
            Make()->SetParent(*branches.back());
    }
    // The first frame lays out the tree and applies renderers, which the assertion confirms;
    // otherwise a later quiet frame would prove nothing. The second lets remaining work settle.
    Core::desktop->OnClock(nullptr);
    ASSERT_EQ(branches[0]->renderer->key, Strova::RAZ::Detail::kStandardRendererKey);
    Core::desktop->OnClock(nullptr);
    // The recorders append to vectors, so room is reserved beforehand to keep their own growth out
    // of the count. The guard starts after that.
    Testing::RecordingRenderer::Calls().reserve(Testing::RecordingRenderer::Calls().size() + 64);
    Testing::FakeRazTables::Log().reserve(Testing::FakeRazTables::Log().size() + 64);
    Testing::AllocationGuard guard;
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(guard.GetCount(), 0u);
    // No layout pass ran in the last frame, so the zero count belongs to a frame that just draws.
    EXPECT_EQ(w.lastAccommodates + w.lastAligns + w.lastSetLayouts, 0u);
}
} // namespace
} // namespace RazTest
