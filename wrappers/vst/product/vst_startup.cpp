// The product plug-ins' start in the host's process.
#include "app/standalone_services.h"
#include "platform/startup/startup.h"
#include "quib/analytics.h"
#include "strova/system/base/build_kind.h"
#include "wrappers/vst/vst_plugin.h"
#include "zove/ext_in.h"

namespace Strova::System::Osx
{
void OnFirstVstInstance()
{
    // A host of ours shares the platform libraries and has chosen their backends (replacing its
    // loop would stop its clock); any other host chooses none, so the plug-in takes the desktop
    // on the host's display, its loop run by the host's idle calls.
    Platform::Startup::SelectBackendsUnlessChosen();
    // The runtime kind, for the code that asks at run time instead of at build time.
    Quib::Analytics::Detail::g_applicationType = kApplicationType;
    Zove::Detail::g_applicationType = kApplicationType;
    Tessaline::InstallStandaloneServices();
}
} // namespace Strova::System::Osx
