// The "Image" layer kind: an image of a set, or of each object, drawn placed, fitted or tiled.
// Every argument test is decided when the layer is made: 128 factories pick one of the
// specialised classes below.
#include "strova/core/binder.h"
#include "strova/core/convert.h"
#include "strova/glx/constants.h"
#include "strova/glx/image.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/style.h"
#include "strova/glx/value.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/null_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Strova::RAZ::Detail
{
namespace
{
// Bits 3 to 6 of the layer flags. Create uses the low seven bits as the index into the factory
// table, where they become b3 to b6, so a changed value here would pick another class.
enum : u8
{
    kImageBound = 0x08,
    kImageAutofit = 0x10,
    kImageAligned = 0x20,
    kImageFitted = 0x40,
};

using ImageReference = Reference<const Image, true>;

ImageReference NullImage() { return ImageReference(Strova::Detail::NullInstance<Image>::instance); }

class ImageLayer : public Layer
{
public:
    // The order after kNone must match the kFits table in Create, which stores the table index
    // plus one.
    enum Fit : u32
    {
        kNone = 0,
        kStretch = 1,
        kContain = 2,
        kCover = 3,
        kRepeat = 4,
    };

    // The per-object state: the layer's placement with the object's colour, the image drawn
    // and where it goes, in points from the object's top-left corner.
    class ObjectData : public ObjectOf<LayerProperties>
    {
    public:
        explicit ObjectData(const LayerProperties& source) : ObjectOf<LayerProperties>(source) {}
        ImageReference image = NullImage();
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    };

    // The fit kinds also keep the box the image was fitted into (cover clips to it).
    class FitData : public ObjectData
    {
    public:
        using ObjectData::ObjectData;
        // Written by OnAlign for contain and cover; stretch leaves them at zero, since its image
        // rectangle is the box itself.
        float boxX = 0.0f, boxY = 0.0f, boxW = 0.0f, boxH = 0.0f;
    };

    struct Properties;
    using Bind = void (*)(RAZ::Object& object, const Properties& properties, ObjectData& state);

    static void BindImageDefault(RAZ::Object& object, const Properties& properties, ObjectData& state);
    template <bool kByValue>
    static void BindImage(RAZ::Object& object, const Properties& properties, ObjectData& state);

    struct Properties : LayerProperties
    {
        // Chosen once in Create, so measuring and aligning call through the pointer without asking
        // which kind of binding the layer has.
        Bind bind = &BindImageDefault;
        Reference<ImageSet> set{Strova::Detail::NullInstance<ImageSet>::instance};
        ImageReference image = NullImage();
        Fit fit = kNone;
        // The bound name from "idx" or "image". BindImage looks it up in the object as a Value or
        // as an Image, depending on its template argument.
        Key imageKey;
        // A set or an entry of it was named and not found: nothing is drawn where the sheet
        // asks for an image.
        bool missing = false;
    };

    ImageLayer(bool needsState, const Properties& p) : properties(p) { stateful = needsState; }

    static Layer& Create(const Style& style, const Arguments& arguments);
    void Describe(const Strova::Object*, std::string& out) const override
    {
        if (properties.missing) out += "missing image\n";
    }

    // In all these templates b0 means an indent, b1 a fixed width, b2 a fixed height, b3 an image
    // bound to the object, b4 autofit, b5 an alignment and b6 a fit.
    template <bool b0, bool b4> class FastImplementation;
    template <bool b0, bool b1, bool b2, bool b3, bool b4> class CommonImplementation;
    template <bool b0, bool b1, bool b2, bool b3, bool b4, Fit kFit> class FitImplementation;
    template <bool b0, bool b1, bool b2, bool b3, bool b4> class TextureImplementation;
    template <bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6>
    struct CreateImplementationBinder;

    Properties properties;
};

const Image& StateImage(const ImageLayer::ObjectData& state) { return *state.image; }

void ImageLayer::BindImageDefault(RAZ::Object&, const Properties& properties, ObjectData& state)
{
    state.image = properties.image;
}

// By value, the object's Value under imageKey gives a position that picks an entry of the set;
// otherwise the object supplies the Image itself. Either way the state ends with an image, the
// null one when nothing suitable is found.
template <bool kByValue>
void ImageLayer::BindImage(RAZ::Object& object, const Properties& properties, ObjectData& state)
{
    Strova::Object* found = nullptr;
    if constexpr (kByValue)
    {
        object.OnQueryObject(Address(Value::GetTypeIndex(), properties.imageKey), found);
        // Without such a value the position is 0, which selects the first entry.
        const float position =
            found && found->Is<Value>() ? static_cast<const Value*>(found)->GetNormalised() : 0.0f;
        const auto& items = properties.set->GetValue();
        // Must come before the size minus one below, since an empty set has no last entry.
        if (items.Empty())
        {
            state.image = NullImage();
            return;
        }
        // The value's setters keep the position in 0..1; any other (NaN too) stays inside the set.
        const float last = static_cast<float>(items.GetSize() - 1);
        const float at = last * position;
        // The index is truncated, so the last entry needs the full position: with 5 entries, 0.5
        // gives 2, 0.99 gives 3.96 and so 3, and 1.0 gives 4. NaN fails the comparison and gives
        // 0.
        state.image = items.GetValue(at > 0.0f ? static_cast<u32>(std::min(at, last)) : 0u);
    }
    else
    {
        object.OnQueryObject(Address(Data::Detail::TypeIndexOf<Image>(), properties.imageKey), found);
        state.image = found && found->IsKindOf(Image::kObjectType)
                          ? ImageReference(static_cast<const Image*>(found))
                          : NullImage();
    }
}

// Brings the state's colour and image up to date for one alignment: from the layer, or with
// bound from the object (a missing colour is stored black into it).
template <bool kBound>
void PrepareState(RAZ::Object& object, const ImageLayer::Properties& layer, ImageLayer::ObjectData& state)
{
    // Both branches put the source image back, because the fit and texture classes may have
    // replaced the state's image with the null image or a finished grid at the previous alignment.
    if constexpr (kBound)
    {
        // The copy has to come before the colour lookup, as it overwrites the colour. With an
        // empty colour key the layer's own colour from this copy stays.
        state.GetValue() = layer;
        state.image = NullImage();
        state.x = state.y = state.w = state.h = 0.0f;
        if (!(layer.colourKey == Key()))
            state.GetValue().colour = ObjectColour(object, layer.colourKey, true);
        layer.bind(object, layer, state);
    }
    else
    {
        state.GetValue().colour = layer.colour;
        state.image = layer.image;
    }
}

// A canvas edge from a pixel position, truncated toward zero.
s32 Edge(float v)
{
    // Written as a negation so that NaN lands here too. Converting a float outside the integer's
    // range is undefined in C++, hence both tests before the cast. In range, 12.9 gives 12 and
    // -0.5 gives 0.
    if (!(v > -2147483648.0f)) return std::numeric_limits<s32>::min();
    if (v >= 2147483648.0f) return std::numeric_limits<s32>::max();
    return static_cast<s32>(v);
}

// Narrows the matrix's clip to a rectangle of the object (points) while it lives; the old
// clip comes back also when drawing throws.
class ClipScope
{
public:
    ClipScope(Core::Matrix& m, float x, float y, float w, float h) : matrix(m), saved(m.clip)
    {
        // The small addition keeps a product that falls just short of a whole pixel from being
        // truncated to the one before: 9.99995 becomes 10.00005 and gives 10, not 9.
        const float left = m.offset.x + x * m.scale.x + 0.0001f;
        const float top = m.offset.y + y * m.scale.y + 0.0001f;
        // Built on the nudged left edge, so both sides shift alike. With offset 10, x 5, scale 2
        // and w 30, left is 20.0001 and right 80.0001, which gives the edges 20 and 80.
        const float right = left + w * m.scale.x;
        const float bottom = top + h * m.scale.y;
        // Clamping to the saved clip means a nested scope can narrow the clip but not widen it. A
        // rectangle wholly to the left gets both edges at saved.left, an empty clip.
        auto into = [](s32 v, s32 lo, s32 hi) { return std::min(hi, std::max(lo, v)); };
        m.clip.left = into(Edge(left), saved.left, saved.right);
        m.clip.right = into(Edge(right), saved.left, saved.right);
        m.clip.top = into(Edge(top), saved.top, saved.bottom);
        m.clip.bottom = into(Edge(bottom), saved.top, saved.bottom);
        // The clip lives in two places, the matrix and the canvas; constructor and destructor
        // update both so that they agree.
        Apply(m.clip);
    }
    ~ClipScope()
    {
        matrix.clip = saved;
        Apply(saved);
    }
    // A copy would restore the saved clip a second time, at the end of its own life.
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    void Apply(const Core::Matrix::Clip& c)
    {
        // The matrix stores edges while the canvas takes a corner and an extent: edges 20 and 80
        // become position 20 and width 60.
        matrix.canvas->SetClip(c.left, c.top, c.right - c.left, c.bottom - c.top);
    }

    Core::Matrix& matrix;
    Core::Matrix::Clip saved;
};

// ---- Fast: the layer's own image at its natural size, moved by the left and top indents.
template <bool b0, bool b4> class ImageLayer::FastImplementation final : public ImageLayer
{
public:
    explicit FastImplementation(const Properties& p) : ImageLayer(b4, p) {}

    // Without autofit the incoming size stays and the indent is only added to it. With autofit, a
    // 32 x 16 image and an indent of 4 on each side ask for 40 x 24.
    void OnAccommodate(RAZ::Object&, Reference<Strova::Object, false>&, Size& size, bool&) const override
    {
        if constexpr (b4) size = properties.image->size;
        if constexpr (b0)
        {
            const Margin& m = properties.indent;
            size = Size(size.width + m.left + m.right, size.height + m.top + m.bottom);
        }
    }

    // Reads nothing but the layer's properties, so it needs no earlier OnAlign. The right and
    // bottom indents count in the measured size but do not move the image.
    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object&, bool) const override
    {
        const Image& image = *properties.image;
        const Point at = b0 ? Point(properties.indent.left, properties.indent.top) : Point(0.0f, 0.0f);
        DrawStretched(matrix, *image.graphic, Rect(at, image.size), properties.colour);
    }
};

// ---- Common: placed by a fixed size and the alignment, with the object's image and colour.
template <bool b0, bool b1, bool b2, bool b3, bool b4>
class ImageLayer::CommonImplementation : public ImageLayer
{
public:
    explicit CommonImplementation(const Properties& p) : ImageLayer(true, p) {}

    // The cast is unchecked: the state must be one that this layer's CreateState made.
    static ObjectData& StateOf(Reference<Strova::Object, false>& state)
    {
        return static_cast<ObjectData&>(*state.GetObject());
    }

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override
    {
        return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator)
                                                    ObjectData(properties));
    }

    void OnAccommodate(RAZ::Object& object, Reference<Strova::Object, false>& state, Size& size,
                       bool&) const override
    {
        if constexpr (b4)
        {
            ObjectData& s = StateOf(state);
            // Bound here as well as in OnAlign, because the natural size depends on the image. It
            // also puts the source image back after a texture layer has stored its grid, whose
            // size is the whole rectangle. With both axes fixed no natural size is needed, and the
            // bind is left out.
            if constexpr (!(b1 && b2)) properties.bind(object, properties, s);
            const Size natural = StateImage(s).size;
            // Each axis is decided alone: a fixed width of 100 with a 32 x 16 image asks for 100 x
            // 16.
            size = Size(b1 ? properties.size.width : natural.width,
                        b2 ? properties.size.height : natural.height);
        }
        if constexpr (b0)
        {
            const Margin& m = properties.indent;
            size = Size(size.width + m.left + m.right, size.height + m.top + m.bottom);
        }
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        ObjectData& s = StateOf(state);
        // Without binding, PrepareState refreshes only colour and image, so the rest of the
        // properties is copied here; with binding it copies them all itself.
        if constexpr (!b3) s.GetValue() = properties;
        PrepareState<b3>(object, properties, s);
        Rect r;
        if constexpr (b1 || b2)
            r = MakeRectBinder<b0, b1, b2>::Call(object.size, properties);
        else
        {
            const Margin m = b0 ? properties.indent : Margin();
            const Point f = kAlignOrigin[properties.alignment];
            const Size natural = StateImage(s).size;
            // The factor shares out the space left after margins and image. With width 100,
            // margins of 10, an image 40 wide and a factor of 0.5, x is 10 + (100 - 10 - 10 - 40)
            // * 0.5 = 30. An image larger than the space makes the remainder negative and hangs
            // over.
            r = Rect(m.left + (object.size.width - m.left - m.right - natural.width) * f.x,
                     m.top + (object.size.height - m.top - m.bottom - natural.height) * f.y, natural.width,
                     natural.height);
        }
        // Kept in the state because OnDraw does no layout; it draws what the last alignment
        // stored.
        s.x = r.origin.x;
        s.y = r.origin.y;
        s.w = r.size.width;
        s.h = r.size.height;
    }

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        const ObjectData& s = static_cast<const ObjectData&>(state);
        Draw(matrix, s, b3 ? StateImage(s) : *properties.image);
    }

