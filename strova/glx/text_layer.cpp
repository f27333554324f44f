/*
 * Turns a style's text arguments into a layer that measures, places and draws an object's text.
 * Create parses the arguments and uses the resulting flag bits to pick a compiled variant.
 * OnAccommodate looks the text up, stores it in the object's state and measures it; OnAlign breaks
 * that text into placed lines and fetches a named colour; OnDraw renders what OnAlign left, so the
 * three depend on running in that order. Upper-casing goes through one scratch text in the shared
 * library cache.
 */
#include "strova/glx/text_layer.h"

#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/glx/constants.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/style.h"
#include "strova/glx/text_fit.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace Strova::RAZ::Detail
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
float Round(float v) { return std::nearbyint(v); }

// These share one byte with the kLayer flags and are the top two of the six bits that index
// kVariants. A further flag needs a larger table and a wider mask in Create.
enum : u8
{
    kTextUpperCase = 0x10,
    kTextBlur = 0x20,
};

// The @Font block of that name.
const Font* FindFont(const Style& style, Key name)
{
    const Address address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Font>::value), name);
    return static_cast<const Font*>(FindResource(style, address, Font::kObjectType));
}

// A missing argument arrives as null and compares unequal, so the result of FindArgument can be
// passed straight in.
bool Equals(const ByteView* text, ByteView word) { return text && *text == word; }

// The key of a name written "&name", or in the old braces; false for anything else.
bool ParseNamed(ByteView value, Key& key)
{
    if (value.GetSize() >= 1 && value[0] == '&')
    {
        key = KeyOf(value.Sub(1, value.GetSize() - 1));
        return true;
    }
    // "{title}" has 7 characters, and the 5 from index 1 give "title". Asking for two characters
    // keeps the subtraction below from wrapping on a lone "{".
    if (value.GetSize() >= 2 && value[0] == '{')
    {
        Log(Debug::LogType(2), "{id} is deprecated");
        key = KeyOf(value.Sub(1, value.GetSize() - 2));
        return true;
    }
    return false;
}

void UpperCase(Array<wchar_t>& text)
{
    // The table covers codes 0 to 255; characters above that stay as they are.
    for (wchar_t& c : text)
        if (c >= 0 && c <= 255) c = static_cast<wchar_t>(Strova::Detail::kUpperCase[static_cast<u32>(c)]);
}

// The upper-cased copy goes into the library's scratch text, whose old buffer is freed.
WView UpperCaseScratch(const Array<wchar_t>& text)
{
    Array<wchar_t> copy(text.GetView());
    copy.Compact();
    UpperCase(copy);
    library->cache.upperCase.Swap(copy);
    // The view points into the shared cache and lasts only until the next call. OnAccommodate is
    // done with it before returning, and OnAlign copies it into its own array.
    return library->cache.upperCase.GetView();
}

