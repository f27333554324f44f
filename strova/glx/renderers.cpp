/*
 * Draws objects and their children through a matrix that carries offset, scale, opacity and clip,
 * and picks the kind of renderer from a 256-entry table indexed by style flags. Plain styles share
 * one renderer kept on the style, layers with state get a renderer per object, and cached styles
 * draw into an offscreen bitmap shown as one quad. Parents reach children through DrawChild, which
 * also clears the child's refreshed bit. For the two per-object kinds, OnAlign has to run before
 * drawing, since it installs the draw routine and fetches the z-order list. Lists and bitmaps live
 * in the object's property store, so they outlast a change of renderer.
 */
#include "strova/glx/renderers.h"

#include "strova/glx/layout_passes.h"
#include "strova/glx/library.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Strova::RAZ::Detail
{
// Zeroed before any constructor runs, so the entries g_installer writes at start-up are not wiped
// afterwards.
CStyleImpl::CreateRendererFunction CStyleImpl::st_createrenderer[256] = {};

namespace
{
using Core::Matrix;

System::Renderer& Platform() { return *Core::desktop->renderer; }
// An unchecked cast: the callers must pass a LayoutData.
LayoutData& Data(Strova::Object& data) { return static_cast<LayoutData&>(data); }


// Keeps the matrix's record and the canvas's clip in step; setting one alone would make a nested
// ClipScope narrow from the wrong rectangle. The matrix holds edges while the canvas takes a size,
// so edges 10, 20, 110, 70 go out as 10, 20, 100, 50.
void ApplyClip(Matrix& m, const Matrix::Clip& clip)
{
    m.clip = clip;
    m.canvas->SetClip(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
}

s32 Edge(float at) { return static_cast<s32>(at + 0.0001f); }

// Narrows the clip to the object's rectangle on the chosen axes; restores it on leaving.
template <bool kX, bool kY> class ClipScope
{
public:
    // Reads the matrix's offset and scale, so it must be built after the object's frame is
    // entered. With neither axis chosen it leaves the canvas alone.
    ClipScope(Matrix& m, const Size& size) : m_matrix(m), m_saved(m.clip)
    {
        if constexpr (kX || kY)
        {
            const Matrix::Clip& s = m_saved;
            // Both edges are held inside the outer clip, so a child can't draw beyond its
            // ancestors. With an outer clip of 0 to 200, an object at 50 of width 100 and scale 2
            // would end at 250 and is cut to 200. One wholly outside ends up with equal edges, an
            // empty clip.
            auto clamp = [](s32 v, s32 low, s32 high) { return std::min(std::max(v, low), high); };
            Matrix::Clip c = s;
            if constexpr (kX)
            {
                c.left = clamp(Edge(m.offset.x), s.left, s.right);
                c.right = clamp(Edge(m.offset.x + size.width * m.scale.x), s.left, s.right);
            }
            if constexpr (kY)
            {
                c.top = clamp(Edge(m.offset.y), s.top, s.bottom);
                c.bottom = clamp(Edge(m.offset.y + size.height * m.scale.y), s.top, s.bottom);
            }
            ApplyClip(m, c);
        }
    }
    ~ClipScope()
    {
        if constexpr (kX || kY) ApplyClip(m_matrix, m_saved);
    }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Matrix& m_matrix;
    Matrix::Clip m_saved;
};

// The state is looked up through its reference at each draw, so the list stays valid as long as
// the references it points to stay in place.
void DrawLayers(const std::vector<LayerDraw>& draws, Matrix& m, const Size& size, bool refreshed)
{
    for (const LayerDraw& d : draws)
        d.layer->OnDraw(m, size, *d.state->GetObject(), refreshed);
}

void DrawSiblings(Matrix& m, RAZ::Object& object)
{
    for (Core::Object* c = object.firstChild; c; c = c->nextSibling)
        DrawChild(m, *c);
}

void DrawList(Matrix& m, ZOrderList& list)
{
    for (u32 i = 0; i < list.GetSize(); ++i)
        DrawChild(m, *list.GetValue(i).Get());
}

// The address joins the list type and the key, so one object can hold several lists: the standard
// and cached renderers use Key(), the layer states kLayerZOrderKey. made tells the caller that the
// list is new and still empty.
ZOrderList& FindZOrderList(RAZ::Object& object, Key key, bool& made)
{
    const Address address(ZOrderHolder::GetTypeIndex(), key);
    Strova::Object* found = nullptr;
    object.OnQueryObject(address, found);
    made = found == nullptr;
    if (made)
    {
        ZOrderHolder* list = new (*Strova::Detail::kStandardAllocator) ZOrderHolder();
        // Holds the new list until the object has taken it over; the plain pointer returned below
        // relies on the object keeping it.
        Reference<Strova::Object> keep(list);
        object.OnStoreObject(address, std::move(keep));
        found = list;
    }
    return static_cast<ZOrderHolder*>(found)->GetValue();
}
} // namespace

ZOrderList& RetrieveZOrderList(RAZ::Object& object, Key key)
{
    // The flag is dropped, so callers can't tell a new list from an old one and must rebuild it
    // before drawing from it.
    bool made = false;
    return FindZOrderList(object, key, made);
}

void RebuildZOrderList(ZOrderList& list, RAZ::Object& object)
{
    // Child positions may have shifted since the last build, so old keys can't be kept.
    list.Clear();
    u16 position = 0;
    for (Core::Object* c = object.firstChild; c; c = c->nextSibling, ++position)
    {
        // The z-index fills the high half and the position breaks ties in child order: z-index 2
        // at position 3 gives 0x00020003. The cast through u16 keeps the sign from spreading, and
        // -1 becomes 0xFFFF, which sorts after the non-negative values.
        const u32 key = (static_cast<u32>(static_cast<u16>(static_cast<s16>(c->zindex))) << 16) | position;
        list.Insert(key, Strova::Detail::WeakReference<RAZ::Object>(static_cast<RAZ::Object&>(*c)));
    }
}

const Colour& GetBackgroundColour(const RAZ::Object& object)
{
    const RAZ::Object* null = Strova::Detail::NullInstance<RAZ::Object>::instance;
    // The parent chain ends at the shared null object, not at a null pointer, so that is what
    // stops the walk. The object's own renderer is asked first.
    for (const RAZ::Object* o = &object; o != null; o = &o->GetParent())
    {
        const Core::Renderer::Background& entry = o->renderer->GetBackgroundColour();
        if (entry.set) return entry.colour;
    }
    return object.GetWindow().GetBackgroundColour();
}

// Standard renderer.

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL>
StandardRenderer<V, CX, CY, BC, BL, FL>::StandardRenderer(const CStyle& style, Key typeKey, u32 variantNumber)
    : compiled(&style), backgroundLayers(&style.background), foregroundLayers(&style.foreground)
{
    // Create compares these fields to decide whether an existing renderer can be used again.
    key = typeKey;
    variant = variantNumber;
    madeFor = &style;
    // The layer pointers point into the style, so it has to live as long as this renderer.
    Strova::Detail::Retain<CStyle>(&style);
    background.set = style.hasBackgroundColour;
    background.colour = style.backgroundColour;
}

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL> StandardRenderer<V, CX, CY, BC, BL, FL>::~StandardRenderer()
{
    // The cache entry is reset while our reference still holds the style. Otherwise Create could
    // hand out a destroyed renderer, or this write could land in a freed style.
    compiled->rendererCache = Strova::Detail::NullInstance<Core::Renderer>::instance;
    Strova::Detail::Release<CStyle>(compiled);
}

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL>
template <class Body>
void StandardRenderer<V, CX, CY, BC, BL, FL>::InFrame(Matrix& m, RAZ::Object& object, bool refreshed, Body&& body)
{
    // Declared before the clip scope, so on leaving the clip is put back first and the transform
    // after it.
    SavedTransform saved(m);
    // Must come before the scale is changed, since the position is in the parent's units: position
    // 5 under scale 2 and offset 10 lands at 20.
    m.offset = Point(object.position.x * m.scale.x + m.offset.x, object.position.y * m.scale.y + m.offset.y);
    m.scale = Scale(object.scale.x * m.scale.x, object.scale.y * m.scale.y);
    // Opacity multiplies down the tree: 0.5 inside 0.5 draws at 0.25.
    m.opacity = m.opacity * compiled->opacity;
    ClipScope<CX, CY> clip(m, object.size);
    // An area frame's clip leaves most of a window out: what lies there costs nothing.
    if constexpr (CX || CY)
        if (!refreshed && (m.clip.right <= m.clip.left || m.clip.bottom <= m.clip.top)) return;
    if constexpr (BC)
    {
        const Scale frame = m.scale;
        // The solid rectangle is stretched by putting the object's size into the scale, 30 wide at
        // scale 2 giving 60. The inner scope undoes this before body runs, or layers and children
        // would be stretched too.
        SavedTransform inFrame(m);
        m.scale = Scale(object.size.width * frame.x, object.size.height * frame.y);
        kSolidRectangle->Render(m.GetTransform(), ToSystemColour(compiled->backgroundColour));
    }
    body();
}

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL>
void StandardRenderer<V, CX, CY, BC, BL, FL>::OnDraw(Matrix& m, RAZ::Object& object, bool refreshed)
{
    // An invisible variant doesn't visit the children, so their refreshed bits stay set until a
    // visible renderer draws them.
    if constexpr (V)
    {
        InFrame(m, object, refreshed, [&] {
            if constexpr (BL)
                for (u32 i = 0; i < backgroundLayers->GetSize(); ++i)
                    (*backgroundLayers)[i]->OnDraw(m, object.size, Strova::Detail::gNullObject, refreshed);
            // Tested at each draw because this renderer is shared between objects and can't
            // remember the answer for one of them.
            if (!(object.renderFlags & Core::kRenderZOrdered))
                DrawSiblings(m, object);
            else
            {
                bool made = false;
                ZOrderList& list = FindZOrderList(object, Key(), made);
                // A list never built is built now, whatever the refreshed bit says.
                if (refreshed || made) RebuildZOrderList(list, object);
                DrawList(m, list);
            }
            if constexpr (FL)
                for (u32 i = 0; i < foregroundLayers->GetSize(); ++i)
                    (*foregroundLayers)[i]->OnDraw(m, object.size, Strova::Detail::gNullObject, refreshed);
        });
    }
    else
    {
        (void)m;
        (void)object;
        (void)refreshed;
    }
}

// Layer states.

void LayerStates::Build(const CStyle& style, RAZ::Object& object, bool background, bool foreground)
{
    // Room for both sides is taken up front because the draw lists keep addresses of states inside
    // this vector. With 3 background and 2 foreground layers, growing past a smaller reserve would
    // move the entries and leave those addresses dangling.
    layerStates.reserve(style.background.GetSize() + style.foreground.GetSize());
    auto fill = [&](const CStyle::Layers& layers, std::vector<LayerDraw>& draws) {
        draws.reserve(layers.GetSize());
        for (u32 i = 0; i < layers.GetSize(); ++i)
        {
            const Layer* layer = layers[i].Get();
            if (layer->stateful)
            {
                // The entry goes in first, so that back() names the slot whose address is kept.
                layerStates.push_back(Entry{layer, layer->CreateState(object)});
                draws.push_back(LayerDraw{layer, &layerStates.back().state});
            }
            else
                draws.push_back(LayerDraw{layer, &library->nullReference});
        }
    };
    if (background) fill(style.background, backgroundDraws);
    if (foreground) fill(style.foreground, foregroundDraws);
}

// Merges the stateful layers' wishes into the layout data by taking the larger of each side: 40 x
// 10 measured and 30 x 25 reported give 40 x 25. One wrapping layer is enough to set wrap, and it
// is not cleared here.
void LayerStates::Accommodate(RAZ::Object& object, Strova::Object& layoutData)
{
    LayoutData& d = Data(layoutData);
    for (Entry& e : layerStates)
    {
        Size reported;
        bool wraps = false;
        e.layer->OnAccommodate(object, e.state, reported, wraps);
        d.measured = Size(std::max(d.measured.width, reported.width), std::max(d.measured.height, reported.height));
        d.wrap = static_cast<u8>(d.wrap | (wraps ? 1 : 0));
    }
}

bool LayerStates::Align(RAZ::Object& object, Strova::Object& layoutData)
{
    LayoutData& d = Data(layoutData);
    // A layer's required height is its content's; the padding comes on top, as for measured
    // content, or a wrapped text would fill its box to the edges and touch its neighbours.
    const Margin& pad = d.cstyle->padding;
    for (Entry& e : layerStates)
    {
        float height = 0.0f;
        e.layer->OnAlign(object, e.state, height);
        // A height of zero means the layer asks for nothing, so padding alone doesn't raise the
        // result. A height of 20 with 4 above and 4 below asks for 28.
        if (height > 0.0f) d.measured.height = std::max(d.measured.height, height + pad.top + pad.bottom);
    }
    if (!(object.renderFlags & Core::kRenderZOrdered)) return false;
    // Only fetches the list; RendererWithState::OnAlign fills it. The pointer is borrowed from the
    // object's store.
    zOrderList = &RetrieveZOrderList(object, kLayerZOrderKey);
    return true;
}

// Renderer with layer state.

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL>
RendererWithState<V, CX, CY, BC, BL, FL>::RendererWithState(const CStyle& style, RAZ::Object& object, Key typeKey,
                                                            u32 variantNumber)
    : Base(style, typeKey, variantNumber)
{
    // States are made just for the sides this variant draws.
    states.Build(style, object, BL, FL);
}

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL>
void RendererWithState<V, CX, CY, BC, BL, FL>::OnAccommodate(RAZ::Object& object, Strova::Object& layoutData)
{
    states.Accommodate(object, layoutData);
}

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL>
void RendererWithState<V, CX, CY, BC, BL, FL>::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    // The draw entry is chosen here once per alignment, which spares Draw the z-order test. OnDraw
    // is empty in this class.
    if (!states.Align(object, layoutData))
    {
        this->draw = static_cast<Core::Renderer::DrawEntry>(&RendererWithState::template Draw<false>);
        return;
    }
    // Installed once its list exists, so that Draw<true> never runs without one.
    this->draw = static_cast<Core::Renderer::DrawEntry>(&RendererWithState::template Draw<true>);
    // Draw<true> doesn't rebuild the list, so a changed child order or z-index shows after the
    // next alignment.
    RebuildZOrderList(*states.zOrderList, object);
}

template <bool V, bool CX, bool CY, bool BC, bool BL, bool FL>
template <bool kZOrder>
void RendererWithState<V, CX, CY, BC, BL, FL>::Draw(Matrix& m, RAZ::Object& object, bool refreshed)
{
    if constexpr (V)
    {
        this->InFrame(m, object, refreshed, [&] {
            if constexpr (BL) DrawLayers(states.backgroundDraws, m, object.size, refreshed);
            if constexpr (kZOrder)
                DrawList(m, *states.zOrderList);
            else
                DrawSiblings(m, object);
            if constexpr (FL) DrawLayers(states.foregroundDraws, m, object.size, refreshed);
        });
    }
    else
    {
        (void)m;
        (void)object;
        (void)refreshed;
    }
}

// Cached renderer.

CachedBitmap::CachedBitmap()
    : canvas(Strova::Detail::NullInstance<System::Canvas>::instance),
      texture(Strova::Detail::NullInstance<System::Graphic>::instance)
{
    // The null instances are counted like real ones, so later code can release the old value
    // without testing for a first use.
    Strova::Detail::Retain<Strova::Object>(canvas);
    Strova::Detail::Retain<Strova::Object>(texture);
}

CachedBitmap::~CachedBitmap()
{
    Strova::Detail::Release<Strova::Object>(texture);
    Strova::Detail::Release<Strova::Object>(canvas);
}

template <bool BL, bool FL>
CachedRenderer<BL, FL>::CachedRenderer(const CStyle& style, RAZ::Object& object, Key bitmapKey)
    : Base(style, object, kCachedRendererKey, kCachedVariant),
      padOffset(-style.renderPad.left, -style.renderPad.top),
      padSize(style.renderPad.left + style.renderPad.right, style.renderPad.top + style.renderPad.bottom),
      density(Library::kRenderDensity[style.render & 7])
{
    // A bitmap left by an earlier renderer under the same key is taken over, which saves making a
    // new canvas when the style changes.
    const Address address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<CachedBitmap>::value), bitmapKey);
    Strova::Object* found = nullptr;
    object.OnQueryObject(address, found);
    if (!found)
    {
        CachedBitmap* made = new (*Strova::Detail::kStandardAllocator) CachedBitmap();
        Reference<Strova::Object> keep(made);
        object.OnStoreObject(address, std::move(keep));
        found = made;
    }
    bitmap = static_cast<CachedBitmap*>(found);
    // The renderer holds its own count besides the object's store, so the pointer stays good if
    // the store lets go first.
    Strova::Detail::Retain<CachedBitmap>(bitmap);
    hasPad = padSize.width != 0.0f || padSize.height != 0.0f;
    tint.a = style.opacity;
}

