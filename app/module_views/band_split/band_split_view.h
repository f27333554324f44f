#pragma once
// The band split's editor: its crossovers over a logarithmic frequency display, dragged with
// the mouse (Shift for fine steps), between a pop-up for the number of bands and one for the
// slope. Each change is one named undo step. Main thread.
#include "app/ui/shell/editor.h"
#include "strova/file/property_set.h"
#include "strova/glx/menu.h"
#include "strova/glx/resources.h"
#include "strova/glx/rect.h"
#include "strova/system/gl/graphic.h"
#include "zove/param.h"

#include <utility>
#include <vector>

namespace Tessaline
{
namespace Engine
{
class BandSplit;
}

class BandSplitView : public Editor
{
public:
    struct Private;
    class Layer;
    // What the display's "BandSplit" layer draws, kept on the display under its type key.
    class LayerData : public Strova::Object
    {
    public:
        static const Strova::ObjectClass kObjectType;
        LayerData() { m_class = &kObjectType; }

        Strova::u32 count = 0;
        float frequencies[3] = {};
        // Made at the layer's last alignment: the label texts kept alive, then what it draws
        // in order (grid lines, grid labels, crossover labels, crossover bars).
        Strova::Array<Strova::Reference<Strova::RAZ::Detail::Font::Text>> texts;
        std::vector<std::pair<Strova::Reference<Strova::System::Graphic>, Strova::RAZ::Colour>> draws;
    };
    // One drag of a crossover, primed at each press.
    struct Drag
    {
        float sensitivity = 128.0f;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float value = 0.0f;
        float last = 0.0f;
    };

    explicit BandSplitView(Engine::BandSplit& split);
    ~BandSplitView() override;

    void OnClock(float seconds) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The display's pointer tracking: which crossover a press would grab.
    void OnMouseOverDisplay(const Strova::RAZ::Point& point);

    Strova::RAZ::Object& GetDisplay() const { return *display; }
    Strova::RAZ::Popup& GetBandsPopup() const { return *bandsPopup; }
    Strova::RAZ::Popup& GetSlopePopup() const { return *slopePopup; }
    const LayerData& GetLayerData() const { return *layerData; }
    Strova::s32 GetHovered() const { return hovered; }
    bool IsDragging() const { return !edit.IsNull(); }

    Engine::BandSplit& split;
    Strova::File::PropertySet::Listener listener;
    Strova::Reference<Zove::Param::Allocation, false> parameters;
    const DSP::Integral32* liveValues;
    Strova::u32 watched = 0;
    Strova::u32 cached[4] = {};
    Strova::Reference<Strova::RAZ::Object> leftPanel, rightPanel;
    Strova::Reference<Strova::RAZ::Popup> bandsPopup;
    Strova::Reference<Strova::RAZ::Object> bandsLabel;
    Strova::Reference<Strova::RAZ::Popup> slopePopup;
    Strova::Reference<Strova::RAZ::Object> slopeLabel;
    Strova::Reference<Strova::RAZ::Object> display;
    Strova::s32 hovered = -1;
    LayerData* layerData = nullptr;
    Strova::Reference<Zove::Param::Component::Transaction, false> edit;

    static Drag st_drag;
};

// The module must be the band split; any other module gets the null object.
Strova::Object& CreateBandSplitView(Engine::Module& module);
} // namespace Tessaline