protected:
    // The image over the state's rectangle, tinted by the layer's colour or with bound the
    // object's.
    void Draw(Core::Matrix& matrix, const ObjectData& s, const Image& image) const
    {
        DrawStretched(matrix, *image.graphic, Rect(s.x, s.y, s.w, s.h),
                      b3 ? s.GetValue().colour : properties.colour);
    }
};

// ---- Fit: stretched, contained or covering inside the box.
template <bool b0, bool b1, bool b2, bool b3, bool b4, ImageLayer::Fit kFit>
class ImageLayer::FitImplementation final : public CommonImplementation<b0, b1, b2, b3, b4>
{
public:
    using Base = CommonImplementation<b0, b1, b2, b3, b4>;
    using Base::Base;
    using Base::properties;

    // Has to replace the base version: OnAlign and OnDraw cast the state to FitData, and a plain
    // ObjectData has no box fields.
    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override
    {
        return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator)
                                                    FitData(properties));
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        FitData& s = static_cast<FitData&>(*state.GetObject());
        PrepareState<b3>(object, properties, s);
        // Laid out from the state's copy of the properties, which was made at creation and, for a
        // bound image, again by PrepareState just above.
        const Rect box = MakeRectBinder<b0, b1, b2>::Call(object.size, s.GetValue());
        const float bw = box.size.width, bh = box.size.height;
        if constexpr (kFit == kStretch)
        {
            s.x = box.origin.x;
            s.y = box.origin.y;
            s.w = bw;
            s.h = bh;
            return;
        }
        const Size natural = StateImage(s).size;
        const float iw = natural.width, ih = natural.height;
        // The floor of 1 under both heights avoids a division by zero when the image or the box
        // has none.
        const float ri = iw / std::max(ih, 1.0f);
        const float rb = bw / std::max(bh, 1.0f);
        // Tells whether the width sets the scale. A 200 x 100 image in a 100 x 100 box has ratios
        // 2 and 1: contain scales by width, 0.5, to 100 x 50; cover scales by height, 1, and stays
        // 200 x 100.
        const bool wider = kFit == kContain ? ri > rb : !(ri > rb);
        const float scale = wider ? bw / iw : bh / std::max(ih, 1.0f);
        const Point f = kAlignOrigin[s.GetValue().alignment];
        s.boxX = box.origin.x;
        s.boxY = box.origin.y;
        s.boxW = bw;
        s.boxH = bh;
        // With iw at zero, cover divides by it and gets infinity or NaN; multiplied by the zero
        // width again, that would put NaN into the rectangle. The next alignment brings the real
        // image back through PrepareState.
        if (!std::isfinite(scale))
        {
            // An image without width has no scale to cover with: nothing to show.
            s.image = NullImage();
            s.x = box.origin.x;
            s.y = box.origin.y;
            s.w = s.h = 0.0f;
            return;
        }
        s.w = scale * iw;
        s.h = scale * ih;
        // For cover the remainder can be negative: 200 wide in a box of 100 with factor 0.5 starts
        // 50 to the left of the box.
        s.x = box.origin.x + (bw - s.w) * f.x;
        s.y = box.origin.y + (bh - s.h) * f.y;
    }

    // The state's image: the layer's, the object's, or none when nothing could be fitted.
    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        const FitData& s = static_cast<const FitData&>(state);
        if constexpr (kFit == kCover && b0)
        {
            // The scope has to stay open until Base::Draw returns. It is compiled in only for
            // cover with an indent.
            ClipScope clip(matrix, s.boxX, s.boxY, s.boxW, s.boxH);
            Base::Draw(matrix, s, StateImage(s));
        }
        else
            Base::Draw(matrix, s, StateImage(s));
    }
};

