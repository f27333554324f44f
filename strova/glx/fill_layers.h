#pragma once
#include "strova/core/reference.h"
#include "strova/glx/layer.h"

#include <array>

namespace Strova::System
{
class Graphic;
}

namespace Strova::RAZ::Detail
{
// "Fill": the object's (indented, sized) rectangle in one colour, optionally rounded. The
// variants and their drawing come from the shapes unit through st_variants.
class FillLayer : public Layer
{
public:
    enum : u8
    {
        kDynamicColour = 0x08,
        kHasCorner = 0x10,
    };
    struct Properties : LayerProperties
    {
        Margin corner;
    };
    using CreateFunction = Layer& (*)(const Properties& properties);
    // By flags & 0x1F.
    static std::array<CreateFunction, 32> st_variants;

    static Layer& Create(const Style& style, const Arguments& arguments);
};

// "Gradient": two colours across the rectangle; without corners a prebuilt unit square.
class GradientLayer : public Layer
{
public:
    enum : u8
    {
        kHasCorner = 0x08,
    };
    struct Properties : LayerProperties
    {
        Colour from{1.0f, 1.0f, 1.0f, 1.0f};
        Colour to{1.0f, 1.0f, 1.0f, 1.0f};
        bool axisY = false;
        Margin corner;
        Reference<System::Graphic> graphic;
    };
    using CreateFunction = Layer& (*)(const Properties& properties);
    // By flags & 0x0F.
    static std::array<CreateFunction, 16> st_variants;

    static Layer& Create(const Style& style, const Arguments& arguments);
};

// "Border": the outline with a width per side, optionally rounded (read when drawing).
class BorderLayer : public Layer
{
public:
    enum : u8
    {
        kDynamicColour = 0x08,
        kHasCorner = 0x10,
    };
    struct Properties : LayerProperties
    {
        Margin corner;
        Margin width{1.0f, 1.0f, 1.0f, 1.0f};
    };
    using CreateFunction = Layer& (*)(const Properties& properties);
    // By flags & 0x0F.
    static std::array<CreateFunction, 16> st_variants;

    static Layer& Create(const Style& style, const Arguments& arguments);
};
} // namespace Strova::RAZ::Detail
