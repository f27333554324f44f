/*
 * Wraps an assignment editor in a pane and forwards the main view's calls to it. The editor is
 * built over the instance's assignment manager and becomes the pane's child, so it shares the
 * pane's focus and its saved state. A static initializer publishes the factory, which makes the
 * pane available before anything asks for it by name.
 */
#include "app/ui/shell/assignment_pane.h"

#include "app/instance.h"
#include "strova/glx/layout_data.h"

namespace Tessaline
{
using namespace Strova;

namespace
{
class AssignmentPane final : public iAssignmentEditor
{
public:
    AssignmentPane(Engine::AssignmentManager& manager, HintFile& hints) : editor(AssignmentEditor::Create(manager, hints))
    {
        editor->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        editor->SetParent(*this);
    }
    ~AssignmentPane() override { Clear(); }

    void SetView(u32 kind) override
    {
        // Kinds other than the automation one fall to the MIDI view, so an unknown value still
        // shows something.
        editor->SetView(kind == ShellHooks::kAutomationAssignment ? Engine::AssignmentManager::kHost
                                                                  : Engine::AssignmentManager::kMidi);
    }
    void Select(const Engine::ParamAddress& address) override { editor->Select(address); }
    void StartMidiLearn(bool continuous) override { editor->StartMidiLearn(continuous); }
    void AssignAutomationID(bool continuous) override { editor->AssignAutomationID(continuous); }
    void Encode(Data::Encoder& encoder) const override { editor->Encode(encoder); }
    void Decode(Data::Decoder& decoder) override { editor->Decode(decoder); }
    // The pane shown takes the focus; its keys (Backspace, Return) are the editor's.
    void OnFocus() override
    {
        iAssignmentEditor::OnFocus();
        editor->Focus();
    }

    Reference<AssignmentEditor> editor;
};

// Dynamic initialization runs the lambda for its side effect; the bool exists just to give it a
// place to run.
[[maybe_unused]] const bool g_bound = [] {
    g_createassignmenteditor = &CreateAssignmentPane;
    return true;
}();
} // namespace

Reference<iAssignmentEditor> CreateAssignmentPane(Instance& instance, HintFile& hints)
{
    return Reference<iAssignmentEditor>(new (*Strova::Detail::kStandardAllocator)
                                            AssignmentPane(instance.GetAssignments(), hints));
}

AssignmentEditor* GetAssignmentEditor(iAssignmentEditor& pane)
{
    // A pane of another class fails the cast and gives null.
    auto* ours = dynamic_cast<AssignmentPane*>(&pane);
    return ours ? ours->editor.Get() : nullptr;
}
} // namespace Tessaline