// ---- Texture: copies of the image at its own size over the layer rectangle, clipped to it.
template <bool b0, bool b1, bool b2, bool b3, bool b4>
class ImageLayer::TextureImplementation final : public CommonImplementation<b0, b1, b2, b3, b4>
{
public:
    using Base = CommonImplementation<b0, b1, b2, b3, b4>;
    using Base::Base;
    using Base::properties;

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const override
    {
        ObjectData& s = Base::StateOf(state);
        PrepareState<b3>(object, properties, s);
        const Rect r = MakeRectBinder<b0, b1, b2>::Call(object.size, s.GetValue());
        s.x = r.origin.x;
        s.y = r.origin.y;
        s.w = r.size.width;
        s.h = r.size.height;
        // A reference into the object that s.image holds, so everything needed from it must be
        // read before s.image is assigned below.
        const Image& source = StateImage(s);
        System::Graphic* tiles = Tiles(source, s);
        // The rectangle stays in the state; only the image becomes the null one, which OnDraw then
        // renders.
        if (!tiles)
        {
            s.image = NullImage();
            return;
        }
        // Holds the graphic while the Image is being made, so that it is released if that throws.
        // The Image retains it for itself.
        const Reference<System::Graphic> held(tiles);
        // The new image stands for the whole grid, so its size is the layer rectangle and not that
        // of one tile.
        s.image = ImageReference(new (*Strova::Detail::kStandardAllocator)
                                     Image(*source.canvas, *tiles, Size(s.w, s.h)));
    }

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        const ObjectData& s = static_cast<const ObjectData&>(state);
        // A rectangle turned inside out (a margin past the object) shows nothing.
        if (s.w < 0.0f || s.h < 0.0f) return;
        // Needed because the grid is made of whole tiles, and the last column and row reach past
        // the rectangle.
        ClipScope clip(matrix, s.x, s.y, s.w, s.h);
        // Rendered directly, not through DrawStretched: the grid's targets are already in the
        // object's points and include the state's origin.
        StateImage(s).graphic->Render(matrix.GetTransform(),
                                      ToSystem(b3 ? s.GetValue().colour : properties.colour));
    }

