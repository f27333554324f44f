#pragma once
// The slices' start markers over the slice display, and the mouse on them: clicks select and
// audition, a click in the bottom strip adds a slice at the nearest zero crossing, drags move
// a start or an end (or, in Play mode, a shift in the top band), right-drags remove slices, and
// a context menu offers the slice commands. Each gesture is one undo step. Main thread only.
#include "app/sampler/selection.h"
#include "app/zirv/marker_hit.h"
#include "strova/core/the.h"
#include "strova/core/tuple.h"
#include "strova/glx/geometry.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/system/gl/graphic.h"
#include "zirv/engine.h"

namespace Zirv
{
class SliceDisplay;

// The marker geometry one alignment fills, shared by every marker strip.
class MarkerWorkspace : public Strova::Singleton<MarkerWorkspace>
{
public:
    Strova::RAZ::Detail::Points heads;
    Strova::RAZ::Detail::Points shiftBars;
    Strova::RAZ::Detail::Points startLines;
    Strova::RAZ::Detail::Points endLines;
    Strova::RAZ::Detail::ColourPoints gaps;
};
// Refills the workspace for the map; true when a shift bar was made. H is the view's height.
bool BuildMarkerGeometry(const Engine::SliceMap& map, float px, float py, float H, MarkerWorkspace& workspace);

// Colours of the markers.
inline constexpr Strova::RAZ::Colour kGapFrom{105.0f / 255.0f, 104.0f / 255.0f, 91.0f / 255.0f, 1.0f};
inline constexpr Strova::RAZ::Colour kGapTo{173.0f / 255.0f, 172.0f / 255.0f, 156.0f / 255.0f, 1.0f};
inline constexpr Strova::RAZ::Colour kStartMarker{1.0f, 1.0f, 1.0f, 228.0f / 255.0f};
inline constexpr Strova::RAZ::Colour kStartMarkerShadow{0.0f, 0.0f, 0.0f, 64.0f / 255.0f};
inline constexpr Strova::RAZ::Colour kEndMarker{0.0f, 0.0f, 0.0f, 184.0f / 255.0f};

class SliceMarkers : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    using Callback = Strova::Tuple<Strova::RAZ::Object*, void (*)(Strova::RAZ::Object&, Strova::Key, Strova::u64)>;
    static constexpr Strova::Key kSetHighlight{"SetHighlight"}, kClearHighlight{"ClearHighlight"};
    static constexpr float kHiddenInsert = -1000.0f;
    struct Private;
    enum Graphic : Strova::u32
    {
        kGaps = 0,
        kStartLines,
        kStippledStartLines,
        kEndLines,
        kHeads,
        kShiftBars,
        kInsertLine,
        kGraphicCount,
    };

    SliceMarkers(SliceDisplay& display, const Callback& callback);
    ~SliceMarkers() override;

    // The hit test at the pointer in the markers' units; kept as part, row and index.
    const MarkerHit& ProcessMouseOver(float mx, float my);
    // The context menu of the focused slice.
    void PopulateMenu(Strova::RAZ::Menu& menu);
    // The hover at the pointer: the hit test, the insert line, the highlight.
    void ShowHover(float mx, float my);

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    void OnUpdate() override;
    Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver over, Strova::u8 flags) override;
    void OnMouseLeave() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Engine& engine;
    Sampler::Selection& selection;
    SliceDisplay& display;
    Callback callback;
    MarkerHit hit;
    // The pointer of the last hit test, and where the current gesture was pressed.
    Strova::RAZ::Point lastPointer, pressPointer;
    bool playMode = false;
    Strova::RAZ::Object insertLine;
    float insertX = kHiddenInsert;
    Strova::RAZ::Rect bottomStrip;
    Strova::Reference<Strova::System::Graphic> graphics[kGraphicCount];
    Strova::Reference<MarkerWorkspace, false> workspace;
    bool drawsShift = false;
    // The gesture in progress; releasing it ends its undo step.
    Strova::Reference<Strova::Object> activeDrag;
};

// Slice commands of the menu and the editor, each one step on the selected slices.
void ToggleLength(Sampler::Selection& selection);
void SetLoopFlag(Sampler::Selection& selection, Engine::LoopFlags flag, bool on);
void ToggleLoopFlag(Sampler::Selection& selection, Engine::LoopFlags flag);
void ResetSlices(Sampler::Selection& selection);
// The slice's settings on the application clipboard under "Zirv/Slice"; no undo step.
void Copy(const Sampler::Group& slice);
void Paste(Sampler::Selection& selection);
inline constexpr Strova::Key kSliceClipboard{"Zirv/Slice"};
} // namespace Zirv
