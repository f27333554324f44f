#pragma once
// The zone map: a 128 x 128 plane (x the key, y the velocity) on which every zone of every
// group is a rectangle, selected ones on top; it follows the editing interface and redraws
// when the engine's held keys change. Main thread only.
#include "app/orisca/interface.h"
#include "dsp/sample_ref.h"
#include "strova/core/tuple.h"
#include "strova/glx/geometry.h"
#include "strova/glx/menu.h"
#include "strova/glx/resources.h"
#include "strova/system/gl/graphic.h"
#include "strova/glx/zone.h"

namespace OriscaX
{
// The engine module's "Group Lock": only the selected groups' zones take the mouse.
inline constexpr Strova::Key kGroupLock{Strova::u32(0xF2BCBCFD)};
bool GroupLockEnabled(const Zove::Module& module);
void EnableGroupLock(Zove::Module& module, bool on);

class MapContent : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    class Zone;
    class CStyle;
    struct Drawing;
    // The layout pass's point lists, then its graphics (null when empty).
    enum List : Strova::u32
    {
        kScratch,
        kFills,
        kSelectedFills,
        kOutlines,
        kSelectedOutlines,
        kMarkers,
        kSelectedMarkers,
        kListCount
    };
    enum GraphicIndex : Strova::u32
    {
        kGridGraphic,
        kFillGraphic,
        kSelectedFillGraphic,
        kOutlineGraphic,
        kSelectedOutlineGraphic,
        kMarkerGraphic,
        kSelectedMarkerGraphic,
        kBandFillGraphic,
        kBandOutlineGraphic,
        kGraphicCount
    };

    // Unselected before selected, then by low key, then wider before narrower.
    static Strova::u32 SortKey(Strova::u32 range, bool selected);

    explicit MapContent(Interface& interface);
    ~MapContent() override;

    // Preview widths in keys by the height of the pointer over the map.
    static constexpr Strova::u8 kWidthByHeight[24] = {1,  1,  1,  1,  2,  3,  4,   5,   6,   7,   8,   9,
                                                      10, 11, 12, 24, 36, 48, 60, 128, 128, 128, 128, 128};
    using Preview = Strova::Tuple<Strova::Reference<const DSP::Sample>, Strova::Reference<Strova::RAZ::Object>>;

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    void OnClock(float seconds) override;
    void OnUpdate() override;
    Strova::u8 OnMouseClick(Strova::u8 flags) override;
    void OnMouseDrag(const Strova::RAZ::Point& delta) override;
    void OnMouseRelease() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // The selection entries of both context menus.
    static void PopulateSelectionMenu(MapContent& content, Strova::RAZ::Menu& menu);
    static void SplitVelocity(Interface& interface, const Strova::Array<Strova::Reference<SamplerV3::Zone>>& zones);
    // Moves the selected zones into one new group, or (kEach) one new group per zone.
    template <bool kEach> static void MoveToNewGroups(Interface& interface);
    void ResetRootKeys();
    void RemoveSelection();
    // The band and drop-preview steps, as the pointer reports them (content units).
    void BandTo(const Strova::RAZ::Point& delta, bool add);
    void PreviewDrop(const DSP::SampleRefList& samples, const Strova::RAZ::Point& mouse);
    void Drop();
    void ClearPreviews();
    // Content units per screen pixel of the nearest enclosing view; (1, 1) without one.
    Strova::RAZ::Size GetPixelSize() const;
    void OnSetStyle(const Strova::RAZ::Style& style) override;
    static void OnAccommodate(Strova::RAZ::Object& object, Strova::Object& layoutData);
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    Interface& interface;
    Strova::SignalListener<Strova::u32> changeListener;
    const Keyboard* keyboard;
    Strova::u32 lastKeyboardCount;
    // In sort-key order; a later zone goes before earlier ones of the same key.
    Strova::Array<Strova::Reference<Zone>> zones;
    // The zone whose handle is dragged; while set, updates keep the zone objects.
    SamplerV3::Zone* draggedZone = nullptr;
    Strova::Array<Preview> previews;
    Strova::RAZ::Point dragStart;
    Strova::u32 startRange = 0, startFades = 0;
    Strova::RAZ::Point bandOrigin, bandDelta;
    // The last preview logged: a repeat of the same drop position logs nothing.
    Strova::RAZ::Point loggedPreview{-1.0f, -1.0f};
    Strova::u32 loggedCount = 0;
    Strova::Reference<CStyle> compiled;
    // The style's font for the zone labels; null without one (then zones have no label).
    const Strova::RAZ::Detail::Font* font = nullptr;
    Strova::RAZ::Detail::Points points[kListCount];
    Strova::Reference<Strova::System::Graphic> graphics[kGraphicCount];
    // The points each graphic was made from: a layout pass over unchanged zones keeps its graphics.
    Strova::RAZ::Detail::Points madeFrom[kGraphicCount];
    // The draw variant chosen by the last layout pass: markers + 2 x band.
    Strova::u32 drawVariant = 0;
    // Counted by the tests: layout passes and redraw requests of the clock.
    Strova::u32 alignPasses = 0;
    Strova::u32 clockRedraws = 0;
};

class MapContent::Zone : public Strova::RAZ::Zone
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u8 kEnabled = 1, kSelected = 2;

    explicit Zone(MapContent& owner);
    ~Zone() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver kind, Strova::u8 flags) override;

    MapContent& owner;
    Strova::Reference<SamplerV3::Zone> zone;
    Strova::u32 sortKey = 0;
    Strova::u8 flags = 0;
    // Low key, high key, low velocity, high velocity: each at most the zone's span.
    Strova::u8 fades[4] = {0, 0, 0, 0};
    // Left x, top 128, width, height -128: the label's clip, set by the layout pass.
    float labelClip[4] = {0.0f, 128.0f, 0.0f, -128.0f};
    Strova::Reference<Strova::RAZ::Detail::Font::Text> label;
    // What the label was made of, so that a layout pass keeps it while they stay.
    Strova::Reference<DSP::Sample, false> labelSample;
    const Strova::RAZ::Detail::Font* labelFont = nullptr;
    Strova::RAZ::Point labelAt;
    Strova::RAZ::Size labelScale;
};

// The map's look: the grid, zone and selected colours (lists of 1 to 4 numbers 0..255) and the
// fills, whose alpha is scaled by the first number of "zone-alpha".
class MapContent::CStyle : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kKey{Strova::u32(0xAA4845B9)};
    CStyle();
    // The style's record, made once and kept on it.
    static Strova::Reference<CStyle> Retrieve(const Strova::RAZ::Style& style);
    Strova::RAZ::Colour grid{0, 0, 0, 1}, zone{0, 0, 0, 1}, zoneFill{0, 0, 0, 1}, selected{0, 0, 0, 1},
        selectedFill{0, 0, 0, 1};
};
// A colour from a style's number list: a grey, grey and alpha, RGB or RGBA, each number taken
// modulo 256 over 255; missing, empty or longer lists are opaque black.
Strova::RAZ::Colour MapColour(const Strova::Array<float>* list);

Strova::Reference<MapContent> CreateMapContent(Interface& interface);
} // namespace OriscaX
