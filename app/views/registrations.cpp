// The views' start-up registrations, in the order start-up makes them: the embedded items
// come first from the generated unit of the views' CMakeLists.
#include "app/views/registrations.h"

#include "app/ui/shell/editor.h"
#include "app/views/generic_view.h"
#include "app/views/vesk_styles.h"
#include "strova/glx/zone.h"

namespace Tessaline
{
using namespace Strova;

// Bound where it is defined, so no other unit's start-up can find it empty.
GenericEditorFactory g_creategeneric = [](Engine::Module& module) -> Editor& { return CreateGenericView(module); };

VeskStyles* veskstyles = reinterpret_cast<VeskStyles*>(Strova::Detail::TheStatics<VeskStyles>::st_bytes);

// The toolkit keeps no record for dialogs of their own: a dialog's objects carry the zone's.
const ObjectClass kFreezeDialogImplClass(&RAZ::Zone::kObjectType, &RunTimeTypeIndex<FreezeDialogImpl>::value,
                                         "FreezeDialogImpl", Key("FreezeDialogImpl"));
const ObjectClass kFlexSplitClass(&RAZ::Object::kObjectType, &RunTimeTypeIndex<FlexSplit>::value, "FlexSplit",
                                  Key("FlexSplit"));
const ObjectClass kPinClass(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Detail::PinRecord>::value, "Pin", Key("Pin"));
const ObjectClass kRackSlotClass(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Detail::RackSlotRecord>::value,
                                 "Tessaline::RackView::Slot", Key("Tessaline::RackView::Slot"));

// Function-local statics: built once by the first caller in the process, whichever unit that is.
const ObjectClass& RootViewClass()
{
    static const ObjectClass record(&Editor::kObjectType, &RunTimeTypeIndex<RootView>::value, "RootView", Key("RootView"));
    return record;
}
const ObjectClass& EditorFrameClass()
{
    static const ObjectClass record(&RAZ::Object::kObjectType, &RunTimeTypeIndex<EditorFrame>::value, "EditorFrame",
                                    Key("EditorFrame"));
    return record;
}
const ObjectClass& ViewClass()
{
    static const ObjectClass record(&RAZ::Object::kObjectType, &RunTimeTypeIndex<View>::value, "View", Key("View"));
    return record;
}

namespace
{
// Start-up builds the shared records and takes the drag cache's type index here, so every
// record exists before main whichever unit asks first.
struct Records
{
    Records()
    {
        RootViewClass();
        EditorFrameClass();
        ViewClass();
        Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<DragCache>::value);
    }
} g_records;
} // namespace

RAZ::Point g_pincenter{0.0f, 0.0f};

ColourObject kColourWhite(1.0f, 1.0f, 1.0f, 1.0f);
} // namespace Tessaline
