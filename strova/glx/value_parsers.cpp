/*
 * Turns the text of style layers into keys, numbers, colours and flags. ParseFunction splits a
 * layer such as "Fill(size:4,8)" into its kind and a map of arguments, and the ParseX functions
 * that take that map look up their own argument in it and fill in LayerProperties. The rest parse
 * a single text, mostly by splitting it at commas and choosing by the number of items. Malformed
 * input raises no error: it falls back to a default or leaves the target as it was.
 */
#include "strova/glx/value_parsers.h"

#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/glx/constants.h"
#include "strova/glx/log.h"

#include <cmath>

namespace Strova::RAZ::Detail
{
namespace
{
using Items = Array<ByteView>;

Items Split(ByteView text)
{
    Items items;
    Explode(text, ',', items);
    return items;
}

bool Same(ByteView a, ByteView b) { return a.size == b.size && std::equal(a.data, a.data + a.size, b.data); }

// Cuts spaces and control characters from both ends; a text of nothing else gives an empty view.
// The cast to unsigned keeps bytes from 0x80 up, as in UTF-8, from comparing as negative and being
// cut.
ByteView Trim(const char* from, const char* to)
{
    while (from < to && static_cast<unsigned char>(*from) < '!') ++from;
    while (to > from && static_cast<unsigned char>(to[-1]) < '!') --to;
    return ByteView(from, static_cast<u32>(to - from));
}

const char* Find(const char* from, const char* to, char c)
{
    for (; from < to; ++from)
        if (*from == c) return from;
    return nullptr;
}

// Only numbers marked with '@' follow the scale, and they are rounded to whole numbers: at scale
// 1.5, "@10" gives 15 while "10" stays 10.
float Scaled(float scale, ByteView item)
{
    if (item.size && item.data[0] == '@')
        return std::nearbyint(ToFloat(ByteView(item.data + 1, item.size - 1)) * scale);
    return ToFloat(item);
}

template <class F> Size SizeOf(const Items& items, Size fallback, F value)
{
    if (items.GetSize() == 1) return Size(value(items[0]), value(items[0]));
    if (items.GetSize() == 2) return Size(value(items[0]), value(items[1]));
    return fallback;
}

// With two items, the first serves the first and third sides and the second the other two. Any
// count but 1, 2 or 4 leaves the margin untouched.
template <class F> void MarginOf(const Items& items, Margin& margin, F value)
{
    switch (items.GetSize())
    {
    case 1: margin = Margin(value(items[0]), value(items[0]), value(items[0]), value(items[0])); break;
    case 2: margin = Margin(value(items[0]), value(items[1]), value(items[0]), value(items[1])); break;
    case 4: margin = Margin(value(items[0]), value(items[1]), value(items[2]), value(items[3])); break;
    default: break;
    }
}
} // namespace

// The returned kind and the argument values are views into the layer's own bytes, so that text
// must outlive them. "Fill(size:4,8; align:left)" returns "Fill" and inserts size as "4,8" and
// align as "left". Without a "(" the result is empty and no argument is added.
ByteView ParseFunction(ByteView layer, Arguments& arguments)
{
    const char* begin = layer.data;
    const char* end = layer.data + layer.size;
    const char* open = Find(begin, end, '(');
    if (!open) return ByteView();
    const char* name = begin;
    while (name < open && static_cast<unsigned char>(*name) < '!') ++name;
    const ByteView kind(name, static_cast<u32>(open - name));
    // The last byte is taken for the closing ")"; "Fill(" has an empty region.
    const char* p = open + 1;
    const char* stop = end - 1;
    if (stop < p) stop = p;
    while (p < stop)
    {
        if (const char* colon = Find(p, stop, ':'))
        {
            const char* semi = Find(colon + 1, stop, ';');
            const char* valueEnd = semi ? semi : stop;
            arguments.Insert(KeyOf(Trim(p, colon)), Trim(colon + 1, valueEnd));
            if (!semi) break;
            p = semi + 1;
            continue;
        }
        // The form name='value' is reached only when no colon is left in the region. Its value is
        // taken exactly as quoted, blanks included.
        const char* equals = Find(p, stop, '=');
        if (!equals) break;
        const char* q1 = Find(equals + 1, stop, '\'');
        if (!q1) break;
        const char* q2 = Find(q1 + 1, stop, '\'');
        if (!q2) break;
        arguments.Insert(KeyOf(Trim(p, equals)), ByteView(q1 + 1, static_cast<u32>(q2 - q1 - 1)));
        // Past the quote and one separator, never past the region.
        p = (stop - q2 > 2) ? q2 + 2 : stop;
    }
    return kind;
}

const ByteView* FindArgument(const Arguments& arguments, Key name) { return arguments.SearchValue(name); }

bool ParseIndent(const Arguments& arguments, LayerProperties& properties)
{
    const ByteView* indent = FindArgument(arguments, Key("indent"));
    const ByteView* offset = FindArgument(arguments, Key("offset"));
    if (indent)
    {
        properties.flags |= kLayerIndented;
        ParseMargin(*indent, properties.indent);
    }
    if (offset)
    {
        // The offset comes after the indent because ParseMargin overwrites the sides while this
        // adds to them. An offset of 3 raises left and top by 3 and lowers right and bottom by 3,
        // which shifts the box and keeps its size.
        const Items items = Split(*offset);
        float dx = 0.0f, dy = 0.0f;
        if (items.GetSize() == 1) dx = dy = ToFloat(items[0]);
        if (items.GetSize() == 2)
        {
            dx = ToFloat(items[0]);
            dy = ToFloat(items[1]);
        }
        properties.indent.left += dx;
        properties.indent.top += dy;
        properties.indent.right -= dx;
        properties.indent.bottom -= dy;
        properties.flags |= kLayerIndented;
    }
    return indent || offset;
}

// The alignment is read only when there is a size.
bool ParseSize(const Arguments& arguments, LayerProperties& properties, KeyTable keys)
{
    const ByteView* size = FindArgument(arguments, Key("size"));
    if (!size) return false;
    ParseSize(*size, properties);
    ParseAlign(arguments, properties, keys);
    return true;
}

// An item equal to kAuto leaves that axis and its flag alone: kAuto followed by 20 sets the height
// to 20 and only kLayerSizedY.
void ParseSize(ByteView text, LayerProperties& properties)
{
    const Items items = Split(text);
    if (items.GetSize() == 1)
    {
        if (Same(items[0], kAuto)) return;
        properties.size.width = properties.size.height = ToFloat(items[0]);
        properties.flags |= kLayerSizedX | kLayerSizedY;
    }
    else if (items.GetSize() == 2)
    {
        if (!Same(items[0], kAuto))
        {
            properties.size.width = ToFloat(items[0]);
            properties.flags |= kLayerSizedX;
        }
        if (!Same(items[1], kAuto))
        {
            properties.size.height = ToFloat(items[1]);
            properties.flags |= kLayerSizedY;
        }
    }
}

Size ParseSize(ByteView text, Size fallback) { return SizeOf(Split(text), fallback, [](ByteView t) { return ToFloat(t); }); }

Size ParseSize(float scale, ByteView text, Size fallback)
{
    return SizeOf(Split(text), fallback, [scale](ByteView t) { return Scaled(scale, t); });
}

bool ParseAlign(const Arguments& arguments, LayerProperties& properties, KeyTable keys)
{
    const ByteView* align = FindArgument(arguments, Key("align"));
    if (!align) return false;
    // An unknown name reads as 0, the value of the table's first key, and still counts as found.
    properties.alignment = ParseEnum(KeyOf(*align), keys, 0);
    return true;
}

u8 ParseAlignment(Key key, u8 fallback, KeyTable keys) { return ParseEnum(key, keys, fallback); }

u8 ParseEnum(Key key, KeyTable keys, u8 fallback)
{
    // A key's place in the table is its value, so the order of a table matters and the first of
    // two equal keys wins. The limit of 256 keeps the index within a u8.
    for (u32 i = 0; i < keys.size && i < 256; ++i)
        if (keys.data[i] == key) return static_cast<u8>(i);
    return fallback;
}

// "&gain" and "{gain}" both give the key of "gain"; for any other text `key` is not touched.
bool ParseBoundName(ByteView text, Key& key)
{
    if (text.size && text.data[0] == '&')
    {
        key = KeyOf(ByteView(text.data + 1, text.size - 1));
        return true;
    }
    if (text.size >= 2 && text.data[0] == '{')
    {
        Log(Debug::LogType(2), "{id} is deprecated");
        key = KeyOf(ByteView(text.data + 1, text.size - 2));
        return true;
    }
    return false;
}

bool ParseColour(const Arguments& arguments, LayerProperties& properties)
{
    const ByteView* colour = FindArgument(arguments, Key("colour"));
    if (!colour) return false;
    const ByteView t = *colour;
    // A bound colour records only its key and the flag; properties.colour keeps what it had.
    if (ParseBoundName(t, properties.colourKey))
        properties.flags |= kLayerColourBound;
    else
    {
        ParseColour(t, properties.colour);
    }
    return true;
}

// One item is an opaque grey, two are grey and alpha, three are opaque red, green and blue, and
// four add alpha. "255,0,0" gives (1, 0, 0, 1); any other count gives white.
void ParseColour(ByteView text, Colour& colour)
{
    const Items items = Split(text);
    constexpr float k = 1.0f / 255.0f;
    auto c = [&items](u32 i) { return ToInt(items[i]); };
    auto m = [&c](u32 i) { return static_cast<float>(c(i) & 0xFF) * k; };
    switch (items.GetSize())
    {
    case 1: colour = Colour(c(0) * k, c(0) * k, c(0) * k, 1.0f); break;
    case 2: colour = Colour(c(0) * k, c(0) * k, c(0) * k, c(1) * k); break;
    case 3: colour = Colour(m(0), m(1), m(2), 1.0f); break;
    case 4: colour = Colour(m(0), m(1), m(2), m(3)); break;
    default: colour = kWhite; break;
    }
}

void ParseMargin(ByteView text, Margin& margin) { MarginOf(Split(text), margin, [](ByteView t) { return ToFloat(t); }); }

void ParseMargin(float scale, ByteView text, Margin& margin)
{
    MarginOf(Split(text), margin, [scale](ByteView t) { return Scaled(scale, t); });
}

// Follows the size rules, so "5" gives (5, 5) and three items give the fallback.
Point ParsePoint(ByteView text, Point fallback)
{
    const Size s = ParseSize(text, Size(fallback.x, fallback.y));
    return Point(s.width, s.height);
}

u8 ParseOrientation(ByteView text, u8 fallback) { return ParseEnum(KeyOf(text), KeyTable(kOrientationKeys), fallback); }

bool ParseAxis(ByteView text) { return Same(text, kStringY); }

// Only an exact match is true; a different case or a blank around the word reads as false.
bool ParseBool(ByteView text) { return Same(text, kStringTrue); }

s32 ParseInt(ByteView text) { return ToInt(text); }
} // namespace Strova::RAZ::Detail
