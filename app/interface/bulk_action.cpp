// The dispatcher's undo and redo bracket: while the network undoes or redoes a step, one
// selection batch stays open on the focused group's interface, so the step's notifications
// reach the views as one.
#include "app/interface/bulk_action.h"

#include "app/interface/structure.h"
#include "app/services.h"
#include "zove/network.h"

namespace Tessaline
{
Strova::Reference<Strova::Object> CreateStructureBulkAction(Zove::Network& network)
{
    Strova::Object* found = nullptr;
    network.GetRoot().OnQueryObject(StructureAddress(), found);
    if (!found) return Strova::Reference<Strova::Object>();
    iGroup& focus = static_cast<iStructure*>(found)->GetFocus();
    return Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) AbstractSelection::BulkAction(focus));
}

void InstallStructureBulkAction()
{
    EditorServices services = GetEditorServices();
    services.createBulkAction = &CreateStructureBulkAction;
    InstallEditorServices(services);
}

namespace
{
// Linking the model installs its entry, whatever the editor's table holds meanwhile.
const bool g_installed = (InstallStructureBulkAction(), true);
} // namespace
} // namespace Tessaline
