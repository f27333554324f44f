/*
 * Animates an object's change from one style to another. Transition::Create builds a blended
 * compiled style out of both, hides it in a temporary Style, registers the transition on the
 * object and plays it. OnBegin shows that temporary style, OnClock then eases the position and
 * rewrites the blend through a table of functions picked by property bits, and the target style
 * goes on at the end. Layer slots that differ are cross-faded either layer by layer or as two
 * offscreen pictures. Both ways read one shared progress value, which OnClock must write before
 * anything is drawn for that step.
 */
#include "strova/glx/transition.h"

#include "strova/glx/constants.h"
#include "strova/glx/library.h"
#include "strova/glx/renderers.h"
#include "strova/glx/style.h"
#include "strova/system/gl/graphic.h"

#include <cmath>
#include <vector>

namespace Strova::RAZ::Detail
{
const ObjectClass Transition::kObjectType(&Animation::kObjectType, &RunTimeTypeIndex<Transition>::value, "Transition",
                                          Key("Transition"));

namespace
{
using Layers = CStyle::Layers;
using LayerState = Reference<Strova::Object, false>;

constexpr Key kCachedMorphRendererKey{"CachedMorphRenderer"};
constexpr Key kFromBitmap{"from"};
constexpr Key kToBitmap{"to"};

// Find, Remove and Create all use this one address, so an object has a single place for a
// transition.
Address TransitionAddress() { return Address(RunTimeTypeIndex<Transition>::value, kTransitionKey); }

// Weighted form: t = 0 gives a and t = 1 gives b, without the rounding that a + (b - a) * t can
// leave at the far end.
float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }
Margin Lerp(const Margin& a, const Margin& b, float t)
{
    return Margin(Lerp(a.left, b.left, t), Lerp(a.top, b.top, t), Lerp(a.right, b.right, t), Lerp(a.bottom, b.bottom, t));
}
// Works from the difference, so a finite extent that is equal in both styles comes back unchanged
// for any finite t.
Size Towards(const Size& a, const Size& b, float t)
{
    return Size(a.width + (b.width - a.width) * t, a.height + (b.height - a.height) * t);
}

// Square roots of magnitudes below the smallest normal float are 0.
float Root(float v) { return std::fabs(v) < 0x1p-126f ? 0.0f : std::sqrt(v); }

void RefreshStep(RAZ::Object& object) { object.RebuildLayout(object.layoutData.affectsParent != 0); }
void ApplyStep(RAZ::Object& object, const Style& style) { object.ShowStyle(style); }

// The curve may be stored as text or as a ready key. Text is looked up first and hashed here; with
// neither present the lookup runs with 0.
Easing CurveOf(const Style& style)
{
    const Key name("transition-curve");
    Strova::Object* found = nullptr;
    style.OnQueryObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), name), found);
    if (found)
    {
        const Array<char>& text = static_cast<ObjectOf<Array<char>>*>(found)->GetValue();
        // Trailing zero characters would be hashed along with the word and give another key, so a
        // four-character array ending in one zero is cut to three.
        u32 length = text.GetSize();
        while (length > 0 && text[length - 1] == 0)
            --length;
        return GetTransferFn(Key(std::string_view(text.GetData(), length)).value);
    }
    // A keyword value holds the word's key already.
    style.OnQueryObject(Address(ObjectOf<Key>::GetTypeIndex(), name), found);
    return GetTransferFn(found ? static_cast<ObjectOf<Key>*>(found)->GetValue().value : 0u);
}

// Returns the layer list as the style stores it, before compiling. Create compares the two
// pointers: the same stored object, or none in either style, means the slot does not change. Two
// separate lists with equal content still count as different.
const Strova::Object* RawLayers(const Style& style, Key slot)
{
    Strova::Object* found = nullptr;
    style.OnQueryObject(Address(ObjectOf<Array<Array<char>>>::GetTypeIndex(), slot), found);
    return found;
}
} // namespace

