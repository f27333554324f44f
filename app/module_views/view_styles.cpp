/*
 * Finds one named child of the views' style sheet, asking RetrieveStyleSheet for the sheet on
 * every call.
 */
#include "app/module_views/view_styles.h"

#include "app/ui/styles.h"
#include "engine/class.h"
#include "strova/glx/style_record.h"

namespace Tessaline
{
const Strova::RAZ::Style& ModuleViewStyle(Strova::Key name)
{
    const Strova::RAZ::Style& sheet = RetrieveStyleSheet(Engine::kVeskClass, Strova::MakeView(L"vesk-styles.txt"));
    return *Strova::RAZ::Detail::ChildStyle(sheet, name);
}
} // namespace Tessaline
