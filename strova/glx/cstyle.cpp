/*
 * Turns a style's key and value entries into a compiled style: plain fields plus bit sets that say
 * which fields were given and which renderer they call for. Compiling looks up a setter by value
 * type and name; the setter parses the value, stores it and marks the bits. Other Create overloads
 * copy a compiled style and change the copy, leaving the base as it was. At the end of the path,
 * the renderer bits, the opacity and an object's clip bits form an index into a table of renderer
 * factories. Setters get the style being compiled through static state, so two compilations must
 * not overlap.
 */
#include "strova/glx/cstyle.h"

#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/glx/style.h"
#include "strova/glx/value_parsers.h"

#include <cmath>

namespace Strova::RAZ::Detail
{
const ObjectClass CStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<CStyle>::value,
                                      "RAZ::Detail::CStyle", Key("RAZ::Detail::CStyle"));

// One slot for each combination of the low eight property bits of a modifier; a slot left null is
// reported by Create when a modifier asks for it.
CStyleImpl::ModifyFunction CStyleImpl::st_modifysteps[256] = {};
// Indexed by the render mode, from 0 for auto to 7 for false. Slot 0 is not a constant:
// UpdateRenderEnable rewrites it for the style at hand just before reading it, so its value means
// nothing between calls.
u8 CStyleImpl::kRenderEnable[8] = {0, 1, 1, 1, 1, 1, 1, 0};
// Set only while Create compiles a style, so that setters, which receive just the target and the
// value, can reach the source style.
const Style* CStyleImpl::st_current_style = nullptr;
// Raised by SetLayers when a layer is stateful; Create lowers it before the setters run and reads
// it after them.
bool CStyleImpl::st_layer_state = false;
u8 kCreateRendererFlags = 127;
bool g_canrendertotexture = false;
SetterTable* g_setters = nullptr;

// The cache starts at the shared null renderer, so it refers to an object from the start.
CStyle::CStyle() : rendererCache(Strova::Detail::NullInstance<Core::Renderer>::instance)
{
    m_class = &kObjectType;
}

CStyle::~CStyle()
{
    while (foreground.GetSize()) foreground.Remove(foreground.GetSize() - 1);
    while (background.GetSize()) background.Remove(background.GetSize() - 1);
}

// The renderer cache is left out, so a copy keeps the null renderer from its constructor and does
// not take over one made for the base. renderEnableStale does come along, since the copied
// rendererBits are only as current as the base's.
void CStyle::CopyValues(const CStyle& base)
{
    margin = base.margin;
    padding = base.padding;
    min = base.min;
    max = base.max;
    opacity = base.opacity;
    scale = base.scale;
    zindex = base.zindex;
    render = base.render;
    renderPad = base.renderPad;
    transition = base.transition;
    hasBackgroundColour = base.hasBackgroundColour;
    backgroundColour = base.backgroundColour;
    properties = base.properties;
    layoutBits = base.layoutBits;
    rendererBits = base.rendererBits;
    renderEnableStale = base.renderEnableStale;
    background = base.background;
    foreground = base.foreground;
}

void CStyle::ApplyScale(float value)
{
    // A factor of 1 or NaN counts as no scale. NaN has to be caught here, as the comparison with 1
    // is false for it.
    if (value == 1.0f || std::isnan(value))
    {
        scale = 1.0f;
        properties &= static_cast<u16>(~kPropScale);
        // Scale and max share kLayoutBounded, so dropping one may clear the bit only when the
        // other is absent as well.
        if (!(properties & kPropMax)) layoutBits &= static_cast<u8>(~kLayoutBounded);
    }
    else
    {
        // Keeps the factor above zero: 0 and -2 both become 0.0001.
        scale = std::max(value, 0.0001f);
        properties |= kPropScale;
        layoutBits |= kLayoutBounded;
    }
    renderEnableStale = true;
}

void CStyle::ApplyOpacity(float value)
{
    // Full opacity, more than full and NaN all count as not given. Below that the value is kept at
    // 0 or more, so 0.4 stays 0.4 and -1 becomes 0, each with the property bit set.
    if (value >= 1.0f || std::isnan(value))
    {
        opacity = 1.0f;
        properties &= static_cast<u16>(~kPropOpacity);
    }
    else
    {
        opacity = std::max(value, 0.0f);
        properties |= kPropOpacity;
    }
    renderEnableStale = true;
}

