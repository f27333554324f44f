/*
 * Turns the number lists of a style into colours, widths and a shading graphic, and draws the
 * trim, loop and cursor markers with them. The compiled result is kept on the style it came from,
 * so later lookups reuse it. Its flag bits 1, 2, 4 and 8 stand for fill, cursor, shading and loop,
 * in the same order as the template switches of the sixteen stateless renderers. A renderer is
 * made on first request, and reads colours, edges and view from the overlay it is given at draw
 * time.
 */
#include "dsp/views/sample_markers.h"

#include "strova/core/object_of.h"
#include "strova/glx/constants.h"
#include "strova/glx/desktop.h"
#include "strova/glx/geometry.h"
#include "strova/glx/library.h"
#include "strova/glx/utilities.h"
#include "strova/glx/view.h"
#include "strova/glx/viewport.h"
#include "strova/glx/window.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/null_object.h"

namespace DSP
{
using namespace Strova;

const ObjectClass MarkersCStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<MarkersCStyle>::value,
                                             "DSP::MarkersCStyle", Key("DSP::MarkersCStyle"));

// One number is a grey, two a grey with alpha, three a colour, four a colour with alpha. A null,
// empty or longer list gives opaque black, so callers need no check of their own.
RAZ::Colour Detail::ColourOfList(const Array<float>* list)
{
    const u32 n = list ? list->GetSize() : 0;
    // Numbers run from 0 to 255 and are cut to whole bytes before scaling: 255 gives 1, 127.9
    // counts as 127, and 300 wraps to 44.
    auto c = [list](u32 i) { return static_cast<float>(static_cast<u8>(static_cast<s64>((*list)[i]))) * 0.003921569f; };
    switch (n)
    {
    case 1: return RAZ::Colour(c(0), c(0), c(0), 1.0f);
    case 2: return RAZ::Colour(c(0), c(0), c(0), c(1));
    case 3: return RAZ::Colour(c(0), c(1), c(2), 1.0f);
    case 4: return RAZ::Colour(c(0), c(1), c(2), c(3));
    default: return RAZ::Colour(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

namespace
{
// The result points into an object the style holds, so it is for use at once and not for keeping.
// It is null when the key is absent or holds another type.
const Array<float>* Numbers(const RAZ::Style& style, Key key)
{
    Strova::Object* found = nullptr;
    style.OnQueryObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), key), found);
    return (found && found->Is<ObjectOf<Array<float>>>()) ? &static_cast<ObjectOf<Array<float>>*>(found)->GetValue()
                                                           : nullptr;
}

RAZ::Colour ColourOf(const Array<float>* list) { return Detail::ColourOfList(list); }

// An empty list counts as absent, which also lets FirstNumber read element 0.
bool Given(const Array<float>* list) { return list && !list->Empty(); }

float FirstNumber(const RAZ::Style& style, Key key, float fallback)
{
    const Array<float>* list = Numbers(style, key);
    return Given(list) ? (*list)[0] : fallback;
}

// Hands back a new object without an owner; Retrieve puts it into a Reference straight away.
MarkersCStyle& Compile(const RAZ::Style& style)
{
    MarkersCStyle& s = *new (*Strova::Detail::kStandardAllocator) MarkersCStyle();
    if (const Array<float>* fill = Numbers(style, Key("fill")); Given(fill))
    {
        s.fillColour = ColourOf(fill);
        s.flags |= 1;
    }
    if (const Array<float>* cursor = Numbers(style, Key("cursor-colour")); Given(cursor))
    {
        s.cursorColour = ColourOf(cursor);
        s.flags |= 2;
        // The cursor's sizes are read just when its colour is given, since without flag 2 the
        // cursor is not drawn.
        s.cursorWidth = FirstNumber(style, Key("cursor-width"), 1.0f);
        s.cursorIndent = FirstNumber(style, Key("cursor-indent"), 0.0f);
    }
    const Array<float>* from = Numbers(style, Key("exclude-from"));
    const Array<float>* one = Numbers(style, Key("exclude"));
    if (Given(from) || Given(one))
    {
        // A gradient takes precedence over the plain colour. With "exclude-from" but no
        // "exclude-to", a is opaque black, as a missing list gives; with "exclude" alone both ends
        // are the same colour.
        const RAZ::Colour a = Given(from) ? ColourOf(Numbers(style, Key("exclude-to"))) : ColourOf(one);
        const RAZ::Colour b = Given(from) ? ColourOf(from) : a;
        s.flags |= 4;
        RAZ::Detail::ColourPoints& points = RAZ::Detail::TakeColourPointWorkspace();
        points.Clear();
        // The gradient covers a unit square, so that OnDraw can stretch the one graphic over
        // either excluded side at whatever zoom.
        RAZ::Detail::AddGradient(points, a, b, RAZ::Rect(0.0f, 0.0f, 1.0f, 1.0f), true);
        Array<Tuple<System::Point<float>, System::Colour>> vertices;
        for (const auto& p : points)
            vertices.Push(Tuple<System::Point<float>, System::Colour>(System::Point<float>{p.Get<0>().x, p.Get<0>().y},
                                                                      RAZ::Detail::ToSystemColour(p.Get<1>())));
        // The graphic is made during compilation, so a style with exclusion colours needs the
        // desktop and its renderer to exist by then.
        s.shading = Reference<System::Graphic>(
            &RAZ::Core::desktop->renderer->CreatePrimitives(System::kPrimitiveTriangles, vertices.GetView(), 0, 1.0f));
    }
    if (const Array<float>* loop = Numbers(style, Key("loop-colour")); Given(loop))
    {
        s.loopColour = ColourOf(loop);
        s.flags |= 8;
        s.loopFill = ColourOf(Numbers(style, Key("loop-fill")));
        s.loopWidth = FirstNumber(style, Key("loop-width"), 1.0f);
        s.loopIndent = FirstNumber(style, Key("loop-indent"), 0.0f);
    }
    // Trim has no flag because its two lines are drawn in every combination.
    if (const Array<float>* trim = Numbers(style, Key("trim-colour")); Given(trim))
    {
        s.trimColour = ColourOf(trim);
        s.trimWidth = FirstNumber(style, Key("trim-width"), 1.0f);
        s.trimIndent = FirstNumber(style, Key("trim-indent"), 0.0f);
    }
    return s;
}

// Draws the marker elements the combination names; stateless, one per combination.
template <bool kFill, bool kCursor, bool kShading, bool kLoop> class Drawable final : public RAZ::Core::Renderer
{
public:
    // The variant is the same number that picks the renderer: cursor and loop together give 2 + 8
    // = 10.
    Drawable() { key = SampleDisplay::Markers::kObjectType.key; variant = kFill | kCursor << 1 | kShading << 2 | kLoop << 3; }

    const Background& GetBackgroundColour() const override
    {
        return Strova::Detail::NullInstance<RAZ::Core::Renderer>::instance->GetBackgroundColour();
    }
    void OnAccommodate(RAZ::Object&, Strova::Object&) override {}
    void OnAlign(RAZ::Object&, Strova::Object&) override {}

    void OnDraw(RAZ::Core::Matrix& m, RAZ::Object& object, bool) override
    {
        auto& markers = static_cast<SampleDisplay::Markers&>(object);
        const MarkersCStyle& s = *markers.markerStyle;
        // The matrix belongs to the caller and is changed for each rectangle, so offset, scale and
        // opacity are saved here and put back at the end.
        const RAZ::Point position = m.offset;
        const RAZ::Scale scale = m.scale;
        const float opacity = m.opacity;
        m.opacity = opacity * markers.layoutData.cstyle->opacity;
        const RAZ::ViewCoordinates& v = markers.display->GetView();
        const float offset = v.GetOffset().x, range = v.GetViewRange().width;
        // Widths and indents are styled in pixels. Multiplying by the size of a pixel in view
        // units keeps a line equally thick at any zoom.
        const float px = v.GetPixelSize().width, py = v.GetPixelSize().height;
        const float tS = markers.edges[0], tE = markers.edges[1], lS = markers.edges[2], lE = markers.edges[3];
        RAZ::Object& content = *markers.display->content;
        {
            // The height read below is a layout result, so the content's layout must be brought up
            // to date first.
            RAZ::Core::Context access;
            RAZ::Core::Object::BringUpToDate(content);
        }
        const float H = content.layoutData.measured.height;
        // Places a unit-sized graphic at X, Y with size W by Hr in view units. It works from the
        // saved position and scale, so one call does not build on the last.
        auto rect = [&](float X, float Y, float W, float Hr, const System::Graphic& g, const RAZ::Colour& c) {
            m.offset = RAZ::Point(position.x + X * scale.x, position.y + Y * scale.y);
            m.scale = RAZ::Scale(W * scale.x, Hr * scale.y);
            g.Render(m.GetTransform(), RAZ::Detail::ToSystemColour(c));
        };
        const System::Graphic& solid = *RAZ::Detail::kSolidRectangle;
        const float li = s.loopIndent * py;
        // Later elements cover earlier ones: fill, cursor, shading, loop, and the trim lines on
        // top.
        if constexpr (kFill) rect(tS, li, tE - tS, H - 2 * li, solid, s.fillColour);
        if constexpr (kCursor)
        {
            const float ci = s.cursorIndent * py;
            rect(markers.cursorX, ci, s.cursorWidth * px, H - 2 * ci, solid, s.cursorColour);
        }
        if constexpr (kShading)
        {
            // Shades from the view's left edge to the trim start and from the trim end to the
            // view's right edge. With offset 1000, range 500 and trim 1100 to 1400, both strips
            // are 100 wide.
            rect(offset, 0.0f, tS - offset, H, *s.shading, RAZ::kWhite);
            rect(tE, 0.0f, offset + range - tE, H, *s.shading, RAZ::kWhite);
        }
        if constexpr (kLoop)
        {
            const float lw = s.loopWidth * px;
            rect(lS, li, lE - lS, H - 2 * li, solid, s.loopFill);
            rect(lS, li, lw, H - 2 * li, solid, s.loopColour);
            // End lines are drawn inwards, so they stay within the range instead of widening it.
            rect(lE - lw, li, lw, H - 2 * li, solid, s.loopColour);
        }
        const float tw = s.trimWidth * px, ti = s.trimIndent * py;
        rect(tS, ti, tw, H - 2 * ti, solid, s.trimColour);
        rect(tE - tw, ti, tw, H - 2 * ti, solid, s.trimColour);
        m.offset = position;
        m.scale = scale;
        m.opacity = opacity;
    }
};
} // namespace

