#pragma once
// The macro panel of a group: the eight knobs of the current macro page, the Learn and Edit
// buttons, the page bar, and in edit mode the label editor and the destinations of the
// selected knob. Main thread only.
#include "app/streamable.h"
#include "app/views/panels/component_view.h"
#include "app/views/view_functions.h"
#include "engine/groups/macros.h"
#include "strova/core/function.h"
#include "strova/glx/object.h"

namespace Strova::RAZ
{
class Menu;
}

namespace Tessaline
{
class HintFile;

// Fills a menu with a module's assignable parameters and calls the choice with the chosen
// set and index. The panel reaches the shared parameter menu through this; it holds no
// callable until the unit of that menu binds it (tests bind a recording one).
using ParameterMenuFiller = Strova::FnOfType<void(Engine::Module&, Strova::RAZ::Menu&, const ParameterSelected&)>;
extern ParameterMenuFiller g_populateparametermenu;

class MacroView : public ComponentView<Engine::Macros, Strova::RAZ::Object>, public Streamable
{
public:
    static Strova::Reference<MacroView> Create(HintFile& hints);

    // Assigns a parameter of a direct child of the bound group to a macro control.
    virtual void Assign(Zove::Param::Component& set, Strova::u32 index) = 0;
    bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) override = 0;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override = 0;
    void OnReset() override {}
};
} // namespace Tessaline