// Works out kRendererCached from the render mode. Auto turns it on only when opacity or scale is
// set: mode 0 with opacity 0.5 puts 1 in slot 0 and sets the bit, while mode 7 reads 0 whatever
// the opacity. Must run after a change to opacity, scale or mode for the bit to be right.
void CStyle::UpdateRenderEnable()
{
    renderEnableStale = false;
    CStyleImpl::kRenderEnable[0] = (properties & (kPropOpacity | kPropScale)) ? 1 : 0;
    rendererBits = static_cast<u8>((rendererBits & ~kRendererCached) |
                                   (CStyleImpl::kRenderEnable[render & 7] ? kRendererCached : 0));
}

namespace
{
CStyleImpl& NewImpl() { return *new (*Strova::Detail::kStandardAllocator) CStyleImpl(); }
} // namespace

// The setter table must be in place before the first call, as g_setters is dereferenced unchecked.
CStyle& CStyle::Create(const Style& style)
{
    CStyleImpl& compiled = NewImpl();
    CStyleImpl::st_current_style = &style;
    CStyleImpl::st_layer_state = false;
    const SetterTable& setters = *g_setters;
    if (style.IsState())
    {
        // A state's values fall back to its style, so every setter asks it.
        for (const auto& entry : setters)
        {
            Strova::Object* value = nullptr;
            style.OnQueryObject(entry.key, value);
            if (value) entry.value(compiled, *value);
        }
    }
    else
    {
        // A plain style is walked by its own entries instead; an entry whose type and name have no
        // setter is ignored.
        for (const auto& entry : style.GetEntries())
            if (const Setter* setter = setters.SearchValue(entry.key)) (*setter)(compiled, *entry.value);
    }
    compiled.rendererBits = static_cast<u8>((compiled.rendererBits & ~kRendererState) |
                                            (CStyleImpl::st_layer_state ? kRendererState : 0));
    // Done once after all setters, because opacity, scale and render mode can arrive in any order
    // and the result depends on all three.
    if (compiled.renderEnableStale) compiled.UpdateRenderEnable();
    CStyleImpl::st_current_style = nullptr;
    return compiled;
}

CStyle& CStyle::Create(const CStyle& base, const CStyle& modifier)
{
    // The properties the modifier has set select a step made for that combination. Bits above the
    // low eight play no part in the choice. The lookup precedes the allocation, so an empty slot
    // is reported before a copy exists.
    CStyleImpl::ModifyFunction step = CStyleImpl::st_modifysteps[modifier.properties & 0xFF];
    if (!step) EmptyTableEntry("the style modifier steps");
    CStyleImpl& copy = NewImpl();
    copy.CopyValues(base);
    step(copy, modifier);
    return copy;
}

// Magnification and opacity replace the base's values and are not multiplied with them: a base
// scale of 2 with magnification 3 gives 3. The copy leaves with renderEnableStale set, and its
// kRendererCached bit is still the base's until UpdateRenderEnable runs.
CStyle& CStyle::Create(const CStyle& base, float magnification, float opacity, Render mode)
{
    CStyleImpl& copy = NewImpl();
    copy.CopyValues(base);
    copy.ApplyScale(magnification);
    copy.ApplyOpacity(opacity);
    copy.properties |= kPropRender;
    copy.render = mode;
    copy.renderPad = Margin();
    copy.renderEnableStale = true;
    return copy;
}

// The sizes kSmall and kLarge stand for no lower and no upper bound: they are stored like others,
// but their property bits are cleared.
CStyle& CStyle::Create(const CStyle& base, const Tuple<Size, Size>& bounds)
{
    CStyleImpl& copy = NewImpl();
    copy.CopyValues(base);
    auto same = [](const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; };
    copy.min = Get<0>(bounds);
    copy.properties = static_cast<u16>(same(copy.min, kSmall) ? (copy.properties & ~kPropMin)
                                                              : (copy.properties | kPropMin));
    copy.max = Get<1>(bounds);
    if (same(copy.max, kLarge))
    {
        copy.properties &= static_cast<u16>(~kPropMax);
        // A scale still needs the bounded layout after the maximum is gone.
        if (!(copy.properties & kPropScale)) copy.layoutBits &= static_cast<u8>(~kLayoutBounded);
    }
    else
    {
        copy.properties |= kPropMax;
        copy.layoutBits |= kLayoutBounded;
    }
    return copy;
}

