// The product plug-ins' start in the host's process.
#include "app/standalone_services.h"
#include "quib/analytics.h"
#include "strova/system/base/build_kind.h"
#include "wrappers/vst/vst_plugin.h"
#include "zove/ext_in.h"

namespace Strova::System::Osx
{
void OnFirstVstInstance()
{
    // The platform backends stay the host's: a host of ours has chosen them already, and the
    // loop of another one is never replaced under it.
    // The runtime kind, for the code that asks at run time instead of at build time.
    Quib::Analytics::Detail::g_applicationType = kApplicationType;
    Zove::Detail::g_applicationType = kApplicationType;
    Tessaline::InstallStandaloneServices();
}
} // namespace Strova::System::Osx
