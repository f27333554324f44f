#pragma once
// The assignment editor as the main view's "AsgnMngr" pane: the interface the main view and the
// control menus use (iAssignmentEditor) over the editor of the instance's assignment manager.
// Start-up binds it to g_createassignmenteditor. Main thread only.
#include "app/ui/shell/assignment_editor.h"
#include "app/ui/shell_hooks.h"

namespace Tessaline
{
// The pane over a new editor of the instance's manager; the editor fills it and takes its focus.
Strova::Reference<iAssignmentEditor> CreateAssignmentPane(Instance& instance, HintFile& hints);
// The editor inside a pane CreateAssignmentPane made, or null for any other pane.
AssignmentEditor* GetAssignmentEditor(iAssignmentEditor& pane);
} // namespace Tessaline
