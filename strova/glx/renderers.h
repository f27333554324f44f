#pragma once
#include "strova/core/weak_reference.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/object.h"
#include "strova/glx/window.h"

#include <vector>

namespace Strova::RAZ::Detail
{
// The renderer class keys.
inline constexpr Key kStandardRendererKey{"StandardRenderer"};
inline constexpr Key kRendererWithStateKey{"RendererWithState"};
inline constexpr Key kCachedRendererKey{"CachedRendererWithState"};
// Where a renderer with layer state keeps its object's z-order list.
inline constexpr Key kLayerZOrderKey{0x0E8B0847u};

inline System::Colour ToSystemColour(const Colour& c) { return System::Colour{c.r, c.g, c.b, c.a}; }

// Puts back offset, scale, word and opacity, also when an exception passes.
class SavedTransform
{
public:
    explicit SavedTransform(Core::Matrix& m) : m_matrix(m), m_offset(m.offset), m_scale(m.scale), m_word(m.word), m_opacity(m.opacity) {}
    ~SavedTransform()
    {
        m_matrix.offset = m_offset;
        m_matrix.scale = m_scale;
        m_matrix.word = m_word;
        m_matrix.opacity = m_opacity;
    }
    SavedTransform(const SavedTransform&) = delete;
    SavedTransform& operator=(const SavedTransform&) = delete;

private:
    Core::Matrix& m_matrix;
    Point m_offset;
    Scale m_scale;
    u32 m_word;
    float m_opacity;
};

// Children sorted by (z-index << 16) | position, compared unsigned.
using ZOrderList = Sequence<u32, Strova::Detail::WeakReference<RAZ::Object>, StandardCompare, false>;
using ZOrderHolder = ObjectOf<ZOrderList>;

// The z-order list stored in the object under the key, made when missing.
ZOrderList& RetrieveZOrderList(RAZ::Object& object, Key key);
// Empties the list and inserts every child under its key.
void RebuildZOrderList(ZOrderList& list, RAZ::Object& object);

// Draws a child through its draw routine and clears its refreshed bit.
inline void DrawChild(Core::Matrix& matrix, Core::Object& child)
{
    RAZ::Object& widget = static_cast<RAZ::Object&>(child);
    child.renderer->Draw(matrix, widget, (child.renderFlags & Core::kRenderChanged) != 0);
    child.renderFlags &= static_cast<u8>(~Core::kRenderChanged);
}

// Shared by every object of a compiled style; the six flags are the renderer index's bits 0-5.
template <bool kVisible, bool kClipX, bool kClipY, bool kBgColour, bool kBgLayers, bool kFgLayers>
class StandardRenderer : public Core::Renderer
{
public:
    static constexpr u32 kVariant = (kVisible ? 1u : 0u) | (kClipX ? 2u : 0u) | (kClipY ? 4u : 0u) |
                                    (kBgColour ? 8u : 0u) | (kBgLayers ? 16u : 0u) | (kFgLayers ? 32u : 0u);

    StandardRenderer(const CStyle& style, Key typeKey, u32 variantNumber);
    ~StandardRenderer() override;
    void OnDraw(Core::Matrix& matrix, RAZ::Object& object, bool refreshed) override;

    const CStyle* compiled;
    const CStyle::Layers* backgroundLayers;
    const CStyle::Layers* foregroundLayers;

protected:
    // Enters the object's frame, clips and fills the background colour, then runs body. A
    // clipped object whose clip comes out empty shows nothing and is passed by, unless it
    // changed (its change is taken with its draw).
    template <class Body> void InFrame(Core::Matrix& matrix, RAZ::Object& object, bool refreshed, Body&& body);
};

// One layer and the state it is drawn with.
struct LayerDraw
{
    const Layer* layer;
    const Reference<Strova::Object, false>* state;
};

// The per-object layer states: measuring, aligning and the draw lists.
struct LayerStates
{
    struct Entry
    {
        const Layer* layer;
        Reference<Strova::Object, false> state;
    };