template <bool BL, bool FL> CachedRenderer<BL, FL>::~CachedRenderer() { Strova::Detail::Release<CachedBitmap>(bitmap); }

template <bool BL, bool FL> void CachedRenderer<BL, FL>::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    // Goes first because it installs the base class's draw entry, which the lines below must
    // replace; the other way round the bitmap would be bypassed.
    Base::OnAlign(object, layoutData);
    if (object.renderFlags & Core::kRenderZOrdered)
        this->draw = static_cast<Core::Renderer::DrawEntry>(&CachedRenderer::template Draw<true>);
    else
        this->draw = static_cast<Core::Renderer::DrawEntry>(&CachedRenderer::template Draw<false>);
    tint.a = this->compiled->opacity;
    // The bitmap work waits for the next Draw, which runs Configure before anything uses the
    // canvas.
    reconfigure = true;
}

template <bool BL, bool FL> void CachedRenderer<BL, FL>::Configure(RAZ::Object& object)
{
    reconfigure = false;
    const CStyle& style = *this->compiled;
    // An object that draws its own background without a colour of its own starts from a clear
    // bitmap: an ancestor's colour is not what lies behind a parent's layers, and clearing with
    // it would show through a translucent layer and the corners of a rounded one.
    const Colour colour = style.hasBackgroundColour ? style.backgroundColour
                          : BL                      ? Colour(0, 0, 0, 0)
                                                    : GetBackgroundColour(object);
    CachedBitmap& b = *bitmap;
    // clearColour starts with a red of 2, outside the usual 0 to 1, so a new renderer's first pass
    // enters this branch.
    if (std::memcmp(&colour, &clearColour, sizeof(Colour)) != 0)
    {
        clearColour = colour;
        const u8 translucent = colour.a < 1.0f ? 1 : 0;
        // hasAlpha starts at 0xFF, which matches neither 0 nor 1, so a new bitmap gets its first
        // canvas here. After that the canvas is replaced only when the need for alpha flips.
        if (translucent != b.hasAlpha)
        {
            b.hasAlpha = translucent;
            System::Canvas* fresh = Platform().CreateBitmap(translucent != 0, true);
            Strova::Detail::Retain<Strova::Object>(fresh);
            Strova::Detail::Release<Strova::Object>(b.canvas);
            b.canvas = fresh;
            // Forgets the old size, or the equality test below would leave the new canvas without
            // a size and texture.
            b.appliedSize = System::Size<int>{0, 0};
        }
    }
    // Rounds the style's scale up to a power of two, at least 1: a scale of 3 gives 4, and with
    // density 2 the canvas gets 8, the upper bound.
    float e = 1.0f;
    while (e < style.scale) e *= 2.0f;
    const s32 d = std::clamp(static_cast<s32>(e) * density, 1, 8);
    const float w = object.size.width + padSize.width, h = object.size.height + padSize.height;
    // A side past the bitmap limit is clamped, not wrapped.
    auto side = [](float length) {
        // Drops the fraction after the same small nudge as Edge: 120.6 gives 120, and 9000 gives
        // 8191.
        const float whole = std::trunc(length + 0.0001f);
        return whole >= static_cast<float>(kMaxSide) ? kMaxSide : static_cast<int>(whole);
    };
    const System::Size<int> applied{side(w), side(h)};
    if (applied == b.appliedSize) return;
    b.appliedSize = applied;
    b.canvas->SetSize(applied, d);
    const System::Rect<float> source{0.0f, 0.0f, w, h};
    const System::Rect<float> destination{kNormalRect.origin.x, kNormalRect.origin.y, kNormalRect.size.width,
                                          kNormalRect.size.height};
    System::Graphic& texture = b.canvas->CreateTextures(&source, &destination, 1);
    // Retained before the old one is released, so the object survives even if both are the same.
    Strova::Detail::Retain<Strova::Object>(&texture);
    Strova::Detail::Release<Strova::Object>(b.texture);
    b.texture = &texture;
}

