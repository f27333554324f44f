#pragma once
// The crossfade's editor: the grid chooser, the XY pad showing the cells with their sources'
// names and colours, and the curve knob whose face draws the two fades. The module's curve
// changes when the knob's drag ends, as one step. Main thread.
#include "app/ui/shell/editor.h"
#include "app/ui/xy_pad.h"
#include "strova/file/property_set.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/rect.h"

#include <array>
#include <optional>

namespace Tessaline
{
namespace Engine
{
class Group;
class Xfade;
} // namespace Engine

class XfadeView : public Editor
{
public:
    static constexpr const wchar_t* kBy = L" * ";
    static constexpr Strova::u32 kCurvePoints = 16;
    using Curve = std::array<Strova::RAZ::Point, kCurvePoints>;

    // The fade-in line of a curve value on a face of that size, and its mirror image.
    static Curve CurveLine(float curve, Strova::RAZ::Size size, bool mirrored);
    // "columns * rows" of a grid entry (columns in the low half).
    static Strova::Array<wchar_t> GridText(Strova::u64 grid);

    explicit XfadeView(Engine::Xfade& xfade);
    ~XfadeView() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The two curves outlined, sized to the knob's face.
    Strova::System::Graphic& CreateCurveGraph(float curve) const;
    // Takes the group the crossfade is in now, and listens to it.
    void FollowGroup();

    Engine::Xfade& xfade;
    // The group the crossfade is in, as the last update found it.
    Engine::Group* group;
    Strova::File::PropertySet::Listener listener;
    std::optional<Strova::File::PropertySet::Listener> groupListener;
    Strova::Reference<Strova::RAZ::Object> leftColumn, rightColumn;
    Strova::Reference<Strova::RAZ::Popup> gridChooser;
    Strova::Reference<Strova::RAZ::Object> gridLabel, curveHolder;
    Strova::Reference<Strova::RAZ::Poti> curveKnob;
    Strova::Reference<Strova::RAZ::Object> curveLabel;
    Strova::Reference<XyPad, false> pad;
};

// The module must be the crossfade; any other module gets the null object.
Strova::Object& CreateXfadeView(Engine::Module& module);
} // namespace Tessaline