private:
    // The textured graphic of the grid over the state's rectangle, or null when there is
    // nothing to tile: no image or an image without area, a negative rectangle, more tiles
    // than one block can count, or no memory for the block.
    static System::Graphic* Tiles(const Image& source, const ObjectData& s)
    {
        // With at most 2^30 - 1 tiles, both the count and twice the count fit in 32 bits.
        static constexpr double kMostTiles = double((1u << 30) - 1);
        const float iw = source.size.width, ih = source.size.height;
        // The negated comparisons also turn away NaN, here and on the next line.
        if (source.canvas == &System::NullCanvas::null.Get() || !(iw > 0.0f) || !(ih > 0.0f)) return nullptr;
        if (!(s.w >= 0.0f) || !(s.h >= 0.0f)) return nullptr;
        // One more than the whole tiles that fit: width 100 with tiles of 32 gives 3 + 1 = 4
        // columns. An exact 96 also gives 4, and the clip hides the spare one.
        const double columns = std::trunc(double(std::max(s.w, 0.0f) / iw)) + 1.0;
        const double rows = std::trunc(double(std::max(s.h, 0.0f) / ih)) + 1.0;
        // Compared as doubles, before the narrowing to u32, so that a huge product cannot wrap to
        // a small count. Infinity and NaN are refused as well.
        if (!(columns * rows <= kMostTiles)) return nullptr;
        const u32 nx = static_cast<u32>(columns), ny = static_cast<u32>(rows), count = nx * ny;
        // One block for both arrays, the sources in its first half and the targets in the second.
        // The u64 factor comes first so that the multiplication is done in 64 bits.
        auto* block = static_cast<System::Rect<float>*>(
            Strova::Detail::kStandardAllocator->Allocate(u64(2) * count * sizeof(System::Rect<float>), {}));
        if (!block) return nullptr;
        // Frees the block on return and also when CreateTextures throws.
        struct Free
        {
            void* block;
            ~Free() { Strova::Detail::kStandardAllocator->OnFree(block); }
        } free{block};
        System::Rect<float>* sources = block;
        System::Rect<float>* targets = block + count;
        for (u32 i = 0; i < ny; ++i)
            for (u32 j = 0; j < nx; ++j)
            {
                sources[i * nx + j] = System::Rect<float>{0.0f, 0.0f, iw, ih};
                // Each position is multiplied out, not summed, so rounding does not build up along
                // a row. With s.x 10 and tiles of 32, column 2 starts at 74.
                targets[i * nx + j] = System::Rect<float>{float(j) * iw + s.x, float(i) * ih + s.y, iw, ih};
            }
        return &source.canvas->CreateTextures(sources, targets, count);
    }
};