template <bool BL, bool FL> template <bool kZOrder> void CachedRenderer<BL, FL>::Redraw(Matrix& m, RAZ::Object& object)
{
    System::Canvas& canvas = *bitmap->canvas;
    canvas.SetCurrent();
    Platform().Clear(ToSystemColour(clearColour));
    // With an alpha bitmap, blending stays off for the first background layer, so its own alpha is
    // written instead of being mixed with the clear colour. It is turned on before anything else
    // is drawn.
    Platform().EnableBlend(bitmap->hasAlpha == 0);
    // The caller's canvas is current again however the drawing ends.
    struct Back
    {
        Matrix& m;
        System::Canvas& bitmapCanvas;
        ~Back()
        {
            // The bitmap's drawing is flushed before the canvas changes. The caller's clip is then
            // sent again from its matrix, and the canvas is released last.
            bitmapCanvas.Flush();
            m.canvas->SetCurrent();
            ApplyClip(m, m.clip);
            Strova::Detail::Release<Strova::Object>(&bitmapCanvas);
        }
    };
    // Keeps the canvas alive until Back has finished with it, even if the bitmap changes canvas
    // meanwhile.
    Strova::Detail::Retain<Strova::Object>(&canvas);
    Back back{m, canvas};
    // A fresh matrix keeps the caller's offset, scale and opacity out of the bitmap; Draw applies
    // placement and opacity when it shows the texture.
    Matrix local;
    local.SetCanvas(canvas);
    local.Reset();
    // padOffset is negative, so a left pad of 3 moves the content 3 to the right and leaves room
    // for what spills over the edge.
    if (hasPad) local.offset = Point(-padOffset.x, -padOffset.y);
    if constexpr (BL)
    {
        bool first = true;
        for (const LayerDraw& d : this->states.backgroundDraws)
        {
            d.layer->OnDraw(local, object.size, *d.state->GetObject(), true);
            if (first) Platform().EnableBlend(true);
            first = false;
        }
        // Covers a style whose background list is empty, where the loop never turned blending on.
        if (first) Platform().EnableBlend(true);
    }
    else
        Platform().EnableBlend(true);
    if constexpr (kZOrder)
    {
        ZOrderList& list = RetrieveZOrderList(object, Key());
        RebuildZOrderList(list, object);
        DrawList(local, list);
    }
    else
        DrawSiblings(local, object);
    if constexpr (FL) DrawLayers(this->states.foregroundDraws, local, object.size, true);
}

