#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"

namespace Strova::RAZ
{
// A ruler along one axis of a view's content: the value each content position shows (position
// plus origin), the finest line spacing and how a value is written as a label. The "Grid" layer
// draws it. UI thread only.
class Grid : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    // The "Grid" layer that draws a ruler found on its object (grid_layer.h).
    class Layer;
    using LabelFunction = FnOfType<Array<wchar_t>(float)>;

    // False: along x (vertical lines with labels); true: along y (horizontal lines).
    explicit Grid(bool y = false);

    void SetOrigin(float value) { origin = value; }
    // A unit that is 0, negative or not finite keeps the grid as it was.
    void SetUnit(float value, u32 decimals);
    void SetUnit(float value, const LabelFunction& function);

    bool axis;
    float origin = 0.0f;
    float unit = 1.0f;
    float reciprocalUnit = 1.0f;
    LabelFunction label;
};

// The built-in label text: the value with that many decimals.
Array<wchar_t> GridToString(float value, u32 decimals);
} // namespace Strova::RAZ
