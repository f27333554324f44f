// The sample display as a widget scripts create by name: linked into the creating context's
// tracking, as every widget a script makes.
#include "dsp/views/sample_display.h"
#include "strova/glx/widget_makers.h"
#include "strova/glx/widget_of.h"

namespace DSP
{
namespace
{
Strova::RAZ::Object& CreateForScript(Strova::VM::Context& context)
{
    Strova::RAZ::Object* made = new (*Strova::Detail::kStandardAllocator) Strova::GLXVM::WidgetOf<SampleDisplay>(&context);
    made->RetainAtomic();
    return *made;
}

const bool g_installed = (Strova::RAZ::InstallWidgetMaker(Strova::Key("Tessaline::SampleDisplay"), &CreateForScript), true);
} // namespace
} // namespace DSP
