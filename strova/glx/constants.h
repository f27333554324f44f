/*
 * Holds fixed colours, style-sheet words, short strings and factors as inline constexpr values, so
 * they are known at compile time and the sources that include it share one object for each.
 */
#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/colour.h"

namespace Strova::RAZ
{
inline constexpr Colour kTransparent{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Colour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ArrayViewOfType<const char> kAuto{"auto"};

namespace Detail
{
// The alignments' style-sheet words, by Alignment value.
inline constexpr Key kAlignmentKeys[9] = {Key("top-left"),    Key("top"),    Key("top-right"),
                                          Key("left"),        Key("center"), Key("right"),
                                          Key("bottom-left"), Key("bottom"), Key("bottom-right")};
// Found by position: center is 1 here but 4 in the alignment table.
inline constexpr Key kOrientationKeys[4] = {Key("near"), Key("center"), Key("far"), Key("fit")};
inline constexpr ArrayViewOfType<const char> kStringTrue{"true"};
inline constexpr ArrayViewOfType<const char> kStringY{"y"};
inline constexpr ArrayViewOfType<const char> kSpaceSymbol{"$spc"};
inline constexpr ArrayViewOfType<const char> kSpace{" "};
inline constexpr ArrayViewOfType<const wchar_t> kEllipsis{L"..."};
// 1 / ln 2, which turns a natural logarithm into one to base 2: ln 8 = 2.07944 times this is 3.
inline constexpr float st_log2_rcp = 1.44269504f;
inline constexpr float kReciprocal_128 = 1.0f / 128.0f;
} // namespace Detail
} // namespace Strova::RAZ