MarkersCStyle::MarkersCStyle() { m_class = &kObjectType; }
MarkersCStyle::~MarkersCStyle() = default;

// Returns a plain reference, so the result has to be held elsewhere: by the style, or by the
// default's holder.
MarkersCStyle& MarkersCStyle::Retrieve(const RAZ::Style& style)
{
    const Address address(Data::Detail::TypeIndexOf<MarkersCStyle>(), Key("CStyle"));
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    if (found && found->Is<MarkersCStyle>()) return *static_cast<MarkersCStyle*>(found);
    MarkersCStyle& fresh = Compile(style);
    Reference<Strova::Object> keep(&fresh);
    // The cache entry sits on a style that is otherwise const here. The lookup is repeated
    // afterwards because only an object found there is known to be held by the style.
    const_cast<RAZ::Style&>(style).OnStoreObject(address, std::move(keep));
    found = nullptr;
    style.OnQueryObject(address, found);
    // A style that keeps nothing (the null style) gets the default.
    return found == &fresh ? fresh : GetDefault();
}

MarkersCStyle& MarkersCStyle::GetDefault()
{
    // Never freed: overlays made and dropped at any time hold it.
    static System::Detail::NullHolder<MarkersCStyle, MarkersCStyle> holder;
    return holder.Get();
}