u8 CStyleImpl::GetRendererIndex(const RAZ::Object& object) const
{
    // Bits 3 to 7 come from rendererBits, bit 0 says the style is not fully transparent, and bits
    // 1 and 2 are the object's clip bits, which already sit in those positions. With rendererBits
    // 0x28, opacity 0.5 and clipping in x only, the index is 0x28 + 1 + 2 = 0x2B.
    return static_cast<u8>((rendererBits & 0xF8) | (opacity != 0.0f ? 1 : 0) |
                           (object.renderFlags & (Core::kRenderClipX | Core::kRenderClipY)));
}

Core::Renderer& CStyleImpl::CreateRenderer(RAZ::Object& object) const
{
    // The mask limits which variants can be asked for; at 127 it drops bit 7, so 0xAB and 0x2B
    // lead to the same factory.
    const u8 index = static_cast<u8>(GetRendererIndex(object) & kCreateRendererFlags);
    CreateRendererFunction create = st_createrenderer[index];
    if (!create) EmptyTableEntry("the renderer factory");
    return create(*this, object);
}

namespace
{
template <class T> using Holder = ObjectOf<T>;
// The cast is unchecked. It holds because FillSetters registers each setter under the type that
// the setter reads.
template <class T> const T& ValueOf(const Strova::Object& value) { return static_cast<const Holder<T>&>(value).GetValue(); }

const Array<float>& Floats(const Strova::Object& value) { return ValueOf<Array<float>>(value); }

// One number serves all four sides and two alternate, so {4, 8} becomes 4, 8, 4, 8. Other counts,
// such as 0 or 3, give the default margin, which the setter still stores as a given value.
Margin MarginFromFloats(const Array<float>& f)
{
    switch (f.GetSize())
    {
    case 1: return Margin(f[0], f[0], f[0], f[0]);
    case 2: return Margin(f[0], f[1], f[0], f[1]);
    case 4: return Margin(f[0], f[1], f[2], f[3]);
    default: return Margin();
    }
}

// Takes the first and last numbers, so a single number serves as width and height, and {10, 20,
// 30} gives 10 by 30.
Size SizeFromFloats(const Array<float>& f)
{
    if (f.GetSize() == 0) return Size();
    return Size(f[0], f[f.GetSize() - 1]);
}

void SetMargin(CStyle& s, const Margin& m)
{
    s.margin = m;
    s.properties |= CStyle::kPropMargin;
}
void SetPadding(CStyle& s, const Margin& m)
{
    s.padding = m;
    s.properties |= CStyle::kPropPadding;
    s.layoutBits |= CStyle::kLayoutPadded;
}
void SetMin(CStyle& s, const Size& size)
{
    s.min = size;
    s.properties |= CStyle::kPropMin;
}
void SetMax(CStyle& s, const Size& size)
{
    s.max = size;
    s.properties |= CStyle::kPropMax;
    s.layoutBits |= CStyle::kLayoutBounded;
}
// No property bit is set here, so a render pad does not influence which modifier step Create
// picks.
void SetRenderPad(CStyle& s, const Margin& m)
{
    s.renderPad = m;
    s.renderEnableStale = true;
}
void SetScale(CStyle& s, float v) { s.ApplyScale(v); }
void SetOpacity(CStyle& s, float v) { s.ApplyOpacity(v); }
// Sets no property bit either, and needs no refresh of the render bits.
void SetTransition(CStyle& s, float v) { s.transition = v; }

// These templates adapt one typed setter to the common setter signature, once for each form a
// value can take, so the field and its bits are written in a single place.
template <void (*F)(CStyle&, const Margin&)> struct MarginSetter
{
    static void FromMargin(CStyle& s, const Strova::Object& v) { F(s, ValueOf<Margin>(v)); }
    static void FromFloats(CStyle& s, const Strova::Object& v) { F(s, MarginFromFloats(Floats(v))); }
};
template <void (*F)(CStyle&, const Size&)> struct SizeSetter
{
    static void FromSize(CStyle& s, const Strova::Object& v) { F(s, ValueOf<Size>(v)); }
    static void FromFloats(CStyle& s, const Strova::Object& v) { F(s, SizeFromFloats(Floats(v))); }
};
template <void (*F)(CStyle&, float)> struct FloatSetter
{
    static void FromFloat(CStyle& s, const Strova::Object& v) { F(s, ValueOf<float>(v)); }
    // An empty list leaves the value alone.
    static void FromFloats(CStyle& s, const Strova::Object& v)
    {
        if (Floats(v).GetSize()) F(s, Floats(v)[0]);
    }
};

void ZIndexFromInt(CStyle& s, const Strova::Object& v)
{
    // Keeps the low byte and reads it as signed: 200 becomes -56 and 300 becomes 44, so only -128
    // to 127 survive unchanged.
    s.zindex = static_cast<s8>(ValueOf<int>(v) & 0xFF);
    s.properties |= CStyle::kPropZIndex;
}
// The byte an integer part ends in; a number no int holds (NaN, a sheet's 1e11) reads 0, as
// the cast gave here, without the cast's undefined behaviour.
int LowByte(float x) { return std::fabs(x) < 2147483648.0f ? static_cast<int>(x) & 0xFF : 0; }

void ZIndexFromFloats(CStyle& s, const Strova::Object& v)
{
    const Array<float>& f = Floats(v);
    // An empty list must return before the property bit is set, or the style would claim a z-index
    // it was not given.
    if (!f.GetSize()) return;
    s.zindex = static_cast<s8>(LowByte(f[0]));
    s.properties |= CStyle::kPropZIndex;
}
void SetBackgroundColour(CStyle& s, const Colour& c)
{
    // The colour is recorded in three places that must agree: the flag beside it, the property bit
    // used for modifiers and the renderer bit that picks the factory.
    s.backgroundColour = c;
    s.hasBackgroundColour = true;
    s.properties |= CStyle::kPropBgColour;
    s.rendererBits |= CStyle::kRendererBgColour;
}
void ColourFromColour(CStyle& s, const Strova::Object& v) { SetBackgroundColour(s, ValueOf<Colour>(v)); }
void ColourFromFloats(CStyle& s, const Strova::Object& v)
{
    const Array<float>& f = Floats(v);
    // Channels are numbers from 0 to 255, cut to whole numbers and wrapped to a byte: 128 gives
    // about 0.502 and 256 gives 0. The index is not checked here; the switch asks only for
    // elements the list has.
    auto c = [&f](u32 i) { return static_cast<float>(LowByte(f[i])) / 255.0f; };
    Colour colour(0.0f, 0.0f, 0.0f, 1.0f);
    switch (f.GetSize())
    {
    case 1: colour = Colour(c(0), c(0), c(0), 1.0f); break;
    // Two numbers mean grey and alpha, so {255, 128} is white at about half opacity.
    case 2: colour = Colour(c(0), c(0), c(0), c(1)); break;
    case 3: colour = Colour(c(0), c(1), c(2), 1.0f); break;
    case 4: colour = Colour(c(0), c(1), c(2), c(3)); break;
    // An empty list or one of more than four numbers leaves opaque black, which is still set as
    // the background colour.
    default: break;
    }
    SetBackgroundColour(s, colour);
}
void RenderFromKey(CStyle& s, const Strova::Object& v)
{
    // A key's position is the mode number stored in render and later used to index kRenderEnable,
    // so the order of both arrays must match.
    static constexpr Key kModes[8] = {Key("auto"), Key("true"), Key("x1"), Key("x2"),
                                      Key("x4"),   Key("x8"),   Key("x16"), Key("false")};
    const Key key = ValueOf<Key>(v);
    // An unknown key ends up as auto and still counts as a given render mode.
    s.render = CStyle::kRenderAuto;
    for (u8 i = 0; i < 8; ++i)
        if (kModes[i] == key) s.render = i;
    s.properties |= CStyle::kPropRender;
    s.renderEnableStale = true;
}

// Texts as the reader stores them end with a NUL.
ArrayViewOfType<const char> TextOf(const Strova::Object& value)
{
    const Array<char>& text = ValueOf<Array<char>>(value);
    // The size is tested first so that an empty text is not indexed at -1. At most one NUL is
    // dropped. The view returned points into the value and must not outlive it.
    const u32 n = text.GetSize() && text[text.GetSize() - 1] == '\0' ? text.GetSize() - 1 : text.GetSize();
    return ArrayViewOfType<const char>(text.GetData(), n);
}
// Lengths in texts are parsed with the source style's scale; outside a compilation there is none
// and 1 is used.
float CurrentScale() { return CStyleImpl::st_current_style ? CStyleImpl::st_current_style->scale : 1.0f; }

template <void (*F)(CStyle&, const Margin&)> void MarginFromString(CStyle& s, const Strova::Object& v)
{
    Margin m;
    ParseMargin(CurrentScale(), TextOf(v), m);
    // Runs whatever the parser made of the text, so a text entry always marks the property as
    // given.
    F(s, m);
}
template <void (*F)(CStyle&, const Size&)> void SizeFromString(CStyle& s, const Strova::Object& v)
{
    F(s, ParseSize(CurrentScale(), TextOf(v), Size()));
}

// Compiles a list of texts, each a function with arguments, into layers kept in list order. Layers
// are appended to what the target holds, and a text that yields no function name is skipped.
template <u32 kList> void SetLayers(CStyle& s, const Strova::Object& v)
{
    CStyle::Layers& layers = kList == 0 ? s.background : s.foreground;
    const Style& style = CStyleImpl::st_current_style ? *CStyleImpl::st_current_style
                                                      : *Strova::Detail::NullInstance<Style>::instance;
    Layer::Arguments arguments;
    bool stateful = false;
    for (const Array<char>& text : ValueOf<Array<Array<char>>>(v))
    {
        // One argument list is reused for all texts, so it has to be emptied or a layer would
        // receive the previous one's arguments.
        arguments.Clear();
        const u32 n = text.GetSize() && text[text.GetSize() - 1] == '\0' ? text.GetSize() - 1 : text.GetSize();
        const ByteView kind = ParseFunction(ByteView(text.GetData(), n), arguments);
        if (kind.size == 0) continue;
        Layer& layer = Layer::Create(KeyOf(kind), style, arguments);
        layers.Push(Reference<Layer, false>(&layer));
        stateful = stateful || layer.stateful;
    }
    // Set even when every text was skipped, so the list counts as given though it may be empty.
    s.properties |= kList == 0 ? CStyle::kPropBg : CStyle::kPropFg;
    s.rendererBits |= kList == 0 ? CStyle::kRendererBg : CStyle::kRendererFg;
    // Only ever raised here: the background and foreground lists share the flag, and a list
    // without stateful layers must not undo the other's.
    if (stateful) CStyleImpl::st_layer_state = true;
}

// The type is part of the address, so one name can have a separate setter for each type of value.
template <class T> Address At(const char* name)
{
    return Address(Holder<T>::GetTypeIndex(), Key(std::string_view(name)));
}
} // namespace