template <bool BL, bool FL>
template <bool kZOrder>
void CachedRenderer<BL, FL>::Draw(Matrix& m, RAZ::Object& object, bool refreshed)
{
    // Comes before Redraw, which needs the canvas and clear colour that Configure settles.
    if (reconfigure) Configure(object);
    // Without the refreshed bit the children aren't visited and the old picture is shown, so a
    // child's change appears only once this object is refreshed too.
    if (refreshed) Redraw<kZOrder>(m, object);
    SavedTransform saved(m);
    const Scale& o = object.scale;
    if (hasPad)
    {
        // The quad covers the padded box, so it starts earlier and is larger. With position 10,
        // size 100, pads of 3 on both sides, own scale 1 and matrix scale 2 at offset 0, it starts
        // at 20 - 6 = 14 and is 212 wide.
        m.offset = Point(m.offset.x + object.position.x * m.scale.x + padOffset.x * o.x * m.scale.x,
                         m.offset.y + object.position.y * m.scale.y + padOffset.y * o.y * m.scale.y);
        m.scale = Scale(o.x * (object.size.width + padSize.width) * m.scale.x,
                        o.y * (object.size.height + padSize.height) * m.scale.y);
    }
    else
    {
        m.offset = Point(m.offset.x + object.position.x * m.scale.x, m.offset.y + object.position.y * m.scale.y);
        m.scale = Scale(o.x * object.size.width * m.scale.x, o.y * object.size.height * m.scale.y);
    }
    // Opacity comes in through the tint, so the finished picture fades as a whole and overlapping
    // layers don't show through each other.
    bitmap->texture->Render(m.GetTransform(), ToSystemColour(tint));
}