// The cross-fade of one layer slot: the whole from-list fades out while the to-list fades in.
class CStyleTransitionImpl::MorphLayer : public Layer
{
public:
    struct State
    {
        // Holds entries for stateful layers only. The draw lists below cover all layers in drawing
        // order and point into this vector, so it must not grow past its reserved room.
        std::vector<std::pair<const Layer*, LayerState>> states;
        std::vector<std::pair<const Layer*, const LayerState*>> fromDraws;
        std::vector<std::pair<const Layer*, const LayerState*>> toDraws;
    };
    using StateObject = ObjectOf<State>;

    MorphLayer(const Layers& fromLayers, const Layers& toLayers, MorphProgress& shared)
        : from(fromLayers), to(toLayers), progress(&shared)
    {
        // Fill asks only layers with this flag for a state. A morph layer needs it because OnDraw
        // casts its state to StateObject, and this also holds when the morph sits inside the list
        // of a later morph.
        stateful = true;
    }

    LayerState CreateState(RAZ::Object& object) const override
    {
        auto* made = new (*Strova::Detail::kStandardAllocator) StateObject();
        LayerState kept(made);
        State& s = made->GetValue();
        // Reserved once: the draw lists point into it.
        s.states.reserve(from.GetSize() + to.GetSize());
        // Each layer adds at most one state, so two from-layers and three to-layers fit the five
        // reserved places and no address moves.
        Fill(object, s, from, s.fromDraws);
        Fill(object, s, to, s.toDraws);
        return kept;
    }
    // Takes the largest request over both lists, so the room does not jump when one side fades
    // out: parts of 10x40 and 30x20 give 30x40. Each layer writes to a fresh part, which keeps it
    // from seeing or shrinking what others asked for.
    void OnAccommodate(RAZ::Object& object, LayerState& state, Size& size, bool& flag) const override
    {
        for (auto& [layer, s] : Of(state).states)
        {
            Size part(0.0f, 0.0f);
            bool partFlag = false;
            layer->OnAccommodate(object, s, part, partFlag);
            size = Size(std::max(size.width, part.width), std::max(size.height, part.height));
            flag = flag || partFlag;
        }
    }
    void OnAlign(RAZ::Object& object, LayerState& state, float& value) const override
    {
        for (auto& [layer, s] : Of(state).states)
        {
            float part = 0.0f;
            layer->OnAlign(object, s, part);
            value = std::max(value, part);
        }
    }
    void OnDraw(Core::Matrix& m, const Size& size, Strova::Object& state, bool changed) const override
    {
        const State& s = static_cast<StateObject&>(state).GetValue();
        const float a = m.opacity;
        const float e = progress->value;
        // The from side gets a(1 - e²) and the to side, drawn over it, a(1 - (1 - e)²). Halfway
        // both stand at 0.75a rather than 0.5a, so two opaque layers at a = 1 still cover about
        // 94% instead of 75%, and the background shows through less. At e = 0 and e = 1 just one
        // side is left.
        m.opacity = a * (1.0f - e) * (1.0f + e);
        for (const auto& [layer, slot] : s.fromDraws)
            layer->OnDraw(m, size, *slot->GetObject(), changed);
        m.opacity = a * e * (2.0f - e);
        for (const auto& [layer, slot] : s.toDraws)
            layer->OnDraw(m, size, *slot->GetObject(), changed);
        // The matrix belongs to the caller, so the opacity it carried is put back.
        m.opacity = a;
    }

private:
    static State& Of(LayerState& state) { return static_cast<StateObject*>(state.GetObject())->GetValue(); }
    // Stateless layers point at the library's shared null reference, so the draw loops can treat
    // both kinds alike.
    static void Fill(RAZ::Object& object, State& s, const Layers& layers, std::vector<std::pair<const Layer*, const LayerState*>>& draws)
    {
        draws.reserve(layers.GetSize());
        for (u32 i = 0; i < layers.GetSize(); ++i)
        {
            const Layer* layer = layers[i].Get();
            if (layer->stateful)
            {
                s.states.emplace_back(layer, layer->CreateState(object));
                // Takes the address of the entry just added. This is valid only because
                // CreateState reserved the vector before the first Fill.
                draws.emplace_back(layer, &s.states.back().second);
            }
            else
                draws.emplace_back(layer, &library->nullReference);
        }
    }

