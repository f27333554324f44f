#pragma once
// The assignment editor, the main window's "AsgnMngr" pane: every parameter of the root module
// with the MIDI controller or host parameter that drives it. MIDI learn (one controller, or
// continuously one parameter after the other), typed numbers, removal, host-parameter numbers
// in the plug-in builds, and the MIDI templates ("midicc" files) of its header's pop-up.
// Main thread only.
#include "engine/assignment_manager.h"
#include "strova/core/reference.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/object.h"

namespace Tessaline
{
class HintFile;

class AssignmentEditor : public Strova::RAZ::Object
{
public:
    using Type = Engine::AssignmentManager::Type;

    static const Strova::ObjectClass kObjectType;

    // The editor of the manager's tables; the caller parents it.
    static Strova::Reference<AssignmentEditor> Create(Engine::AssignmentManager& manager, HintFile& hints);

    virtual Engine::AssignmentManager& GetManager() = 0;
    // Selects and reveals the parameter's row.
    virtual void Select(const Engine::ParamAddress& address) = 0;
    // Forgets the selected parameter; the rows are left as they are.
    virtual void Deselect() = 0;
    // Shows the table of the type (0 MIDI, 1 host); a change stops learning.
    virtual void SetView(Type type) = 0;
    // The next controller moved goes to the selected parameter; continuous goes on with the
    // next parameter after each.
    virtual void StartMidiLearn(bool continuous) = 0;
    // Gives the selected parameter a free host-parameter number; advance moves on.
    virtual void AssignAutomationID(bool advance) = 0;
    // One byte: bit 0 the view, bit 1 the filter.
    virtual void Encode(Strova::Data::Encoder& encoder) const = 0;
    virtual void Decode(Strova::Data::Decoder& decoder) = 0;

protected:
    AssignmentEditor();
};
} // namespace Tessaline
