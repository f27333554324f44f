/*
 * Sets a ruler's unit together with its reciprocal and its label function, so the three always
 * change as one; a rejected unit changes none of them.
 */
#include "strova/glx/grid.h"

#include "strova/core/convert.h"

#include <cmath>

namespace Strova::RAZ
{
const ObjectClass Grid::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Grid>::value, "RAZ::Grid",
                                    Key("RAZ::Grid"));

namespace
{
Grid::LabelFunction BuiltIn(u32 decimals)
{
    return Grid::LabelFunction([decimals](float value) { return GridToString(value, decimals); });
}
// NaN already fails the comparison, so isfinite is there to turn away infinity.
bool Usable(float unit) { return unit > 0.0f && std::isfinite(unit); }
} // namespace

Array<wchar_t> GridToString(float value, u32 decimals) { return ToWString(value, decimals); }

Grid::Grid(bool y) : axis(y), label(BuiltIn(0)) { m_class = &kObjectType; }

void Grid::SetUnit(float value, u32 decimals)
{
    if (!Usable(value)) return;
    unit = value;
    // Kept so that the layer can multiply when it works out the line spacing.
    reciprocalUnit = 1.0f / value;
    label = BuiltIn(decimals);
}

void Grid::SetUnit(float value, const LabelFunction& function)
{
    if (!Usable(value)) return;
    unit = value;
    reciprocalUnit = 1.0f / value;
    label = function;
}
} // namespace Strova::RAZ