    void Build(const CStyle& style, RAZ::Object& object, bool background, bool foreground);
    void Accommodate(RAZ::Object& object, Strova::Object& layoutData);
    // Aligns the layers; with z-ordered children rebuilds the list and answers true.
    bool Align(RAZ::Object& object, Strova::Object& layoutData);

    std::vector<Entry> layerStates;
    std::vector<LayerDraw> backgroundDraws;
    std::vector<LayerDraw> foregroundDraws;
    ZOrderList* zOrderList = nullptr;
};

// Belongs to one object: its stateful layers get a state each; aligning installs Draw.
template <bool kVisible, bool kClipX, bool kClipY, bool kBgColour, bool kBgLayers, bool kFgLayers>
class RendererWithState : public StandardRenderer<kVisible, kClipX, kClipY, kBgColour, kBgLayers, kFgLayers>
{
    using Base = StandardRenderer<kVisible, kClipX, kClipY, kBgColour, kBgLayers, kFgLayers>;

public:
    RendererWithState(const CStyle& style, RAZ::Object& object, Key typeKey, u32 variantNumber);
    void OnAccommodate(RAZ::Object& object, Strova::Object& layoutData) override;
    void OnAlign(RAZ::Object& object, Strova::Object& layoutData) override;
    void OnDraw(Core::Matrix&, RAZ::Object&, bool) override {}
    const LayerStates* GetLayerStates() const override { return &states; }
    template <bool kZOrder> void Draw(Core::Matrix& matrix, RAZ::Object& object, bool refreshed);

    LayerStates states;
};

// The object's offscreen bitmap, kept in its property store across renderers.
class CachedBitmap : public RAZ::Object
{
public:
    CachedBitmap();
    ~CachedBitmap() override;

    System::Canvas* canvas;
    System::Graphic* texture;
    u8 hasAlpha = 0xFF;
    System::Size<int> appliedSize{0, 0};
};

// Draws the object into its bitmap when refreshed and shows the bitmap as one textured quad.
template <bool kBgLayers, bool kFgLayers>
class CachedRenderer : public RendererWithState<true, false, false, false, kBgLayers, kFgLayers>
{
    using Base = RendererWithState<true, false, false, false, kBgLayers, kFgLayers>;

public:
    static constexpr u32 kCachedVariant = (kBgLayers ? 1u : 0u) | (kFgLayers ? 2u : 0u);
    // Bitmap sides are 13 bits.
    static constexpr int kMaxSide = 8191;

    CachedRenderer(const CStyle& style, RAZ::Object& object, Key bitmapKey);
    ~CachedRenderer() override;
    void OnAlign(RAZ::Object& object, Strova::Object& layoutData) override;
    virtual void DoDraw(Core::Matrix&, RAZ::Object&, bool) {}
    template <bool kZOrder> void Draw(Core::Matrix& matrix, RAZ::Object& object, bool refreshed);

    Point padOffset;
    Size padSize;
    bool hasPad = false;
    Colour tint{1.0f, 1.0f, 1.0f, 1.0f};
    s32 density = 1;
    bool reconfigure = false;
    Colour clearColour{2.0f, 0.0f, 0.0f, 1.0f};
    CachedBitmap* bitmap;

private:
    void Configure(RAZ::Object& object);
    template <bool kZOrder> void Redraw(Core::Matrix& matrix, RAZ::Object& object);
};

// A cached renderer drawing the style's background layers (variant bit 0) and foreground layers
// (bit 1), keeping its bitmap on the object under the key.
Core::Renderer& CreateCachedRenderer(u32 variant, const CStyle& style, RAZ::Object& object, Key bitmapKey);

// The renderer factory, one member per renderer index.
template <bool... B> struct ApplyCreateRendererBinder
{
    static Core::Renderer& Call(const CStyle& style, RAZ::Object& object);
};

// The background colour of the first renderer up the parents that has one, else the window's.
const Colour& GetBackgroundColour(const RAZ::Object& object);

// Puts the factory into the table CStyleImpl::CreateRenderer reads (done at start-up; tests
// that replaced the entries call it again).
void InstallRenderers();
} // namespace Strova::RAZ::Detail
