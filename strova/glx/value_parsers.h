#pragma once
#include "strova/core/array.h"
#include "strova/core/colour.h"
#include "strova/core/key.h"
#include "strova/glx/layer.h"
#include "strova/glx/margin.h"
#include "strova/glx/point.h"
#include "strova/glx/size.h"

namespace Strova::RAZ::Detail
{
using ByteView = ArrayViewOfType<const char>;
using Arguments = Layer::Arguments;
using KeyTable = ArrayViewOfType<const Key>;

// LayerProperties flag bits the parsers set.
enum : u8
{
    kLayerIndented = 0x01,
    kLayerSizedX = 0x02,
    kLayerSizedY = 0x04,
    kLayerColourBound = 0x08,
};

// The kind name of a layer string ("Fill(...)" gives "Fill"); its arguments are appended.
// Without "(" the name is empty and nothing is appended.
ByteView ParseFunction(ByteView layer, Arguments& arguments);

// The argument given last under the name, or null.
const ByteView* FindArgument(const Arguments& arguments, Key name);

bool ParseIndent(const Arguments& arguments, LayerProperties& properties);
bool ParseSize(const Arguments& arguments, LayerProperties& properties, KeyTable keys);
void ParseSize(ByteView text, LayerProperties& properties);
Size ParseSize(ByteView text, Size fallback);
// Items written "@n" are n times the scale, rounded halves to even.
Size ParseSize(float scale, ByteView text, Size fallback);
bool ParseAlign(const Arguments& arguments, LayerProperties& properties, KeyTable keys);
u8 ParseAlignment(Key key, u8 fallback, KeyTable keys);
u8 ParseEnum(Key key, KeyTable keys, u8 fallback);
// "&name" or the deprecated "{name}" (logged): the name's key; false for any other text.
bool ParseBoundName(ByteView text, Key& key);
bool ParseColour(const Arguments& arguments, LayerProperties& properties);
void ParseColour(ByteView text, Colour& colour);
void ParseMargin(ByteView text, Margin& margin);
void ParseMargin(float scale, ByteView text, Margin& margin);
Point ParsePoint(ByteView text, Point fallback);
u8 ParseOrientation(ByteView text, u8 fallback);
bool ParseAxis(ByteView text);
bool ParseBool(ByteView text);
s32 ParseInt(ByteView text);

inline Key KeyOf(ByteView text) { return Key(std::string_view(text.data, text.size)); }
} // namespace Strova::RAZ::Detail
