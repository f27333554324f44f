// The plug-in libraries' start-up: the program's own, run before the first configuration.
#include "app/standalone_services.h"
#include "platform/startup/startup.h"
#include "quib/analytics.h"
#include "strova/system/base/build_kind.h"
#include "wrappers/au/audio_unit.h"
#include "zove/ext_in.h"

namespace
{
void StartUp()
{
    // Backends of our own unless the host, sharing the platform libraries, chose them.
    if (Platform::Startup::SelectBackendsUnlessChosen())
    {
        // Goes late at the unload, after the instances' objects: no connection outlives the code.
        static struct Release
        {
            ~Release() { Platform::Startup::ReleaseChosenBackends(); }
        } release;
    }
    // The runtime kind, for the code that asks at run time instead of at build time.
    Quib::Analytics::Detail::g_applicationType = Strova::System::kApplicationType;
    Zove::Detail::g_applicationType = Strova::System::kApplicationType;
    Tessaline::InstallStandaloneServices();
}

struct Install
{
    Install() { Strova::System::AU::st_startup = &StartUp; }
} g_install;
} // namespace