// ---- The factory table: entry i has bk = bit k of i.
template <bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6>
struct ImageLayer::CreateImplementationBinder
{
    template <class T> static Layer& Make(const Properties& p)
    {
        return *new (*Strova::Detail::kStandardAllocator) T(p);
    }

    // A fit decides first. Otherwise a layer with no fixed size, binding or alignment gets the
    // fast class and the rest the common one. b5 matters only for that choice; the alignment
    // itself is read from the properties.
    static Layer& Call(const Properties& p)
    {
        if constexpr (b6)
        {
            // Create sets the fitted bit together with a fit other than kNone, so the cases above
            // the default cover its layers.
            switch (p.fit)
            {
            case kStretch:
                return Make<FitImplementation<b0, b1, b2, b3, b4, kStretch>>(p);
            case kContain:
                return Make<FitImplementation<b0, b1, b2, b3, b4, kContain>>(p);
            case kCover:
                return Make<FitImplementation<b0, b1, b2, b3, b4, kCover>>(p);
            case kRepeat:
                return Make<TextureImplementation<b0, b1, b2, b3, b4>>(p);
            default:
                return Make<FastImplementation<b0, b4>>(p);
            }
        }
        else if constexpr (!b1 && !b2 && !b3 && !b5)
            return Make<FastImplementation<b0, b4>>(p);
        else
            return Make<CommonImplementation<b0, b1, b2, b3, b4>>(p);
    }
};

