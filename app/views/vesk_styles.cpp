/*
 * Resolves a fixed tree of named styles from one style sheet when a VeskStyles is built, and keeps
 * a pointer to each in a member of its own. A table ties each member to its parent's row and its
 * name, and the constructor goes through it from top to bottom, because a child is looked up in a
 * parent found earlier. The sheet is opened first, at the scale stored for kVeskClass; the styles
 * and then the mixer's images are taken from it. The accessors by index read these members in the
 * order of the tables, so table order and index belong together.
 */
#include "app/views/vesk_styles.h"

#include "app/ui/styles.h"
#include "engine/class.h"
#include "strova/data/dynamic.h"
#include "strova/glx/glx.h"
#include "strova/glx/library.h"
#include "strova/glx/style_record.h"

namespace Tessaline
{
using namespace Strova;

// The run-time type of the class, with Strova::Object as its base. The constructor puts its
// address into m_class.
const ObjectClass VeskStyles::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<VeskStyles>::value,
                                          "Tessaline::VeskStyles", Key("Tessaline::VeskStyles"));

namespace
{
using Slot = const RAZ::Style* VeskStyles::*;

// Each handle with the place of its parent (-1: the sheet), its name and its whole path;
// parents come before their children.
struct Handle
{
    // A pointer to member, not an address, so one constant table serves every VeskStyles; it is
    // applied with this->* when a style is written or read.
    Slot slot;
    // A row number in kHandles, which must be smaller than the row's own. "RootView > QuickStart >
    // Item" is row 8 and names row 7, the QuickStart row, as its parent.
    int parent;
    // A single step, looked up as a key among the parent's children; it does not hold the path.
    const char* name;
    // Only handed out by GetPath. The lookup does not use it, so a path that disagrees with parent
    // and name would go unnoticed when the styles are built.
    const char* path;
};
// The row number is also the index that GetHandle and GetPath take. A row put in the middle shifts
// all rows after it, and with them every parent number that points past that place. A new row at
// the end leaves the numbers alone, and its parent may stand far above: "Overlay > EditView >
// SideBar > Popup" goes from row 126 to 125, 124 and 13, where -1 ends the chain at the sheet.
const Handle kHandles[] = {
    {&VeskStyles::window, -1, "window", "window"},
    {&VeskStyles::rootView, -1, "RootView", "RootView"},
    {&VeskStyles::rootViewHeader, 1, "Header", "RootView > Header"},
    {&VeskStyles::rootViewHeaderMacros, 2, "Macros", "RootView > Header > Macros"},
    {&VeskStyles::rootViewHeaderStructure, 2, "Structure", "RootView > Header > Structure"},
    {&VeskStyles::rootViewHeaderAutomation, 2, "Automation", "RootView > Header > Automation"},
    {&VeskStyles::rootViewContent, 1, "Content", "RootView > Content"},
    {&VeskStyles::rootViewQuickStart, 1, "QuickStart", "RootView > QuickStart"},
    {&VeskStyles::rootViewQuickStartItem, 7, "Item", "RootView > QuickStart > Item"},
    {&VeskStyles::rootViewContentSelector, 6, "Selector", "RootView > Content > Selector"},
    {&VeskStyles::rootViewForeground, 1, "Foreground", "RootView > Foreground"},
    {&VeskStyles::rootViewForegroundAdd, 10, "Add", "RootView > Foreground > Add"},
    {&VeskStyles::rootViewForegroundSnapshots, 10, "Snapshots", "RootView > Foreground > Snapshots"},
    {&VeskStyles::overlay, -1, "Overlay", "Overlay"},
    {&VeskStyles::overlayFrame, 13, "Frame", "Overlay > Frame"},
    {&VeskStyles::pluginBrowser, -1, "PluginBrowser", "PluginBrowser"},
    {&VeskStyles::pluginBrowserHeader, 15, "Header", "PluginBrowser > Header"},
    {&VeskStyles::pluginBrowserScroller, 15, "Scroller", "PluginBrowser > Scroller"},
    {&VeskStyles::pluginBrowserSection, 15, "section", "PluginBrowser > section"},
    {&VeskStyles::pluginBrowserItem, 15, "Item", "PluginBrowser > Item"},
    {&VeskStyles::pluginBrowserItemFrame, 19, "Frame", "PluginBrowser > Item > Frame"},
    {&VeskStyles::pluginBrowserItemInternal, 19, "Internal", "PluginBrowser > Item > Internal"},
    {&VeskStyles::pluginBrowserItemThumbnail, 19, "Thumbnail", "PluginBrowser > Item > Thumbnail"},
    {&VeskStyles::pluginBrowserItemFavourite, 19, "Favourite", "PluginBrowser > Item > Favourite"},
    {&VeskStyles::breadCrumb, -1, "BreadCrumb", "BreadCrumb"},
    {&VeskStyles::breadCrumbItem, 24, "Item", "BreadCrumb > Item"},
    {&VeskStyles::breadCrumbItemTextEdit, 25, "TextEdit", "BreadCrumb > Item > TextEdit"},
    {&VeskStyles::breadCrumbArrow, 24, "Arrow", "BreadCrumb > Arrow"},
    {&VeskStyles::content, -1, "Content", "Content"},
    {&VeskStyles::contentTrackBar, 28, "TrackBar", "Content > TrackBar"},
    {&VeskStyles::contentStructure, 28, "Structure", "Content > Structure"},
    {&VeskStyles::contentRack, 28, "Rack", "Content > Rack"},
    {&VeskStyles::contentStrip, 28, "Strip", "Content > Strip"},
    {&VeskStyles::thumbnail, -1, "Thumbnail", "Thumbnail"},
    {&VeskStyles::macroView, -1, "MacroView", "MacroView"},
    {&VeskStyles::macroViewSidebar, 34, "Sidebar", "MacroView > Sidebar"},
    {&VeskStyles::macroViewSidebarXY, 35, "XY", "MacroView > Sidebar > XY"},
    {&VeskStyles::macroViewSidebarLearn, 35, "Learn", "MacroView > Sidebar > Learn"},
    {&VeskStyles::macroViewSidebarEdit, 35, "Edit", "MacroView > Sidebar > Edit"},
    {&VeskStyles::macroViewSnapshots, 34, "Snapshots", "MacroView > Snapshots"},
    {&VeskStyles::macroViewSnapshotsButton, 39, "Button", "MacroView > Snapshots > Button"},
    {&VeskStyles::macroViewSnapshotsXY, 39, "XY", "MacroView > Snapshots > XY"},
    {&VeskStyles::macroViewMacros, 34, "Macros", "MacroView > Macros"},
    {&VeskStyles::macroViewMacrosPages, 42, "Pages", "MacroView > Macros > Pages"},
    {&VeskStyles::macroViewMacrosPagesList, 43, "List", "MacroView > Macros > Pages > List"},
    {&VeskStyles::macroViewMacrosPagesListItem, 44, "Item", "MacroView > Macros > Pages > List > Item"},
    {&VeskStyles::macroViewMacrosPagesAdd, 43, "Add", "MacroView > Macros > Pages > Add"},
    {&VeskStyles::macroViewMacrosPagesRemove, 43, "Remove", "MacroView > Macros > Pages > Remove"},
    {&VeskStyles::macroViewMacrosControl, 42, "Control", "MacroView > Macros > Control"},
    {&VeskStyles::macroViewMacrosControlFocus, 48, "Focus", "MacroView > Macros > Control > Focus"},
    {&VeskStyles::macroViewMacrosControlLabel, 48, "Label", "MacroView > Macros > Control > Label"},
    {&VeskStyles::macroViewMacrosDestinations, 42, "Destinations", "MacroView > Macros > Destinations"},
    {&VeskStyles::macroViewMacrosDestinationsItem, 51, "Item", "MacroView > Macros > Destinations > Item"},
    {&VeskStyles::macroViewMacrosDestinationsItemPath, 52, "Path", "MacroView > Macros > Destinations > Item > Path"},
    {&VeskStyles::macroViewMacrosDestinationsItemInvert, 52, "Invert", "MacroView > Macros > Destinations > Item > Invert"},
    {&VeskStyles::macroViewMacrosDestinationsItemRange, 52, "Range", "MacroView > Macros > Destinations > Item > Range"},
    {&VeskStyles::macroViewMacrosDestinationsItemRangeFrom, 55, "From", "MacroView > Macros > Destinations > Item > Range > From"},
    {&VeskStyles::macroViewMacrosDestinationsItemRangeTo, 55, "To", "MacroView > Macros > Destinations > Item > Range > To"},
    {&VeskStyles::macroViewMacrosDestinationsItemRemove, 52, "Remove", "MacroView > Macros > Destinations > Item > Remove"},
    {&VeskStyles::snapshotsList, -1, "SnapshotsList", "SnapshotsList"},
    {&VeskStyles::snapshotsBar, -1, "SnapshotsBar", "SnapshotsBar"},
    {&VeskStyles::group, -1, "Group", "Group"},
    {&VeskStyles::groupControl, 61, "Control", "Group > Control"},
    {&VeskStyles::module, -1, "Module", "Module"},
    {&VeskStyles::moduleLabel, 63, "Label", "Module > Label"},
    {&VeskStyles::modulePower, 63, "Power", "Module > Power"},
    {&VeskStyles::moduleControl, 63, "control", "Module > control"},
    {&VeskStyles::vst, -1, "Vst", "Vst"},
    {&VeskStyles::vstControl, 67, "Control", "Vst > Control"},
    {&VeskStyles::eventPlayer, -1, "EventPlayer", "EventPlayer"},
    {&VeskStyles::keySplit, -1, "KeySplit", "KeySplit"},
    {&VeskStyles::keySplitHeader, 70, "Header", "KeySplit > Header"},
    {&VeskStyles::keySplitHeaderInfo, 71, "Info", "KeySplit > Header > Info"},
    {&VeskStyles::keySplitHeaderInfoOptions, 72, "Options", "KeySplit > Header > Info > Options"},
    {&VeskStyles::keySplitHeaderViewPort, 71, "ViewPort", "KeySplit > Header > ViewPort"},
    {&VeskStyles::keySplitHeaderViewPortContent, 74, "content", "KeySplit > Header > ViewPort > content"},
    {&VeskStyles::keySplitList, 70, "List", "KeySplit > List"},
    {&VeskStyles::keySplitListItem, 76, "Item", "KeySplit > List > Item"},
    {&VeskStyles::keySplitListItemPower, 77, "Power", "KeySplit > List > Item > Power"},
    {&VeskStyles::keySplitListRange, 76, "Range", "KeySplit > List > Range"},
    {&VeskStyles::keySplitOptions, 70, "Options", "KeySplit > Options"},
    {&VeskStyles::keySplitOptionsItem, 80, "Item", "KeySplit > Options > Item"},
    {&VeskStyles::keySplitOptionsItemValue, 81, "Value", "KeySplit > Options > Item > Value"},
    {&VeskStyles::keySplitOptionsSwitch, 80, "Switch", "KeySplit > Options > Switch"},
    {&VeskStyles::mixer, -1, "Mixer", "Mixer"},
    {&VeskStyles::mixerScroller, 84, "Scroller", "Mixer > Scroller"},
    {&VeskStyles::mixerChannels, 84, "Channels", "Mixer > Channels"},
    {&VeskStyles::mixerChannel, 84, "Channel", "Mixer > Channel"},
    {&VeskStyles::mixerChannelHeader, 87, "Header", "Mixer > Channel > Header"},
    {&VeskStyles::mixerChannelHeaderMaster, 88, "Master", "Mixer > Channel > Header > Master"},
    {&VeskStyles::mixerChannelHeaderLabel, 88, "Label", "Mixer > Channel > Header > Label"},
    {&VeskStyles::mixerChannelHeaderPower, 88, "Power", "Mixer > Channel > Header > Power"},
    {&VeskStyles::mixerChannelVerticalStrip, 87, "VerticalStrip", "Mixer > Channel > VerticalStrip"},
    {&VeskStyles::mixerChannelVerticalStripMeter, 92, "Meter", "Mixer > Channel > VerticalStrip > Meter"},
    {&VeskStyles::mixerChannelVerticalStripPan, 92, "Pan", "Mixer > Channel > VerticalStrip > Pan"},
    {&VeskStyles::mixerChannelHorizontalStrip, 87, "HorizontalStrip", "Mixer > Channel > HorizontalStrip"},
    {&VeskStyles::mixerChannelHorizontalStripMeter, 95, "Meter", "Mixer > Channel > HorizontalStrip > Meter"},
    {&VeskStyles::mixerChannelHorizontalStripPan, 95, "Pan", "Mixer > Channel > HorizontalStrip > Pan"},
    {&VeskStyles::mixerChannelAux, 87, "Aux", "Mixer > Channel > Aux"},
    {&VeskStyles::mixerChannelAuxPower, 98, "Power", "Mixer > Channel > Aux > Power"},
    {&VeskStyles::mixerChannelAuxPoti, 98, "Poti", "Mixer > Channel > Aux > Poti"},
    {&VeskStyles::xFade, -1, "XFade", "XFade"},
    {&VeskStyles::xFadeGrid, 101, "Grid", "XFade > Grid"},
    {&VeskStyles::xFadeXY, 101, "XY", "XFade > XY"},
    {&VeskStyles::xFadeLabel, 101, "Label", "XFade > Label"},
    {&VeskStyles::xFadeCurve, 101, "Curve", "XFade > Curve"},
    {&VeskStyles::scope, -1, "Scope", "Scope"},
    {&VeskStyles::scopeSidebar, 106, "Sidebar", "Scope > Sidebar"},
    {&VeskStyles::scopeSidebarButton, 107, "Button", "Scope > Sidebar > Button"},
    {&VeskStyles::scopeViewPort, 106, "ViewPort", "Scope > ViewPort"},
    {&VeskStyles::scopeViewPortWaveform, 109, "waveform", "Scope > ViewPort > waveform"},
    {&VeskStyles::navBar, -1, "NavBar", "NavBar"},
    {&VeskStyles::navBarAxis, 111, "Axis", "NavBar > Axis"},
    {&VeskStyles::automationView, -1, "AutomationView", "AutomationView"},
    {&VeskStyles::automationViewHeader, 113, "Header", "AutomationView > Header"},
    {&VeskStyles::automationViewHeaderGroup, 114, "Group", "AutomationView > Header > Group"},
    {&VeskStyles::automationViewHeaderModule, 114, "Module", "AutomationView > Header > Module"},
    {&VeskStyles::automationViewHeaderAdd, 114, "Add", "AutomationView > Header > Add"},
    {&VeskStyles::automationViewHeaderTabs, 114, "Tabs", "AutomationView > Header > Tabs"},
    {&VeskStyles::automationViewHeaderTabsTab, 118, "Tab", "AutomationView > Header > Tabs > Tab"},
    {&VeskStyles::automationViewBrowser, 113, "Browser", "AutomationView > Browser"},
    {&VeskStyles::automationViewBrowserItem, 120, "Item", "AutomationView > Browser > Item"},
    {&VeskStyles::overlayHeader, 13, "Header", "Overlay > Header"},
    {&VeskStyles::overlayHeaderClose, 122, "Close", "Overlay > Header > Close"},
    {&VeskStyles::overlayEditView, 13, "EditView", "Overlay > EditView"},
    {&VeskStyles::overlayEditViewSideBar, 124, "SideBar", "Overlay > EditView > SideBar"},
    {&VeskStyles::overlayEditViewSideBarPopup, 125, "Popup", "Overlay > EditView > SideBar > Popup"},
    {&VeskStyles::overlayEditViewFrame, 124, "Frame", "Overlay > EditView > Frame"},
    {&VeskStyles::scroller, -1, "Scroller", "Scroller"},
    {&VeskStyles::rootViewHeaderTransport, 2, "Transport", "RootView > Header > Transport"},
    {&VeskStyles::rootViewHeaderBounce, 2, "Bounce", "RootView > Header > Bounce"},
    {&VeskStyles::rootViewHeaderCPU, 2, "CPU", "RootView > Header > CPU"},
    {&VeskStyles::rootViewHeaderFullScreen, 2, "FullScreen", "RootView > Header > FullScreen"},
    {&VeskStyles::snapshotsListHeader, 59, "Header", "SnapshotsList > Header"},
    {&VeskStyles::snapshotsListHeaderMode, 133, "Mode", "SnapshotsList > Header > Mode"},
    {&VeskStyles::snapshotsListHeaderAdd, 133, "Add", "SnapshotsList > Header > Add"},
    {&VeskStyles::snapshotsListHeaderRemove, 133, "Remove", "SnapshotsList > Header > Remove"},
    {&VeskStyles::snapshotsListFooter, 59, "Footer", "SnapshotsList > Footer"},
    {&VeskStyles::snapshotsListScroller, 59, "Scroller", "SnapshotsList > Scroller"},
    {&VeskStyles::snapshotsListItem, 59, "Item", "SnapshotsList > Item"},
    {&VeskStyles::snapshotsListItemRestore, 139, "Restore", "SnapshotsList > Item > Restore"},
    {&VeskStyles::snapshotsListItemTextEdit, 139, "TextEdit", "SnapshotsList > Item > TextEdit"},
    {&VeskStyles::thumbnailOverlay, 33, "Overlay", "Thumbnail > Overlay"},
    {&VeskStyles::thumbnailInfo, 33, "Info", "Thumbnail > Info"},
};
// Stops the build when a row is added or dropped without changing the counts in the class. It
// compares the number of rows only; a wrong parent number or a changed order passes.
static_assert(sizeof(kHandles) / sizeof(kHandles[0]) == VeskStyles::kHandleCount + VeskStyles::kExtraCount);

constexpr wchar_t kSheetName[] = L"vesk-styles.txt";
// The keys of the mixer's images. Their order must agree with the member lists in the constructor
// and in GetMixerFrame, since the three are matched by position alone. Too few strings would still
// compile and leave null pointers at the end, which the constructor would turn into keys.
constexpr const char* kMixerFrames[VeskStyles::kMixerFrameCount] = {
    "Background", "Frame", "Handle", "CompactBackground", "CompactFrameL", "CompactFrame", "CompactFrameR"};

// The pool keeps a sheet at the scale of its first reading; a rebuild after the user changed
// the scale reads it again at the new one (holders of the old sheet keep theirs).
RAZ::StyleSheet& OpenSheet()
{
    // The view leaves out the terminating zero: the array has 16 elements and the name 15
    // characters. The same view serves both the retrieval and the discard, so both speak of the
    // same pool entry.
    const ArrayViewOfType<const wchar_t> name(kSheetName, sizeof(kSheetName) / sizeof(wchar_t) - 1);
    const float scale = GetStyleSheetScale(Engine::kVeskClass);
    RAZ::StyleSheet* sheet = &RetrieveStyleSheet(Engine::kVeskClass, name);
    // The shared null sheet stands for a sheet that was not found, so its scale says nothing and
    // there is nothing to read again. For a real sheet the scales are compared exactly: one read
    // at 1.0 while 1.25 is stored is replaced, and one with the stored scale is shared as it is.
    if (sheet != Strova::Detail::NullInstance<RAZ::StyleSheet>::instance && sheet->scale != scale)
    {
        // The old entry has to leave the pool first; otherwise the second retrieval would find the
        // same sheet at its old scale.
        RAZ::Core::desktop->pool.Discard(Data::Detail::TypeIndexOf<RAZ::StyleSheet>(), name);
        // The result is taken as it comes, without a second comparison, so the sheet is read again
        // at most once per call.
        sheet = &RetrieveStyleSheet(Engine::kVeskClass, name);
    }
    return *sheet;
}
} // namespace

