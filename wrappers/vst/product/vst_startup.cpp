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
    if (Platform::Startup::SelectBackendsUnlessChosen())
    {
        // Made before the first instance's objects, so it goes after them at the unload: no
        // connection outlives the code, and the host's next load opens one of its own.
        static struct Release
        {
            ~Release() { Platform::Startup::ReleaseChosenBackends(); }
        } release;
    }
    // The runtime kind, for the code that asks at run time instead of at build time.
    Quib::Analytics::Detail::g_applicationType = kApplicationType;
    Zove::Detail::g_applicationType = kApplicationType;
    Tessaline::InstallStandaloneServices();
}
} // namespace Strova::System::Osx