// Calls fn(line) for each line of a text broken at CR, LF or CR LF; always one line more
// than there are breaks.
template <class Fn> void ForEachLine(WView text, Fn&& fn)
{
    u32 start = 0;
    const u32 n = text.GetSize();
    for (u32 i = 0; i < n; ++i)
    {
        if (text[i] != L'\r' && text[i] != L'\n') continue;
        fn(text.Sub(start, i - start));
        // CR LF is one break: in "a\r\nb" the CR at 1 ends "a", the index steps onto the LF, and
        // the next line starts at 3.
        if (text[i] == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
        start = i + 1;
    }
    // The rest after the last break is passed even when empty, so "a\n" gives "a" and an empty
    // line, and an empty text gives one empty line.
    fn(text.Sub(start, n - start));
}

bool IsMultiLine(const RAZ::Text& text) { return text.IsKindOf(MultiLineText::kObjectType); }

// Each flag combination is a class of its own, with the steps for features it lacks left out by
// `if constexpr`, so drawing doesn't test for them.
template <u8 kFlags> class DrawImplementation final : public TextLayer
{
public:
    static constexpr bool kIndent = kFlags & kLayerIndented;
    static constexpr bool kWidth = kFlags & kLayerSizedX;
    static constexpr bool kHeight = kFlags & kLayerSizedY;
    static constexpr bool kNamedColour = kFlags & kLayerColourBound;
    static constexpr bool kUpper = kFlags & kTextUpperCase;
    static constexpr bool kHalo = kFlags & kTextBlur;

    using TextLayer::TextLayer;

    Reference<Strova::Object, false> CreateState(RAZ::Object&) const override
    {
        // The state starts from a copy of the layer's properties, so OnAlign can write an object's
        // own colour into it without changing the layer, which is const here.
        return Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) ObjectProperties(properties));
    }

    void OnAccommodate(RAZ::Object& object, Reference<Strova::Object, false>& state, Size& size,
                       bool& wrap) const override
    {
        ObjectProperties& s = static_cast<ObjectProperties&>(*state.GetObject());
        // The default goes in as the starting value and remains the text if the query leaves the
        // pointer alone.
        Strova::Object* found = properties.defaultText.GetObject();
        object.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), properties.textKey), found);
        s.text = static_cast<RAZ::Text*>(found);
        const RAZ::Text& text = *s.text;
        const WView characters = kUpper ? UpperCaseScratch(text.value) : text.value.GetView();
        // With autofit off this is the null font, so the size asked for doesn't follow the real
        // glyph widths; OnAlign still places the lines with the real font.
        const Font& font = *properties.measuringFont;
        if (IsMultiLine(text))
            ForEachLine(characters,
                        [&](WView line)
                        {
                            // Width takes the widest line while height adds up, both on top of the
                            // size passed in. Three lines with a height of 12 and spacing of 2 add
                            // 42, the spacing after the last line included.
                            size.width = std::max(size.width, std::ceil(font.GetTextWidth(line)));
                            size.height += properties.lineHeight + properties.lineSpacing;
                        });
        else
        {
            if (text.clip == 4) wrap = true;
            size = Size(std::ceil(font.GetTextWidth(characters)), properties.lineHeight);
        }
        if constexpr (kIndent)
        {
            const Margin& m = properties.indent;
            size = Size((m.left + m.right) + size.width, (m.top + m.bottom) + size.height);
        }
    }

    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float& required) const override
    {
        ObjectProperties& s = static_cast<ObjectProperties&>(*state.GetObject());
        const Font& font = *properties.font;
        float bx = 0.0f, by = 0.0f;
        // The box starts as the whole object and is narrowed by the indent first, so that a fixed
        // size is aligned inside the margins. With width 100, margins of 10 and a fixed width of
        // 40 at across.x 0.5, bx goes 0, 10, 30 and bw goes 100, 80, 40.
        float bw = object.size.width, bh = object.size.height;
        if constexpr (kIndent)
        {
            const Margin& m = properties.indent;
            bx = m.left;
            by = m.top;
            bw -= m.left + m.right;
            bh -= m.top + m.bottom;
        }
        const Point across = kAlignOrigin[properties.alignment];
        if constexpr (kWidth)
        {
            bx += (bw - properties.size.width) * across.x;
            bw = properties.size.width;
        }
        if constexpr (kHeight)
        {
            by += (bh - properties.size.height) * across.y;
            bh = properties.size.height;
        }
        const RAZ::Text& text = *s.text;
        // Cutting and moving below work on this copy, so the object's own text keeps its full
        // value.
        Array<wchar_t> working(kUpper ? UpperCaseScratch(text.value) : text.value.GetView());
        while (!s.lines.Empty())
            s.lines.Remove(s.lines.GetSize() - 1);
        // Origins are cleared together with the lines because Describe pairs the two by index.
        s.origins.Clear();
        s.boxX = bx;
        s.boxY = by;
        s.boxW = bw;
        s.boxH = bh;
        s.cut = false;
        // Half a point of slack: widths are measured in fractions, boxes snapped to pixels.
        const auto fits = [&](float w) { s.cut = s.cut || w > bw + 0.5f; };
        const Point f = kAlignOrigin[properties.textAlignment];
        const auto [h, t] = font.GetHeightAndTail();
        if (IsMultiLine(text))
        {
            // Multi-line text starts at the top of the box whatever the vertical alignment. With
            // by 0, h 10 and an advance of 14 the baselines are 10, 24 and 38.
            float y = by + h;
            const float advance = properties.lineHeight + properties.lineSpacing;
            ForEachLine(working.GetView(),
                        [&](WView line)
                        {
                            const float w = font.GetTextWidth(line);
                            fits(w);
                            AddLine(font, s, Array<wchar_t>(line), Point(Round((bw - w) * f.x + bx), y));
                            y += advance;
                        });
        }
        else
        {
            // The text's own mode wins where both are set.
            const u8 clip = text.clip ? text.clip : properties.clip;
            if (clip == 0)
            {
                const float w = font.GetTextWidth(working.GetView());
                fits(w);
                // The offset is rounded before the box position is added, so a fractional position
                // survives: 10.4 in a box at 0.25 gives 10.25. The cut modes below round the sum
                // again and give 10.
                AddLine(font, s, std::move(working), Point(Round((bw - w) * f.x) + bx, Round((bh - h) * f.y + h) + by));
            }
            else if (clip <= 3)
            {
                if (clip == 1)
                    TruncateRight(font, bw, working);
                else if (clip == 2)
                    TruncateLeft(font, bw, working);
                else
                    TruncatePath(font, bw, working);
                // The shortened text is measured afresh, since alignment needs its new width. It
                // can still be too wide, because a box narrower than the ellipsis gets the
                // ellipsis anyway.
                const float w = font.GetTextWidth(working.GetView());
                fits(w);
                AddLine(font, s, std::move(working),
                        Point(Round(Round((bw - w) * f.x) + bx), Round(Round((bh - h) * f.y + h) + by)));
            }
            else if (clip == 4)
            {
                // WrapText takes bw by reference and widens it when a recorded line is wider, as
                // with one long word. Alignment and the cut test then use the widened value, while
                // s.boxW keeps the original.
                Array<Array<wchar_t>> lines = WrapText(font, bw, working.GetView());
                const float pitch = h + t + properties.lineSpacing;
                // The block runs from the top of the first line to the last baseline, so the last
                // tail and spacing come off. Three lines with h 10, t 3 and spacing 2 have a pitch
                // of 15 and a block of 45 - 5 = 40.
                const float block = static_cast<float>(lines.GetSize()) * pitch - (t + properties.lineSpacing);
                float y = Round((bh - block) * f.y + by + h);
                for (Array<wchar_t>& line : lines)
                {
                    const float w = font.GetTextWidth(line.GetView());
                    fits(w);
                    AddLine(font, s, std::move(line), Point(Round((bw - w) * f.x + bx), y));
                    y += pitch;
                }
                // Only wrapping reports a required height. The block covers the inside of the box,
                // so the vertical margins are added back.
                required = block + (kIndent ? properties.indent.top + properties.indent.bottom : 0.0f);
            }
        }
        if constexpr (kNamedColour)
        {
            // The null colour object stands in when the query finds nothing, so the read below has
            // an object to work on.
            Strova::Object* found = Strova::Detail::NullInstance<ObjectOf<Colour>>::instance;
            object.OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), properties.colourKey), found);
            // The colour is kept in the state and read again by OnDraw, so a changed value shows
            // only after the next alignment.
            s.GetValue().colour = static_cast<const ObjectOf<Colour>*>(found)->GetValue();
        }
    }

    void OnDraw(Core::Matrix& matrix, const Size&, Strova::Object& state, bool) const override
    {
        const ObjectProperties& s = static_cast<const ObjectProperties&>(state);
        const Colour& c = kNamedColour ? s.GetValue().colour : properties.colour;
        const System::Colour colour{c.r, c.g, c.b, c.a};
        if constexpr (!kHalo)
        {
            for (const Reference<Font::Text>& line : s.lines)
                line->graphic->Render(matrix.GetTransform(), colour);
        }
        else
        {
            const Point o = matrix.offset;
            const Scale scale = matrix.scale;
            const float a = matrix.opacity;
            // Whatever a pass throws, the matrix goes back as it came.
            struct Restore
            {
                Core::Matrix& m;
                Point o;
                Scale scale;
                float a;
                ~Restore()
                {
                    m.offset = o;
                    m.scale = scale;
                    m.opacity = a;
                }
            } restore{matrix, o, scale, a};
            for (const Reference<Font::Text>& line : s.lines)
            {
                float weight = 1.0f;
                for (int ring = 1; ring <= 4; ++ring, weight *= 0.5f)
                    for (const Point& d : kShift)
                    {
                        // The shift is multiplied by the scale so the halo grows with the text:
                        // ring 2 towards (-1, 1) at scale 2 moves by (-4, 4).
                        matrix.offset = Point(o.x + ring * d.x * scale.x, o.y + ring * d.y * scale.y);
                        matrix.scale = Scale(scale.x * kNormal.x, scale.y * kNormal.y);
                        matrix.opacity = a * properties.blur * weight;
                        line->graphic->Render(matrix.GetTransform(), colour);
                        matrix.offset = o;
                        matrix.scale = scale;
                        matrix.opacity = a;
                    }
                // The line itself comes last, over its halo, and relies on the matrix having been
                // put back after the final pass.
                line->graphic->Render(matrix.GetTransform(), colour);
            }
        }
    }
};