template <bool BL, bool FL> struct CreateCachedRendererBinder
{
    static Core::Renderer& Call(const CStyle& style, RAZ::Object& object, Key bitmapKey)
    {
        return *new (*Strova::Detail::kStandardAllocator) CachedRenderer<BL, FL>(style, object, bitmapKey);
    }
};

Core::Renderer& CreateCachedRenderer(u32 variant, const CStyle& style, RAZ::Object& object, Key bitmapKey)
{
    // The mask keeps the index within the four combinations of two flags.
    return Strova::Detail::TBinder<CreateCachedRendererBinder, 2>::kFunctions[variant & 3](style, object, bitmapKey);
}

// The factory.

namespace
{
template <unsigned I> Core::Renderer& Create(const CStyle& style, RAZ::Object& object)
{
    constexpr bool b0 = I & 1, b1 = I & 2, b2 = I & 4, b3 = I & 8, b4 = I & 16, b5 = I & 32;
    Strova::Detail::Allocator& allocator = *Strova::Detail::kStandardAllocator;
    // Needs both bit 7 and bit 0, so an invisible style isn't given a bitmap and falls to the
    // cases below.
    if constexpr ((I & 0x81) == 0x81)
    {
        using Class = CachedRenderer<b4, b5>;
        Core::Renderer& current = *object.renderer;
        // All three must match: the key and variant make the cast to this class valid, and madeFor
        // rules out a renderer whose states were built for another style. Keeping it keeps those
        // states.
        if (current.key == kCachedRendererKey && current.variant == Class::kCachedVariant && current.madeFor == &style)
            return current;
        return *new (allocator) Class(style, object, Key());
    }
    else if constexpr ((I & 0x40) != 0)
    {
        Core::Renderer& current = *object.renderer;
        if (current.key == kRendererWithStateKey && current.variant == (I & 63) && current.madeFor == &style)
            return current;
        // The low six bits become the variant: index 0x51 gives 17, visible with background
        // layers.
        return *new (allocator) RendererWithState<b0, b1, b2, b3, b4, b5>(style, object, kRendererWithStateKey, I & 63);
    }
    else
    {
        Core::Renderer& cached = *style.rendererCache;
        // No test of madeFor is needed, since the cache belongs to this very style.
        if (cached.key == kStandardRendererKey && cached.variant == (I & 63)) return cached;
        Core::Renderer* made =
            new (allocator) StandardRenderer<b0, b1, b2, b3, b4, b5>(style, kStandardRendererKey, I & 63);
        style.rendererCache = made;
        return *made;
    }
}

struct Installer
{
    Installer() { InstallRenderers(); }
} g_installer;
} // namespace

// Turns the eight flags back into the index, so each table entry calls the Create made for its own
// number.
template <bool... B> Core::Renderer& ApplyCreateRendererBinder<B...>::Call(const CStyle& style, RAZ::Object& object)
{
    return Create<kFlagBits<B...>>(style, object);
}

void InstallRenderers()
{
    const auto& table = Strova::Detail::TBinder<ApplyCreateRendererBinder, 8>::kFunctions;
    for (std::size_t i = 0; i < table.size(); ++i)
        CStyleImpl::st_createrenderer[i] = table[i];
}
} // namespace Strova::RAZ::Detail
