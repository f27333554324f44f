#pragma once
#include "strova/core/tuple.h"
#include "strova/glx/core_object.h"
#include "strova/glx/layer.h"
#include "strova/glx/margin.h"

namespace Strova::RAZ
{
class Style;

inline constexpr Size kSmall{0.0f, 0.0f};
inline constexpr Size kLarge{1e9f, 1e9f};

namespace Detail
{
// A style compiled into the fixed record that layout and renderers read.
class CStyle : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    // The render mode: cached drawing and its density.
    enum Render : u8
    {
        kRenderAuto = 0,
        kRenderTrue = 1,
        kRenderX1 = 2,
        kRenderX2 = 3,
        kRenderX4 = 4,
        kRenderX8 = 5,
        kRenderX16 = 6,
        kRenderFalse = 7,
    };

    // Property bits: which values the style sets.
    enum : u16
    {
        kPropZIndex = 0x001,
        kPropMargin = 0x002,
        kPropPadding = 0x004,
        kPropMin = 0x008,
        kPropMax = 0x010,
        kPropOpacity = 0x020,
        kPropScale = 0x040,
        kPropRender = 0x080,
        kPropBg = 0x100,
        kPropFg = 0x200,
        kPropBgColour = 0x400,
    };
    enum : u8
    {
        kLayoutPadded = 0x40,
        kLayoutBounded = 0x80,
        kRendererBgColour = 0x08,
        kRendererBg = 0x10,
        kRendererFg = 0x20,
        kRendererState = 0x40,
        kRendererCached = 0x80,
    };

    using Layers = Array<Reference<Layer, false>>;

    CStyle();
    ~CStyle() override;

    virtual Core::Renderer& CreateRenderer(RAZ::Object& object) const = 0;

    // A new compiled style from a style, not retained.
    static CStyle& Create(const Style& style);
    // A copy of base with the modifier applied, by the modifier's low property bits.
    static CStyle& Create(const CStyle& base, const CStyle& modifier);
    // A copy of base with scale, opacity and render mode replaced.
    static CStyle& Create(const CStyle& base, float magnification, float opacity, Render mode);
    // A copy of base with the size bounds replaced.
    static CStyle& Create(const CStyle& base, const Tuple<Size, Size>& bounds);

    // Copies fields 1 to 16 and the layer lists (not the renderer cache).
    void CopyValues(const CStyle& base);
    void ApplyScale(float value);
    void ApplyOpacity(float value);
    void UpdateRenderEnable();

    Margin margin;
    Margin padding;
    Size min = kSmall;
    Size max = kLarge;
    float opacity = 1.0f;
    float scale = 1.0f;
    s8 zindex = 0;
    u8 render = kRenderAuto;
    Margin renderPad;
    float transition = 0.0f;
    bool hasBackgroundColour = false;
    Colour backgroundColour;
    u16 properties = 0;
    u8 layoutBits = 0;
    u8 rendererBits = 0;
    bool renderEnableStale = false;
    mutable Core::Renderer* rendererCache;
    Layers background;
    Layers foreground;
};

// The one compiled style of this unit.
class CStyleImpl : public CStyle
{
public:
    using CreateRendererFunction = Core::Renderer& (*)(const CStyle& style, RAZ::Object& object);
    // The renderer factory by renderer index; the renderers fill it at start-up.
    static CreateRendererFunction st_createrenderer[256];
    using ModifyFunction = void (*)(CStyle& copy, const CStyle& modifier);
    // The combination steps of a modifier by its low property bits; the modifier unit fills it.
    static ModifyFunction st_modifysteps[256];
    static u8 kRenderEnable[8];
    static const Style* st_current_style;
    static bool st_layer_state;

    Core::Renderer& CreateRenderer(RAZ::Object& object) const override;
    // The renderer index for the object before the library's mask.
    u8 GetRendererIndex(const RAZ::Object& object) const;
};

// The style's compiled form, compiled into its cache when missing.
const CStyle& CompiledStyle(const Style& style);

// Allowed renderer bits: 255, or 127 without render-to-texture.
extern u8 kCreateRendererFlags;
extern bool g_canrendertotexture;

// The style compiler's setters by (type index, property key).
using Setter = void (*)(CStyle& style, const Strova::Object& value);
using SetterTable = Sequence<Address, Setter, StandardCompare, false>;
extern SetterTable* g_setters;
void FillSetters(SetterTable& table);
// Fills CStyleImpl::st_modifysteps; entries already set stay unless replaced.
void InstallModifySteps(bool replace);
} // namespace Detail
} // namespace Strova::RAZ