template <u8 kFlags> Layer& CreateImplementation(const TextLayer::Properties& properties)
{
    return *new (*Strova::Detail::kStandardAllocator) DrawImplementation<kFlags>(properties);
}

using Maker = Layer& (*)(const TextLayer::Properties&);
template <std::size_t... I> constexpr std::array<Maker, sizeof...(I)> MakeTable(std::index_sequence<I...>)
{
    return {&CreateImplementation<static_cast<u8>(I)>...};
}
constexpr std::array<Maker, 64> kVariants = MakeTable(std::make_index_sequence<64>());
} // namespace

const Layer::Class TextLayer::kClass(ArrayViewOfType<const char>("Text"), &TextLayer::Create);
const Point TextLayer::kShift[4] = {Point(-1, -1), Point(-1, 1), Point(1, 1), Point(1, -1)};

TextLayerProperties::TextLayerProperties()
    : defaultText(Strova::Detail::NullInstance<RAZ::Text>::instance),
      font(Strova::Detail::NullInstance<Font>::instance), measuringFont(Strova::Detail::NullInstance<Font>::instance)
{
    // This member belongs to the base class, so it can't be set in the initialiser list above.
    alignment = 3;
}

float TextLayerProperties::Parse(const Style& style, const Layer::Arguments& arguments)
{
    const float density = library->densityFactor;
    ParseIndent(arguments, *this);
    alignment = 3;
    // ParseAlign runs only when ParseSize returns false; the value set above holds if neither
    // changes it.
    if (!ParseSize(arguments, *this, KeyTable(kAlignmentKeys))) ParseAlign(arguments, *this, KeyTable(kAlignmentKeys));
    ParseColour(arguments, *this);

    Font* null = Strova::Detail::NullInstance<Font>::instance;
    if (const ByteView* name = FindArgument(arguments, Key("font")))
    {
        const Font* found = FindFont(style, KeyOf(*name));
        if (!found)
        {
            const std::string line = "Text(): Missing font " + std::string(name->GetData(), name->GetSize());
            Log(Debug::LogType(2), line.c_str());
        }
        font = const_cast<Font*>(found ? found : null);
        const ByteView* autofit = FindArgument(arguments, Key("autofit"));
        // No autofit argument means measuring with the font; a value other than kStringTrue turns
        // it off. The pointer doesn't own anything: the font reference beside it must stay for as
        // long as it is used.
        measuringFont = autofit && !(*autofit == kStringTrue) ? null : font.Get();
    }
    else
    {
        font = null;
        measuringFont = null;
    }
    const auto [height, tail] = font->GetHeightAndTail();
    // Rounded up to whole pixels, then back to points: 12.3 at density 2 is 24.6 pixels, which
    // becomes 25, or 12.5 points.
    lineHeight = std::ceil((height + tail) * density) / density;

    const ByteView* textAlign = FindArgument(arguments, Key("text-align"));
    // Falls back to the box alignment, so this has to come after that has been parsed.
    textAlignment = textAlign ? ParseAlignment(KeyOf(*textAlign), 0, KeyTable(kAlignmentKeys)) : alignment;

    // The factor wins over line-space. It is stored as the extra over lineHeight, chosen so that
    // the whole advance lands on a pixel: 1.5 with 12.5 at density 2 is 37.5, rounded to 38, so
    // the advance is 19 and the spacing 6.5. A factor below 1 can make it negative.
    if (const ByteView* factor = FindArgument(arguments, Key("line-height")))
        lineSpacing = Round(ToFloat(*factor) * density * lineHeight) / density - lineHeight;
    else if (const ByteView* space = FindArgument(arguments, Key("line-space")))
        lineSpacing = ToFloat(*space);
    else
        lineSpacing = 0.0f;

    if (const ByteView* value = FindArgument(arguments, Key("value")))
    {
        Key named;
        if (ParseNamed(*value, named))
            textKey = named;
        else
        {
            textKey = Key(0xFFFFFFFFu);
            Reference<RAZ::Text> literal(new (*Strova::Detail::kStandardAllocator) RAZ::Text());
            Array<char> spaced = Replace(*value, kSpaceSymbol, kSpace);
            Array<wchar_t> wide = ToWString(spaced);
            literal->SetValue(std::move(wide));
            // A literal becomes the default that OnAccommodate starts from, and objects of this
            // layer share this one text.
            defaultText = literal;
        }
    }
    return 1.0f / density;
}