void FillSetters(SetterTable& table)
{
    // For a new entry, the type given to At must be the type its setter reads, since nothing
    // checks it later. A name needs one entry for each form it accepts, as margin has for Margin,
    // numbers and text.
    auto add = [&table](Address address, Setter setter) { table.Retrieve(address) = setter; };
    add(At<int>("z-index"), &ZIndexFromInt);
    add(At<Array<float>>("z-index"), &ZIndexFromFloats);
    add(At<Margin>("margin"), &MarginSetter<&SetMargin>::FromMargin);
    add(At<Array<float>>("margin"), &MarginSetter<&SetMargin>::FromFloats);
    add(At<Margin>("padding"), &MarginSetter<&SetPadding>::FromMargin);
    add(At<Array<float>>("padding"), &MarginSetter<&SetPadding>::FromFloats);
    // The name size feeds the minimum, not a fixed size.
    add(At<Size>("size"), &SizeSetter<&SetMin>::FromSize);
    add(At<Array<float>>("size"), &SizeSetter<&SetMin>::FromFloats);
    add(At<Size>("max"), &SizeSetter<&SetMax>::FromSize);
    add(At<Array<float>>("max"), &SizeSetter<&SetMax>::FromFloats);
    add(At<float>("scale"), &FloatSetter<&SetScale>::FromFloat);
    add(At<Array<float>>("scale"), &FloatSetter<&SetScale>::FromFloats);
    add(At<float>("opacity"), &FloatSetter<&SetOpacity>::FromFloat);
    add(At<Array<float>>("opacity"), &FloatSetter<&SetOpacity>::FromFloats);
    add(At<float>("transition"), &FloatSetter<&SetTransition>::FromFloat);
    add(At<Array<float>>("transition"), &FloatSetter<&SetTransition>::FromFloats);
    add(At<Colour>("bg-colour"), &ColourFromColour);
    add(At<Array<float>>("bg-colour"), &ColourFromFloats);
    add(At<Key>("render"), &RenderFromKey);
    add(At<Margin>("render-pad"), &MarginSetter<&SetRenderPad>::FromMargin);
    add(At<Array<float>>("render-pad"), &MarginSetter<&SetRenderPad>::FromFloats);
    add(At<Array<char>>("margin"), &MarginFromString<&SetMargin>);
    add(At<Array<char>>("padding"), &MarginFromString<&SetPadding>);
    add(At<Array<char>>("size"), &SizeFromString<&SetMin>);
    add(At<Array<char>>("max"), &SizeFromString<&SetMax>);
    add(At<Array<Array<char>>>("bg"), &SetLayers<0u>);
    add(At<Array<Array<char>>>("fg"), &SetLayers<1u>);
}
} // namespace Strova::RAZ::Detail
