// The product plug-ins' start in the host's process.
#include "app/standalone_services.h"
#include "platform/startup/startup.h"
#include "wrappers/vst/vst_plugin.h"

#include <string>

namespace Strova::System::Osx
{
void OnFirstVstInstance()
{
    // The host's display when it has one; a host without one gets the editor-less backends.
    std::string error;
    if (!Platform::Startup::SelectBackends(Platform::Startup::ChooseBackends(false), error))
        Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
    Tessaline::InstallStandaloneServices();
}
} // namespace Strova::System::Osx