// The text starts as the null instance instead of a null pointer, so it can be dereferenced before
// OnAccommodate has run.
TextLayer::ObjectProperties::ObjectProperties(const Properties& properties)
    : ObjectOf<Properties>(properties), text(Strova::Detail::NullInstance<RAZ::Text>::instance)
{
}

TextLayer::ObjectProperties::~ObjectProperties()
{
    while (!lines.Empty())
        lines.Remove(lines.GetSize() - 1);
}

TextLayer::TextLayer(const Properties& layerProperties) : properties(layerProperties) { stateful = true; }

Layer& TextLayer::Create(const Style& style, const Arguments& arguments)
{
    Properties p;
    p.Parse(style, arguments);
    if (const ByteView* clip = FindArgument(arguments, Key("clip")))
    {
        const Key k = KeyOf(*clip);
        // These are the codes OnAlign branches on; an unknown word gives 0, which leaves the text
        // uncut. A text with its own nonzero mode overrides this one.
        p.clip = k == Key("right") ? 1 : k == Key("left") ? 2 : k == Key("path") ? 3 : k == Key("wrap") ? 4 : 0;
    }
    if (Equals(FindArgument(arguments, Key("uppercase")), kStringTrue)) p.flags |= kTextUpperCase;
    // The argument's presence selects the halo variant, whatever its value; at 0 the halo passes
    // still run, with zero opacity.
    if (const ByteView* blur = FindArgument(arguments, Key("blur")))
    {
        p.blur = ToFloat(*blur);
        p.flags |= kTextBlur;
    }
    // The index is taken once all flags are set, and the mask keeps it within the 64 entries.
    return kVariants[p.flags & 0x3F](p);
}

