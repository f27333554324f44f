#pragma once
// The granular editors' shared look: the sheet "ferrisk-styles.txt" at the granular class's
// scale, its named styles resolved once (a style the sheet lacks is the null style, never
// null) and the two small graphics the editor draws itself. Made by the first editor, gone
// with the last reference. Main thread only.
#include "strova/core/the.h"
#include "strova/glx/poti.h"
#include "strova/glx/style.h"
#include "strova/system/gl/graphic.h"

namespace Ferrisk
{
class Engine;

class Graphics : public Strova::Singleton<Graphics>
{
public:
    using Style = const Strova::RAZ::Style*;
    // RGBA, each component value / 255.
    static constexpr float kDisplayBackground[4] = {48.0f / 255.0f, 52.0f / 255.0f, 56.0f / 255.0f, 1.0f};
    static constexpr float kIndicator[4] = {79.0f / 255.0f, 185.0f / 255.0f, 238.0f / 255.0f, 1.0f};
    static constexpr float kShadow[4] = {0.0f, 0.0f, 0.0f, 48.0f / 255.0f};
    // Two filled triangles each, in pixels: arrowheads pointing left and right, and a
    // downward triangle above an upward one.
    static constexpr float kPositionHandle[12] = {-4, -4, -4, 4, -10, 0, 8, -4, 8, 4, 14, 0};
    static constexpr float kLevelPointer[12] = {-3, 4, 3, 4, 0, 9, 0, 16, -3, 21, 3, 21};

    // The master volume's level meter, stored in the volume control for its graphic layer:
    // two channel bars over the last 60 dB at y 7 and 14, their over lights, and the pointer
    // at the control's value. Drawn whenever the control redraws; the colour is not used.
    class VolumeMeter : public Strova::System::Graphic
    {
    public:
        VolumeMeter(const Strova::RAZ::Poti& volume, const Engine& engine);
        void Render(const Strova::System::Transform& transform, const Strova::System::Colour& colour) const override;

        const Strova::RAZ::Poti& volume;
        const Engine& engine;
    };

    Graphics();
    ~Graphics() override;

    Strova::Reference<Strova::Object> sheet;
    Style root;
    Style grainDisplay, volume;
    Style sampleDisplay, modulatedMarkers, audition, zoombarGrid;
    Style navBar, tab, restart, gate;
    Style section, sectionHeader, power, popup;
    Style paramStrip, control, poti, spacer, modRing, transport, play, position, cycle, cyclePopup, cycleSlider, notes, notesItem;
    // Null when there is no desktop renderer to make them with.
    Strova::Reference<Strova::System::Graphic> positionHandle, levelPointer;
};
} // namespace Ferrisk
