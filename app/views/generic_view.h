#pragma once
// The editor of a module whose class has none of its own: a bar with the class name, a power
// button when the module can be bypassed, and a row for one control per parameter. Its running
// behaviour (filling the controls, following and toggling the bypass, taking dropped presets)
// belongs to the module views, reached through the module-view services. Main thread.
#include "app/ui/shell/editor.h"
#include "strova/glx/menu.h"

namespace Tessaline
{
class GenericView : public Editor
{
public:
    // Styles of the bar and of its power button.
    struct Styles
    {
        const Strova::RAZ::Style* view;
        const Strova::RAZ::Style* power;
    };

    GenericView(Engine::Module& module, const Styles& styles);

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Strova::Reference<Strova::RAZ::Button> power;
    Strova::Reference<Strova::RAZ::Object> controls;
    // Whether the power button was added, that is whether the module offers a bypass.
    bool bypassable = false;
};

// A new generic view styled from the views' sheet ("Module", "Module > Power").
Editor& CreateGenericView(Engine::Module& module);
Editor& CreateGenericView(Engine::Module& module, const GenericView::Styles& styles);
} // namespace Tessaline