    Layers from;
    Layers to;
    Reference<MorphProgress> progress;
};

namespace
{
// Cross-fades the offscreen pictures of the two styles over the blended background colour.
class CachedMorphRenderer : public Core::Renderer
{
public:
    CachedMorphRenderer(const CStyleTransitionImpl& b, RAZ::Object& object) : blend(&b)
    {
        // The key and madeFor together let CreateRenderer recognise a renderer that already
        // belongs to this blend.
        key = kCachedMorphRendererKey;
        madeFor = &b;
        // Bit 0 stands for a background and bit 1 for a foreground in either style, so both
        // together give variant 3. The two pictures share the variant, since the blend's
        // properties are the union of both styles.
        const u32 variant = ((b.properties & CStyle::kPropBg) ? 1u : 0u) | ((b.properties & CStyle::kPropFg) ? 2u : 0u);
        fromRenderer = &CreateCachedRenderer(variant, *b.from, object, kFromBitmap);
        toRenderer = &CreateCachedRenderer(variant, *b.to, object, kToBitmap);
        // The choice is made once, at construction; properties changed on the blend later do not
        // switch the draw function.
        draw = (b.properties & CStyle::kPropBgColour) ? static_cast<DrawEntry>(&CachedMorphRenderer::Draw<true>)
                                                      : static_cast<DrawEntry>(&CachedMorphRenderer::Draw<false>);
    }
    // The colour moves with each step, so the record is refilled on each call. The returned
    // reference shows the values of the latest call.
    const Background& GetBackgroundColour() const override
    {
        record.set = blend->hasBackgroundColour;
        record.colour = blend->backgroundColour;
        return record;
    }
    void OnAccommodate(RAZ::Object& object, Strova::Object& layoutData) override
    {
        fromRenderer->OnAccommodate(object, layoutData);
        toRenderer->OnAccommodate(object, layoutData);
    }
    void OnAlign(RAZ::Object& object, Strova::Object& layoutData) override
    {
        fromRenderer->OnAlign(object, layoutData);
        toRenderer->OnAlign(object, layoutData);
    }
    template <bool kBackground> void Draw(Core::Matrix& m, RAZ::Object& object, bool changed)
    {
        const float e = blend->Progress();
        const float carried = m.opacity;
        if constexpr (kBackground)
        {
            SavedTransform saved(m);
            // Stretches the solid rectangle over the object. With an outer offset of 10, outer
            // scale of 2, position 5, object scale 1 and width 50, it starts at 10 + 5 * 2 = 20
            // and is 2 * 1 * 50 = 100 wide.
            m.offset = Point(m.offset.x + object.position.x * m.scale.x, m.offset.y + object.position.y * m.scale.y);
            m.scale = Scale(m.scale.x * object.scale.x * object.size.width, m.scale.y * object.scale.y * object.size.height);
            kSolidRectangle->Render(m.GetTransform(), ToSystemColour(blend->backgroundColour));
        }
        // The pictures take these opacities in place of the carried one.
        m.opacity = 1.0f - e;
        fromRenderer->Draw(m, object, changed);
        m.opacity = e;
        toRenderer->Draw(m, object, changed);
        // Both pictures overwrote the opacity, so the caller's value is restored last.
        m.opacity = carried;
    }

    // Keeps the blend alive for as long as the object holds this renderer, even if the transition
    // has been dropped.
    Reference<const CStyleTransitionImpl> blend;
    Reference<Core::Renderer> fromRenderer;
    Reference<Core::Renderer> toRenderer;
    mutable Background record;
};
} // namespace

