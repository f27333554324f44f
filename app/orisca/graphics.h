#pragma once
#include "strova/core/the.h"
#include "strova/glx/style.h"

// The Orisca editor's styles, resolved once from "orisca-styles.txt" at the scale of the
// Orisca engine's class; a style the sheet lacks is the null style, never null. Main thread.
namespace OriscaX
{
class Graphics : public Strova::Singleton<Graphics>
{
public:
    using Style = const Strova::RAZ::Style*;
    // The side bar's third child: known by its key only.
    static constexpr Strova::Key kSideBarThird{Strova::u32(0x5B1828C7)};

    Graphics();
    ~Graphics() override;

    Strova::Reference<Strova::Object> sheet;
    Style root;
    Style view, voiceDisplay, polyphony, panic;
    Style groupView, listBtn, footer, padsBtn, trackBtn, pad, label, audition, list, listItem, listAdd;
    Style sampleDisplay, loopBtn;
    Style tabGroup, tabPopup;
    Style section, sectionHeader, headerTab, headerPower, headerOption, headerIndex;
    Style pitchSection, mixSection, lowerSection;
    Style controls, controlsMain, controlsSub, controlsMod;
    Style engine, voiceFx, aux;
    Style modulator, modulatorDisplay, modulatorVelocity, modulatorDragHandle;
    Style modulatorLower;
    Style sideBar, sideBarProperty, sideBarReverse, sideBarThird;
    Style matrix;
    Style mapArea, mapPage, mapProperty, mapMap, mapZoombar, mapKeyboard, mapPropertyLabel, mapPropertyValue,
        mapKeyboardContent;
};
} // namespace OriscaX
