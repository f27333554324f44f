#pragma once
// The zone map content over a real Orisca engine and its editing model on the desktop.
#include "app/orisca/editor/map_content.h"
#include "app/orisca/tests/orisca_rig.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/scenes.h"

namespace OriscaViewTest
{
struct ContentRig
{
    ContentRig() { StartDesktop(); }
    OriscaX::MapContent& Make()
    {
        ui.emplace(*rig.engine);
        content = OriscaX::CreateMapContent(*ui);
        Strova::RAZ::Detail::UpdateNow(*content);
        return *content;
    }
    // The layout pass, as the toolkit runs it.
    void Align()
    {
        Strova::RAZ::Detail::LayoutData data;
        OriscaX::MapContent::OnAlign(*content, data);
    }
    Rig rig;
    std::optional<OriscaX::Interface> ui;
    Strova::Reference<OriscaX::MapContent> content;
};
} // namespace OriscaViewTest