VeskStyles& VeskStyles::Aquire() { return Singleton<VeskStyles>::Acquire(); }

// Opens the pooled sheet at the current scale and passes it on. The other constructor takes
// whatever sheet it is given and checks neither the pool nor the scale.
VeskStyles::VeskStyles() : VeskStyles(OpenSheet()) {}

// Takes hold of the sheet before anything is looked up in it, since the styles and images below
// are found through it.
VeskStyles::VeskStyles(RAZ::StyleSheet& styleSheet) : sheet(&styleSheet)
{
    m_class = &kObjectType;
    // The loop must run in table order. Row 8 reads the member filled by row 7 and looks up "Item"
    // in it; a parent number at or beyond the current row would follow a member that has not been
    // set yet.
    for (const Handle& h : kHandles)
    {
        // A parent of -1 uses the sheet itself, which is a style too, so the top rows are looked
        // up in the same way as the others.
        const RAZ::Style& parent = h.parent < 0 ? static_cast<const RAZ::Style&>(*sheet) : *(this->*kHandles[h.parent].slot);
        this->*h.slot = RAZ::Detail::ChildStyle(parent, Key(std::string_view(h.name)));
    }
    // The mixer's images are a resource of the sheet under the key "mixer", and the lookup also
    // asks for the type ImageSet. The cast further down relies on that type.
    const Strova::Object* set =
        RAZ::Detail::FindResource(*sheet, Address(RAZ::Detail::kResourceRTTIDs[1], Key("mixer")), ImageSet::kObjectType);
    // Without such a set the null instance takes its place, so the image lookups below run without
    // a separate case. The const_cast is needed because the lookup returns a const object while
    // the member holds a plain one.
    mixerImages = const_cast<ImageSet*>(set ? static_cast<const ImageSet*>(set) : Strova::Detail::NullInstance<ImageSet>::instance);
    // Holds the addresses of the members, so that the loop can fill them by position: for i = 3
    // the key "CompactBackground" fills mixerCompactBackground.
    System::Graphic** frames[kMixerFrameCount] = {&mixerBackground,    &mixerFrame,        &mixerHandle,
                                                  &mixerCompactBackground, &mixerCompactFrameL, &mixerCompactFrame,
                                                  &mixerCompactFrameR};
    // Runs after mixerImages is set, as each image is looked up in it. The members keep only the
    // graphic of the image, not the image.
    for (unsigned i = 0; i < kMixerFrameCount; ++i)
        *frames[i] = Private::GetImageByKey(*mixerImages, Key(std::string_view(kMixerFrames[i]))).graphic;
}