// Each flag in B stands for one property of the blend. The tests are made at compile time, so an
// instance holds code for its own properties only and a step spends nothing on the others.
template <bool... B>
void CStyleTransitionImpl::ApplyMorphBinder<B...>::Call(CStyle& blend, const CStyle& from, const CStyle& to, float t,
                                                        RAZ::Object& object)
{
    constexpr bool b[8] = {B...};
    if constexpr (b[0])
    {
        // A z-index has no useful value in between, so the target's is taken from the first step
        // on.
        blend.zindex = to.zindex;
        blend.properties |= kPropZIndex;
    }
    if constexpr (b[1])
    {
        blend.margin = Lerp(from.margin, to.margin, t);
        blend.properties |= kPropMargin;
    }
    if constexpr (b[2])
    {
        blend.padding = Lerp(from.padding, to.padding, t);
        blend.layoutBits |= kLayoutPadded;
        blend.properties |= kPropPadding;
    }
    if constexpr (b[3])
    {
        blend.min = Towards(from.min, to.min, t);
        blend.properties |= kPropMin;
    }
    if constexpr (b[4])
    {
        blend.max = Towards(from.max, to.max, t);
        blend.layoutBits |= kLayoutBounded;
        blend.properties |= kPropMax;
    }
    if constexpr (b[5])
    {
        const float o = from.opacity + (to.opacity - from.opacity) * t;
        // Keeps the result within 0..1 if a curve overshoots: from 0.2 to 1 at t = 1.1 gives 1.08,
        // stored as 1.
        blend.opacity = o < 1.0f ? std::max(o, 0.0f) : 1.0f;
        // Only marks the flag. The update runs once further down, after opacity and scale are both
        // in place.
        blend.renderEnableStale = true;
        blend.properties |= kPropOpacity;
    }
    if constexpr (b[6])
    {
        const float s = from.scale + (to.scale - from.scale) * t;
        if (s != 1.0f)
        {
            // The floor keeps the scale above zero, so shrinking to nothing ends at 0.0001.
            blend.scale = std::max(s, 0.0001f);
            blend.layoutBits |= kLayoutBounded;
        }
        else
        {
            blend.scale = 1.0f;
            blend.layoutBits &= static_cast<u8>(~kLayoutBounded);
        }
        blend.renderEnableStale = true;
        blend.properties |= kPropScale;
    }
    // The render value needs no step of its own: Create has already given the blend the larger of
    // the two.
    if constexpr (b[7]) blend.properties |= kPropRender;
    constexpr bool any = (B || ...);
    if constexpr (any)
        if (blend.renderEnableStale) blend.UpdateRenderEnable();
    // Asks for one kind of update, the widest that the changed values need. A blend with padding
    // and opacity takes the first branch alone; opacity without any layout value only realigns,
    // and the rest redraws.
    if constexpr (b[0] || b[1] || b[2] || b[3] || b[4] || b[6])
        object.Accommodate();
    else if constexpr (b[5])
        object.Realign();
    else
        object.Redraw();
}

// OnClock indexes this with properties & 0xFF, so it relies on an entry for each of the 256
// combinations of eight flags.
const CStyleTransitionImpl::ApplyMorphFunction* const CStyleTransitionImpl::kApplyMorph =
    Strova::Detail::TBinder<CStyleTransitionImpl::ApplyMorphBinder, 8>::kFunctions.data();

Layer& CStyleTransitionImpl::CreateMorphLayer(const Layers& fromLayers, const Layers& toLayers, MorphProgress& shared)
{
    return *new (*Strova::Detail::kStandardAllocator) MorphLayer(fromLayers, toLayers, shared);
}

// The progress starts at 0, the from side of the blend, until the first OnClock step writes it.
CStyleTransitionImpl::CStyleTransitionImpl() : progress(new (*Strova::Detail::kStandardAllocator) MorphProgress()) {}

