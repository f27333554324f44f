// Scanlet: the plug-in validator the scanner starts once for every plug-in file.
#include "platform/startup/startup.h"
#include "scanlet/micro_app.h"
#include "scanlet/vst_scan_job.h"

#include "strova/system/osx/osx_app_delegate.h"
#include "zove/core_network.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void MicroApp::OnStart(Properties& properties)
{
    SetText(properties, kProductName, ArrayViewOfType<const wchar_t>(L"Scanlet"));
    SetAddress(properties, kMainFunction, &Tessaline::VstScanJob::Main);
    // Started by the running instrument, Scanlet must not take the focus.
    const u8 ignoreOthers = 0;
    SetProperty(properties, kActivate, ArrayViewOfType<const u8>(&ignoreOthers, 1));
}

int main(int argc, char** argv)
{
    std::string error;
    // Without a display that opens, the scan runs headless: it shows nothing.
    if (!Platform::Startup::SelectBackends(Platform::Startup::ChooseBackends(false), error) &&
        !Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error))
    {
        std::fprintf(stderr, "Scanlet: %s\n", error.c_str());
        return 1;
    }
    // The debug library names and binds the channels that exist when it starts: the
    // network's channel, where the scan writes, is made first.
    Zove::Core::GetLog();
    std::atexit(&Strova::System::exit);
    return MicroApp::Run(argc, argv);
}