// The image set goes before the sheet that made it.
VeskStyles::~VeskStyles()
{
    // Left to themselves, the members would go in the reverse order of their declaration; clearing
    // them by hand makes the order independent of how the class is laid out.
    mixerImages = nullptr;
    sheet = nullptr;
}

// The index is a row of kHandles and is not checked, so it must be below kHandleCount +
// kExtraCount. The pointer is read from this object, so the style belongs to the sheet this object
// was built from.
const RAZ::Style& VeskStyles::GetHandle(unsigned index) const { return *(this->*kHandles[index].slot); }

// Needs no object, because the path comes from the table alone. It takes the same index as
// GetHandle: 8 gives "RootView > QuickStart > Item". The index is not checked here either.
const char* VeskStyles::GetPath(unsigned index) { return kHandles[index].path; }

// Gathers the members in the order of kMixerFrames, so index 2 is the image stored under "Handle"
// and index 6 the one under "CompactFrameR". The index must be below kMixerFrameCount.
System::Graphic& VeskStyles::GetMixerFrame(unsigned index) const
{
    System::Graphic* const frames[kMixerFrameCount] = {mixerBackground,    mixerFrame,        mixerHandle,
                                                       mixerCompactBackground, mixerCompactFrameL, mixerCompactFrame,
                                                       mixerCompactFrameR};
    return *frames[index];
}

// Returns the shared null image for a key the set does not hold, so the constructor can read
// graphic from the result without asking whether the image exists.
const VeskStyles::Image& VeskStyles::Private::GetImageByKey(const ImageSet& set, Key key)
{
    const auto* found = set.GetValue().SearchValue(key);
    // The search gives a pointer to the stored entry, which itself refers to the image; hence the
    // two dereferences.
    return found ? **found : *Strova::Detail::NullInstance<Image>::instance;
}
} // namespace Tessaline
