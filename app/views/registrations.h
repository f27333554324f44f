#pragma once
// What the views register before main: their embedded items (the views' CMakeLists lists them
// in order), the class records of the views' classes, the fallback editor function and the
// texts and values the views share. All of it is read-only once main runs, apart from the
// structure view's shared centre point.
#include "engine/instance_services.h"
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/file/resources.h"
#include "strova/glx/point.h"

namespace Strova::RAZ
{
class Menu;
}

namespace Tessaline
{
class Editor;
class RootView;
class EditorFrame;
class View;
class DragCache;
class FreezeDialogImpl;
class FlexSplit;
class iGroup;
namespace Engine
{
class Module;
}
namespace Detail
{
// Stand for the nested classes StructureView::Pin and RackView::Slot in their type indices,
// which their records carry.
struct PinRecord;
struct RackSlotRecord;
} // namespace Detail

// The online patch library's cache address, scrambled and without a name: only its owner
// reaches it, through this variable. Our builds name no server, so it is empty.
extern Strova::Resources::Item kLirrowCacheURL;

// The editor of a module without a factory of its own: CreateGenericView.
using GenericEditorFactory = Strova::FnOfType<Editor&(Engine::Module&)>;
extern GenericEditorFactory g_creategeneric;

// Records of the views' own classes; each class points its objects at its record. The first
// four belong to classes of this library's one unit, the last three are shared with every unit
// that uses those classes and built once, by whichever unit runs first.
extern const Strova::ObjectClass kFreezeDialogImplClass; // parent: the dialog's record
extern const Strova::ObjectClass kFlexSplitClass;
extern const Strova::ObjectClass kPinClass;      // "Pin"
extern const Strova::ObjectClass kRackSlotClass; // "Tessaline::RackView::Slot"
const Strova::ObjectClass& RootViewClass();
const Strova::ObjectClass& EditorFrameClass();
const Strova::ObjectClass& ViewClass();

// The freeze panel's texts and its two modes, in menu order.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kInstrumentFreezeLabel(L"Instrument Freeze");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kLoopFreezeLabel(L"Loop Freeze");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kRendering(L"Rendering ");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kFreezeModes[2] = {kLoopFreezeLabel, kInstrumentFreezeLabel};

// The centre of the pin being laid out, shared by the structure view's nodes and wires.
extern Strova::RAZ::Point g_pincenter;

// The flexible split's closing animation: the log of the smallest width it animates down to.
inline constexpr float kFlexSplitLogFloor = -8.380822f;

// Appended to the names of triplet grid divisions.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kTriplet(L" T");
inline constexpr Strova::ArrayViewOfType<const wchar_t> kColon(L":");

// The slot menu of one module's frame (`PopulateSlotMenu`, bound at start-up by view_services.cpp);
// frames show no slot menu while it is empty.
using PopulateSlotMenuFunction = void (*)(RootView& rootView, iGroup& group, Engine::Module& module,
                                          Strova::RAZ::Menu& menu);
inline PopulateSlotMenuFunction g_populateslotmenu = nullptr;
// Renders a plug-in module's editor into its thumbnail; installed by the module views.
using CapturePluginThumbnailFunction = void (*)(Engine::Module& module, bool lowDensity);
inline CapturePluginThumbnailFunction g_capturepluginthumbnail = nullptr;
// Opens the plug-in's own window from its module's editor (the plug-in view), as a double click
// or Return on its frame asks; installed by the module views.
using OpenPluginWindowFunction = void (*)(Editor& editor);
inline OpenPluginWindowFunction g_openpluginwindow = nullptr;

// Opaque white, for views that colour a module or a cursor by default.
extern ColourObject kColourWhite;
} // namespace Tessaline