Core::Renderer& CStyleTransitionImpl::CreateRenderer(RAZ::Object& object) const
{
    if (!cachedMorph) return CStyleImpl::CreateRenderer(object);
    Core::Renderer& current = *object.renderer;
    // Reuses the renderer only if it was made for this very blend. One left from an earlier
    // transition has the same key but holds the pictures of other styles.
    if (current.key == kCachedMorphRendererKey && current.madeFor == this) return current;
    return *new (*Strova::Detail::kStandardAllocator) CachedMorphRenderer(*this, object);
}

// Expects y within 0..1; outside it a root of a negative number gives NaN. Ease-out inverts 1 - (1
// - x)², so 0.75 gives 0.5, and ease-in inverts x², so 0.25 gives 0.5. For ease-in-out, 0.2 gives
// (0.4 - 0.2) / 0.6 = 1/3; at 0.5 that formula would be 0 / 0, hence the early return. Other
// curves are treated as linear.
float InverseOfCurve(Easing curve, float y)
{
    if (curve == kEaseOutModerate) return 1.0f - Root(1.0f - y);
    if (curve == kEaseInModerate) return Root(y);
    if (curve == kEaseInOut)
    {
        // The inverse of x^2 / (2(x^2 - x) + 1).
        if (y == 0.5f) return 0.5f;
        return (Root(y * (1.0f - y)) - y) / (1.0f - 2.0f * y);
    }
    return y;
}

// The object is held weakly, so a running transition does not keep it alive, while the target
// style is held firmly because it is applied only at the end.
Transition::Transition(RAZ::Object& o, const Style& target)
    : object(o), tick(&RefreshStep), apply(&ApplyStep), targetStyle(const_cast<Style*>(&target)), curve(kEaseOutModerate)
{
    m_class = &kObjectType;
}

Transition* Transition::Find(const RAZ::Object& object)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(TransitionAddress(), found);
    return static_cast<Transition*>(found);
}

void Transition::Remove(RAZ::Object& object) { object.OnRemoveObject(TransitionAddress()); }

