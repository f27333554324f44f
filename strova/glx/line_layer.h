#pragma once
#include "strova/core/object_of.h"
#include "strova/glx/layer.h"

#include <array>

namespace Strova::RAZ::Detail
{
// "Line": one hairline, dotted line or rule across the object's (indented) rectangle, at
// its near, centre or far edge; one compiled variant per orientation and flag set.
class LineLayer : public Layer
{
public:
    enum : u8
    {
        kIndented = 0x01,
        kSizedX = 0x02,
        kSizedY = 0x04,
        kDynamicColour = 0x08,
        kAxisY = 0x10,
        kCustomWidth = 0x20,
        kDotted = 0x40,
        kDynamicOffset = 0x80,
    };
    enum : u8
    {
        kNear = 0,
        kCenter = 1,
        kFar = 2,
    };

    struct Properties : LayerProperties
    {
        float width = 1.0f;
        float pixelShift = 0.5f;
        Key offsetKey;
    };

    // The per-object state: the placement with the sampled colour, and the offset followed live.
    class DynamicProperties : public ObjectOf<LayerProperties>
    {
    public:
        explicit DynamicProperties(const LayerProperties& source);
        Reference<Strova::Object, false> offsetValue;
    };

    using CreateFunction = Layer& (*)(const Style& style, const Properties& properties);
    // By orientation, then by flags.
    static const std::array<CreateFunction, 256> kTables[3];
    static const Class kClass;

    static Layer& Create(const Style& style, const Arguments& arguments);
    Reference<Strova::Object, false> CreateState(RAZ::Object& object) const override;

    Properties properties;
    u8 orientation = kNear;
};

// Refreshes the state from the object in the alignment pass: the colour is sampled, the
// offset object is followed. Missing properties are created (black, 0).
template <bool kColour, bool kOffset> class DynamicLineLayer : public LineLayer
{
public:
    void OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float& height) const override;
};
} // namespace Strova::RAZ::Detail