const ImageSet& FindImageSet(const Style& style, Key name)
{
    // A miss gives the shared null set, so callers get a valid reference and can test for
    // emptiness.
    const Strova::Object* found =
        FindResource(style, Address(kResourceRTTIDs[1], name), ImageSet::kObjectType);
    return found ? *static_cast<const ImageSet*>(found) : *Strova::Detail::NullInstance<ImageSet>::instance;
}

// The set named by "bitmap" or "id", and the entry of it the layer draws.
void ResolveImage(const Style& style, Key name, const Arguments& arguments, ImageLayer::Properties& p)
{
    p.set = Reference<ImageSet>(const_cast<ImageSet*>(&FindImageSet(style, name)));
    const auto& items = p.set->GetValue();
    // Leaves before "frame" and "idx" are read, so an empty set also leaves the layer unbound.
    if (items.Empty())
    {
        p.missing = true;
        return;
    }
    // "frame" wins over "idx" when both are given.
    if (const ByteView* frame = FindArgument(arguments, Key("frame")))
    {
        const ImageReference* hit = items.SearchValue(KeyOf(*frame));
        if (hit) p.image = *hit;
        p.missing = !hit;
    }
    else if (const ByteView* idx = FindArgument(arguments, Key("idx")))
    {
        // A bound name defers the choice to each object. A plain number is converted to unsigned
        // before the range test, so -1 becomes 4294967295 and counts as missing.
        if (ParseBoundName(*idx, p.imageKey))
        {
            p.bind = &ImageLayer::BindImage<true>;
            p.flags |= kImageBound;
        }
        else if (const u32 n = static_cast<u32>(ToInt(*idx)); n < items.GetSize())
            p.image = items.GetValue(n);
        else
            p.missing = true;
    }
    else
        p.image = items.GetValue(0);
}

