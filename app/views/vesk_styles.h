#pragma once
// The views' own style sheet "vesk-styles.txt" opened once, with every style the views apply
// looked up by its path, and the frames of its "mixer" bitmap. Built by the first root view
// that acquires it, destroyed in place by the last release, rebuilt (at the scale then in
// force) by the next acquisition. Main thread only.
#include "strova/core/reference.h"
#include "strova/core/the.h"
#include "strova/glx/image.h"
#include "strova/glx/style.h"
#include "strova/glx/style_sheet.h"

namespace Tessaline
{
class VeskStyles : public Strova::Singleton<VeskStyles>
{
public:
    using Style = Strova::RAZ::Style;
    using Image = Strova::RAZ::Detail::Image;
    using ImageSet = Strova::RAZ::Detail::ImageSet;

    static const Strova::ObjectClass kObjectType;
    // The table's handles, the further paths, the frames of the "mixer" bitmap.
    static constexpr unsigned kHandleCount = 111, kExtraCount = 33, kMixerFrameCount = 7;

    // Builds the singleton if it is not built; the caller retains it (the root view does).
    static VeskStyles& Aquire();

    VeskStyles();
    // The handles and frames of that sheet (what the sheet of the name gives the singleton).
    explicit VeskStyles(Strova::RAZ::StyleSheet& styleSheet);
    ~VeskStyles() override;

    // A handle by its place, the table's first and then the further paths; each is a style
    // of the sheet or the null style, never null.
    const Style& GetHandle(unsigned index) const;
    // The path of a handle, levels joined by " > ".
    static const char* GetPath(unsigned index);
    // A frame graphic of the "mixer" bitmap in the order Background, Frame, Handle,
    // CompactBackground, CompactFrameL, CompactFrame, CompactFrameR.
    Strova::System::Graphic& GetMixerFrame(unsigned index) const;

    struct Private
    {
        // The image under the key in the set, or the null image; not retained.
        static const Image& GetImageByKey(const ImageSet& set, Strova::Key key);
    };

    Strova::Reference<Strova::RAZ::StyleSheet> sheet;
    // In table order.
    const Style
        *window, *rootView, *rootViewHeader, *rootViewHeaderMacros, *rootViewHeaderStructure,
        *rootViewHeaderAutomation, *rootViewContent, *rootViewQuickStart, *rootViewQuickStartItem,
        *rootViewContentSelector, *rootViewForeground, *rootViewForegroundAdd, *rootViewForegroundSnapshots,
        *overlay, *overlayFrame, *pluginBrowser, *pluginBrowserHeader, *pluginBrowserScroller,
        *pluginBrowserSection, *pluginBrowserItem, *pluginBrowserItemFrame, *pluginBrowserItemInternal,
        *pluginBrowserItemThumbnail, *pluginBrowserItemFavourite, *breadCrumb, *breadCrumbItem,
        *breadCrumbItemTextEdit, *breadCrumbArrow, *content, *contentTrackBar, *contentStructure, *contentRack,
        *contentStrip, *thumbnail, *macroView, *macroViewSidebar, *macroViewSidebarXY, *macroViewSidebarLearn,
        *macroViewSidebarEdit, *macroViewSnapshots, *macroViewSnapshotsButton, *macroViewSnapshotsXY,
        *macroViewMacros, *macroViewMacrosPages, *macroViewMacrosPagesList, *macroViewMacrosPagesListItem,
        *macroViewMacrosPagesAdd, *macroViewMacrosPagesRemove, *macroViewMacrosControl,
        *macroViewMacrosControlFocus, *macroViewMacrosControlLabel, *macroViewMacrosDestinations,
        *macroViewMacrosDestinationsItem, *macroViewMacrosDestinationsItemPath,
        *macroViewMacrosDestinationsItemInvert, *macroViewMacrosDestinationsItemRange,
        *macroViewMacrosDestinationsItemRangeFrom, *macroViewMacrosDestinationsItemRangeTo,
        *macroViewMacrosDestinationsItemRemove, *snapshotsList, *snapshotsBar, *group, *groupControl, *module,
        *moduleLabel, *modulePower, *moduleControl, *vst, *vstControl, *eventPlayer, *keySplit, *keySplitHeader,
        *keySplitHeaderInfo, *keySplitHeaderInfoOptions, *keySplitHeaderViewPort,
        *keySplitHeaderViewPortContent, *keySplitList, *keySplitListItem, *keySplitListItemPower,
        *keySplitListRange, *keySplitOptions, *keySplitOptionsItem, *keySplitOptionsItemValue,
        *keySplitOptionsSwitch, *mixer, *mixerScroller, *mixerChannels, *mixerChannel, *mixerChannelHeader,
        *mixerChannelHeaderMaster, *mixerChannelHeaderLabel, *mixerChannelHeaderPower,
        *mixerChannelVerticalStrip, *mixerChannelVerticalStripMeter, *mixerChannelVerticalStripPan,
        *mixerChannelHorizontalStrip, *mixerChannelHorizontalStripMeter, *mixerChannelHorizontalStripPan,
        *mixerChannelAux, *mixerChannelAuxPower, *mixerChannelAuxPoti, *xFade, *xFadeGrid, *xFadeXY,
        *xFadeLabel, *xFadeCurve, *scope, *scopeSidebar, *scopeSidebarButton, *scopeViewPort,
        *scopeViewPortWaveform;
    // Paths the views apply beyond the table, looked up the same way.
    const Style
        *navBar, *navBarAxis, *automationView, *automationViewHeader, *automationViewHeaderGroup,
        *automationViewHeaderModule, *automationViewHeaderAdd, *automationViewHeaderTabs,
        *automationViewHeaderTabsTab, *automationViewBrowser, *automationViewBrowserItem, *overlayHeader,
        *overlayHeaderClose, *overlayEditView, *overlayEditViewSideBar, *overlayEditViewSideBarPopup,
        *overlayEditViewFrame, *scroller, *rootViewHeaderTransport, *rootViewHeaderBounce, *rootViewHeaderCPU,
        *rootViewHeaderFullScreen, *snapshotsListHeader, *snapshotsListHeaderMode, *snapshotsListHeaderAdd,
        *snapshotsListHeaderRemove, *snapshotsListFooter, *snapshotsListScroller, *snapshotsListItem,
        *snapshotsListItemRestore, *snapshotsListItemTextEdit, *thumbnailOverlay, *thumbnailInfo;
    Strova::Reference<ImageSet> mixerImages;
    Strova::System::Graphic *mixerBackground, *mixerFrame, *mixerHandle, *mixerCompactBackground, *mixerCompactFrameL,
        *mixerCompactFrame, *mixerCompactFrameR;
};

// The singleton's static storage, from start-up on; read it only while a root view holds the
// singleton.
extern VeskStyles* veskstyles;
} // namespace Tessaline
