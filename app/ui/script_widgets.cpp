// The product widgets that scripts and layout files make by name: the product library's kinds
// of these names call the makers installed here.
#include "app/ui/lfo_display.h"
#include "app/ui/table_editor.h"
#include "app/ui/xy_pad.h"
#include "strova/glx/widget_makers.h"
#include "strova/vm/framework/widget_types.h"

namespace Tessaline
{
using namespace Strova;

namespace
{
// Plain: the kind ties it to the creating context with its own record.
RAZ::Object& CreateLfoEditor(VM::Context&)
{
    Reference<LfoDisplay, false> display = LfoDisplay::Create(LfoDisplay::kConnectScript);
    display->RetainAtomic();
    return *display;
}

const bool g_installed = (RAZ::InstallWidgetMaker(Key("Tessaline::TableEditor"), &GLXVM::CreateWidget<TableEditorImpl>),
                          RAZ::InstallWidgetMaker(Key("Tessaline::LfoEditor"), &CreateLfoEditor),
                          RAZ::InstallWidgetMaker(Key("Tessaline::XyPad"), &GLXVM::CreateWidget<XyPadImpl>), true);
} // namespace
} // namespace Tessaline