void TextLayer::AddLine(const Font& font, ObjectProperties& state, Array<wchar_t>&& line, const Point& origin)
{
    // Both arrays grow together, so a line and its origin share an index.
    state.lines.Push(Reference<Font::Text>(&font.CreateText(line.GetView(), origin, Size(kNormal.x, kNormal.y))));
    state.origins.Push(origin);
}

// "text X Y W H BX BY BW BH CUT CLIP|characters" per line: the run's box from its baseline
// origin and the font's height and tail, the box it was placed in, and the text's characters
// (UTF-8) after the bar.
void TextLayer::Describe(const Strova::Object* state, std::string& out) const
{
    if (!state) return;
    const ObjectProperties& s = static_cast<const ObjectProperties&>(*state);
    const auto [h, t] = properties.font->GetHeightAndTail();
    Array<char> utf8;
    // The whole text is encoded once and repeated for each line, as stored and not as cut or
    // upper-cased: "a\nb" gives two records that both end in "|a b".
    EncodeUTF8(s.text->value.GetView(), utf8);
    const u8 clip = s.text->clip ? s.text->clip : properties.clip;
    // Holds just the numbers, which are bounded in length; the characters can be any length and
    // are appended separately.
    char line[256];
    for (u32 i = 0; i < s.lines.GetSize() && i < s.origins.GetSize(); ++i)
    {
        const Point& o = s.origins[i];
        // Subtracting h turns the baseline into the top edge: a baseline at 22 with h 10 reports
        // 12.
        std::snprintf(line, sizeof line, "text %g %g %g %g %g %g %g %g %d %d|", o.x, o.y - h, s.lines[i]->GetWidth(),
                      h + t, s.boxX, s.boxY, s.boxW, s.boxH, s.cut ? 1 : 0, int(clip));
        out += line;
        // Breaks become spaces so that a record stays on one line; CR LF gives two.
        for (const char c : utf8)
            out += c == '\n' || c == '\r' ? ' ' : c;
        out += '\n';
    }
}
} // namespace Strova::RAZ::Detail