// Looks the renderer up on the null object and makes it on a miss. The combination is added to the
// key, so the sixteen renderers have separate entries and later calls get the same instance.
template <bool kFill, bool kCursor, bool kShading, bool kLoop>
RAZ::Core::Renderer& MarkersCStyle::GetDrawableBinder<kFill, kCursor, kShading, kLoop>::Call()
{
    // Kept on the toolkit's null object, so they go with the library, not with static destructors.
    using D = Drawable<kFill, kCursor, kShading, kLoop>;
    RAZ::Object& null = *Strova::Detail::NullInstance<RAZ::Object>::instance;
    const Address at(Data::Detail::TypeIndexOf<RAZ::Core::Renderer>(),
                     Key(0x15939B3Au + (kFill | kCursor << 1 | kShading << 2 | kLoop << 3)));
    Strova::Object* found = nullptr;
    null.OnQueryObject(at, found);
    if (found) return *static_cast<RAZ::Core::Renderer*>(found);
    D& made = *new (*Strova::Detail::kStandardAllocator) D();
    Reference<Strova::Object> keep(&made);
    null.OnStoreObject(at, std::move(keep));
    return made;
}

// The mask keeps the index within the sixteen combinations; higher bits are ignored.
RAZ::Core::Renderer& MarkersCStyle::GetDrawable(u32 index) { return DrawableTable::kFunctions[index & 15](); }
} // namespace DSP
