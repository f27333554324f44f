#pragma once
// The product's look: its style sheet "tessaline-styles.txt" with the styles the editor asks
// for again and again, the scale rule of every product sheet, the hover fade, the analysis
// progress bar and the two small logos. Main thread only.
#include "engine/class.h"
#include "quib/kit/graphics.h"
#include "strova/core/reference.h"
#include "strova/glx/glx.h"

namespace DSP
{
class SampleDisplay;
}

namespace Tessaline
{
// The product sheet at the product's scale and its cached styles; a style missing from the
// sheet is the null style, so no pointer here is ever null once built.
class Styles : public Strova::Object
{
public:
    using Style = Strova::RAZ::Style;

    // Made once, by the first main view, with the class of that view's module.
    static Styles& Aquire(const Engine::Class& engineClass);
    static bool IsAwake();

    explicit Styles(const Engine::Class& engineClass);
    ~Styles() override;

    Strova::Reference<Quib::Graphics> graphics;
    Strova::Reference<Strova::RAZ::StyleSheet> sheet;

    const Style *dragOver, *dragCursor, *menu, *header, *hints, *tutorial, *browser, *presetmenu, *notifications,
        *welcome, *sampleDisplay, *lirrow;
    const Style *menuItem, *menuOption, *menuSection, *menuSubMenu;
    const Style *headerSpacer, *headerSeparator, *headerBrowser, *headerCloud, *headerFiles, *headerParams,
        *headerHistory, *headerPopup, *headerUndo, *headerRedo, *headerValueDisplay, *headerInfo;
    const Style *browserOverlay, *browserOverlayButton, *browserOverlayFolder, *browserSelector, *browserHeader,
        *browserFilter, *browserPopup, *browserUp, *browserFavourite, *browserList, *browserSection, *browserItem,
        *browserItemDisabled, *browserAssignedItem, *browserFolderItem, *browserFileItem, *browserSampleItem,
        *browserSndpakItem, *browserFooter, *browserSampling;
    const Style *footerCycle, *footerAudition, *footerAuditionProgress, *footerVolume, *footerTab, *footerButton,
        *footerPrev, *footerNext, *footerOptions;
    const Style *presetmenuPrev, *presetmenuNext, *presetmenuItem, *presetmenuEmbed, *presetmenuSave;
    const Style *notificationsItem, *welcomeActionButton, *lirrowExtensions, *lirrowExtensionsShop;
};

// The live styles, null until the first main view makes them.
extern Styles* styles;

// The identifier a class's UI scale is stored under: the product identifier for the product's
// own class (the instance opens the library with it, so the "User Interface" page stores the
// size there), the class key for every other class.
Strova::u32 StyleSheetScaleID(const Engine::Class& engineClass);
// The UI scale of style sheets for the class: the user's stored scale for the class's
// identifier, else 1.125 for the product's own class (or any class outside the product)
// and 1.0 for the other classes of the product.
float GetStyleSheetScale(const Engine::Class& engineClass);
// The named sheet from the desktop's resource pool at the class's scale, registered with the
// development environment for live reloading.
Strova::RAZ::StyleSheet& RetrieveStyleSheet(const Engine::Class& engineClass, Strova::ArrayViewOfType<const wchar_t> name);

// The shown object fades in to 0.75 while the mouse is over the hovered one and out to 0 when
// it leaves, from wherever the last fade had brought it.
void EnableEnterOnHover(Strova::RAZ::Object& hovered, Strova::RAZ::Object& shown);

// A progress bar over the display while the time-stretch analysis stored under the key on
// its sample runs ("Analysis Complete" when it ends); one bar per display.
void ShowAnalysisProgressBar(DSP::SampleDisplay& display, Strova::Key analysis);

// One period of a wave across the middle half of the size, stroked 2 points wide; drawn in
// the colour of the layer that shows it.
Strova::Reference<Strova::System::Graphic> CreateSamplerLogo(const Strova::RAZ::Size& size);
// Eight slanted strokes brightening from left to right, white with rising alpha.
Strova::Reference<Strova::System::Graphic> CreateDrennLogo(const Strova::RAZ::Size& size);
} // namespace Tessaline