void Transition::Create(RAZ::Object& object, const Style& from, const Style& to, float duration)
{
    const CStyle& cf = CompiledStyle(from);
    const CStyle& ct = CompiledStyle(to);
    Reference<Transition> t(new (*Strova::Detail::kStandardAllocator) Transition(object, to));
    t->transitionStyle = new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key());
    Reference<CStyleTransitionImpl> b(new (*Strova::Detail::kStandardAllocator) CStyleTransitionImpl());
    b->from = const_cast<CStyle*>(&cf);
    b->to = const_cast<CStyle*>(&ct);
    b->CopyValues(cf);
    // The union lets a property set in just one style animate too, against whatever value the
    // other compiled style holds for it.
    b->properties = static_cast<u16>(cf.properties | ct.properties);
    b->render = std::max(cf.render, ct.render);
    // The larger pad on each side leaves room for either style throughout: left pads of 4 and 10
    // give 10.
    b->renderPad = Margin(std::max(cf.renderPad.left, ct.renderPad.left), std::max(cf.renderPad.top, ct.renderPad.top),
                          std::max(cf.renderPad.right, ct.renderPad.right), std::max(cf.renderPad.bottom, ct.renderPad.bottom));
    b->hasBackgroundColour = cf.hasBackgroundColour || ct.hasBackgroundColour;
    b->layoutBits = static_cast<u8>(cf.layoutBits | ct.layoutBits);
    b->rendererBits = static_cast<u8>(cf.rendererBits | ct.rendererBits);
    for (u32 slot = 0; slot < 2; ++slot)
    {
        // An unchanged slot keeps the layers the blend already has and is drawn without a fade.
        if (RawLayers(from, kLayerKeys[slot]) == RawLayers(to, kLayerKeys[slot])) continue;
        Layers& layers = slot == 0 ? b->background : b->foreground;
        Layer& morph = CStyleTransitionImpl::CreateMorphLayer(slot == 0 ? cf.background : cf.foreground,
                                                              slot == 0 ? ct.background : ct.foreground, *b->progress);
        // Removes from the back, so the indexes still to come stay valid.
        for (u32 i = layers.GetSize(); i-- > 0;)
            layers.Remove(i);
        layers.Push(Reference<Layer, false>(&morph));
        // The morph layer carries state even when neither style's own layers do, so the renderer
        // must provide for it.
        b->rendererBits |= CStyle::kRendererState;
        // Set only when a slot differs and at least one style uses a cached renderer. Otherwise
        // CreateRenderer falls back to the ordinary one.
        b->cachedMorph = (b->rendererBits & CStyle::kRendererCached) ? 1 : 0;
    }
    Reference<Strova::Object> cached(b.Get());
    // Placed at the cache address, the blend serves as the compiled form of the temporary style,
    // so showing that style shows the blend.
    t->transitionStyle->OnStoreObject(Style::CacheAddress(), std::move(cached));
    t->blend = b;
    t->targetKey = to.key;
    t->curve = CurveOf(to);
    // The position runs from 0 to 1 whatever the duration: 0.25 gives a rate of 4, and a step of
    // 0.05 moves it by 0.2.
    t->rate = 1.0f / duration;
    t->position = 0.0f;
    if (Transition* running = Find(object))
    {
        // Without this the superseded transition could still put its own target on the object over
        // the new one when it ends or is skipped.
        running->apply = &Nothing;
        // Going back: start where the running one has brought the drawing.
        if (running->targetKey == from.key)
            t->position = InverseOfCurve(t->curve, 1.0f - running->curve(running->position));
        // Must follow the lines above, which read the old position. With an ease-out curve, a
        // running one eased to 0.75 leaves 0.25 to match, and the new one starts at 1 - √0.75 ≈
        // 0.13. From here the old one ends on its next clock step.
        running->position = 1.0f;
    }
    Reference<Strova::Object> stored(t.Get());
    object.OnStoreObject(TransitionAddress(), std::move(stored));
    // Comes last because the callbacks read the style, blend, curve and rate set above.
    t->Play();
}

void Transition::OnBegin()
{
    if (object.IsAlive()) apply(*object.Get(), *transitionStyle);
}

// Returns true to go on and false once finished. If the object has died, the position still runs
// to its end but nothing is applied.
bool Transition::OnClock(float dt)
{
    position += dt * rate;
    RAZ::Object* o = object.IsAlive() ? object.Get() : nullptr;
    if (position >= 1.0f)
    {
        position = 1.0f;
        if (o) apply(*o, *targetStyle);
        return false;
    }
    const float e = curve(position);
    CStyleTransitionImpl& b = *blend;
    // Written before the check for a living object, since a morph layer that outlives the blend
    // reads the same progress.
    b.progress->value = e;
    if (!o) return true;
    CStyleTransitionImpl::kApplyMorph[b.properties & 0xFF](b, *b.from, *b.to, e, *o);
    // A style without a colour counts as opaque black.
    const Colour& c0 = b.from->hasBackgroundColour ? b.from->backgroundColour : kBlack;
    const Colour& c1 = b.to->hasBackgroundColour ? b.to->backgroundColour : kBlack;
    b.backgroundColour = Colour(Lerp(c0.r, c1.r, e), Lerp(c0.g, c1.g, e), Lerp(c0.b, c1.b, e), Lerp(c0.a, c1.a, e));
    // The layout is rebuilt after both the values and the colour of this step are in the blend.
    tick(*o);
    return true;
}

// Jumps to the end state at once. A superseded transition has an empty apply hook, so skipping it
// leaves the object as it is.
void Transition::OnSkip()
{
    position = 1.0f;
    if (object.IsAlive()) apply(*object.Get(), *targetStyle);
}
} // namespace Strova::RAZ::Detail
