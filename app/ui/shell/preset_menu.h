#pragma once
// The preset bar of an engine editor's header: previous and next preset, a pop-up with the
// current preset's name (and " *" after unsaved edits) that opens a drop-down of one folder's
// presets with a folder chooser, the saved-with-samples indicator and the save button.
// Main thread only.
#include "app/ui/shell_hooks.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/object.h"

namespace Tessaline
{
// The editor steps it with Option+Up and Option+Down.
class PresetMenu : public Strova::RAZ::Object, public PresetStepper
{
public:
    static const Strova::ObjectClass kObjectType;

    // The menu of the editor's module, on the factory presets folder of the module class's
    // product when that folder exists. The caller parents it.
    static Strova::Reference<PresetMenu> Create(EditorHooks& editor);

    // Opens the drop-down, as a click on the pop-up does.
    virtual void Open() = 0;
    // Makes an existing folder (ending with "/") the listed one; anything else is ignored.
    virtual void SetPath(const Strova::Array<wchar_t>& folder) = 0;
    // Step through every file of the current preset's folder, wrapping at both ends.
    void LoadPrevious() override = 0;
    void LoadNext() override = 0;
    // The listed folder: a 16-bit count, then 16-bit code units.
    virtual void Encode(Strova::Data::Encoder& encoder) const = 0;
    virtual void Decode(Strova::Data::Decoder& decoder) = 0;

protected:
    PresetMenu();
};
} // namespace Tessaline