Layer& ImageLayer::Create(const Style& style, const Arguments& arguments)
{
    Properties p;
    const ByteView* set = FindArgument(arguments, Key("bitmap"));
    // "id" is read only when "bitmap" is absent, and "image" only when both are.
    if (!set) set = FindArgument(arguments, Key("id"));
    if (set)
        ResolveImage(style, KeyOf(*set), arguments, p);
    else if (const ByteView* image = FindArgument(arguments, Key("image"));
             image && ParseBoundName(*image, p.imageKey))
    {
        // Only a bound name is accepted for "image"; anything else leaves the null image without
        // marking it missing.
        p.bind = &BindImage<false>;
        p.flags |= kImageBound;
    }
    if (const ByteView* autofit = FindArgument(arguments, Key("autofit")))
        p.flags = ParseBool(*autofit) ? (p.flags | kImageAutofit) : (p.flags & ~kImageAutofit);
    ParseIndent(arguments, p);
    ParseColour(arguments, p);
    if (ParseSize(arguments, p, KeyTable(kAlignmentKeys)))
    {
        // "auto" on both axes stretches.
        if (!(p.flags & (kLayerSizedX | kLayerSizedY)))
        {
            // Fit and flag go together: the flag selects the table entry and the fit selects the
            // class within it.
            p.fit = kStretch;
            p.flags |= kImageFitted;
        }
    }
    else if (ParseAlign(arguments, p, KeyTable(kAlignmentKeys)) && p.alignment != 0)
        p.flags |= kImageAligned;
    // Read after the size, so it overrides the stretch set above. An unknown word clears the fit,
    // also one that came from the size.
    if (const ByteView* fit = FindArgument(arguments, Key("fit")))
    {
        static constexpr Key kFits[] = {Key("stretch"), Key("contain"), Key("cover"), Key("repeat")};
        // "cover" has index 2 and becomes 3, kCover; 4 or more means no match.
        const u8 mode = ParseEnum(KeyOf(*fit), KeyTable(kFits), 4);
        p.fit = mode < 4 ? static_cast<Fit>(mode + 1) : kNone;
        p.flags = mode < 4 ? (p.flags | kImageFitted) : (p.flags & ~kImageFitted);
    }
    // The mask keeps the index within the 128 entries. Indent plus fit is 0x41, entry 65, if the
    // indent is bit 0.
    return Strova::Detail::TBinder<CreateImplementationBinder, 7>::kFunctions[p.flags & 0x7F](p);
}

const Layer::Class kImageClass(ArrayViewOfType<const char>("Image"), &ImageLayer::Create);
} // namespace
} // namespace Strova::RAZ::Detail
